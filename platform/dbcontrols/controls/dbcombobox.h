// TDBComboBox: a combo box bound to a field, in the form library's two
// styles: a drop-down whose text may be typed (csDropDown) or a drop-down
// list that offers only its items (csDropDownList; a value that is no item
// shows no entry). Items are compared without letter case. Choosing or typing
// puts the dataset into edit state first; the text is written when the box
// loses the focus or the dataset posts or moves. dropDown() is emitted before
// the list opens, so a form can build the items afresh; the box keeps showing
// the field's value.
#pragma once

#include <QComboBox>

#include "platform/dbcontrols/controls/dbcontrol.h"

namespace kelvor::platform {

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TDBComboBox : public QComboBox, public TDBControlLink {
  Q_OBJECT

 public:
  explicit TDBComboBox(TComboBoxStyle Style = TComboBoxStyle::csDropDown, QWidget* Parent = nullptr);

  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  // The items kept in alphabetical order (letter case ignored).
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  QStringList Items() const;
  void SetItems(const QStringList& Items);

  void showPopup() override;

 signals:
  void dropDown();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void DataChange();
  void EditingChange();
  void UpdateData();
  void ShowText(const QString& Text);
  void Chosen(int Index);

  TComboBoxStyle FStyle;
  bool FSorted = false;
  bool FShowing = false;  // the value is being shown from the field
};

}  // namespace kelvor::platform

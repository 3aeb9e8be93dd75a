// TDBEdit: a one-line edit bound to a field. It shows the field's display
// text, and its edit text while it has the focus, and takes at most what the
// field holds; a key that changes the text
// puts the dataset into edit state first (or is dropped when the field may
// not change); the text is written into the field when the edit loses the
// focus or the dataset posts or moves. Escape brings the field's value back.
#pragma once

#include <QLineEdit>

#include "platform/dbcontrols/controls/dbcontrol.h"

namespace kelvor::platform {

class TDBEdit : public QLineEdit, public TDBControlLink {
 public:
  explicit TDBEdit(QWidget* Parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void DataChange();
  void EditingChange();
  void UpdateData();
  void SetFocused(bool Value);

  bool FFocused = false;
};

}  // namespace kelvor::platform

// TDBCheckBox: a check box bound to a field. A boolean field is checked when
// true; any other field when its text is one of ValueChecked (texts separated
// by ';', letter case ignored) and unchecked when one of ValueUnchecked; NULL
// and other texts show unchecked, or half checked when AllowGrayed. A click
// puts the dataset into edit state first; the state is written when the box
// loses the focus or the dataset posts or moves (the first text of the list,
// or NULL for the half-checked state).
#pragma once

#include <QCheckBox>

#include "platform/dbcontrols/controls/dbcontrol.h"

namespace kelvor::platform {

class TDBCheckBox : public QCheckBox, public TDBControlLink {
 public:
  explicit TDBCheckBox(const QString& Text = QString(), QWidget* Parent = nullptr);

  const QString& ValueChecked() const { return FValueChecked; }
  void SetValueChecked(const QString& Value);
  const QString& ValueUnchecked() const { return FValueUnchecked; }
  void SetValueUnchecked(const QString& Value);
  bool AllowGrayed() const { return isTristate(); }
  void SetAllowGrayed(bool Value);

 protected:
  void nextCheckState() override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void DataChange();
  void UpdateData();
  Qt::CheckState FieldState() const;

  QString FValueChecked;
  QString FValueUnchecked;
};

}  // namespace kelvor::platform

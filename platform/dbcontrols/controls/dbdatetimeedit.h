// TDBDateTimeEdit: a date, time or date-and-time edit bound to a date-time
// field ("dd.MM.yyyy", "HH:mm", "dd.MM.yyyy HH:mm"; dates with a calendar to
// drop down). A NULL field shows an empty edit. A date edit changes only the
// date of the field's value and keeps its time of day; a time edit changes
// only the time. A change puts the dataset into edit state first (or is taken
// back when the field may not change); the value is written when the edit
// loses the focus or the dataset posts or moves.
#pragma once

#include <QDateTimeEdit>

#include "platform/dbcontrols/controls/dbcontrol.h"

namespace kelvor::platform {

enum class TDateTimeKind { dtkDate, dtkTime, dtkDateTime };

class TDBDateTimeEdit : public QDateTimeEdit, public TDBControlLink {
 public:
  explicit TDBDateTimeEdit(TDateTimeKind Kind = TDateTimeKind::dtkDate, QWidget* Parent = nullptr);

  TDateTimeKind Kind() const { return FKind; }
  // The edit shows no value (its field is NULL).
  bool IsEmptyValue() const { return dateTime() == minimumDateTime(); }

 protected:
  void stepBy(int Steps) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void DataChange();
  void UpdateData();
  void Changed(const QDateTime& Value);

  TDateTimeKind FKind;
  bool FShowing = false;  // the value is being shown from the field
};

}  // namespace kelvor::platform

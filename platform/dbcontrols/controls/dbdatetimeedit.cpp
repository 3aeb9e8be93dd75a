// The data-aware date and time edit.
#include "platform/dbcontrols/controls/dbdatetimeedit.h"

#include <cmath>

#include <QCalendarWidget>
#include <QFocusEvent>

#include "foundation/text/calendar.h"
#include "platform/data/db/field.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace kelvor::platform {

namespace {

// The edit's lowest value stands for NULL and shows as a blank.
const QDateTime kEmptyValue(QDate(100, 1, 1), QTime(0, 0));

}  // namespace

// The minimum and the special text work together: Qt shows the special text while the edit stands
// at its minimum, so kEmptyValue appears blank. The text is a single space because an empty one
// would switch this off. The final DataChange starts the edit as blank.
TDBDateTimeEdit::TDBDateTimeEdit(TDateTimeKind Kind, QWidget* Parent)
    : QDateTimeEdit(Parent), TDBControlLink(this), FKind(Kind) {
  switch (Kind) {
    case TDateTimeKind::dtkDate: setDisplayFormat(QStringLiteral("dd.MM.yyyy")); break;
    case TDateTimeKind::dtkTime: setDisplayFormat(QStringLiteral("HH:mm")); break;
    case TDateTimeKind::dtkDateTime: setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm")); break;
  }
  setCalendarPopup(Kind != TDateTimeKind::dtkTime);
  if (calendarWidget() != nullptr) calendarWidget()->installEventFilter(this);
  setMinimumDateTime(kEmptyValue);
  setSpecialValueText(QStringLiteral(" "));
  FDataLink.OnDataChange = [this] { DataChange(); };
  FDataLink.OnUpdateData = [this] { UpdateData(); };
  connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& Value) { Changed(Value); });
  DataChange();
}

void TDBDateTimeEdit::DataChange() {
  const TField* field = Field();
  QDateTime shown = kEmptyValue;
  if (field != nullptr && !field->IsNull()) {
    const QDateTime value = DayCountToDateTime(field->AsDateTime());
    if (value.isValid()) shown = value;
  }
  // Setting an equal value is skipped. FShowing below keeps Changed from taking the field's value
  // for user input.
  if (shown == dateTime()) return;
  FShowing = true;
  setDateTime(shown);
  FShowing = false;
}

// Runs after the edit has already changed. Asking for edit state can bring the field's old value
// back into the edit, so the new value is set once more before it is marked as pending.
void TDBDateTimeEdit::Changed(const QDateTime& Value) {
  if (FShowing) return;
  if (!EditGuarded()) {  // shows the field's value again
    DataChange();
    return;
  }
  FShowing = true;
  setDateTime(Value);
  FShowing = false;
  FDataLink.SetModified();
}

void TDBDateTimeEdit::UpdateData() {
  TField* field = Field();
  if (IsEmptyValue()) {
    field->Clear();
    return;
  }
  const double shown = DateTimeToDayCount(dateTime());
  // A NULL field counts as day 0 at midnight, so a time entered over NULL lands on day 0.
  const double before = field->IsNull() ? 0.0 : field->AsDateTime();
  // A date or time edit replaces only its own part of the field. With 45356.5 in the field,
  // choosing day 45360 stores 45360.5, and entering 06:00 in a time edit stores 45356.25.
  double value = shown;
  // Day-count values: the whole part is the day, the fraction the time of
  // day (counted forward also before day 0).
  if (FKind == TDateTimeKind::dtkDate)
    value = CombineDateAndTime(std::trunc(shown), std::fabs(before - std::trunc(before)));
  else if (FKind == TDateTimeKind::dtkTime)
    value = CombineDateAndTime(std::trunc(before), std::fabs(shown - std::trunc(shown)));
  field->SetAsDateTime(value);
}

// Stepping from blank ignores Steps and starts at the present moment, or today at midnight for a
// date edit; otherwise it would count from the year 100. FShowing is not set, so Changed treats
// this as input.
void TDBDateTimeEdit::stepBy(int Steps) {
  if (!IsEmptyValue()) {
    QDateTimeEdit::stepBy(Steps);
    return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  setDateTime(FKind == TDateTimeKind::dtkDate ? QDateTime(now.date(), QTime(0, 0)) : now);
}

bool TDBDateTimeEdit::eventFilter(QObject* Watched, QEvent* Event) {
  // The calendar of an empty edit opens on the current month.
  if (Watched == calendarWidget() && Event->type() == QEvent::Show && IsEmptyValue()) {
    const QDate today = QDate::currentDate();
    calendarWidget()->setCurrentPage(today.year(), today.month());
  }
  // Only the visible month was moved; the event still goes on to the base class, and the edit
  // stays blank until a day is chosen.
  return QDateTimeEdit::eventFilter(Watched, Event);
}

void TDBDateTimeEdit::focusOutEvent(QFocusEvent* Event) {
  QDateTimeEdit::focusOutEvent(Event);
  UpdateRecordOnExit(*this, *Event);
}

}  // namespace kelvor::platform

// Day-count values and Qt's date-times (through the engine's calendar), and
// alignments.
#include "platform/dbcontrols/links/qtvalues.h"

#include "foundation/text/calendar.h"

namespace kelvor::platform {

Qt::Alignment ToQtAlignment(TAlignment Alignment) {
  switch (Alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft;
}

QDateTime DayCountToDateTime(double Value) {
  TDayAndTime parts;
  if (!DayCountToDayAndTime(Value, parts)) return QDateTime();
  int year = 0, month = 0, day = 0;
  DecodeDayNumber(parts.Date, year, month, day);
  return QDateTime(QDate(year, month, day), QTime::fromMSecsSinceStartOfDay(parts.Time));
}

double DateTimeToDayCount(const QDateTime& Value) {
  int32_t dayNumber = 0;
  if (!Value.isValid() ||
      !TryEncodeDayNumber(Value.date().year(), Value.date().month(), Value.date().day(), dayNumber))
    return 0;
  return DayAndTimeToDayCount({.Date = dayNumber, .Time = Value.time().msecsSinceStartOfDay()});
}

}  // namespace kelvor::platform

// Day-count values and Qt's date-times (through the engine's calendar),
// alignments and text limits.
#include "platform/dbcontrols/links/qtvalues.h"

#include "foundation/text/calendar.h"
#include "platform/data/db/field.h"

namespace kelvor::platform {

Qt::Alignment ToQtAlignment(TAlignment Alignment) {
  switch (Alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    // Left shares the return after the switch, so a value outside the enumeration also aligns
    // left.
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft;
}

QDateTime DayCountToDateTime(double Value) {
  TDayAndTime parts;
  if (!DayCountToDayAndTime(Value, parts)) return QDateTime();
  int year = 0, month = 0, day = 0;
  DecodeDayNumber(parts.Date, year, month, day);
  // parts.Time counts milliseconds since midnight: 1.25 gives 31 December 1899 with 21,600,000,
  // which is 06:00.
  return QDateTime(QDate(year, month, day), QTime::fromMSecsSinceStartOfDay(parts.Time));
}

double DateTimeToDayCount(const QDateTime& Value) {
  int32_t dayNumber = 0;
  // The 0 returned for an invalid or unencodable date is also the value of midnight on 30 December
  // 1899, so a caller that must tell them apart checks Value first.
  if (!Value.isValid() ||
      !TryEncodeDayNumber(Value.date().year(), Value.date().month(), Value.date().day(), dayNumber))
    return 0;
  return DayAndTimeToDayCount({.Date = dayNumber, .Time = Value.time().msecsSinceStartOfDay()});
}

int FieldTextLimit(const TField* Field) {
  if (Field == nullptr || Field->Size() <= 0) return 0;
  switch (Field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString: return Field->Size();
    // A positive size on any other field type sets no limit.
    default: return 0;
  }
}

}  // namespace kelvor::platform

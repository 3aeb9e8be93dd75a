// Calendar arithmetic: the engine's date encodings, the day-count form used at
// the component boundary, weekday and ISO week rules, whole-unit differences
// and the splitting of millisecond intervals.
//
// Encodings:
//   day-count value  double; whole part days since 30 December 1899 (day 0),
//                    fraction the time of day. Before day 0 the whole part
//                    counts back and the fraction still adds a time of day
//                    (-1.25 is 29 December 1899 06:00).
//   day number       32-bit; 1 January of year 1 is day 1, 30 December 1899 is
//                    day 693594. The proleptic Gregorian calendar, years 1..9999.
//   time             32-bit milliseconds since midnight, 0..86399999.
//   timestamp        day number * 86,400,000 + time, held as a double.
#pragma once

#include <cstdint>

namespace kelvor {

constexpr int32_t kDayNumberOfDayCountZero = 693594;
constexpr int32_t kMaxDayNumber = 3652059;  // 31 December 9999
constexpr int64_t kMSecsPerDay = 86400000;

struct TDayAndTime {
  int32_t Date = 0;  // day number
  int32_t Time = 0;  // milliseconds since midnight
};

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);  // 0 for a month outside 1..12

// Day numbers <-> calendar dates; TryEncodeDayNumber is false outside 1..9999.
[[nodiscard]] bool TryEncodeDayNumber(int Year, int Month, int Day, int32_t& DayNumber);
void DecodeDayNumber(int32_t DayNumber, int& Year, int& Month, int& Day);

// Day-count values <-> calendar dates and times of day.
[[nodiscard]] bool TryEncodeDate(int Year, int Month, int Day, double& Value);
[[nodiscard]] bool TryEncodeTime(int Hour, int Minute, int Second, int Msec, double& Value);
// False for NaN, infinities and values outside the years 1..9999.
bool DayCountToDayAndTime(double Value, TDayAndTime& Result);
double DayAndTimeToDayCount(const TDayAndTime& Value);
// The day-count value of a whole-day date and a time of day (a fraction of a
// day): before day 0 the time still counts forward within its day.
double CombineDateAndTime(double Date, double Time);
bool DecodeDate(double Value, int& Year, int& Month, int& Day);
bool DecodeTime(double Value, int& Hour, int& Minute, int& Second, int& Msec);

// 1 = Sunday .. 7 = Saturday; 0 for a value outside the calendar.
int DayOfWeek(double Date);

// Whole units from earlier to later, truncated toward zero (negative when
// earlier is the later one); 0 when either value is outside the calendar.
int64_t DateTimeDiffSeconds(double Later, double Earlier);
int64_t DateTimeDiffMinutes(double Later, double Earlier);
int64_t DateTimeDiffHours(double Later, double Earlier);
int64_t DateTimeDiffDays(double Later, double Earlier);
int64_t DateTimeDiffWeeks(double Later, double Earlier);

// Weekday-in-month kinds.
enum : uint8_t {
  wimFirst = 32,
  wimSecond = 33,
  wimThird = 34,
  wimFourth = 35,
  wimLast = 36,
};

// Whether date is the kind-th (32..35) or last (36) weekday (1 = Sunday .. 7)
// of its month.
bool IsNthWeekdayOfMonth(uint8_t Kind, int Weekday, double Date);
int IsoDayOfWeek(double Date);       // 1 = Monday .. 7 = Sunday
int64_t DayOfYearNumber(double Date);  // 1 for 1 January
double IsoWeekOneStart(int Year);    // the Monday starting ISO week 1, as a day-count value
int IsoWeekNumber(double Date);      // 1..53

// Millisecond intervals: a year is 365 days. Each split takes what the
// larger units before it leave, truncating toward zero.
int64_t SplitMSecsYears(int64_t Msecs);
int64_t SplitMSecsDays(int64_t Msecs);
int64_t SplitMSecsHours(int64_t Msecs);
int64_t SplitMSecsMinutes(int64_t Msecs);
int64_t SplitMSecsSeconds(int64_t Msecs);
int32_t SplitMSecsRemainder(int64_t Msecs);

}  // namespace kelvor

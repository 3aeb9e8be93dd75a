// Calendar arithmetic on day numbers, day-count values and millisecond counts.
#include "foundation/text/calendar.h"

#include <cmath>

namespace kelvor {

namespace {

// A year here is always 365 days, with no leap days, so the SplitMSecs functions measure plain
// durations and not calendar years.
constexpr int64_t kMSecsPerYear = 365 * kMSecsPerDay;
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;
constexpr int64_t kMSecsPerSecond = 1000;

// Days since 1 March of year 0 in the proleptic Gregorian calendar; the
// classic era arithmetic (eras of 400 years, 146097 days).
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  // January and February count as months 10 and 11 of the previous year, which puts the leap day
  // at the very end of the counting year.
  Y -= M <= 2;
  // Division truncates toward zero, so the shift by 399 makes it round down for negative years.
  // IsoWeekOneStart needs this when it asks for year 0, which becomes -1 here.
  const int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t yoe = Y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 31 for April, 61 for
  // May.
  const int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// Inverse of DaysFromCivil, including the March-based year.
void CivilFromDays(int64_t Z, int& Year, int& Month, int& Day) {
  const int64_t era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t doe = Z - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399; without the last term it would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Year = static_cast<int>(yoe + era * 400 + (Month <= 2));
}

const int64_t kDayOneOffset = DaysFromCivil(1, 1, 1) - 1;  // day number 1 = 1 January 1

bool ToDayAndTime(double Value, TDayAndTime& R) { return DayCountToDayAndTime(Value, R); }

// Gives 1 for Sunday through 7 for Saturday. The number must not be negative, or the remainder
// would be negative too.
int DayOfWeekOfDayNumber(int32_t DayNumber) {
  // Day number 1 (1 January of year 1) was a Monday.
  return static_cast<int>(DayNumber % 7) + 1;
}

// Day number of a day-count value known to lie inside the calendar.
int32_t DayNumberOf(double ADate, bool& Ok) {
  TDayAndTime t;
  Ok = DayCountToDayAndTime(ADate, t);
  return t.Date;
}

double DayNumberToDayCount(int32_t DayNumber) {
  return static_cast<double>(DayNumber - kDayNumberOfDayCountZero);
}

// The whole-unit differences: deltaDays * unitsPerDay / daysPerUnit + deltaMs / msPerUnit,
// truncated toward zero.
int64_t Diff(double Later, double Earlier, double UnitsPerDay, double DaysPerUnit, double MsPerUnit) {
  TDayAndTime a, b;
  if (!ToDayAndTime(Later, a) || !ToDayAndTime(Earlier, b)) return 0;
  // Days and milliseconds are subtracted separately, so either may be negative. In minutes, one
  // day and -90000 ms give 1440 - 1.5, truncated to 1438.
  const double days = static_cast<double>(a.Date) - b.Date;
  const double ms = static_cast<double>(a.Time) - b.Time;
  return static_cast<int64_t>(std::trunc(days * UnitsPerDay / DaysPerUnit + ms / MsPerUnit));
}

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The 0 also makes TryEncodeDayNumber refuse a bad month, since no day from 1 up fits in it.
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

bool TryEncodeDayNumber(int Year, int Month, int Day, int32_t& DayNumber) {
  if (Year < 1 || Year > 9999 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  DayNumber = static_cast<int32_t>(DaysFromCivil(Year, Month, Day) - kDayOneOffset);
  return true;
}

void DecodeDayNumber(int32_t DayNumber, int& Year, int& Month, int& Day) {
  CivilFromDays(DayNumber + kDayOneOffset, Year, Month, Day);
}

bool TryEncodeDate(int Year, int Month, int Day, double& Value) {
  int32_t n;
  if (!TryEncodeDayNumber(Year, Month, Day, n)) return false;
  Value = DayNumberToDayCount(n);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int Msec, double& Value) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || Msec < 0 || Msec > 999)
    return false;
  // The result is a fraction of a day from 0 up to but not including 1: 06:00 gives 21600000 /
  // 86400000 = 0.25.
  Value = static_cast<double>(((Hour * 60 + Minute) * 60 + Second) * 1000 + Msec) / kMSecsPerDay;
  return true;
}

bool DayCountToDayAndTime(double Value, TDayAndTime& Result) {
  // Day-count limits of the years 1..9999 (with a day of slack for the time).
  constexpr double kLow = 1.0 - kDayNumberOfDayCountZero - 1.0;
  constexpr double kHigh = static_cast<double>(kMaxDayNumber - kDayNumberOfDayCountZero) + 1.0;
  if (!(Value > kLow && Value < kHigh)) return false;  // also NaN
  // Rounding to whole milliseconds comes before the split, so a value a hair below midnight moves
  // to the next day as a whole. The range check above keeps the product small enough for llround.
  const int64_t total = std::llround(Value * static_cast<double>(kMSecsPerDay));
  const int64_t days = total / kMSecsPerDay;  // toward zero, as the day part
  int64_t ms = total % kMSecsPerDay;
  // The fraction of a negative value still counts forward from midnight: -1.25 is day -1 at 06:00,
  // not day -2 at 18:00.
  if (ms < 0) ms = -ms;
  const int64_t dayNumber = days + kDayNumberOfDayCountZero;
  // Checked again because the slack in the limits and the rounding can land one day outside the
  // calendar.
  if (dayNumber < 1 || dayNumber > kMaxDayNumber) return false;
  Result.Date = static_cast<int32_t>(dayNumber);
  Result.Time = static_cast<int32_t>(ms);
  return true;
}

double DayAndTimeToDayCount(const TDayAndTime& Value) {
  return CombineDateAndTime(static_cast<double>(Value.Date) - kDayNumberOfDayCountZero,
                            static_cast<double>(Value.Time) / kMSecsPerDay);
}

// Mirrors the sign rule of DayCountToDayAndTime: day -1 with time 0.25 must become -1.25.
double CombineDateAndTime(double Date, double Time) { return Date < 0 ? Date - Time : Date + Time; }

bool DecodeDate(double Value, int& Year, int& Month, int& Day) {
  TDayAndTime t;
  if (!DayCountToDayAndTime(Value, t)) return false;
  DecodeDayNumber(t.Date, Year, Month, Day);
  return true;
}

bool DecodeTime(double Value, int& Hour, int& Minute, int& Second, int& Msec) {
  TDayAndTime t;
  if (!DayCountToDayAndTime(Value, t)) return false;
  int32_t ms = t.Time;
  Msec = ms % 1000;
  ms /= 1000;
  Second = ms % 60;
  ms /= 60;
  Minute = ms % 60;
  Hour = ms / 60;
  return true;
}

// Returns 0 for a date outside the calendar, which IsoDayOfWeek relies on.
int DayOfWeek(double Date) {
  bool ok;
  const int32_t n = DayNumberOf(Date, ok);
  return ok ? DayOfWeekOfDayNumber(n) : 0;
}

int64_t DateTimeDiffSeconds(double Later, double Earlier) { return Diff(Later, Earlier, 86400.0, 1.0, 1000.0); }
int64_t DateTimeDiffMinutes(double Later, double Earlier) { return Diff(Later, Earlier, 1440.0, 1.0, 60000.0); }
int64_t DateTimeDiffHours(double Later, double Earlier) { return Diff(Later, Earlier, 24.0, 1.0, 3600000.0); }
int64_t DateTimeDiffDays(double Later, double Earlier) { return Diff(Later, Earlier, 1.0, 1.0, 86400000.0); }
int64_t DateTimeDiffWeeks(double Later, double Earlier) { return Diff(Later, Earlier, 1.0, 7.0, 604800000.0); }

bool IsNthWeekdayOfMonth(uint8_t Kind, int Weekday, double Date) {
  if (Kind < wimFirst || Kind > wimLast || Weekday < 1 || Weekday > 7) return false;
  bool ok;
  const int32_t n = DayNumberOf(Date, ok);
  if (!ok) return false;
  int year, month, day;
  DecodeDayNumber(n, year, month, day);
  // Day number of the 1st, so day d of the month is first + d - 1.
  const int32_t first = n - (day - 1);
  const int days = DaysInMonth(year, month);
  int wanted = 0;
  if (Kind == wimLast) {
    for (int d = days; d >= 1 && wanted == 0; --d)
      if (DayOfWeekOfDayNumber(first + d - 1) == Weekday) wanted = d;
  } else {
    int count = 0;
    // Kind - 31 is the occurrence sought, so this depends on the numeric values of the wim
    // constants. If the month has too few such weekdays, wanted stays 0 and the answer is false.
    for (int d = 1; d <= days && wanted == 0; ++d)
      if (DayOfWeekOfDayNumber(first + d - 1) == Weekday && ++count == Kind - 31) wanted = d;
  }
  return wanted != 0 && wanted == day;
}

int IsoDayOfWeek(double Date) {
  const int dow = DayOfWeek(Date);
  if (dow == 0) return 0;
  return dow == 1 ? 7 : dow - 1;
}

int64_t DayOfYearNumber(double Date) {
  bool ok;
  const int32_t n = DayNumberOf(Date, ok);
  if (!ok) return 0;
  int year, month, day;
  DecodeDayNumber(n, year, month, day);
  int32_t jan1 = 0;
  // A day number decodes into a year of the calendar, whose 1 January encodes.
  if (!TryEncodeDayNumber(year, 1, 1, jan1)) return 0;
  return n - jan1 + 1;
}

double IsoWeekOneStart(int Year) {
  // Years just outside 1..9999 are reached by the neighbours of IsoWeekNumber;
  // day numbers need no calendar check for that.
  int64_t n = DaysFromCivil(Year, 1, 1) - kDayOneOffset;
  while (((n % 7) + 7) % 7 != 1) ++n;  // day number 1 was a Monday: n mod 7 = 1 on Mondays
  const int64_t dayOfMonth = n - (DaysFromCivil(Year, 1, 1) - kDayOneOffset) + 1;
  // Week one is the week containing 4 January. If the first Monday is the 5th to 7th, that week
  // began the Monday before: in 2020 the first Monday was 6 January, so week one starts on 30
  // December 2019.
  if (dayOfMonth > 4) n -= 7;
  return static_cast<double>(n - kDayNumberOfDayCountZero);
}

int IsoWeekNumber(double Date) {
  bool ok;
  const int32_t n = DayNumberOf(Date, ok);
  if (!ok) return 0;
  int year, month, day;
  DecodeDayNumber(n, year, month, day);
  const double dayCount = DayNumberToDayCount(n);
  const double prev = IsoWeekOneStart(year - 1), cur = IsoWeekOneStart(year), next = IsoWeekOneStart(year + 1);
  // Days around New Year can belong to a neighbouring year's weeks. 1 January 2021 precedes that
  // year's week one (4 January), so it counts from 30 December 2019: day 369, week 53.
  const double base = dayCount >= next ? next : dayCount < cur ? prev : cur;
  const int64_t days = static_cast<int64_t>(dayCount - base) + 1;
  return static_cast<int>(days / 7 + (days % 7 != 0 ? 1 : 0));
}

// Each function strips the larger units with a remainder, then divides by its own: 90061001 ms
// splits into 1 day, 1 hour, 1 minute, 1 second and 1 ms. For a negative count no part is
// positive, and the parts still add up to the input.
int64_t SplitMSecsYears(int64_t Msecs) { return Msecs / kMSecsPerYear; }
int64_t SplitMSecsDays(int64_t Msecs) { return Msecs % kMSecsPerYear / kMSecsPerDay; }
int64_t SplitMSecsHours(int64_t Msecs) { return Msecs % kMSecsPerDay / kMSecsPerHour; }
int64_t SplitMSecsMinutes(int64_t Msecs) { return Msecs % kMSecsPerHour / kMSecsPerMinute; }
int64_t SplitMSecsSeconds(int64_t Msecs) { return Msecs % kMSecsPerMinute / kMSecsPerSecond; }
int32_t SplitMSecsRemainder(int64_t Msecs) { return static_cast<int32_t>(Msecs % kMSecsPerSecond); }

}  // namespace kelvor

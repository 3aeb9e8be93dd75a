// Calendar arithmetic on day numbers, day-count values and millisecond counts.
#include "foundation/text/calendar.h"

#include <cmath>

namespace kelvor {

namespace {

constexpr int64_t kMSecsPerYear = 365 * kMSecsPerDay;
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;
constexpr int64_t kMSecsPerSecond = 1000;

// Days since 1 March of year 0 in the proleptic Gregorian calendar; the
// classic era arithmetic (eras of 400 years, 146097 days).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

const int64_t kDayOneOffset = DaysFromCivil(1, 1, 1) - 1;  // day number 1 = 1 January 1

bool ToDayAndTime(double value, TDayAndTime& r) { return DayCountToDayAndTime(value, r); }

int DayOfWeekOfDayNumber(int32_t dayNumber) {
  // Day number 1 (1 January of year 1) was a Monday.
  return static_cast<int>(dayNumber % 7) + 1;
}

// Day number of a day-count value known to lie inside the calendar.
int32_t DayNumberOf(double date, bool& ok) {
  TDayAndTime t;
  ok = DayCountToDayAndTime(date, t);
  return t.Date;
}

double DayNumberToDayCount(int32_t dayNumber) {
  return static_cast<double>(dayNumber - kDayNumberOfDayCountZero);
}

// The whole-unit differences: deltaDays * unitsPerDay / daysPerUnit + deltaMs / msPerUnit,
// truncated toward zero.
int64_t Diff(double later, double earlier, double unitsPerDay, double daysPerUnit, double msPerUnit) {
  TDayAndTime a, b;
  if (!ToDayAndTime(later, a) || !ToDayAndTime(earlier, b)) return 0;
  const double days = static_cast<double>(a.Date) - b.Date;
  const double ms = static_cast<double>(a.Time) - b.Time;
  return static_cast<int64_t>(std::trunc(days * unitsPerDay / daysPerUnit + ms / msPerUnit));
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, int32_t& dayNumber) {
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
  dayNumber = static_cast<int32_t>(DaysFromCivil(year, month, day) - kDayOneOffset);
  return true;
}

void DecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  CivilFromDays(dayNumber + kDayOneOffset, year, month, day);
}

bool TryEncodeDate(int year, int month, int day, double& value) {
  int32_t n;
  if (!TryEncodeDayNumber(year, month, day, n)) return false;
  value = DayNumberToDayCount(n);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  value = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
  return true;
}

bool DayCountToDayAndTime(double value, TDayAndTime& result) {
  // Day-count limits of the years 1..9999 (with a day of slack for the time).
  constexpr double kLow = 1.0 - kDayNumberOfDayCountZero - 1.0;
  constexpr double kHigh = static_cast<double>(kMaxDayNumber - kDayNumberOfDayCountZero) + 1.0;
  if (!(value > kLow && value < kHigh)) return false;  // also NaN
  const int64_t total = std::llround(value * static_cast<double>(kMSecsPerDay));
  const int64_t days = total / kMSecsPerDay;  // toward zero, as the day part
  int64_t ms = total % kMSecsPerDay;
  if (ms < 0) ms = -ms;
  const int64_t dayNumber = days + kDayNumberOfDayCountZero;
  if (dayNumber < 1 || dayNumber > kMaxDayNumber) return false;
  result.Date = static_cast<int32_t>(dayNumber);
  result.Time = static_cast<int32_t>(ms);
  return true;
}

double DayAndTimeToDayCount(const TDayAndTime& value) {
  return CombineDateAndTime(static_cast<double>(value.Date) - kDayNumberOfDayCountZero,
                            static_cast<double>(value.Time) / kMSecsPerDay);
}

double CombineDateAndTime(double date, double time) { return date < 0 ? date - time : date + time; }

bool DecodeDate(double value, int& year, int& month, int& day) {
  TDayAndTime t;
  if (!DayCountToDayAndTime(value, t)) return false;
  DecodeDayNumber(t.Date, year, month, day);
  return true;
}

bool DecodeTime(double value, int& hour, int& minute, int& second, int& msec) {
  TDayAndTime t;
  if (!DayCountToDayAndTime(value, t)) return false;
  int32_t ms = t.Time;
  msec = ms % 1000;
  ms /= 1000;
  second = ms % 60;
  ms /= 60;
  minute = ms % 60;
  hour = ms / 60;
  return true;
}

int DayOfWeek(double date) {
  bool ok;
  const int32_t n = DayNumberOf(date, ok);
  return ok ? DayOfWeekOfDayNumber(n) : 0;
}

int64_t DateTimeDiffSeconds(double later, double earlier) { return Diff(later, earlier, 86400.0, 1.0, 1000.0); }
int64_t DateTimeDiffMinutes(double later, double earlier) { return Diff(later, earlier, 1440.0, 1.0, 60000.0); }
int64_t DateTimeDiffHours(double later, double earlier) { return Diff(later, earlier, 24.0, 1.0, 3600000.0); }
int64_t DateTimeDiffDays(double later, double earlier) { return Diff(later, earlier, 1.0, 1.0, 86400000.0); }
int64_t DateTimeDiffWeeks(double later, double earlier) { return Diff(later, earlier, 1.0, 7.0, 604800000.0); }

bool IsNthWeekdayOfMonth(uint8_t kind, int weekday, double date) {
  if (kind < wimFirst || kind > wimLast || weekday < 1 || weekday > 7) return false;
  bool ok;
  const int32_t n = DayNumberOf(date, ok);
  if (!ok) return false;
  int year, month, day;
  DecodeDayNumber(n, year, month, day);
  const int32_t first = n - (day - 1);
  const int days = DaysInMonth(year, month);
  int wanted = 0;
  if (kind == wimLast) {
    for (int d = days; d >= 1 && wanted == 0; --d)
      if (DayOfWeekOfDayNumber(first + d - 1) == weekday) wanted = d;
  } else {
    int count = 0;
    for (int d = 1; d <= days && wanted == 0; ++d)
      if (DayOfWeekOfDayNumber(first + d - 1) == weekday && ++count == kind - 31) wanted = d;
  }
  return wanted != 0 && wanted == day;
}

int IsoDayOfWeek(double date) {
  const int dow = DayOfWeek(date);
  if (dow == 0) return 0;
  return dow == 1 ? 7 : dow - 1;
}

int64_t DayOfYearNumber(double date) {
  bool ok;
  const int32_t n = DayNumberOf(date, ok);
  if (!ok) return 0;
  int year, month, day;
  DecodeDayNumber(n, year, month, day);
  int32_t jan1 = 0;
  // A day number decodes into a year of the calendar, whose 1 January encodes.
  if (!TryEncodeDayNumber(year, 1, 1, jan1)) return 0;
  return n - jan1 + 1;
}

double IsoWeekOneStart(int year) {
  // Years just outside 1..9999 are reached by the neighbours of IsoWeekNumber;
  // day numbers need no calendar check for that.
  int64_t n = DaysFromCivil(year, 1, 1) - kDayOneOffset;
  while (((n % 7) + 7) % 7 != 1) ++n;  // day number 1 was a Monday: n mod 7 = 1 on Mondays
  const int64_t dayOfMonth = n - (DaysFromCivil(year, 1, 1) - kDayOneOffset) + 1;
  if (dayOfMonth > 4) n -= 7;
  return static_cast<double>(n - kDayNumberOfDayCountZero);
}

int IsoWeekNumber(double date) {
  bool ok;
  const int32_t n = DayNumberOf(date, ok);
  if (!ok) return 0;
  int year, month, day;
  DecodeDayNumber(n, year, month, day);
  const double dayCount = DayNumberToDayCount(n);
  const double prev = IsoWeekOneStart(year - 1), cur = IsoWeekOneStart(year), next = IsoWeekOneStart(year + 1);
  const double base = dayCount >= next ? next : dayCount < cur ? prev : cur;
  const int64_t days = static_cast<int64_t>(dayCount - base) + 1;
  return static_cast<int>(days / 7 + (days % 7 != 0 ? 1 : 0));
}

int64_t SplitMSecsYears(int64_t msecs) { return msecs / kMSecsPerYear; }
int64_t SplitMSecsDays(int64_t msecs) { return msecs % kMSecsPerYear / kMSecsPerDay; }
int64_t SplitMSecsHours(int64_t msecs) { return msecs % kMSecsPerDay / kMSecsPerHour; }
int64_t SplitMSecsMinutes(int64_t msecs) { return msecs % kMSecsPerHour / kMSecsPerMinute; }
int64_t SplitMSecsSeconds(int64_t msecs) { return msecs % kMSecsPerMinute / kMSecsPerSecond; }
int32_t SplitMSecsRemainder(int64_t msecs) { return static_cast<int32_t>(msecs % kMSecsPerSecond); }

}  // namespace kelvor

// Calendar encodings, whole-unit differences, weekday and ISO week rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "foundation/text/calendar.h"

namespace calendar_test {
namespace {

using namespace kelvor;

// Encodes both parts and adds them as day count plus fraction of a day. The plain sum holds from
// 30 December 1899 on; before that day the time counts away from zero, so the tests call this with
// midnight only for such dates. EXPECT is used because ASSERT cannot return from a function that
// yields a value.
double D(int Y, int M, int AD, int H = 0, int N = 0, int S = 0, int Ms = 0) {
  double date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, AD, date));
  EXPECT_TRUE(TryEncodeTime(H, N, S, Ms, time));
  return date + time;
}

}  // namespace

TEST(Calendar, DayNumbersAndDayCounts) {
  int32_t n = 0;
  ASSERT_TRUE(TryEncodeDayNumber(1, 1, 1, n));
  EXPECT_EQ(n, 1);
  // Two scales meet here: day numbers start with 1 for 1 January of year 1, while day counts have
  // their zero at 30 December 1899, which is day number 693594.
  ASSERT_TRUE(TryEncodeDayNumber(1899, 12, 30, n));
  EXPECT_EQ(n, kDayNumberOfDayCountZero);
  ASSERT_TRUE(TryEncodeDayNumber(9999, 12, 31, n));
  EXPECT_EQ(n, kMaxDayNumber);
  EXPECT_FALSE(TryEncodeDayNumber(2023, 2, 29, n));
  EXPECT_FALSE(TryEncodeDayNumber(0, 12, 31, n));
  EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, n));
  EXPECT_TRUE(TryEncodeDayNumber(2000, 2, 29, n));
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 above divides by 400 and
  // has one.
  EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, n));

  // 59 and 60 are 28 February and 1 March of year 1, the step over a missing leap day. 693594 is
  // the zero of the day counts, and 3652059 is the last day of 9999.
  for (int32_t day : {1, 59, 60, 693594, 730120, 3652059}) {
    int y, m, d;
    DecodeDayNumber(day, y, m, d);
    ASSERT_TRUE(TryEncodeDayNumber(y, m, d, n));
    EXPECT_EQ(n, day);
  }
  EXPECT_EQ(D(1900, 1, 1), 2.0);
}

TEST(Calendar, NegativeDayCountsKeepTheirTimeOfDay) {
  TDayAndTime t;
  // The whole part picks the day and the size of the fraction gives the time: -1.25 is 29 December
  // 1899 at 06:00, not 28 December at 18:00.
  ASSERT_TRUE(DayCountToDayAndTime(-1.25, t));
  EXPECT_EQ(t.Date, kDayNumberOfDayCountZero - 1);
  EXPECT_EQ(t.Time, 6 * 3600000);
  EXPECT_EQ(DayAndTimeToDayCount(t), -1.25);
  // For a negative date the time has to be subtracted, -1 - 0.25, or the result would fall on
  // another day.
  EXPECT_EQ(CombineDateAndTime(-1.0, 0.25), -1.25);
  EXPECT_EQ(CombineDateAndTime(0.0, 0.25), 0.25);
  EXPECT_EQ(CombineDateAndTime(2.0, 0.25), 2.25);
  // The last millisecond of a day must neither be lost to the rounding of the double nor spill
  // into the next day.
  ASSERT_TRUE(DayCountToDayAndTime(D(2026, 6, 9, 23, 59, 59, 999), t));
  EXPECT_EQ(t.Time, 86399999);
  EXPECT_FALSE(DayCountToDayAndTime(std::nan(""), t));
  EXPECT_FALSE(DayCountToDayAndTime(1e300, t));
  // 1 January of year 1 is day count 1 - 693594 = -693593, so -700000 lies before the first valid
  // day.
  EXPECT_FALSE(DayCountToDayAndTime(-700000.0, t));
}

TEST(Calendar, WholeUnitDifferencesTruncateTowardZero) {
  EXPECT_EQ(DateTimeDiffHours(D(2026, 3, 1, 12, 29), D(2026, 3, 1, 10, 30)), 1);
  // The gap is 22.5 hours; the half hour is dropped toward zero, giving -22 and not -23.
  EXPECT_EQ(DateTimeDiffHours(D(2026, 3, 1, 10, 30), D(2026, 3, 2, 9, 0)), -22);
  EXPECT_EQ(DateTimeDiffDays(D(2026, 3, 1, 23, 59), D(2026, 3, 1)), 0);
  EXPECT_EQ(DateTimeDiffDays(D(2026, 3, 2, 0, 0), D(2026, 3, 1, 0, 1)), 0);
  EXPECT_EQ(DateTimeDiffSeconds(D(2026, 3, 1, 0, 0, 1, 999), D(2026, 3, 1)), 1);
  EXPECT_EQ(DateTimeDiffMinutes(D(2026, 3, 2), D(2026, 3, 1)), 1440);
  EXPECT_EQ(DateTimeDiffWeeks(D(2026, 3, 15), D(2026, 3, 1)), 2);
  EXPECT_EQ(DateTimeDiffWeeks(D(2026, 3, 14, 23, 59), D(2026, 3, 1)), 1);
  EXPECT_EQ(DateTimeDiffWeeks(D(2026, 3, 1), D(2026, 3, 8)), -1);
  // 3652058 days of 86400 seconds: the result needs more than 32 bits.
  EXPECT_EQ(DateTimeDiffSeconds(D(9999, 12, 31), D(1, 1, 1)), 315537811200LL);
}

TEST(Calendar, NthWeekdayOfMonth) {
  struct Case {
    // 32 to 35 ask for the first to the fourth such weekday of the month and 36 for the last,
    // which may be the fourth or the fifth. Other kinds give false.
    uint8_t kind;
    // 1 is Sunday and 3 is Tuesday, the numbering of DayOfWeek; 0 is no weekday and matches
    // nothing.
    int weekday;
    double date;
    bool expected;
  } cases[] = {
      {33, 3, D(2026, 6, 9), true},    // second Tuesday
      {33, 3, D(2026, 6, 16), false},  // third Tuesday
      {34, 3, D(2026, 6, 16), true},
      {36, 3, D(2026, 6, 30), true},   // last Tuesday
      {36, 3, D(2026, 6, 23), false},
      {35, 2, D(2026, 2, 23), true},   // fourth Monday
      {32, 2, D(2026, 2, 2), true},
      {32, 1, D(2026, 2, 1), true},    // first Sunday on the 1st
      {36, 1, D(2026, 3, 29), true},   // last Sunday of March
      {35, 1, D(2026, 3, 22), true},
      {0, 3, D(2026, 6, 9), false},
      {37, 3, D(2026, 6, 9), false},
      {31, 3, D(2026, 6, 9), false},
      {32, 0, D(2026, 6, 9), false},
      {36, 1, D(2024, 2, 25), true},   // leap February: 29th is a Thursday
      {36, 5, D(2024, 2, 29), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNthWeekdayOfMonth(c.kind, c.weekday, c.date), c.expected) << int(c.kind) << " " << c.weekday;
}

TEST(Calendar, WeekdaysDaysOfYearAndIsoWeeks) {
  EXPECT_EQ(DayOfWeek(D(2026, 6, 7)), 1);  // Sunday
  EXPECT_EQ(IsoDayOfWeek(D(2026, 6, 7)), 7);
  EXPECT_EQ(IsoDayOfWeek(D(2026, 6, 8)), 1);
  EXPECT_EQ(DayOfWeek(D(1, 1, 1)), 2);  // Monday
  // Rounding -1.25 down to -2 would name Thursday the 28th; the day is the whole part, -1.
  EXPECT_EQ(DayOfWeek(-1.25), 6);       // Friday 29 December 1899

  EXPECT_EQ(DayOfYearNumber(D(2024, 12, 31, 18)), 366);
  EXPECT_EQ(DayOfYearNumber(D(2025, 12, 31)), 365);
  EXPECT_EQ(DayOfYearNumber(D(2025, 1, 1)), 1);

  // Week one is the week, starting on Monday, that holds 4 January. In 2026 that day is a Sunday,
  // so the week starts six days earlier, in the old year.
  EXPECT_EQ(IsoWeekOneStart(2026), D(2025, 12, 29));
  EXPECT_EQ(IsoWeekOneStart(2021), D(2021, 1, 4));
  EXPECT_EQ(IsoWeekOneStart(2018), D(2018, 1, 1));  // 1 January is a Monday
  EXPECT_EQ(IsoWeekOneStart(2015), D(2014, 12, 29));  // 1 January a Thursday

  struct Case {
    double date;
    // A week is numbered in the year that holds its Thursday, so days near New Year can belong to
    // the neighbouring year: 1 January 2021 is a Friday and still in week 53 of 2020.
    int week;
  } cases[] = {
      {D(2025, 12, 29), 1}, {D(2021, 1, 1), 53}, {D(2021, 1, 4), 1},   {D(2021, 1, 3, 23), 53},
      {D(2020, 12, 31), 53}, {D(2026, 12, 31), 53}, {D(2027, 1, 3), 53}, {D(2027, 1, 4), 1},
      {D(2024, 12, 30), 1}, {D(2024, 12, 29), 52}, {D(2026, 6, 9), 24},  {D(1, 1, 1), 1},
      {D(9999, 12, 31), 52},
  };
  for (const auto& c : cases) EXPECT_EQ(IsoWeekNumber(c.date), c.week) << c.date;
}

TEST(Calendar, MillisecondSplits) {
  // One year of 365 days, one day, and 1 h 2 min 3.004 s (3600000 + 120000 + 3004). Years are a
  // fixed 365 days here, with no leap days.
  const int64_t v = 31536000000LL + 86400000 + 3723004;
  EXPECT_EQ(SplitMSecsYears(v), 1);
  EXPECT_EQ(SplitMSecsDays(v), 1);
  EXPECT_EQ(SplitMSecsHours(v), 1);
  EXPECT_EQ(SplitMSecsMinutes(v), 2);
  EXPECT_EQ(SplitMSecsSeconds(v), 3);
  EXPECT_EQ(SplitMSecsRemainder(v), 4);
  EXPECT_EQ(SplitMSecsHours(-v), -1);
  EXPECT_EQ(SplitMSecsRemainder(-v), -4);
  // The smallest value has no positive counterpart in 64 bits, so a split that first took the
  // absolute value would overflow.
  const int64_t min = INT64_MIN;
  EXPECT_EQ(SplitMSecsYears(min), min / 31536000000LL);
  EXPECT_EQ(SplitMSecsRemainder(min), -808);
}

}  // namespace calendar_test

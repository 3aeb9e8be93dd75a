// Date-times of the planner: day-count doubles (whole part the day, 30
// December 1899 is day 0; the fraction the time of day), as the datasets
// hand them over. The planner works on whole milliseconds, so a time read
// back from a double lands on the same cell it was written to, and compares
// times with that precision: 09:00 written as a double and read back is
// still exactly 09:00.
#pragma once

#include <cmath>
#include <cstdint>

namespace kelvor::platform {

inline constexpr int64_t kMsPerMinute = 60'000;
inline constexpr int64_t kMsPerDay = 86'400'000;
inline constexpr int kMinutesPerDay = 1440;

// The date-time as milliseconds since day 0.
inline int64_t DateTimeToMs(double DateTime) { return std::llround(DateTime * static_cast<double>(kMsPerDay)); }
inline double MsToDateTime(int64_t Ms) { return static_cast<double>(Ms) / static_cast<double>(kMsPerDay); }

// Floor division, right for times before day 0 as well.
inline int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0); }
inline int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }

// The day a date-time falls on (its midnight), and the date-time of a day
// plus minutes (which may run past midnight).
inline int64_t DayOfMs(int64_t Ms) { return FloorDiv(Ms, kMsPerDay); }
inline double DayOf(double DateTime) { return static_cast<double>(DayOfMs(DateTimeToMs(DateTime))); }
// Milliseconds since the midnight the time falls after.
inline int64_t TimeOfDayMs(int64_t Ms) { return Ms - DayOfMs(Ms) * kMsPerDay; }
inline double AtMinute(double Day, int64_t Minutes) {
  return MsToDateTime(DateTimeToMs(Day) + Minutes * kMsPerMinute);
}

}  // namespace kelvor::platform

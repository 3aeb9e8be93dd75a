// When a scheduled event of the server is due: its run type, its windows of
// dates and of times of day, its interval since the last completed run, its
// weekdays, months and day of the month. A pure decision over one schedule
// and one moment, so the checker and its tests share it.
//
// Time values are day counts (whole part the day, fraction the time of day);
// the windows compare whole days and milliseconds since midnight. Elapsed
// units count whole minutes, hours, days or weeks from the last run, which
// is 0 (day 0 of the scale) for an event that never completed a run.
//
// A monthly event has no interval: it is due on its day once, and a run that
// completed on that day keeps it from running again until its next day.
#pragma once

#include "clientserver/config/configuration.h"

namespace kelvor {

bool IsEventDue(const TConfigEvent& Event, double Now);

// Whether the day rule of a monthly schedule holds on Date: DayOfMonth 1 to
// 31 that day; 32 to 35 the first to fourth DayOfWeek of the month; 36 its
// last; anything else never.
bool MonthlyDayHolds(uint8_t DayOfMonth, uint8_t DayOfWeek, double Date);

}  // namespace kelvor

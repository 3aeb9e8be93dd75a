// The due test of a scheduled event.
#include "clientserver/server/eventschedule.h"

#include "foundation/text/calendar.h"

namespace kelvor {

namespace {

// The whole day and the milliseconds since midnight; false outside the
// calendar (such a value holds no window).
bool Split(double Value, TDayAndTime& Result) { return DayCountToDayAndTime(Value, Result); }

bool DateWindowHolds(const TConfigEventSchedule& Schedule, const TDayAndTime& Now) {
  TDayAndTime start;
  TDayAndTime end;
  if (!Split(Schedule.StartDate, start) || !Split(Schedule.EndDate, end)) return false;
  return start.Date <= Now.Date && Now.Date <= end.Date;
}

bool TimeWindowHolds(const TConfigEventSchedule& Schedule, const TDayAndTime& Now) {
  TDayAndTime start;
  TDayAndTime end;
  if (!Split(Schedule.StartTime, start) || !Split(Schedule.EndTime, end)) return false;
  return start.Time <= Now.Time && Now.Time <= end.Time;
}

}  // namespace

bool MonthlyDayHolds(uint8_t DayOfMonth, uint8_t DayOfWeek, double Date) {
  if (DayOfMonth >= 1 && DayOfMonth <= 31) {
    int year = 0;
    int month = 0;
    int day = 0;
    return DecodeDate(Date, year, month, day) && day == DayOfMonth;
  }
  if (DayOfMonth >= wimFirst && DayOfMonth <= wimLast)
    return DayOfWeek >= 1 && DayOfWeek <= 7 && IsNthWeekdayOfMonth(DayOfMonth, DayOfWeek, Date);
  return false;
}

bool IsEventDue(const TConfigEvent& Event, double Now) {
  const TConfigEventSchedule& schedule = Event.Schedule;
  TDayAndTime now;
  if (!Split(Now, now)) return false;
  const bool windows = DateWindowHolds(schedule, now) && TimeWindowHolds(schedule, now);
  if (!windows) return false;
  const int64_t interval = schedule.Interval;
  switch (schedule.RunType) {
    case rtOnce:
      return Event.LastRun == 0;
    case rtMinute:
      return DateTimeDiffMinutes(Now, Event.LastRun) >= interval;
    case rtHourly:
      return DateTimeDiffHours(Now, Event.LastRun) >= interval;
    case rtDaily:
      return DateTimeDiffDays(Now, Event.LastRun) >= interval;
    case rtWeekly: {
      const int weekday = DayOfWeek(Now);
      return DateTimeDiffWeeks(Now, Event.LastRun) >= interval && weekday >= 1 &&
             schedule.Days[static_cast<size_t>(weekday - 1)];
    }
    case rtMonthly: {
      int year = 0;
      int month = 0;
      int day = 0;
      if (!DecodeDate(Now, year, month, day) || !schedule.Months[static_cast<size_t>(month - 1)]) return false;
      if (!MonthlyDayHolds(schedule.DayOfMonth, schedule.DayOfWeek, Now)) return false;
      // Once on its day: a run that completed today (its start of run is
      // anchored to today's start time) is not repeated at the next check.
      TDayAndTime lastRun;
      return Event.LastRun == 0 || !Split(Event.LastRun, lastRun) || lastRun.Date != now.Date;
    }
    default:
      return false;
  }
}

}  // namespace kelvor

// The server administration's values between the component layer and the engine.
#include "components/base/remotetypes.h"

#include "platform/data/core/ansitext.h"
#include "platform/data/core/strings.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// Base is the engine's number for the first value. With base 1 and mdLastDayOfWeek (ordinal 35) as
// Last, 36 gives mdLastDayOfWeek, while 0 and 37 both give md1st. The enumeration must run from 0
// without gaps, as only its two ends are checked.
template <class TEnum>
TEnum EnumFromEngine(uint8_t Value, uint8_t Base, TEnum Last) {
  if (Value < Base || Value - Base > static_cast<uint8_t>(Last)) return TEnum{};
  return static_cast<TEnum>(Value - Base);
}

}  // namespace

// ScheduleFromEngine undoes each step, so a field added to one belongs in the other.
TEventSchedule ScheduleToEngine(const TServerEventSchedule& Schedule) {
  TEventSchedule engine;
  engine.Description = ToAnsi(Schedule.EventDescription);
  engine.RunType = static_cast<uint8_t>(Schedule.EventRunType);
  engine.StartDate = Schedule.EventStartDate;
  engine.EndDate = Schedule.EventEndDate;
  engine.StartTime = Schedule.EventStartTime;
  engine.EndTime = Schedule.EventEndTime;
  engine.Interval = Schedule.EventInterval;
  engine.Days = Schedule.EventDays;
  // md1st becomes 1 and mdLastDayOfWeek 36; the weekday below runs from 1 for Sunday to 7 for
  // Saturday. The run type is passed as its plain ordinal.
  engine.DayOfMonth = static_cast<uint8_t>(static_cast<uint8_t>(Schedule.EventDayOfMonth) + 1);
  engine.DayOfWeek = static_cast<uint8_t>(static_cast<uint8_t>(Schedule.EventDayOfWeek) + 1);
  engine.Months = Schedule.EventMonths;
  return engine;
}

TServerEventSchedule ScheduleFromEngine(const TEventSchedule& Schedule) {
  TServerEventSchedule schedule;
  schedule.EventDescription = FromAnsi(Schedule.Description);
  schedule.EventRunType = EnumFromEngine(Schedule.RunType, 0, TEventRunType::rtMinute);
  schedule.EventStartDate = Schedule.StartDate;
  schedule.EventEndDate = Schedule.EndDate;
  schedule.EventStartTime = Schedule.StartTime;
  schedule.EventEndTime = Schedule.EndTime;
  schedule.EventInterval = Schedule.Interval;
  schedule.EventDays = Schedule.Days;
  // Last has to name the enumeration's final value: a value added behind it would be read as the
  // first one until this argument changes too.
  schedule.EventDayOfMonth = EnumFromEngine(Schedule.DayOfMonth, 1, TEventDayOfMonth::mdLastDayOfWeek);
  schedule.EventDayOfWeek = EnumFromEngine(Schedule.DayOfWeek, 1, TEventDayOfWeek::wdSaturday);
  schedule.EventMonths = Schedule.Months;
  return schedule;
}

// The values are matched by position, so their order must follow the fields of TServerConfig, here
// and in ConfigFromEngine.
TServerConfig ConfigToEngine(const TServerConfigValues& Config) {
  return {Config.DenyLogins,         Config.MaxConnections,  Config.ConnectTimeout,      Config.DeadSessionInterval,
          Config.DeadSessionExpires, Config.MaxDeadSessions, ToAnsi(Config.TempDirectory)};
}

TServerConfigValues ConfigFromEngine(const TServerConfig& Config) {
  return {Config.DenyLogins,         Config.MaxConnections,  Config.ConnectTimeout,        Config.DeadSessionInterval,
          Config.DeadSessionExpires, Config.MaxDeadSessions, FromAnsi(Config.TempDirectory)};
}

// Also filled by position; the user name and both addresses are the texts to convert.
TServerSessionInfo SessionInfoFromEngine(const TSessionInfo& Info) {
  return {Info.SessionID,          Info.CreatedOn,   Info.LastConnectedOn,       FromAnsi(Info.UserName),
          FromAnsi(Info.UserAddress), Info.IsEncrypted, FromAnsi(Info.LastAddress)};
}

// List is not cleared, so a caller that wants these names alone empties it first.
void AddNames(platform::TStrings& List, const std::vector<AnsiString>& Names) {
  for (const AnsiString& name : Names) List.Add(FromAnsi(name));
}

// Keeps the list's order, with empty and repeated entries, so result i belongs to line i.
std::vector<AnsiString> AnsiNames(const platform::TStrings& List) {
  std::vector<AnsiString> names;
  names.reserve(static_cast<size_t>(List.Count()));
  for (int i = 0; i < List.Count(); ++i) names.push_back(ToAnsi(List[i]));
  return names;
}

}  // namespace kelvor::components

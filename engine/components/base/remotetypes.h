// The component layer's types of remote work: the schedule of a server's
// events, its settings and its sessions as the server administration of an
// engine and of a remote session take them (the rights a server grants come
// from rights.h), and a remote session's trace entry and the server's log
// entry, the engine's own records. Both roads convert through the one set of
// routines here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QString>

#include "components/base/rights.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/serverinterface.h"
#include "foundation/engine/serverlogrecord.h"

namespace kelvor::platform {
class TStrings;
}

namespace kelvor::components {

// How often a scheduled server event runs; the engine keeps the ordinal.
enum class TEventRunType : uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly, rtMinute };
// The day of a month an event runs on: a day number or a weekday of the
// month's first to last week. The engine counts both this and the weekday
// from 1: one more than the ordinal here.
enum class TEventDayOfMonth : uint8_t {
  md1st, md2nd, md3rd, md4th, md5th, md6th, md7th, md8th, md9th, md10th, md11th, md12th,
  md13th, md14th, md15th, md16th, md17th, md18th, md19th, md20th, md21st, md22nd, md23rd,
  md24th, md25th, md26th, md27th, md28th, md29th, md30th, md31st,
  mdFirstDayOfWeek, mdSecondDayOfWeek, mdThirdDayOfWeek, mdFourthDayOfWeek, mdLastDayOfWeek,
};
enum class TEventDayOfWeek : uint8_t { wdSunday, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday };
// The weekdays and the months an event runs on, one flag each as the engine
// keeps them.
using TEventDays = std::array<bool, 7>;     // Sunday first
using TEventMonths = std::array<bool, 12>;  // January first
static_assert(sizeof(TEventDays) == 7 && sizeof(TEventMonths) == 12);

// ---- Values of the server administration ------------------------------------------
// The engine's own administration and a remote session's take these alike.

// A scheduled event's definition (dates and times are day counts).
struct TServerEventSchedule {
  QString EventDescription;
  TEventRunType EventRunType = TEventRunType::rtOnce;
  double EventStartDate = 0;
  double EventEndDate = 0;
  double EventStartTime = 0;
  double EventEndTime = 0;
  uint16_t EventInterval = 0;
  TEventDays EventDays{};
  TEventDayOfMonth EventDayOfMonth = TEventDayOfMonth::md1st;
  TEventDayOfWeek EventDayOfWeek = TEventDayOfWeek::wdSunday;
  TEventMonths EventMonths{};
};

// The server's settings (the address lists are filled or read separately)
// and one of its sessions, as the engine's types hold them but in UTF-16.
using TServerConfigValues = TBasicServerConfig<QString>;
using TServerSessionInfo = TBasicSessionInfo<QString>;

// Between these and the engine's: texts to and from Windows-1252; the day of
// the month and the weekday one more in the engine; a value the engine holds
// outside an enumeration's range read as its first value.
TEventSchedule ScheduleToEngine(const TServerEventSchedule& Schedule);
TServerEventSchedule ScheduleFromEngine(const TEventSchedule& Schedule);
TServerConfig ConfigToEngine(const TServerConfigValues& Config);
TServerConfigValues ConfigFromEngine(const TServerConfig& Config);
TServerSessionInfo SessionInfoFromEngine(const TSessionInfo& Info);
// Appends the engine's names to List.
void AddNames(platform::TStrings& List, const std::vector<AnsiString>& Names);
std::vector<AnsiString> AnsiNames(const platform::TStrings& List);

// A remote session's trace entry, the engine's own record (layout at its
// definition).
using TTraceRecord = TDataTraceRecord;

// The server's 416-byte log entry (layout at its definition).
using TLogRecord = TDataLogRecord;

}  // namespace kelvor::components

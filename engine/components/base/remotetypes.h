// The component layer's types of remote work: the schedule of a server's
// events, its settings and its sessions as the server administration of an
// engine and of a remote session take them (the rights a server grants come
// from rights.h), and a remote session's trace entry and the server's log
// entry, the engine's own records.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "components/base/rights.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/serverlogrecord.h"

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

// The server's settings (the address lists are filled or read separately).
struct TServerConfigValues {
  bool DenyLogins = false;
  uint16_t MaxConnections = 0;
  uint16_t ConnectTimeout = 0;       // seconds
  uint16_t DeadSessionInterval = 0;  // seconds
  uint16_t DeadSessionExpires = 0;   // seconds
  uint16_t MaxDeadSessions = 0;
  QString TempDirectory;
};

// One server session as GetServerSessionInfo and GetRemoteSessionInfo report it.
struct TServerSessionInfo {
  int32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  QString UserName;
  QString UserAddress;
  bool Encrypted = false;
  QString LastUserAddress;
};

// A remote session's trace entry, the engine's own record (layout at its
// definition).
using TTraceRecord = TDataTraceRecord;

// The server's 416-byte log entry (layout at its definition).
using TLogRecord = TDataLogRecord;

}  // namespace kelvor::components

// The component layer's types of remote work: the schedule of a server's
// events (the rights a server grants come from rights.h), and the
// component copies of two engine records, a remote session's trace entry and
// a server's log entry, which the engine hands over as bytes and the
// components copy whole (both layouts are the engine's, byte for byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "components/base/rights.h"

namespace kelvor::components {

// How often a scheduled server event runs; the engine keeps the ordinal.
enum class TEventRunType : uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly, rtMinute };

// The day of a month an event runs on: a day number (md1st is 0) or a weekday
// of the month's first to last week. The engine counts both this and the
// weekday from 1: one more than the ordinal here.
enum class TEventDayOfMonth : uint8_t {
  md1st = 0,
  md31st = 30,
  mdFirstDayOfWeek = 31,
  mdSecondDayOfWeek,
  mdThirdDayOfWeek,
  mdFourthDayOfWeek,
  mdLastDayOfWeek,
};
enum class TEventDayOfWeek : uint8_t { wdSunday, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday };

// The weekdays (Sunday first) and the months an event runs on, one flag
// byte each as the engine keeps them.
struct TEventDays {
  bool Day[7] = {};
};
struct TEventMonths {
  bool Month[12] = {};
};
static_assert(sizeof(TEventDays) == 7 && sizeof(TEventMonths) == 12);

// ---- A remote session's trace entry ----------------------------------------------
//
//   offset width field                  meaning
//        0   8  DateTime               local date-time (day count)
//        8   1  EventType              TTraceEventType
//        9   4  ElapsedTime            milliseconds of the exchange
//       13   1  RemoteEncryption
//       14   1  RemoteCompression      level, 0 none
//       15 256  RemoteHost             length byte + up to 255 characters
//      271 256  RemoteAddress          length byte + up to 255 characters
//      527   4  RemotePort
//      531 256  RemoteService          length byte + up to 255 characters
//      787 256  RemoteUser             length byte + up to 255 characters
//     1043   2  RemoteRequestID        request code
//     1045 256  RemoteRequestName      length byte + up to 255 characters
//     1301   4  RemoteRequestSize      bytes sent
//     1305   2  RemoteReplyResultID    reply code
//     1307 256  RemoteReplyResultName  length byte + up to 255 characters
//     1563   4  RemoteReplySize        bytes received
// Texts are Windows-1252; a trace never holds a password.

enum class TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

#pragma pack(push, 1)
struct TTraceRecord {
  double DateTime;
  TTraceEventType EventType;
  uint32_t ElapsedTime;
  bool RemoteEncryption;
  uint8_t RemoteCompression;
  uint8_t RemoteHost[256];
  uint8_t RemoteAddress[256];
  int32_t RemotePort;
  uint8_t RemoteService[256];
  uint8_t RemoteUser[256];
  uint16_t RemoteRequestID;
  uint8_t RemoteRequestName[256];
  int32_t RemoteRequestSize;
  uint16_t RemoteReplyResultID;
  uint8_t RemoteReplyResultName[256];
  int32_t RemoteReplySize;
};
#pragma pack(pop)
static_assert(sizeof(TTraceRecord) == 1567);
static_assert(offsetof(TTraceRecord, ElapsedTime) == 9);
static_assert(offsetof(TTraceRecord, RemoteHost) == 15);
static_assert(offsetof(TTraceRecord, RemoteAddress) == 271);
static_assert(offsetof(TTraceRecord, RemotePort) == 527);
static_assert(offsetof(TTraceRecord, RemoteService) == 531);
static_assert(offsetof(TTraceRecord, RemoteUser) == 787);
static_assert(offsetof(TTraceRecord, RemoteRequestID) == 1043);
static_assert(offsetof(TTraceRecord, RemoteRequestName) == 1045);
static_assert(offsetof(TTraceRecord, RemoteRequestSize) == 1301);
static_assert(offsetof(TTraceRecord, RemoteReplyResultID) == 1305);
static_assert(offsetof(TTraceRecord, RemoteReplyResultName) == 1307);
static_assert(offsetof(TTraceRecord, RemoteReplySize) == 1563);

// ---- A server's log entry ----------------------------------------------------------
//
//   offset width field              meaning
//        0   8  DateTime           local date-time (day count)
//        8   1  Category           TLogCategory
//        9   1  EventType          TLogEventType
//       10 256  Text               length byte + up to 255 characters
//      266   8  ServerVersion      fixed point x 10000 (4.31 is 43100)
//      274   8  ClientVersion      0 when there is no client
//      282  61  ClientAddress      length byte + up to 60 characters
//      343   1  ClientEncrypted
//      344  31  ClientUser         length byte + up to 30 characters
//      375   2  ClientRequest      request code being served, 0 when none
//      377  31  ClientRequestName  length byte + up to 30 characters
//      408   4  ClientThread       system thread id of the connection, 0 when none
//      412   4  ClientSession      session identity, 0 when none

enum class TLogCategory : uint8_t { lcInformation, lcWarning, lcError };

enum class TLogEventType : uint8_t {
  leNone,
  leServerStart,
  leServerStop,
  leConnect,
  leReconnect,
  leDisconnect,
  leLogin,
  leLogout,
  leDeadSession,
  leNoSession,
  leAddressBlock,
  leMaxConnect,
  leInvalidLogin,
  leLoginDenied,
  leConfiguration,
  leScheduledEvent,
  leEncryptionMismatch,
  leVersionMismatch,
};

#pragma pack(push, 1)
struct TLogRecord {
  double DateTime;
  TLogCategory Category;
  TLogEventType EventType;
  uint8_t Text[256];
  int64_t ServerVersion;
  int64_t ClientVersion;
  uint8_t ClientAddress[61];
  bool ClientEncrypted;
  uint8_t ClientUser[31];
  uint16_t ClientRequest;
  uint8_t ClientRequestName[31];
  uint32_t ClientThread;
  int32_t ClientSession;
};
#pragma pack(pop)
static_assert(sizeof(TLogRecord) == 416);
static_assert(offsetof(TLogRecord, Text) == 10);
static_assert(offsetof(TLogRecord, ServerVersion) == 266);
static_assert(offsetof(TLogRecord, ClientVersion) == 274);
static_assert(offsetof(TLogRecord, ClientAddress) == 282);
static_assert(offsetof(TLogRecord, ClientEncrypted) == 343);
static_assert(offsetof(TLogRecord, ClientUser) == 344);
static_assert(offsetof(TLogRecord, ClientRequest) == 375);
static_assert(offsetof(TLogRecord, ClientRequestName) == 377);
static_assert(offsetof(TLogRecord, ClientThread) == 408);
static_assert(offsetof(TLogRecord, ClientSession) == 412);

}  // namespace kelvor::components

// The server log's entry as the component layer hands it to the server log
// events and returns it from GetServerLogRecord: the server's own 416-byte
// record, field for field, with the category and the event kind typed. It
// passes between the engine and the events by plain copy, so its layout is
// the server's:
//
//   offset width field              meaning
//        0   8  DateTime           local date-time (day count)
//        8   1  Category           TLogCategory
//        9   1  EventType          TLogEventType
//       10 256  Text               length byte + up to 255 characters
//      266   8  ServerVersion      fixed point, 4.31 is 43100
//      274   8  ClientVersion      0 when there is no client
//      282  61  ClientAddress      length byte + up to 60 characters
//      343   1  ClientEncrypted
//      344  31  ClientUser         length byte + up to 30 characters
//      375   2  ClientRequest      request code being served, 0 when none
//      377  31  ClientRequestName  length byte + up to 30 characters
//      408   4  ClientThread       system thread id of the connection, 0 when none
//      412   4  ClientSession      session identity, 0 when none
// Little-endian, packed; texts are Windows-1252.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor::components {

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
  uint8_t ClientEncrypted;
  uint8_t ClientUser[31];
  uint16_t ClientRequest;
  uint8_t ClientRequestName[31];
  uint32_t ClientThread;
  int32_t ClientSession;
};
#pragma pack(pop)
static_assert(sizeof(TLogRecord) == 416);
static_assert(offsetof(TLogRecord, Category) == 8);
static_assert(offsetof(TLogRecord, EventType) == 9);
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

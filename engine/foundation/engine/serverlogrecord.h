// The database server's log entry: every decision of the server (a connection
// taken or refused, a login, a dead session removed, a configuration that
// cannot be read or written) becomes one 416-byte record. The server keeps and
// sends it (administration request 1080) unchanged, and the component layer
// hands it to its log events and returns it from its log queries as it is.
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
// Little-endian, packed; texts are Windows-1252. Bytes of a short text beyond
// its length are zero; longer texts are cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

enum TLogCategory : uint8_t { lcInformation = 0, lcWarning = 1, lcError = 2 };

enum TLogEventType : uint8_t {
  leNone = 0,
  leServerStart = 1,
  leServerStop = 2,
  leConnect = 3,
  leReconnect = 4,
  leDisconnect = 5,
  leLogin = 6,
  leLogout = 7,
  leDeadSession = 8,
  leNoSession = 9,
  leAddressBlock = 10,
  leMaxConnect = 11,
  leInvalidLogin = 12,
  leLoginDenied = 13,
  leConfiguration = 14,
  leScheduledEvent = 15,
  leEncryptionMismatch = 16,
  leVersionMismatch = 17,
};

#pragma pack(push, 1)
struct TDataLogRecord {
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
static_assert(sizeof(TDataLogRecord) == 416);
static_assert(offsetof(TDataLogRecord, Category) == 8);
static_assert(offsetof(TDataLogRecord, EventType) == 9);
static_assert(offsetof(TDataLogRecord, Text) == 10);
static_assert(offsetof(TDataLogRecord, ServerVersion) == 266);
static_assert(offsetof(TDataLogRecord, ClientVersion) == 274);
static_assert(offsetof(TDataLogRecord, ClientAddress) == 282);
static_assert(offsetof(TDataLogRecord, ClientEncrypted) == 343);
static_assert(offsetof(TDataLogRecord, ClientUser) == 344);
static_assert(offsetof(TDataLogRecord, ClientRequest) == 375);
static_assert(offsetof(TDataLogRecord, ClientRequestName) == 377);
static_assert(offsetof(TDataLogRecord, ClientThread) == 408);
static_assert(offsetof(TDataLogRecord, ClientSession) == 412);

}  // namespace kelvor

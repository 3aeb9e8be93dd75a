// The server log's helpers: who an entry is about, the making of an entry
// (the 416-byte record itself is the engine's, serverlogrecord.h) and where
// the server's parts write them. The configuration is the lowest of the
// server's parts that writes to the log.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/base/codepage.h"
#include "foundation/engine/serverlogrecord.h"

namespace kelvor {

// Who a log entry is about: the client of a connection, when there is one.
struct TLogClient {
  int64_t Version = 0;
  AnsiString Address;
  bool Encrypted = false;
  AnsiString User;
  uint16_t Request = 0;
  uint32_t Thread = 0;
  int32_t Session = 0;
};

// One entry as the server makes it.
TDataLogRecord MakeLogRecord(double LogTime, TLogCategory Category, TLogEventType EventType, std::string_view Text,
                             const TLogClient& Client);

// A short text of a record.
AnsiString LogRecordText(const uint8_t* ShortText);

// Where the server's parts write their entries.
using TLogWriter = std::function<void(TLogCategory Category, TLogEventType EventType, const AnsiString& Text,
                                      const TLogClient& Client)>;

}  // namespace kelvor

// Filling a server log record.
#include "clientserver/config/logrecord.h"

#include <algorithm>
#include <cstring>

#include "foundation/engine/errors.h"
#include "foundation/engine/wireversions.h"

namespace kelvor {

namespace {

// Stores the text as a length byte followed by its characters, without a terminator. Longer text
// is cut silently: a 12-byte field given 20 characters stores length 11 and the first 11. N must
// stay at or below 256 for the length to fit its byte.
template <size_t N>
void SetShortText(uint8_t (&Field)[N], std::string_view Text) {
  const size_t length = std::min(Text.size(), N - 1);
  Field[0] = static_cast<uint8_t>(length);
  // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
  if (length > 0) std::memcpy(Field + 1, Text.data(), length);
}

}  // namespace

TDataLogRecord MakeLogRecord(double LogTime, TLogCategory Category, TLogEventType EventType, std::string_view Text,
                             const TLogClient& Client) {
  TDataLogRecord record;
  // Zeroes the unused tail of each short text too, so no stale stack bytes remain there.
  std::memset(&record, 0, sizeof record);
  record.DateTime = LogTime;
  record.Category = Category;
  record.EventType = EventType;
  SetShortText(record.Text, Text);
  record.ServerVersion = KELVOR_ENGINE_VERSION;
  record.ClientVersion = Client.Version;
  SetShortText(record.ClientAddress, Client.Address);
  record.ClientEncrypted = Client.Encrypted ? 1 : 0;
  SetShortText(record.ClientUser, Client.User);
  record.ClientRequest = Client.Request;
  SetShortText(record.ClientRequestName, TranslateRequestConstant(Client.Request));
  record.ClientThread = Client.Thread;
  record.ClientSession = Client.Session;
  return record;
}

// Takes the length from the first byte, so zero gives an empty string.
AnsiString LogRecordText(const uint8_t* ShortText) {
  return AnsiString(reinterpret_cast<const char*>(ShortText + 1), ShortText[0]);
}

}  // namespace kelvor

// The server log's lines of connections that never log in, kept to one line
// per burst: a scanner or a stranger opening connection after connection
// would otherwise write a few lines each ("Connection accepted",
// "Connection closed", a refusal) for as long as it keeps on. Per client
// address, the first few such connections of a burst are logged as any
// other; the next one's end writes one line saying that further ones are not
// logged, and the lines of every later connection of the address that has
// not logged in are left out until the burst ends after a quiet spell.
// Connections that log in or reconnect are always logged.
//
// The counts live in memory only; beyond the bound the address whose last
// such connection is oldest is forgotten.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "foundation/base/codepage.h"

namespace kelvor {

struct TStrangerLogLimits {
  // Connections without a login of a burst that are logged.
  int32_t FreeConnections = 3;
  // An address without such a connection for this long starts a new burst.
  std::chrono::milliseconds QuietSpell{std::chrono::minutes(15)};
  // Addresses followed at once.
  size_t MaxAddresses = 10000;
};

class TStrangerLog {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  explicit TStrangerLog(const TStrangerLogLimits& Limits, TClock Clock = {});

  // True while the lines of connections from Address that have not logged
  // in are left out.
  bool Silenced(const AnsiString& Address);
  // A connection from Address ended without a login or reconnect: true when
  // it ends the burst's free connections (the caller logs that, once).
  bool Ended(const AnsiString& Address);

 private:
  using TTime = std::chrono::steady_clock::time_point;
  struct TEntry {
    int32_t Connections = 0;
    TTime Last{};
  };

  TTime Now() const;
  bool Quiet(const TEntry& Entry, TTime Now) const;
  // Room for one more address. FSection held.
  void MakeRoom(TTime Now);

  TStrangerLogLimits FLimits;
  TClock FClock;
  std::mutex FSection;  // guards FEntries
  std::map<std::string, TEntry> FEntries;
};

}  // namespace kelvor

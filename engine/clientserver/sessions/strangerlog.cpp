// The per-address bursts of connections without a login.
#include "clientserver/sessions/strangerlog.h"

#include <algorithm>
#include <cassert>

namespace kelvor {

// Counts connections that ended without a login, per address, and decides when their log lines
// stop. Ended records them and calls MakeRoom when the map is full; Silenced only reads, so asking
// does not prolong a burst.
TStrangerLog::TStrangerLog(const TStrangerLogLimits& Limits, TClock Clock)
    : FLimits(Limits), FClock(std::move(Clock)) {
  assert(FLimits.FreeConnections >= 0 && FLimits.MaxAddresses >= 1);
}

TStrangerLog::TTime TStrangerLog::Now() const { return FClock ? FClock() : std::chrono::steady_clock::now(); }

bool TStrangerLog::Quiet(const TEntry& Entry, TTime Now) const { return Now - Entry.Last >= FLimits.QuietSpell; }

bool TStrangerLog::Silenced(const AnsiString& Address) {
  const TTime now = Now();
  std::lock_guard lock(FSection);
  const auto found = FEntries.find(Address);
  return found != FEntries.end() && !Quiet(found->second, now) &&
         found->second.Connections > FLimits.FreeConnections;
}

bool TStrangerLog::Ended(const AnsiString& Address) {
  const TTime now = Now();
  std::lock_guard lock(FSection);
  auto found = FEntries.find(Address);
  if (found == FEntries.end()) {
    if (FEntries.size() >= FLimits.MaxAddresses) MakeRoom(now);
    found = FEntries.emplace(Address, TEntry{}).first;
  }
  TEntry& entry = found->second;
  // Tested before Last is renewed, otherwise no entry would ever look quiet.
  if (Quiet(entry, now)) entry = TEntry{};
  entry.Last = now;
  // Counted no further than the line's turn: a long burst cannot overflow.
  if (entry.Connections > FLimits.FreeConnections) return false;
  ++entry.Connections;
  // With three free connections, the first three calls give false, the fourth true and later ones
  // false.
  return entry.Connections > FLimits.FreeConnections;
}

void TStrangerLog::MakeRoom(TTime Now) {
  std::erase_if(FEntries, [&](const auto& Entry) { return Quiet(Entry.second, Now); });
  if (FEntries.size() < FLimits.MaxAddresses) return;
  // Reached only when dropping quiet entries was not enough. The map then holds at least
  // MaxAddresses entries, which must be 1 or more, so there is an oldest one.
  const auto oldest = std::min_element(FEntries.begin(), FEntries.end(), [](const auto& A, const auto& B) {
    return A.second.Last < B.second.Last;
  });
  FEntries.erase(oldest);
}

}  // namespace kelvor

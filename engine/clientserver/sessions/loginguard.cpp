// The failed-login counts and their waits.
#include "clientserver/sessions/loginguard.h"

#include <algorithm>
#include <cassert>

#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// The first letter keeps names and addresses apart in one map: the user "abc" has the key "Uabc",
// an address "abc" would have "Aabc".
std::string UserKey(const AnsiString& User) { return "U" + std::string(User); }
std::string AddressKey(const AnsiString& Address) { return "A" + std::string(Address); }

}  // namespace

// Address keys sort before name keys, and each kind has a single rule within itself, so the order
// stays consistent for the map.
bool TLoginGuard::TNameLess::operator()(const std::string& A, const std::string& B) const {
  // Addresses compare as they stand, names without letter case (as the
  // configuration looks users up).
  if (A.empty() || B.empty() || A[0] != B[0]) return A < B;
  if (A[0] == 'U') return CompareTextAnsi(A, B) < 0;
  return A < B;
}

TLoginGuard::TLoginGuard(const TLoginDelays& Delays, TClock Clock) : FDelays(Delays), FClock(std::move(Clock)) {
  // One login needs two entries, its address's and its name's, hence the minimum of 2.
  assert(FDelays.FreeFailures >= 0 && FDelays.FirstDelay.count() >= 0 && FDelays.MaxEntries >= 2);
}

TLoginGuard::TTime TLoginGuard::Now() const { return FClock ? FClock() : std::chrono::steady_clock::now(); }

bool TLoginGuard::Quiet(const TEntry& Entry, TTime Now) const {
  return Now >= Entry.WaitUntil && Now - Entry.LastFailure >= FDelays.QuietSpell;
}

// FSection held. An unknown address does not wait, and a wait is over at WaitUntil itself.
bool TLoginGuard::WaitingLocked(const std::string& KeyOfAddress, TTime Now) const {
  const auto found = FEntries.find(KeyOfAddress);
  return found != FEntries.end() && Now < found->second.WaitUntil;
}

// Asking for the address is enough, because Begin copies a name's wait onto the address that tried
// it.
bool TLoginGuard::Waiting(const AnsiString& Address) {
  const TTime now = Now();
  std::lock_guard lock(FSection);
  return WaitingLocked(AddressKey(Address), now);
}

bool TLoginGuard::Count(TEntry& Entry, TTime Now) const {
  // A quiet entry starts a new burst but keeps Pending, since those logins will still be settled.
  if (Quiet(Entry, Now)) Entry = TEntry{.Pending = Entry.Pending};
  // The login is counted as a failure before its password is checked, so parallel tries cannot
  // slip past the count. Settle takes it back on success.
  ++Entry.Failures;
  ++Entry.Pending;
  Entry.LastFailure = Now;
  if (Entry.Failures <= FDelays.FreeFailures) return false;
  // With FreeFailures 3 and FirstDelay 1 s, the fourth failure waits 1 s, the fifth 2 s and the
  // sixth 4 s, up to LongestDelay. The limit of 16 bounds the shift.
  const int32_t doublings = std::min(Entry.Failures - FDelays.FreeFailures - 1, 16);
  const auto delay = std::min(FDelays.FirstDelay * (int64_t{1} << doublings), FDelays.LongestDelay);
  Entry.WaitUntil = Now + delay;
  // True is returned once per burst, for the first wait.
  if (Entry.Logged) return false;
  Entry.Logged = true;
  return true;
}

TLoginGuard::TEntry* TLoginGuard::EntryFor(const std::string& Key, TTime Now, const std::string& Keep) {
  const auto found = FEntries.find(Key);
  if (found != FEntries.end()) return &found->second;
  // Without room the result is null and this login goes uncounted under the key.
  if (FEntries.size() >= FDelays.MaxEntries && !MakeRoom(Now, Keep)) return nullptr;
  return &FEntries[Key];
}

bool TLoginGuard::AwaitsOutcome(const std::string& Key, TTime Now) const {
  const auto found = FEntries.find(Key);
  if (found == FEntries.end() || found->second.Pending == 0 || Quiet(found->second, Now)) return false;
  // One more failure would bring a wait, so the next login must first learn how the pending ones
  // end.
  return found->second.Failures >= FDelays.FreeFailures;
}

TLoginStart TLoginGuard::Begin(const AnsiString& User, const AnsiString& Address) {
  const std::string userKey = UserKey(User);
  const std::string addressKey = AddressKey(Address);
  // Taken from the steady clock, not FClock, because the condition variable waits in real time. It
  // is fixed once, so repeated wake-ups do not extend it.
  const auto giveUp = std::chrono::steady_clock::now() + FDelays.OutcomeWait;
  std::unique_lock lock(FSection);
  for (;;) {
    const TTime now = Now();
    if (WaitingLocked(addressKey, now)) return TLoginStart::Refused;
    if (!AwaitsOutcome(addressKey, now)) break;
    if (FSettled.wait_until(lock, giveUp) == std::cv_status::timeout) return TLoginStart::Refused;
  }
  const TTime now = Now();
  bool begins = false;
  // The address first: with room for one entry only, the address's own
  // count is the one kept.
  TEntry* address = EntryFor(addressKey, now, {});
  if (address != nullptr) begins = Count(*address, now);
  // addressKey is kept, as making room must not erase the entry that address points to.
  TEntry* user = EntryFor(userKey, now, addressKey);
  if (user != nullptr) {
    // Count stands left of the || so that it runs even when begins is already true.
    begins = Count(*user, now) || begins;
    // The name's wait falls on the address that tries it.
    if (address != nullptr) address->WaitUntil = std::max(address->WaitUntil, user->WaitUntil);
  }
  return begins ? TLoginStart::CheckAndSlow : TLoginStart::Check;
}

void TLoginGuard::Settle(const std::string& Key, bool Succeeded, TTime Now) {
  const auto found = FEntries.find(Key);
  // Dropped to make room meanwhile: nothing left to settle.
  if (found == FEntries.end()) return;
  TEntry& entry = found->second;
  // After a failure only Pending falls; the failure itself was counted in Begin.
  if (entry.Pending > 0) --entry.Pending;
  if (!Succeeded) return;
  if (entry.Pending == 0) {
    FEntries.erase(found);
    return;
  }
  // A new burst of the logins still being checked.
  entry = TEntry{.Failures = entry.Pending, .Pending = entry.Pending, .LastFailure = Now};
}

void TLoginGuard::Succeeded(const AnsiString& User, const AnsiString& Address) { End(User, Address, true); }

void TLoginGuard::Failed(const AnsiString& User, const AnsiString& Address) { End(User, Address, false); }

// Each Begin that was not refused needs one Succeeded or Failed with the same names, or Pending
// stays raised and can hold up later logins.
void TLoginGuard::End(const AnsiString& User, const AnsiString& Address, bool Succeeded) {
  const TTime now = Now();
  {
    std::lock_guard lock(FSection);
    Settle(UserKey(User), Succeeded, now);
    Settle(AddressKey(Address), Succeeded, now);
  }
  // Wakes all waiters, since they may be waiting on different addresses; each checks its own
  // again.
  FSettled.notify_all();
}

bool TLoginGuard::MakeRoom(TTime Now, const std::string& Keep) {
  std::erase_if(FEntries, [&](const auto& Entry) { return Entry.first != Keep && Quiet(Entry.second, Now); });
  if (FEntries.size() < FDelays.MaxEntries) return true;
  // Still full: of the entries not waiting, the one whose last failure is
  // oldest goes. A running wait is never dropped: others' failures must not
  // end it.
  auto oldest = FEntries.end();
  for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry)
    if (entry->first != Keep && Now >= entry->second.WaitUntil &&
        (oldest == FEntries.end() || entry->second.LastFailure < oldest->second.LastFailure))
      oldest = entry;
  // Everything else is still waiting, so the newcomer gets no entry.
  if (oldest == FEntries.end()) return false;
  FEntries.erase(oldest);
  return true;
}

}  // namespace kelvor

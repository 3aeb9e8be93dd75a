// The failed-login counts and their waits.
#include "clientserver/sessions/loginguard.h"

#include <algorithm>
#include <cassert>

#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

std::string UserKey(const AnsiString& User) { return "U" + std::string(User); }
std::string AddressKey(const AnsiString& Address) { return "A" + std::string(Address); }

}  // namespace

bool TLoginGuard::TNameLess::operator()(const std::string& A, const std::string& B) const {
  // Addresses compare as they stand, names without letter case (as the
  // configuration looks users up).
  if (A.empty() || B.empty() || A[0] != B[0]) return A < B;
  if (A[0] == 'U') return CompareTextAnsi(A, B) < 0;
  return A < B;
}

TLoginGuard::TLoginGuard(const TLoginDelays& Delays, TClock Clock) : FDelays(Delays), FClock(std::move(Clock)) {
  assert(FDelays.FreeFailures >= 0 && FDelays.FirstDelay.count() >= 0 && FDelays.MaxEntries >= 2);
}

TLoginGuard::TTime TLoginGuard::Now() const { return FClock ? FClock() : std::chrono::steady_clock::now(); }

bool TLoginGuard::Quiet(const TEntry& Entry, TTime Now) const {
  return Now >= Entry.WaitUntil && Now - Entry.LastFailure >= FDelays.QuietSpell;
}

bool TLoginGuard::Waiting(const AnsiString& User, const AnsiString& Address) {
  const TTime now = Now();
  std::lock_guard lock(FSection);
  for (const std::string& key : {UserKey(User), AddressKey(Address)}) {
    const auto found = FEntries.find(key);
    if (found != FEntries.end() && now < found->second.WaitUntil) return true;
  }
  return false;
}

bool TLoginGuard::Count(TEntry& Entry, TTime Now) const {
  if (Quiet(Entry, Now)) Entry = TEntry{};
  ++Entry.Failures;
  Entry.LastFailure = Now;
  if (Entry.Failures <= FDelays.FreeFailures) return false;
  const int32_t doublings = std::min(Entry.Failures - FDelays.FreeFailures - 1, 16);
  const auto delay = std::min(FDelays.FirstDelay * (int64_t{1} << doublings), FDelays.LongestDelay);
  Entry.WaitUntil = Now + delay;
  if (Entry.Logged) return false;
  Entry.Logged = true;
  return true;
}

bool TLoginGuard::Failed(const AnsiString& User, const AnsiString& Address) {
  const TTime now = Now();
  std::lock_guard lock(FSection);
  const bool userBegins = Count(EntryOf(UserKey(User), now), now);
  const bool addressBegins = Count(EntryOf(AddressKey(Address), now), now);
  return userBegins || addressBegins;
}

void TLoginGuard::Succeeded(const AnsiString& User, const AnsiString& Address) {
  std::lock_guard lock(FSection);
  FEntries.erase(UserKey(User));
  FEntries.erase(AddressKey(Address));
}

TLoginGuard::TEntry& TLoginGuard::EntryOf(const std::string& Key, TTime Now) {
  const auto found = FEntries.find(Key);
  if (found != FEntries.end()) return found->second;
  if (FEntries.size() >= FDelays.MaxEntries) MakeRoom(Now);
  return FEntries[Key];
}

void TLoginGuard::MakeRoom(TTime Now) {
  std::erase_if(FEntries, [&](const auto& Entry) { return Quiet(Entry.second, Now); });
  if (FEntries.size() < FDelays.MaxEntries) return;
  // Still full: the entry whose last failure is oldest goes.
  const auto oldest = std::min_element(FEntries.begin(), FEntries.end(), [](const auto& A, const auto& B) {
    return A.second.LastFailure < B.second.LastFailure;
  });
  FEntries.erase(oldest);
}

}  // namespace kelvor

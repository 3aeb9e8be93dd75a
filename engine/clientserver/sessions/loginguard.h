// The slowing of password guessing on both ports. Failed logins are counted
// per client address and per user name (letter case ignored). An address
// that fails more than a few times in a burst waits before its next login is
// checked, twice as long as the time before, from one second up to 30
// seconds; a login tried while its address waits is refused without looking
// at the password; once the wait has passed, the right password works again.
//
// A user name's count slows guessing spread over many addresses without
// locking out the name's owner: beyond the first few failures of the name's
// burst, the name's wait (doubling alike) falls on each address that tries
// the name and fails, from its first failure on, in place of the address's
// own shorter wait. The name itself never refuses anyone: an address that
// has not failed is always checked, so the owner logging in from elsewhere
// gets in while others guess his name, and an owner who mistyped waits no
// longer than the name's wait.
//
// A burst ends with a login that succeeds or after a quiet spell, and the
// server log names a burst once. A login is counted as it begins, before its
// password is checked, so that logins sent at the same moment from one
// address cannot all pass the check: a login that would begin or lengthen
// its address's wait while others of that address are still being checked
// waits for their outcome instead (a right password among them ends the
// burst, so logins with right passwords sent at the same moment all get in,
// a few at a time).
//
// The counts live in memory only and are bounded: the entries of bursts
// long over are dropped first, and beyond the bound the oldest one not
// waiting; a running wait is never dropped. A login whose entries find no
// room is checked uncounted: a full table refuses no one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "foundation/base/codepage.h"

namespace kelvor {

struct TLoginDelays {
  // Failures of a burst (of an address, or of a name) that are answered at once.
  int32_t FreeFailures = 3;
  // The wait after the first failure beyond them; doubled for each further one.
  std::chrono::milliseconds FirstDelay{1000};
  std::chrono::milliseconds LongestDelay{30000};
  // A name or address without a failure for this long starts a new burst.
  std::chrono::milliseconds QuietSpell{std::chrono::minutes(15)};
  // Names and addresses followed at once.
  size_t MaxEntries = 10000;
  // The longest a login waits for the outcome of others of its address
  // being checked; beyond it, it is refused.
  std::chrono::milliseconds OutcomeWait{5000};
};

// What a login about to be checked may do.
enum class TLoginStart {
  Refused,       // the address waits: refused without looking at the password
  Check,         // counted (when there was room); check the password
  CheckAndSlow,  // counted and begins the waits of the address's or the name's burst (logged once, when it fails)
};

class TLoginGuard {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  explicit TLoginGuard(const TLoginDelays& Delays, TClock Clock = {});

  // True while the address's wait runs.
  bool Waiting(const AnsiString& Address);
  // A login begins: refused while its address waits, otherwise counted as
  // a failure until Succeeded says otherwise (the name's wait falls on the
  // address at once). Each login not refused ends with Succeeded or Failed.
  TLoginStart Begin(const AnsiString& User, const AnsiString& Address);
  // A login begun succeeded: the name's and the address's bursts end (the
  // logins still being checked stay counted).
  void Succeeded(const AnsiString& User, const AnsiString& Address);
  // A login begun failed: its count stays.
  void Failed(const AnsiString& User, const AnsiString& Address);

 private:
  using TTime = std::chrono::steady_clock::time_point;
  struct TEntry {
    // Failures, the logins being checked (Pending) among them.
    int32_t Failures = 0;
    int32_t Pending = 0;
    TTime LastFailure{};
    // An address's wait; a name's wait, which falls on the addresses that
    // try the name.
    TTime WaitUntil{};
    bool Logged = false;
  };
  struct TNameLess {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  // The entries are keyed "U" + name (compared without letter case) and
  // "A" + address.
  using TEntries = std::map<std::string, TEntry, TNameLess>;

  TTime Now() const;
  bool WaitingLocked(const std::string& KeyOfAddress, TTime Now) const;
  // Counts a failure on one entry and sets its wait; true when it begins
  // the burst's waits.
  bool Count(TEntry& Entry, TTime Now) const;
  // The entry of Key, made when there is room (the entry of Keep stays);
  // nullptr when there is none.
  TEntry* EntryFor(const std::string& Key, TTime Now, const std::string& Keep);
  bool Quiet(const TEntry& Entry, TTime Now) const;
  // The entry's logins being checked decide whether one more begins a wait.
  bool AwaitsOutcome(const std::string& Key, TTime Now) const;
  // Ends one login being checked on the entry of Key; Succeeded ends its burst.
  void Settle(const std::string& Key, bool Succeeded, TTime Now);
  // Ends a login being checked on the name's and the address's entries.
  void End(const AnsiString& User, const AnsiString& Address, bool Succeeded);
  // Room for one new entry without dropping one whose wait runs, nor the
  // entry of Keep; false when there is none.
  bool MakeRoom(TTime Now, const std::string& Keep);

  TLoginDelays FDelays;
  TClock FClock;
  std::mutex FSection;  // guards FEntries
  // Signalled when a login being checked ends; waited on under FSection.
  std::condition_variable FSettled;
  TEntries FEntries;
};

}  // namespace kelvor

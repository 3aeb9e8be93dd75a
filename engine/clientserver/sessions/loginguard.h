// The slowing of password guessing on both ports. Failed logins are counted
// per user name (letter case ignored) and per client address; after the
// first few of a burst each further failure makes that name and that address
// wait before the next login is checked, twice as long as the time before,
// from one second up to 30 seconds. A login tried while its name or its
// address waits is refused without looking at the password; once the wait
// has passed, the right password works again. A burst ends with a login that
// succeeds or after a quiet spell, and the server log names a burst once.
// A login is counted as it begins, before its password is checked, so that
// logins sent at the same moment cannot all pass the check: a login that
// would begin or lengthen a wait while others of its name or address are
// still being checked waits for their outcome instead (a right password
// among them ends the burst, so logins with right passwords sent at the
// same moment all get in, a few at a time).
//
// The counts live in memory only and are bounded: the entries of bursts
// long over are dropped first, and beyond the bound the oldest one not
// waiting; while every entry waits, a login that needs a new entry waits too.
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
  // Failures of a burst that are answered at once.
  int32_t FreeFailures = 3;
  // The wait after the first failure beyond them; doubled for each further one.
  std::chrono::milliseconds FirstDelay{1000};
  std::chrono::milliseconds LongestDelay{30000};
  // A name or address without a failure for this long starts a new burst.
  std::chrono::milliseconds QuietSpell{std::chrono::minutes(15)};
  // Names and addresses followed at once.
  size_t MaxEntries = 10000;
  // The longest a login waits for the outcome of others being checked;
  // beyond it, it is refused.
  std::chrono::milliseconds OutcomeWait{5000};
};

// What a login about to be checked may do.
enum class TLoginStart {
  Refused,       // a wait runs: refused without looking at the password
  Check,         // counted; check the password
  CheckAndSlow,  // counted and begins the burst's waits (logged once, when it fails)
};

class TLoginGuard {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  explicit TLoginGuard(const TLoginDelays& Delays, TClock Clock = {});

  // True while the name's or the address's wait runs.
  bool Waiting(const AnsiString& User, const AnsiString& Address);
  // A login begins: refused while a wait runs, otherwise counted as a
  // failure until Succeeded says otherwise. Each login not refused ends
  // with Succeeded or Failed.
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
  bool WaitingLocked(const std::string& KeyOfUser, const std::string& KeyOfAddress, TTime Now) const;
  // Counts a failure on one entry; true when it begins the burst's waits.
  bool Count(TEntry& Entry, TTime Now) const;
  bool Quiet(const TEntry& Entry, TTime Now) const;
  // The entry's logins being checked decide whether one more begins a wait.
  bool AwaitsOutcome(const std::string& Key, TTime Now) const;
  // Ends one login being checked on the entry of Key; Succeeded ends its burst.
  void Settle(const std::string& Key, bool Succeeded, TTime Now);
  // Ends a login being checked on the name's and the address's entries.
  void End(const AnsiString& User, const AnsiString& Address, bool Succeeded);
  // Room for Needed new entries without dropping one whose wait runs; false
  // when there is none.
  bool MakeRoom(size_t Needed, TTime Now);

  TLoginDelays FDelays;
  TClock FClock;
  std::mutex FSection;  // guards FEntries
  // Signalled when a login being checked ends; waited on under FSection.
  std::condition_variable FSettled;
  TEntries FEntries;
};

}  // namespace kelvor

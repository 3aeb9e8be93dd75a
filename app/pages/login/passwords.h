// What the login knows of passwords beyond their digest (PasswordDigest, with
// the first-run data folder): whether a stored Hash matches, the master
// password (off unless an administrator stores its digest in the parameter
// file) and the slowing of repeated failed logins.
#pragma once

#include <cstdint>

#include <QString>

#include "app/data/datafolder.h"

namespace quib {

// True when `Password` matches a user's stored Hash, which must hold a
// password at all (an empty or null Hash means none is set). The digest is
// compared exactly, so an upper-case digest never matches.
bool PasswordMatches(const QString& Hash, const QString& Password);

// The master password: a login as administrator for an existing user without
// that user's password. Off unless the parameter file's section "Login" holds
// its digest under "Masterpasswort"; only an administrator sets it.
bool MasterPasswordMatches(const QString& IniFile, const QString& Password);
void SetMasterPassword(const QString& IniFile, const QString& Password);  // empty: off

// Failed logins of this workstation, counted until a login succeeds: the first
// three answer at once, each later one waits twice as long as the one before,
// from one second up to 30 seconds, so guessing is slow.
class TLoginThrottle {
 public:
  // Counts a failure and returns the milliseconds to wait before answering it.
  uint32_t Failed();
  void Succeeded() { FFailures = 0; }
  uint32_t Failures() const { return FFailures; }

 private:
  uint32_t FFailures = 0;
};

// The workstation's one throttle.
TLoginThrottle& LoginThrottle();

}  // namespace quib

// What the login knows of passwords: the stored digest (MD5 of the password's
// Windows-1252 bytes, 32 lower-case hexadecimal digits), the mark of a
// one-time password that must be changed at the first login, the master
// password (off unless an administrator stores its digest in the parameter
// file) and the slowing of repeated failed logins.
#pragma once

#include <cstdint>

#include <QString>

namespace quib {

// MD5 of the password's Windows-1252 bytes as 32 lower-case hexadecimal digits.
QString PasswordDigest(const QString& password);

// A user's stored Hash: the plain digest, or the digest behind the one-time
// mark; empty (or null) when no password is set.
struct TStoredPassword {
  QString Digest;
  bool OneTime = false;
};
TStoredPassword ParseStoredPassword(const QString& hash);
// The Hash of a one-time password set by an administrator: the user must
// choose a new password at the first login.
QString OneTimePasswordHash(const QString& password);
// True when `password` matches a stored hash that holds a password at all.
// The digest is compared exactly, so an upper-case digest never matches.
bool PasswordMatches(const QString& hash, const QString& password);

// The master password: a login as administrator for an existing user without
// that user's password. Off unless the parameter file's section "Login" holds
// its digest under "Masterpasswort"; only an administrator sets it.
bool MasterPasswordMatches(const QString& iniFile, const QString& password);
void SetMasterPassword(const QString& iniFile, const QString& password);  // empty: off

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

// Stored passwords, the master password setting and the failed-login throttle.
#include "app/pages/login/passwords.h"

#include <algorithm>

#include "platform/base/inifile.h"

namespace quib {

namespace {

// Compares passwords by their digests, keeps the optional master digest in an ini file and turns
// the count of failed logins into a delay.
const QString kLoginSection = QStringLiteral("Login");
const QString kMasterKey = QStringLiteral("Masterpasswort");

constexpr uint32_t kFreeFailures = 3;
constexpr uint32_t kFirstWaitMs = 1000;
constexpr uint32_t kLongestWaitMs = 30000;

}  // namespace

bool PasswordMatches(const QString& Hash, const QString& Password) {
  return !Hash.isEmpty() && Hash == PasswordDigest(Password);
}

bool MasterPasswordMatches(const QString& IniFile, const QString& Password) {
  const QString digest = kelvor::platform::TIniFile(IniFile).ReadString(kLoginSection, kMasterKey, QString());
  return !digest.isEmpty() && digest == PasswordDigest(Password);
}

void SetMasterPassword(const QString& IniFile, const QString& Password) {
  kelvor::platform::TIniFile ini(IniFile);
  // The key is removed, not filled with the digest of an empty text, which would let an empty
  // password match.
  if (Password.isEmpty())
    ini.DeleteKey(kLoginSection, kMasterKey);
  else
    ini.WriteString(kLoginSection, kMasterKey, PasswordDigest(Password));
}

uint32_t TLoginThrottle::Failed() {
  ++FFailures;
  if (FFailures <= kFreeFailures) return 0;
  // The 4th failure shifts by 0 (1000 ms), the 8th by 4 (16000). The 9th shifts by 5 (32000), cut
  // to 30000; the limit of 5 keeps the shift from overflowing later.
  const uint32_t doublings = std::min<uint32_t>(FFailures - kFreeFailures - 1, 5);
  return std::min(kFirstWaitMs << doublings, kLongestWaitMs);
}

TLoginThrottle& LoginThrottle() {
  static TLoginThrottle throttle;
  return throttle;
}

}  // namespace quib

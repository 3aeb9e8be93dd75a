// Password digests, the one-time mark, the master password setting and the
// failed-login throttle.
#include "app/pages/login/passwords.h"

#include <algorithm>

#include "foundation/base/md5.h"
#include "platform/base/inifile.h"
#include "platform/data/core/ansitext.h"

namespace quib {

namespace {

// A one-time password's Hash is this mark followed by the digest: no digest
// starts with '!', and the whole fits the 50 characters of the field.
constexpr QStringView kOneTimeMark = u"!einmal:";

const QString kLoginSection = QStringLiteral("Login");
const QString kMasterKey = QStringLiteral("Masterpasswort");

constexpr uint32_t kFreeFailures = 3;
constexpr uint32_t kFirstWaitMs = 1000;
constexpr uint32_t kLongestWaitMs = 30000;

}  // namespace

QString PasswordDigest(const QString& password) {
  kelvor::TMD5Digest digest;
  kelvor::MD5String(kelvor::platform::ToAnsi(password), digest);
  return kelvor::platform::FromAnsi(kelvor::MD5DigestToHex(digest)).toLower();
}

TStoredPassword ParseStoredPassword(const QString& hash) {
  if (hash.startsWith(kOneTimeMark)) return {hash.mid(kOneTimeMark.size()), true};
  return {hash, false};
}

QString OneTimePasswordHash(const QString& password) { return kOneTimeMark.toString() + PasswordDigest(password); }

bool PasswordMatches(const QString& hash, const QString& password) {
  const TStoredPassword stored = ParseStoredPassword(hash);
  return !stored.Digest.isEmpty() && stored.Digest == PasswordDigest(password);
}

bool MasterPasswordMatches(const QString& iniFile, const QString& password) {
  const QString digest = kelvor::platform::TIniFile(iniFile).ReadString(kLoginSection, kMasterKey, QString());
  return !digest.isEmpty() && digest == PasswordDigest(password);
}

void SetMasterPassword(const QString& iniFile, const QString& password) {
  kelvor::platform::TIniFile ini(iniFile);
  if (password.isEmpty())
    ini.DeleteKey(kLoginSection, kMasterKey);
  else
    ini.WriteString(kLoginSection, kMasterKey, PasswordDigest(password));
}

uint32_t TLoginThrottle::Failed() {
  ++FFailures;
  if (FFailures <= kFreeFailures) return 0;
  const uint32_t doublings = std::min<uint32_t>(FFailures - kFreeFailures - 1, 5);
  return std::min(kFirstWaitMs << doublings, kLongestWaitMs);
}

TLoginThrottle& LoginThrottle() {
  static TLoginThrottle throttle;
  return throttle;
}

}  // namespace quib

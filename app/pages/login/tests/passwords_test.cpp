// Stored passwords, the master password setting and the failed-login throttle.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/pages/login/passwords.h"
#include "platform/base/inifile.h"

namespace quib {
namespace passwords_test {
namespace {

// Checks the password functions and the throttle directly, without the login page. Hashes are
// compared case by case, the master password goes through a setting file in a temporary folder,
// and the throttle is a local object, so the workstation's shared one is not touched.
TEST(PasswordsTest, StoredHashesMatchOnlyTheirOwnPassword) {
  const QString digest = PasswordDigest(QStringLiteral("geheim"));
  struct TCase {
    QString Hash;
    QString Password;
    bool Matches;
  };
  const TCase cases[] = {
      {digest, QStringLiteral("geheim"), true},
      {digest, QStringLiteral("Geheim"), false},
      {digest.toUpper(), QStringLiteral("geheim"), false},  // compared exactly
      {QString(), QString(), false},                        // no password set: nothing logs in
      {QString(), QStringLiteral("x"), false},
      {PasswordDigest(QString()), QString(), true},  // a stored empty password is still a password
  };
  for (const TCase& c : cases) EXPECT_EQ(PasswordMatches(c.Hash, c.Password), c.Matches) << c.Hash.toStdString();
}

TEST(PasswordsTest, MasterPasswordIsOffUntilSetAndStoredOnlyAsDigest) {
  QTemporaryDir folder;
  const QString ini = folder.filePath(QStringLiteral("Quib.prm"));
  // The file does not exist yet, which must count as off, even for an empty password.
  EXPECT_FALSE(MasterPasswordMatches(ini, QString()));
  EXPECT_FALSE(MasterPasswordMatches(ini, QStringLiteral("Generalschluessel")));
  SetMasterPassword(ini, QStringLiteral("Generalschluessel"));
  EXPECT_TRUE(MasterPasswordMatches(ini, QStringLiteral("Generalschluessel")));
  EXPECT_FALSE(MasterPasswordMatches(ini, QStringLiteral("generalschluessel")));
  // Reads the entry by its literal section and key, so renaming either in the code fails here
  // before existing parameter files lose their setting.
  const QString stored = kelvor::platform::TIniFile(ini).ReadString(QStringLiteral("Login"),
                                                                     QStringLiteral("Masterpasswort"), QString());
  EXPECT_EQ(stored, PasswordDigest(QStringLiteral("Generalschluessel")));
  SetMasterPassword(ini, QString());
  EXPECT_FALSE(MasterPasswordMatches(ini, QStringLiteral("Generalschluessel")));
  EXPECT_FALSE(MasterPasswordMatches(ini, QString()));
}

TEST(PasswordsTest, ThrottleWaitsLongerAfterEachFailureUntilASuccess) {
  TLoginThrottle throttle;
  // The first three failures are free, then the wait doubles from 1000. The ninth would be 32000
  // and is cut to 30000; the last two show that it stays there.
  const uint32_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (const uint32_t wait : expected) EXPECT_EQ(throttle.Failed(), wait);
  throttle.Succeeded();
  // The count starts again, so this is the first of three free failures.
  EXPECT_EQ(throttle.Failed(), 0u);
}

}  // namespace
}  // namespace passwords_test
}  // namespace quib

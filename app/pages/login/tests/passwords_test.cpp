// Password digests, the one-time mark, the master password setting and the
// failed-login throttle.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/pages/login/passwords.h"
#include "platform/base/inifile.h"

namespace quib {
namespace {

TEST(PasswordsTest, DigestIsLowerCaseMd5OfTheWindows1252Bytes) {
  EXPECT_EQ(PasswordDigest(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(PasswordDigest(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
  // "ä" is the one byte 0xE4 in Windows-1252, not the two of UTF-8.
  EXPECT_EQ(PasswordDigest(QStringLiteral("\u00E4")), QStringLiteral("c15bcc5577f9fade4b4a3256190a59b0"));
  // The euro sign is 0x80 in Windows-1252.
  EXPECT_EQ(PasswordDigest(QStringLiteral("\u20AC")), QStringLiteral("8d39dd7eef115ea6975446ef4082951f"));
}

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
      {OneTimePasswordHash(QStringLiteral("geheim")), QStringLiteral("geheim"), true},
      {OneTimePasswordHash(QString()), QString(), true},
  };
  for (const TCase& c : cases) EXPECT_EQ(PasswordMatches(c.Hash, c.Password), c.Matches) << c.Hash.toStdString();

  const TStoredPassword once = ParseStoredPassword(OneTimePasswordHash(QStringLiteral("geheim")));
  EXPECT_TRUE(once.OneTime);
  EXPECT_EQ(once.Digest, digest);
  EXPECT_FALSE(ParseStoredPassword(digest).OneTime);
  EXPECT_LE(OneTimePasswordHash(QStringLiteral("x")).size(), 50);  // the width of the Hash field
}

TEST(PasswordsTest, MasterPasswordIsOffUntilSetAndStoredOnlyAsDigest) {
  QTemporaryDir folder;
  const QString ini = folder.filePath(QStringLiteral("Quib.prm"));
  EXPECT_FALSE(MasterPasswordMatches(ini, QString()));
  EXPECT_FALSE(MasterPasswordMatches(ini, QStringLiteral("Generalschluessel")));
  SetMasterPassword(ini, QStringLiteral("Generalschluessel"));
  EXPECT_TRUE(MasterPasswordMatches(ini, QStringLiteral("Generalschluessel")));
  EXPECT_FALSE(MasterPasswordMatches(ini, QStringLiteral("generalschluessel")));
  const QString stored = kelvor::platform::TIniFile(ini).ReadString(QStringLiteral("Login"),
                                                                     QStringLiteral("Masterpasswort"), QString());
  EXPECT_EQ(stored, PasswordDigest(QStringLiteral("Generalschluessel")));
  SetMasterPassword(ini, QString());
  EXPECT_FALSE(MasterPasswordMatches(ini, QStringLiteral("Generalschluessel")));
  EXPECT_FALSE(MasterPasswordMatches(ini, QString()));
}

TEST(PasswordsTest, ThrottleWaitsLongerAfterEachFailureUntilASuccess) {
  TLoginThrottle throttle;
  const uint32_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (const uint32_t wait : expected) EXPECT_EQ(throttle.Failed(), wait);
  throttle.Succeeded();
  EXPECT_EQ(throttle.Failed(), 0u);
}

}  // namespace
}  // namespace quib

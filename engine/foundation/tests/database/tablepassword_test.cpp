// A table's password: the header digest made from a session password, found
// again by the digest, the password callback asked when the session lacks it,
// and a callback that answers "try again" without a password refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/base/md5.h"
#include "foundation/database/datasession.h"
#include "foundation/database/tablepassword.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "testsupport.h"

namespace tablepassword_test {
namespace {

using namespace kelvor;

struct TAsker {
  TDataSession* Session = nullptr;
  std::string Supply;  // added on each ask when not empty
  bool Answer = true;
  int Asked = 0;
  static bool Ask(void* ClientData) {
    auto& self = *static_cast<TAsker*>(ClientData);
    ++self.Asked;
    if (!self.Supply.empty()) self.Session->AddPassword(self.Supply);
    return self.Answer;
  }
};

class TablePasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSession = &StartDataSession(FEngine.Engine());
    FAsker.Session = FSession;
  }
  void TearDown() override { FEngine.Engine().Reset(); }
  void UseAsker() { FSession->SetPasswordCallback(&FAsker, &TAsker::Ask); }
  const TErrorContext Context = TErrorContext().WithTable("Kunden");

  TEngineInstanceUser FEngine;
  TLockRetriesScope FNoLockRetries{FEngine.Engine()};  // a lock left behind fails at once
  TDataSession* FSession = nullptr;
  TAsker FAsker;
};

TEST_F(TablePasswordTest, DigestIsThePasswordsMD5EncipheredWithItsOwnKeyAndFindsItAgain) {
  FSession->AddPassword("geheim");
  TTablePassword creator(*FSession);
  const TMD5Digest stored = creator.GetDigestForPassword("geheim", Context);
  EXPECT_EQ(creator.Password(), "geheim");
  TMD5Digest plain;
  MD5String("geheim", plain);
  EXPECT_NE(std::memcmp(&stored, &plain, sizeof plain), 0);  // never stored in the clear
  TMD5Digest deciphered = stored;
  creator.Decrypt(&deciphered, sizeof deciphered, Context);
  EXPECT_EQ(std::memcmp(&deciphered, &plain, sizeof plain), 0);

  // Another session password first on the list: the digest picks the right one.
  FSession->DeletePassword("geheim");
  FSession->AddPassword("anders");
  FSession->AddPassword("geheim");
  UseAsker();
  TTablePassword opener(*FSession);
  opener.VerifyDigest(stored, Context);
  EXPECT_EQ(opener.Password(), "geheim");
  EXPECT_EQ(FAsker.Asked, 0);

  // Records enciphered by one are deciphered by the other.
  char record[16] = "Datensatz 1234";
  creator.Encrypt(record, sizeof record, Context);
  opener.Decrypt(record, sizeof record, Context);
  EXPECT_STREQ(record, "Datensatz 1234");
}

TEST_F(TablePasswordTest, TheCallbackIsAskedUntilItDeclinesOrSuppliesNothing) {
  FSession->AddPassword("geheim");
  TTablePassword creator(*FSession);
  const TMD5Digest stored = creator.GetDigestForPassword("geheim", Context);
  FSession->DeleteAllPasswords();

  TTablePassword noCallback(*FSession);
  EXPECT_EQ(ErrorOf([&] { noCallback.VerifyDigest(stored, Context); }), KELVOR_NOTSUFFTABLERIGHTS);

  UseAsker();
  FAsker.Supply = "geheim";
  TTablePassword supplied(*FSession);
  supplied.VerifyDigest(stored, Context);
  EXPECT_EQ(FAsker.Asked, 1);

  // Wrong passwords: asked again while each answer adds one, then refused.
  FSession->DeleteAllPasswords();
  FAsker = TAsker{FSession, "falsch", true, 0};
  TTablePassword wrong(*FSession);
  EXPECT_EQ(ErrorOf([&] { wrong.VerifyDigest(stored, Context); }), KELVOR_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(FAsker.Asked, 2);  // "falsch" added once; the second ask adds nothing

  FAsker = TAsker{FSession, "", true, 0};
  EXPECT_EQ(ErrorOf([&] { wrong.GetDigestForPassword("neu", Context); }), KELVOR_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(FAsker.Asked, 1);
  FAsker = TAsker{FSession, "", false, 0};
  EXPECT_EQ(ErrorOf([&] { wrong.GetDigestForPassword("neu", Context); }), KELVOR_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(ErrorOf([&] { wrong.Encrypt(nullptr, 0, Context); }), KELVOR_NOTSUFFTABLERIGHTS);
}

}  // namespace
}  // namespace tablepassword_test

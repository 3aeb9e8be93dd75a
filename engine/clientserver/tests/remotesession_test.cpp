// A remote engine session against the server on loopback: connect and login
// (three tries, the credential block), databases, passwords, transactions and
// settings through requests, time-outs, logout and the trace record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "clientserver/link/sessionlink.h"
#include "remotefixture.h"

namespace kelvor::wiretest {
namespace remotesession_test {
namespace {

using RemoteSessionTest = RemoteTest;

TEST_F(RemoteSessionTest, ConnectsLogsInAndWorksOnADatabaseThroughRequests) {
  StartServer();
  std::filesystem::create_directories(Path("planung"));
  // One byte of content is enough: the listing below is expected to name the file as "Kunden",
  // without its extension, and nothing in this test opens it as a table.
  std::ofstream(Path("planung/Kunden.dat")).put('x');
  TDataSession& session = RemoteSession();
  ASSERT_TRUE(session.LoggedIn());
  EXPECT_TRUE(session.Connected());
  EXPECT_NE(session.RemoteID(), 0);
  EXPECT_EQ(session.RemoteEngineVersion(), KELVOR_ENGINE_VERSION);
  EXPECT_EQ(session.RemoteEngineBuildNumber(), KELVOR_SERVER_BUILD);

  // The folder argument stays empty: the client names the database and the server knows where it
  // lies.
  TDataDirectory& database = session.OpenDataDirectory("Planung", "", {.CompareNames = true});
  EXPECT_NE(database.RemoteID(), 0);
  std::vector<AnsiString> names;
  database.ListTableNames(names, false);
  EXPECT_EQ(names, std::vector<AnsiString>{"Kunden"});

  database.StartTransaction(false, {});
  EXPECT_TRUE(database.InTransaction());
  database.RollbackTransaction(false);
  EXPECT_FALSE(database.InTransaction());
  // The calls from here to CloseDataDirectory have no expectations of their own; an engine error
  // raised by one of them would escape and fail the test.
  session.AddPassword("Tabellenkennwort");
  session.DeleteAllPasswords();
  session.SetLockRetries(3);  // sent to the server at once
  session.CloseDataDirectory(&database, false);

  // A database the configuration does not name is refused by the server.
  EXPECT_EQ(CodeOf([&] { session.OpenDataDirectory("Fremd", "", {.CompareNames = true}); }),
            KELVOR_REMOTENODB);
  session.Logout();
  EXPECT_FALSE(session.LoggedIn());
  EXPECT_FALSE(session.Connected());
  // The client is done as soon as Logout returns, but the server drops its session in its own
  // time, so the count is polled.
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 0; }));
}

// A scripted login dialogue: each call of Ask hands out the next pair, and returns false once the
// list is used up. Asked counts the pairs handed out, not the calls, so an empty list leaves it at
// 0 even if Ask was called.
struct TLoginAnswers {
  std::vector<std::pair<AnsiString, AnsiString>> Answers;
  size_t Asked = 0;
  static bool Ask(void* ClientData, AnsiString& User, AnsiString& Password) {
    auto& self = *static_cast<TLoginAnswers*>(ClientData);
    if (self.Asked >= self.Answers.size()) return false;
    std::tie(User, Password) = self.Answers[self.Asked++];
    return true;
  }
};

TEST_F(RemoteSessionTest, LoginGivesUpAfterThreeInvalidTriesAndTakesAValidSecondTry) {
  StartServer();
  struct TCase {
    std::vector<std::pair<AnsiString, AnsiString>> Answers;
    uint16_t Expected;
    size_t Asked;
  };
  // The second case holds the right password as its fourth answer: Asked stopping at 3 shows that
  // the session gave up by itself and did not merely run out of answers.
  const TCase cases[] = {
      {{{"meyer", "falsch"}, {"meyer", "Geheim1"}}, 0, 2},
      {{{"meyer", "a"}, {"meyer", "b"}, {"meyer", "c"}, {"meyer", "Geheim1"}}, KELVOR_REMOTEINVLOGIN, 3},
      // No credentials and no answer: refused before any login request.
      {{}, KELVOR_REMOTEINVLOGIN, 0},
  };
  for (const TCase& test : cases) {
    TLoginAnswers answers{test.Answers};
    TDataSession& session = NewSession();
    // User and password stay empty so that the credentials have to come from the callback.
    ConfigureRemote(session, "", "");
    session.SetLoginCallback(&answers, &TLoginAnswers::Ask);
    EXPECT_EQ(CodeOf([&] { session.Connect(); }), test.Expected);
    EXPECT_EQ(answers.Asked, test.Asked);
    // A refused login must also leave the session disconnected, not connected without a user.
    EXPECT_EQ(session.LoggedIn(), test.Expected == 0);
    EXPECT_EQ(session.Connected(), test.Expected == 0);
    // This also runs after the refused logins, so Logout has to accept a session that is not
    // logged in.
    session.Logout();
    CloseDataSession(Engine(), &session);
  }
}

// A user name or password longer than the credential block's length byte
// counts is refused as an invalid login before anything is sent, never cut
// to fit: a name cut to 255 characters would be another user's.
TEST_F(RemoteSessionTest, ACredentialLongerThanItsLengthByteIsRefusedNotCut) {
  const AnsiString longest(255, 'u');
  // The user with the 255-character name has the same password as the 256-character case below: a
  // name cut by one character would log in as this user and give 0 instead of the error.
  StartServer([&](TConfiguration& Config) { Config.AddUser(longest, "Geheim1", "", false, 4); });
  struct TCase {
    AnsiString User;
    AnsiString Password;
    uint16_t Expected;
  };
  // The last password has 7 + 249 = 256 characters, one more than a length byte can count.
  const TCase cases[] = {
      {longest, "Geheim1", 0},
      {longest + "u", "Geheim1", KELVOR_REMOTEINVLOGIN},
      {"meyer", "Geheim1" + AnsiString(249, 'x'), KELVOR_REMOTEINVLOGIN},
  };
  for (const TCase& test : cases) {
    TDataSession& session = NewSession();
    ConfigureRemote(session, test.User, test.Password);
    EXPECT_EQ(CodeOf([&] { session.Connect(); }), test.Expected) << test.User.size() << "/" << test.Password.size();
    EXPECT_EQ(session.LoggedIn(), test.Expected == 0);
    session.Logout();
  }
  // The error code alone could also come from a server that rejected a cut password; the absence
  // of this log entry shows that no such login reached it.
  EXPECT_FALSE(Logged("Invalid login"));
}

TEST_F(RemoteSessionTest, TracesEachExchangeAndLogoutOfANeverLoggedInSessionSendsNothing) {
  StartServer();
  std::vector<TDataTraceRecord> traces;
  TDataSession& idle = NewSession();
  ConfigureRemote(idle, "meyer", "Geheim1");
  // Configured but not connected: Logout must not build a link just to say goodbye.
  idle.Logout();
  EXPECT_FALSE(idle.HasRemoteLink());

  TDataSession& session = NewSession();
  ConfigureRemote(session, "meyer", "Geheim1");
  // Tracing is switched on before Connect, so that the connect event is the first record.
  session.SetTracing(true);
  session.SetTraceCallback(&traces, [](void* Data, const TDataTraceRecord& Record) {
    static_cast<std::vector<TDataTraceRecord>*>(Data)->push_back(Record);
  });
  session.Connect();
  // An assertion rather than an expectation, because the lines below index the first records
  // directly.
  ASSERT_GE(traces.size(), 5u);  // connect, request 0, reply, request 20, reply
  // The record is packed: its fields are read by value.
  const auto event = [&](size_t I) { return int{traces[I].EventType}; };
  const auto request = [&](size_t I) { return uint16_t{traces[I].RemoteRequestID}; };
  const auto result = [&](size_t I) { return uint16_t{traces[I].RemoteReplyResultID}; };
  EXPECT_EQ(event(0), teConnect);
  EXPECT_EQ(event(1), teRequest);
  EXPECT_EQ(request(1), 0);
  EXPECT_EQ(event(2), teReply);
  EXPECT_EQ(result(2), 0);
  EXPECT_EQ(request(3), 20);
  EXPECT_EQ(std::string(traces[0].RemoteAddress + 1, static_cast<uint8_t>(traces[0].RemoteAddress[0])), "127.0.0.1");
  EXPECT_EQ(std::string(traces[0].RemoteUser + 1, static_cast<uint8_t>(traces[0].RemoteUser[0])), "meyer");
  session.Logout();
  // The helpers capture the vector by reference, so they also see the records added since; the
  // disconnect must be the last of them, however many came before.
  EXPECT_EQ(event(traces.size() - 1), teDisconnect);
  CloseDataSession(Engine(), &session);
  CloseDataSession(Engine(), &idle);
}

TEST_F(RemoteSessionTest, AnEncryptedAndCompressedSessionWorksAndAWrongKeyCannotLogIn) {
  StartServer();
  TDataSession& session = NewSession();
  ConfigureRemote(session, "meyer", "Geheim1");
  session.SetIsEncrypted(true);
  session.SetCompression(6);
  session.Connect();
  TDataDirectory& database = session.OpenDataDirectory("Planung", "", {.CompareNames = true});
  // A begin and a flushed commit send further requests over the encrypted and compressed link,
  // beyond the login itself.
  database.StartTransaction(false, {});
  database.CommitTransaction({.ForceFlush = true});
  session.CloseDataDirectory(&database, false);
  session.Logout();
  CloseDataSession(Engine(), &session);

  TDataSession& stranger = NewSession();
  ConfigureRemote(stranger, "meyer", "Geheim1");
  // User and password are right and encryption is not switched on here, so the differing key alone
  // causes the refusal, with the same code as a wrong password.
  stranger.SetEncryptPassword("ein anderer Schluessel");
  EXPECT_EQ(CodeOf([&] { stranger.Connect(); }), KELVOR_REMOTEINVLOGIN);
  CloseDataSession(Engine(), &stranger);
}

// Unlike the other tests this one does not call StartServer, which is also where
// InstallRemoteSessions is called; the engine therefore has no session link to connect through.
TEST_F(RemoteSessionTest, ARemoteSessionWithoutTheClientServerLayerCannotConnect) {
  TDataSession& session = NewSession();
  session.SetIsRemote(true);
  session.SetPort(1);
  EXPECT_EQ(CodeOf([&] { session.Connect(); }), KELVOR_REMOTECONNECT);
  CloseDataSession(Engine(), &session);
}

}  // namespace
}  // namespace remotesession_test
}  // namespace kelvor::wiretest

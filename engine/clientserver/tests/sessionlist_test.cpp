// The server session list without sockets: connections stood in for, a clock
// the test sets. The counts through connect, login, detach, reconnect and
// removal; the dead-session sweep by number and by age; a failing host
// notification; a busy session waited for; a takeover of a session still
// attached elsewhere; which connection may still use a session.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "foundation/database/datasession.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/enginefile.h"
#include "foundation/tests/tempfolder.h"
#include "clientserver/sessions/servercore.h"

namespace kelvor {
namespace sessionlist_test {
namespace {

class TFakeConnection final : public TSessionConnection {
 public:
  void CloseConnection() override {
    ++Closed;
    if (OnClose) OnClose();
  }
  uint32_t ConnectionThreadID() const override { return 1; }
  void BindEngineSession(TDataSession&) override { ++Bound; }
  std::atomic<int32_t> Closed{0};
  int32_t Bound = 0;
  std::function<void()> OnClose;
};

class SessionListTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    FUser.Engine().Initialize("kelvor.lck");
    TServerOptions options;
    options.ConfigFileName = Path("srv");
    TServerHooks hooks;
    hooks.LogEvent = [this](const TDataLogRecord& Record) { Log.push_back(LogRecordText(Record.Text)); };
    hooks.Connect = [this](bool, const AnsiString&) -> void* {
      if (FailConnect) throw std::runtime_error("host refuses");
      return &Notes;
    };
    hooks.Logout = [this](void*&) { ++Logouts; };
    hooks.Disconnect = [this](void*, const AnsiString&) { ++Disconnects; };
    FCore = std::make_unique<TServerCore>(FUser.Engine(), options, hooks);
    FCore->SetClock([this] { return Now; });
    FCore->SetMainActive(true);
    Sessions().SetRetryWait(1);
  }
  void TearDown() override {
    FCore.reset();
    FUser.Engine().Reset();
    TTempFolderTest::TearDown();
  }

  TServerSessionList& Sessions() { return FCore->Sessions(); }

  TClientIdentity Client(const AnsiString& Process = "WS01", uint32_t Tag = 7) {
    return {.Address = "127.0.0.1", .Process = Process, .Tag = Tag};
  }

  // A logged-in session attached to Connection.
  TServerSession& LoggedIn(TFakeConnection& Connection, const AnsiString& Process = "WS01") {
    TServerSession& session = *Sessions().ConnectServerSession(Connection, Client(Process));
    Sessions().LoginServerSession(session, "meyer");
    return session;
  }

  void SetDeadLimits(uint16_t MaxDead, uint16_t Expires) {
    TServerSettings settings = FCore->Configuration().GetServer();
    settings.MaxDeadSessions = MaxDead;
    settings.DeadSessionExpires = Expires;
    FCore->Configuration().ModifyServer(settings);
  }

  TEngineInstanceUser FUser;
  std::unique_ptr<TServerCore> FCore;
  double Now = 45000.5;
  bool FailConnect = false;
  int32_t Notes = 0;
  int32_t Logouts = 0;
  int32_t Disconnects = 0;
  std::vector<std::string> Log;
};

TEST_F(SessionListTest, CountsFollowConnectLoginDetachReconnectAndRemove) {
  TFakeConnection first;
  TServerSession& session = LoggedIn(first);
  EXPECT_EQ(first.Bound, 1);
  EXPECT_EQ(session.DataSession().Name(), "meyer_" + std::to_string(session.Identity()));
  EXPECT_EQ(Sessions().SessionCount(), 1);
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 1);

  // The end of the connection leaves a dead session.
  Sessions().DetachServerSession(session, first);
  EXPECT_EQ(first.Closed, 1);
  EXPECT_EQ(Disconnects, 1);
  EXPECT_EQ(Sessions().SessionCount(), 1);
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 0);
  // Detaching it again, or by identity, changes no count.
  Sessions().DetachServerSession(session, first);
  EXPECT_TRUE(Sessions().DisconnectServerSession(session.Identity()));
  EXPECT_EQ(Sessions().SessionCount(), 1);
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 0);

  // Only its own client takes it back, with its user name.
  TFakeConnection second;
  AnsiString user;
  EXPECT_EQ(Sessions().ReconnectServerSession(second, session.Identity(), Client("WS01", 8), user).get(), nullptr);
  EXPECT_EQ(Sessions().ReconnectServerSession(second, session.Identity(), Client("WS02", 7), user).get(), nullptr);
  EXPECT_EQ(Sessions().ReconnectServerSession(second, session.Identity() ^ 1, Client(), user).get(), nullptr);
  // The process text counts letter for letter.
  EXPECT_EQ(Sessions().ReconnectServerSession(second, session.Identity(), Client("ws01", 7), user).get(), nullptr);
  EXPECT_EQ(Sessions().ReconnectServerSession(second, session.Identity(), Client("WS01", 7), user).get(), &session);
  EXPECT_EQ(user, "meyer");
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 1);

  // Removal: the host hears of a logout; the identity names nothing after.
  EXPECT_TRUE(Sessions().RemoveServerSession(session.Identity()));
  EXPECT_EQ(Logouts, 1);
  EXPECT_EQ(Sessions().SessionCount(), 0);
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 0);
  EXPECT_FALSE(Sessions().RemoveServerSession(12345));
  EXPECT_FALSE(Sessions().DisconnectServerSession(12345));
}

TEST_F(SessionListTest, ASessionThatNeverLoggedInGoesWithItsConnection) {
  TFakeConnection connection;
  TServerSession& session = *Sessions().ConnectServerSession(connection, Client());
  Sessions().DetachServerSession(session, connection);
  EXPECT_EQ(Sessions().SessionCount(), 0);
  EXPECT_EQ(Logouts, 1);
}

TEST_F(SessionListTest, IdentitiesAreRandomAndDistinct) {
  std::vector<std::unique_ptr<TFakeConnection>> connections;
  std::set<int32_t> identities;
  for (int i = 0; i < 50; ++i) {
    connections.push_back(std::make_unique<TFakeConnection>());
    identities.insert(Sessions().ConnectServerSession(*connections.back(), Client())->Identity());
  }
  EXPECT_EQ(identities.size(), 50u);
  EXPECT_EQ(identities.count(0), 0u);
  // Not handed out in order.
  int32_t rising = 0;
  TSessionInfo previous, info;
  for (int32_t n = 1; Sessions().GetServerSessionInfo(n, info); ++n) {
    if (n > 1 && info.SessionID == previous.SessionID + 1) ++rising;
    previous = info;
  }
  EXPECT_LT(rising, 5);
  EXPECT_FALSE(Sessions().GetServerSessionInfo(0, info));
  EXPECT_FALSE(Sessions().GetServerSessionInfo(51, info));
}

TEST_F(SessionListTest, AFailingConnectNotificationLeavesNoSession) {
  FailConnect = true;
  TFakeConnection connection;
  EXPECT_THROW(Sessions().ConnectServerSession(connection, Client()), std::runtime_error);
  EXPECT_EQ(Sessions().SessionCount(), 0);
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 0);
  TSessionInfo info;
  EXPECT_FALSE(Sessions().GetServerSessionInfo(1, info));
}

// Dead sessions beyond the number kept go, the oldest kept first; dead
// sessions older than the expiry go; connected sessions stay.
TEST_F(SessionListTest, TheSweepRemovesDeadSessionsByNumberAndAge) {
  std::vector<std::unique_ptr<TFakeConnection>> connections;
  std::vector<int32_t> identities;
  for (int i = 0; i < 5; ++i) {
    connections.push_back(std::make_unique<TFakeConnection>());
    TServerSession& session = LoggedIn(*connections.back());
    identities.push_back(session.Identity());
    // The first four die, a minute apart.
    if (i < 4) {
      Now += 60.0 / 86400;
      Sessions().DetachServerSession(session, *connections.back());
    }
  }
  SetDeadLimits(2, 0);
  Sessions().RemoveDeadSessions();
  EXPECT_EQ(Sessions().SessionCount(), 3);
  TSessionInfo info;
  for (int32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(Sessions().GetServerSessionInfo(n, info));
    EXPECT_EQ(info.SessionID, identities[n == 3 ? 4 : static_cast<size_t>(n - 1)]);
  }
  // Two minutes on, with an expiry of 270 s: the first dead one has been
  // dead for five minutes, the second for four.
  Now += 120.0 / 86400;
  SetDeadLimits(64, 270);
  Sessions().RemoveDeadSessions();
  EXPECT_EQ(Sessions().SessionCount(), 2);
  SetDeadLimits(0, 0);
  Sessions().RemoveDeadSessions();
  EXPECT_EQ(Sessions().SessionCount(), 1);
  ASSERT_TRUE(Sessions().GetServerSessionInfo(1, info));
  EXPECT_EQ(info.SessionID, identities[4]);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "Dead session removed"), 4);
}

TEST_F(SessionListTest, WithNoSessionsTheSweepDeletesEveryInMemoryTable) {
  TEngineFile file;
  file.SetInMemory(true);
  file.SetFileName("session-0000abcd/Kunden.dat");
  file.CreateFile();
  file.CloseFile();
  Sessions().RemoveDeadSessions();
  EXPECT_FALSE(file.Exists());
}

// A session busy with a request is waited for, never taken from under it.
TEST_F(SessionListTest, ABusySessionIsWaitedFor) {
  TFakeConnection connection;
  TServerSession& session = LoggedIn(connection);
  const int32_t identity = session.Identity();
  std::atomic<bool> removed{false};
  session.Lock();
  std::thread remover([&] { removed = Sessions().RemoveServerSession(identity); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(removed);
  EXPECT_EQ(Sessions().SessionCount(), 1);
  session.Unlock();
  remover.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(Sessions().SessionCount(), 0);
}

// A reconnect of a session still attached to a connection that has not
// noticed its client is gone ends that connection and waits for it to let go.
TEST_F(SessionListTest, AReconnectTakesOverFromAStaleConnection) {
  TFakeConnection stale;
  TServerSession& session = LoggedIn(stale);
  std::thread detacher;
  stale.OnClose = [&] {
    if (!detacher.joinable())
      detacher = std::thread([&] { Sessions().DetachServerSession(session, stale); });
  };
  TFakeConnection fresh;
  AnsiString user;
  EXPECT_EQ(Sessions().ReconnectServerSession(fresh, session.Identity(), Client(), user).get(), &session);
  detacher.join();
  EXPECT_EQ(session.Connection(), &fresh);
  EXPECT_EQ(Sessions().ConnectedSessionCount(), 1);
  // The stale connection's late end leaves the new one attached.
  Sessions().DetachServerSession(session, stale);
  EXPECT_EQ(session.Connection(), &fresh);
}

// A request of a connection is served only while its session is listed and
// attached to that connection: not after the administration disconnected
// it, not after a reconnect took it over, not after its removal (the
// connection still holds the object, which stays valid, its engine session
// closed).
TEST_F(SessionListTest, OnlyTheAttachedConnectionAcquiresItsSession) {
  TFakeConnection first;
  const std::shared_ptr<TServerSession> held = Sessions().ConnectServerSession(first, Client());
  Sessions().LoginServerSession(*held, "meyer");
  ASSERT_TRUE(Sessions().AcquireSession(*held, first));
  held->Unlock();

  EXPECT_TRUE(Sessions().DisconnectServerSession(held->Identity()));
  EXPECT_EQ(first.Closed, 1);
  EXPECT_FALSE(Sessions().AcquireSession(*held, first));

  TFakeConnection second;
  AnsiString user;
  ASSERT_EQ(Sessions().ReconnectServerSession(second, held->Identity(), Client(), user), held);
  EXPECT_FALSE(Sessions().AcquireSession(*held, first));
  ASSERT_TRUE(Sessions().AcquireSession(*held, second));
  held->Unlock();

  EXPECT_TRUE(Sessions().RemoveServerSession(held->Identity()));
  EXPECT_FALSE(Sessions().AcquireSession(*held, second));
  EXPECT_TRUE(held->Closed());
  // The end of the connection finds nothing to detach.
  Sessions().DetachServerSession(*held, second);
  EXPECT_EQ(Sessions().SessionCount(), 0);
}

}  // namespace
}  // namespace sessionlist_test
}  // namespace kelvor

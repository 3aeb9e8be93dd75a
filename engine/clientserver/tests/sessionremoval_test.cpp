// Sessions the administration removes while their clients connect or
// reconnect: a thread removes every session it finds, as the administration's
// remove request does, while a client connects (or reconnects) in a loop. The
// connection's thread must never touch a session freed under it, and the
// server must go on serving.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/engine/errors.h"
#include "serverfixture.h"

namespace kelvor::wiretest {
namespace sessionremoval_test {
namespace {

class SessionRemovalTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    StartServer([](TConfiguration& Config) {
      // Enough connections for a loop whose ends the server notices late.
      Config.AddUser("schulz", "Geheim2", "Planung", false, 1000);
      TServerSettings settings = Config.GetServer();
      settings.MaxConnections = 200;
      Config.ModifyServer(settings);
    });
  }

  // Removes every session it finds until stopped; the number removed.
  void StartRemover() {
    FRemover = std::thread([this] {
      while (!FStop.load()) {
        TSessionInfo info;
        if (Server().Sessions().GetServerSessionInfo(1, info) && Server().Sessions().RemoveServerSession(info.SessionID))
          Removed.fetch_add(1);
      }
    });
  }
  void StopRemover() {
    FStop.store(true);
    if (FRemover.joinable()) FRemover.join();
  }
  void TearDown() override {
    StopRemover();
    ServerTest::TearDown();
  }

  // After the race: the server still serves a whole connect and login, and
  // logged no internal error.
  void ExpectServing() {
    StopRemover();
    auto client = std::make_unique<TRawClient>(Engine(), Port);
    EXPECT_EQ(client->Connect().Code, 0);
    EXPECT_EQ(client->Login("schulz", "Geheim2").Code, 0);
    for (const std::string& text : LogTexts()) EXPECT_EQ(text.find("Internal error"), std::string::npos) << text;
  }

  // Enough rounds that the removal meets the window nearly every run (a
  // connect's window is the narrower).
  static constexpr int kConnectRounds = 250;
  static constexpr int kReconnectRounds = 300;
  std::atomic<int32_t> Removed{0};

 private:
  std::thread FRemover;
  std::atomic<bool> FStop{false};
};

TEST_F(SessionRemovalTest, ConnectingWhileEverySessionIsRemoved) {
  StartRemover();
  std::atomic<int32_t> accepted{0};
  // Four clients at once: four windows open at a time.
  std::vector<std::thread> clients;
  for (int client = 0; client < 4; ++client) {
    clients.emplace_back([&] {
      for (int round = 0; round < kConnectRounds; ++round) {
        TRawClient raw(Engine(), Port);
        const TReply reply = raw.Connect();
        // Accepted, or closed with the session removed under it.
        if (reply.Received && reply.Code == 0) accepted.fetch_add(1);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  ExpectServing();
  EXPECT_GT(accepted.load(), 0);
  EXPECT_GT(Removed.load(), 0);
}

TEST_F(SessionRemovalTest, ReconnectingWhileEverySessionIsRemoved) {
  StartRemover();
  int32_t reconnected = 0;
  for (int round = 0; round < kReconnectRounds; ++round) {
    int32_t sessionID = 0;
    {
      // A logged-in session left behind by a connection that ends.
      TRawClient first(Engine(), Port);
      if (first.Connect().Code != 0 || first.Login("schulz", "Geheim2").Code != 0) continue;
      sessionID = first.SessionID();
    }
    TRawClient second(Engine(), Port);
    const TReply reply = second.Reconnect(sessionID);
    if (!reply.Received) continue;
    // Taken up again, or gone: the removal's own answer.
    EXPECT_TRUE(reply.Code == 0 || reply.Code == KELVOR_REMOTECONNECT) << reply.Code;
    if (reply.Code == 0) ++reconnected;
  }
  ExpectServing();
  EXPECT_GT(Removed.load(), 0);
  // Not asserted above 0: the remover may win every round.
  RecordProperty("Reconnected", reconnected);
}

}  // namespace
}  // namespace sessionremoval_test
}  // namespace kelvor::wiretest

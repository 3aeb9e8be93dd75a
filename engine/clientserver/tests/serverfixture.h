// A database server on loopback for a test: port 0, its configuration file in
// a fresh folder, a user "meyer" with rights on the database "Planung", an
// administrator, and every log entry kept for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/tempfolder.h"
#include "clientserver/server/dataserver.h"
#include "rawclient.h"

namespace kelvor::wiretest {

// Rights of "meyer" on "Planung": read, insert, update, delete, backup, restore.
inline constexpr int32_t kMeyerRights = 0x0F | (1 << 9) | (1 << 10);

class ServerTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    Options.MainAddress = "127.0.0.1";
    Options.MainPort = 0;
    Options.ConfigFileName = Path("srv");
    Options.MainThreadCacheSize = 2;
    // Every connection's log lines are kept, also of many connections
    // without a login from one address: the tests read them (the test of
    // their bursts sets its own bound).
    Options.StrangerLog.FreeConnections = 1 << 20;
  }
  void TearDown() override {
    FServer.reset();
    Engine().Reset();
    TTempFolderTest::TearDown();
  }

  TDataEngine& Engine() { return FUser.Engine(); }

  // Makes and starts the server; Configure may change the configuration first.
  void StartServer(const std::function<void(TConfiguration&)>& Configure = {}) {
    TServerHooks hooks;
    hooks.LogEvent = [this](const TDataLogRecord& Record) {
      std::lock_guard lock(FLogSection);
      ++LogCount;
      if (FKeepLog) FLog.push_back(Record);
    };
    FServer = std::make_unique<TDataServer>(Engine(), Options, hooks);
    TConfiguration& config = FServer->Configuration();
    bool directoryError = false;
    config.AddUser("meyer", "Geheim1", "Planung", false, 4);
    config.AddUser("chef", "Root!", "", true, 100);
    config.AddDatabase("Planung", "", Path("planung"), directoryError);
    config.AddDatabaseUser("Planung", "meyer", kMeyerRights);
    TServerSettings settings = config.GetServer();
    settings.AuthorizedAddresses = {"127.0.0.*"};
    settings.MaxConnections = 20;
    config.ModifyServer(settings);
    if (Configure) Configure(config);
    FServer->Sessions().SetRetryWait(5);
    FServer->StartMainServer();
    Port = FServer->MainServerPort();
  }

  // StartServer, then the administration listener on loopback (AdminPort).
  void StartBoth(const std::function<void(TConfiguration&)>& Configure = {}) {
    Options.AdminAddress = "127.0.0.1";
    Options.AdminPort = 0;
    StartServer(Configure);
    FServer->StartAdminServer();
    AdminPort = FServer->AdminServerPort();
  }

  TDataServer& Server() { return *FServer; }

  // A client connected and logged in as "meyer".
  std::unique_ptr<TRawClient> LoggedInClient(const AnsiString& Process = "WS014711", uint32_t Tag = 0x5EC2E7) {
    auto client = std::make_unique<TRawClient>(Engine(), Port);
    EXPECT_EQ(client->Connect(KELVOR_ENGINE_VERSION, false, Process, Tag).Code, 0);
    EXPECT_EQ(client->Login("meyer", "Geheim1").Code, 0);
    return client;
  }

  // The texts of the log entries so far.
  std::vector<std::string> LogTexts() {
    std::lock_guard lock(FLogSection);
    std::vector<std::string> texts;
    for (const TDataLogRecord& record : FLog) texts.push_back(LogRecordText(record.Text));
    return texts;
  }
  // Whether log entries are kept (a flood would keep thousands).
  void KeepLog(bool Value) {
    std::lock_guard lock(FLogSection);
    FKeepLog = Value;
  }
  bool Logged(const std::string& Text) {
    const auto texts = LogTexts();
    return std::find(texts.begin(), texts.end(), Text) != texts.end();
  }

  // Waits up to 20 s for Condition.
  static bool Eventually(const std::function<bool()>& Condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TServerOptions Options;
  int32_t Port = 0;
  int32_t AdminPort = 0;
  int64_t LogCount = 0;

 private:
  TEngineInstanceUser FUser;
  std::unique_ptr<TDataServer> FServer;
  std::mutex FLogSection;  // guards FLog and LogCount
  std::vector<TDataLogRecord> FLog;
  bool FKeepLog = true;
};

}  // namespace kelvor::wiretest

// The server program: started on a configuration file written beforehand,
// it serves a client that logs in as a user of that file; started on a
// folder without one, only the administrator its environment names exists.
// With one user's slow messages in progress it serves another user's memo,
// and connections without a login leave little in its log (both measured).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/tests/process_helper.h"
#include "foundation/tests/tempfolder.h"
#include "clientserver/config/configuration.h"
#include "clientserver/link/sessionlink.h"
#include "cursor/facade/datacursor.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/tests/cursortables.h"
#include "rawclient.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace kvserver_test {
namespace {

// The number in a line of /proc/PID/status ("VmHWM:   123 kB"), in kB; 0 when absent.
int64_t StatusKilobytes(pid_t Pid, const std::string& Field) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(Field + ":", 0) == 0) return std::stoll(line.substr(Field.size() + 1));
  return 0;
}

int64_t EnvironmentNumber(const char* Name, int64_t Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != 0 ? std::stoll(value) : Default;
}

class KvserverTest : public TTempFolderTest {
 protected:
  // Starts the program on the folder's "srv.scf"; its port, or 0.
  int32_t Start(std::unique_ptr<testing::THelper>& Program) {
    Program = std::make_unique<testing::THelper>(
        "kvserver", std::vector<std::string>{"--config", Path("srv"), "--address", "127.0.0.1", "--port", "0",
                                             "--log", Path("server.log")});
    const std::string line = Program->ReadLine().value_or("");
    const std::string prefix = "kvserver listening on port ";
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::stoi(line.substr(prefix.size()));
  }

  // Writes the folder's "srv.scf" under the key "Dateischluessel", open to
  // 127.0.0.1, with what Fill adds.
  void WriteConfiguration(const std::function<void(TConfiguration&)>& Fill) {
    TConfiguration config(FUser.Engine(), {});
    config.SetFileName(Path("srv.scf"));
    config.SetPassword("Dateischluessel");
    Fill(config);
    TServerSettings settings = config.GetServer();
    settings.AuthorizedAddresses = {"127.0.0.1"};
    config.ModifyServer(settings);
  }

  TEngineInstanceUser FUser;
};

TEST_F(KvserverTest, ServesTheUsersOfItsConfigurationFile) {
  setenv("KVSERVER_CONFIG_PASSWORD", "Dateischluessel", 1);
  WriteConfiguration([&](TConfiguration& Config) {
    bool directoryError = false;
    Config.AddUser("meyer", "Geheim1", "", false, 5);
    Config.AddDatabase("Planung", "", Path("planung"), directoryError);
    Config.AddDatabaseUser("Planung", "meyer", 1);
  });
  std::unique_ptr<testing::THelper> program;
  const int32_t port = Start(program);
  ASSERT_NE(port, 0);
  TRawClient client(FUser.Engine(), port);
  ASSERT_EQ(client.Connect().Code, 0);
  ASSERT_EQ(client.Login("meyer", "Geheim1").Code, 0);
  EXPECT_NE(client.OpenDatabase("Planung"), 0);
  program->Kill();
  unsetenv("KVSERVER_CONFIG_PASSWORD");
}

TEST_F(KvserverTest, AFreshServerHasOnlyTheAdministratorItsEnvironmentNames) {
  setenv("KVSERVER_ADMIN_PASSWORD", "Anfang!7", 1);
  std::unique_ptr<testing::THelper> program;
  const int32_t port = Start(program);
  unsetenv("KVSERVER_ADMIN_PASSWORD");
  ASSERT_NE(port, 0);
  TRawClient admin(FUser.Engine(), port);
  ASSERT_EQ(admin.Connect().Code, 0);
  EXPECT_EQ(admin.Login("Admin", "Anfang!7").Code, 0);
  TRawClient guesser(FUser.Engine(), port);
  ASSERT_EQ(guesser.Connect().Code, 0);
  EXPECT_EQ(guesser.Login("Admin", "").Code, KELVOR_REMOTEINVLOGIN);
  program->Kill();
  // Nothing was changed, so no file was written.
  EXPECT_FALSE(std::filesystem::exists(Path("srv.scf")));
}

// One user ("meyer") on four connections announces a message of
// KELVOR_STALL_MESSAGE_MIB (4 by default; 256 is the per-message limit) on
// each and sends fifteen sixteenths of it; meanwhile another user appends a
// 300 KB memo through a remote session at compression 6, twice. Then 200
// connections come and go without a login. Prints the server's peak
// resident set and the log bytes per connection.
TEST_F(KvserverTest, AnotherUsersMemoIsServedWhileOneUserHoldsSlowMessages) {
  const int64_t messageMiB = EnvironmentNumber("KELVOR_STALL_MESSAGE_MIB", 4);
  setenv("KVSERVER_CONFIG_PASSWORD", "Dateischluessel", 1);
  std::filesystem::create_directories(Path("planung"));
  WriteConfiguration([&](TConfiguration& Config) {
    bool directoryError = false;
    Config.AddUser("meyer", "Geheim1", "", false, 4);
    Config.AddUser("gast", "Notiz!9", "", false, 4);
    Config.AddDatabase("Planung", "", Path("planung"), directoryError);
    Config.AddDatabaseUser("Planung", "gast", 0x7FF);
  });
  std::unique_ptr<testing::THelper> program;
  const int32_t port = Start(program);
  unsetenv("KVSERVER_CONFIG_PASSWORD");
  ASSERT_NE(port, 0);
  const int64_t residentBefore = StatusKilobytes(program->Pid(), "VmRSS");

  const auto total = static_cast<int32_t>(messageMiB << 20);
  TByteBuilder b;
  b.Header(total, 0, REQUEST_GETSERVERNAME, total - wire::HeaderSize);
  b.Zeros(static_cast<size_t>(total) / 16 * 15 - b.Size());
  std::vector<std::unique_ptr<TRawClient>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<TRawClient>(FUser.Engine(), port));
    ASSERT_EQ(slow.back()->Connect(KELVOR_ENGINE_VERSION, false, "WS" + std::to_string(i), i + 1).Code, 0);
    ASSERT_EQ(slow.back()->Login("meyer", "Geheim1").Code, 0);
  }
  // A sender the server has stopped reading from (the user's share is
  // full) waits until the server gives up on its message; the memo goes
  // meanwhile, once the others are through or after 15 s.
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (auto& client : slow)
    senders.emplace_back([&] {
      client->SendBytes(b.Result());
      ++sent;
    });
  const auto sendStart = std::chrono::steady_clock::now();
  while (sent.load() < 4 && std::chrono::steady_clock::now() - sendStart < std::chrono::seconds(15))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  FUser.Engine().Initialize("kelvor.lck");
  InstallRemoteSessions(FUser.Engine());
  TDataSession& session = StartDataSession(FUser.Engine());
  session.SetIsRemote(true);
  session.SetAddress("127.0.0.1");
  session.SetPort(port);
  session.SetUserName("gast");
  session.SetPassword("Notiz!9");
  session.SetCompression(6);
  session.SetTimeOut(120);
  std::vector<long long> appendMs;
  uint16_t failure = 0;
  try {
    session.Connect();
    TDataDirectory& database = session.OpenDataDirectory("Planung", "", {.CompareNames = true});
    auto cursor = NewDataCursor(database);
    cursor->SetTableName("Notizen");
    cursor->SetExclusive(true);
    TCreateTableRequest request;
    request.Table = kelvor::testing::TableParams({{"ID", 6}, {"Notiz", fldBlob, 0, fstMemo}}, {{"", {1}}});
    cursor->CreateTable(request);
    cursor->OpenCursor();
    std::string memo;
    for (int line = 0; memo.size() < 300000; ++line)
      memo += "Zeile " + std::to_string(line) + ": Besprechung mit Frau Meyer wegen Raum " +
              std::to_string(line % 37) + ", Beamer und Getraenke bestellt.\n";
    for (int32_t id = 1; id <= 2; ++id) {
      const auto start = std::chrono::steady_clock::now();
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->InitRecord(record.data());
      cursor->PutField(1, record.data(), &id);
      int32_t size = 0;
      cursor->OpenBlob(2, record.data(), bmReadWrite, size);
      cursor->PutBlob(2, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
      cursor->AppendRecord(record.data());
      cursor->FreeAllBlobs(true, true);
      appendMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                             .count());
    }
    EXPECT_EQ(cursor->RecordCount(), 2);
    cursor.reset();
  } catch (const EKELVOREngineError& e) {
    failure = e.ErrorCode();
  }
  const int64_t residentPeak = StatusKilobytes(program->Pid(), "VmHWM");
  CloseDataSession(FUser.Engine(), &session);
  for (std::thread& sender : senders) sender.join();
  slow.clear();

  const auto logBytes = [&] { return static_cast<long long>(std::filesystem::file_size(Path("server.log"))); };
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long long logBefore = logBytes();
  for (int i = 0; i < 200; ++i) {
    TRawClient stranger(FUser.Engine(), port);
    if (i % 2 == 0) stranger.Connect(KELVOR_ENGINE_VERSION, false, "X", 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long long strangerBytes = logBytes() - logBefore;
  program->Kill();
  FUser.Engine().Reset();

  std::printf("[ figures  ] 4 x %lld MiB messages held by one user: server resident %.0f MiB before, peak %.0f MiB; "
              "memo appends %s ms (error %u); 200 connections without a login: %lld log bytes (%.1f each)\n",
              static_cast<long long>(messageMiB), residentBefore / 1024.0, residentPeak / 1024.0,
              appendMs.empty() ? "-" : (std::to_string(appendMs[0]) + ", " +
                                        (appendMs.size() > 1 ? std::to_string(appendMs[1]) : "-")).c_str(),
              failure, strangerBytes, strangerBytes / 200.0);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(appendMs.size(), 2u);
  // Three connections' lines and the one that says the rest are left out.
  EXPECT_LT(strangerBytes, 200 * 20);
}

}  // namespace
}  // namespace kvserver_test
}  // namespace kelvor::wiretest

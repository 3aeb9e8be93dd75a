// The server program: started on a configuration file written beforehand,
// it serves a client that logs in as a user of that file; started on a
// folder without one, only the administrator its environment names exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/engine/engineinstance.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/tests/process_helper.h"
#include "foundation/tests/tempfolder.h"
#include "clientserver/config/configuration.h"
#include "rawclient.h"

namespace kelvor::wiretest {
namespace kvserver_test {
namespace {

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

  TEngineInstanceUser FUser;
};

TEST_F(KvserverTest, ServesTheUsersOfItsConfigurationFile) {
  setenv("KVSERVER_CONFIG_PASSWORD", "Dateischluessel", 1);
  {
    TConfiguration config(FUser.Engine(), {});
    config.SetFileName(Path("srv.scf"));
    config.SetPassword("Dateischluessel");
    bool directoryError = false;
    config.AddUser("meyer", "Geheim1", "", false, 5);
    config.AddDatabase("Planung", "", Path("planung"), directoryError);
    config.AddDatabaseUser("Planung", "meyer", 1);
    TServerSettings settings = config.GetServer();
    settings.AuthorizedAddresses = {"127.0.0.1"};
    config.ModifyServer(settings);
  }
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

}  // namespace
}  // namespace kvserver_test
}  // namespace kelvor::wiretest

// The component layer on a remote session: a session component of the remote
// type connects to the server program, a database component on it opens the
// server's database, and a table component reads and writes a table there;
// the server's folder holds what it wrote. A session whose engine has no
// remote link still refuses to start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clientserver/config/configuration.h"
#include "clientserver/link/sessionlink.h"
#include "components/base/engineerror.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "components/table/table.h"
#include "foundation/tests/process_helper.h"
#include "platform/data/core/ansitext.h"
#include "tabletest.h"

namespace kelvor::components::testing {
namespace {

class RemoteComponentsTest : public TTableTest {
 protected:
  void SetUp() override {
    TTableTest::SetUp();
    Sql("CREATE TABLE Kunden (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
    Sql("INSERT INTO Kunden VALUES (1, 'Anna')");
    Sql("INSERT INTO Kunden VALUES (2, 'Bernd')");
    Sql("INSERT INTO Kunden VALUES (3, 'Clara')");
  }
  void TearDown() override {
    FTable.reset();
    FDatabase.reset();
    FSession.reset();
    if (FServer) FServer->Kill();
    FServer.reset();
    TTableTest::TearDown();
  }

  // The server program on this test's folder as the database "Planung", with
  // the user "meyer"; its port, or 0.
  int32_t StartServer() {
    setenv("KVSERVER_CONFIG_PASSWORD", "Dateischluessel", 1);
    {
      TConfiguration config(Instance().Handle(), {});
      config.SetFileName(FFolder + "/srv.scf");
      config.SetPassword("Dateischluessel");
      bool directoryError = false;
      config.AddUser("meyer", "Geheim1", "", false, 5);
      config.AddDatabase("Planung", "", FFolder, directoryError);
      config.AddDatabaseUser("Planung", "meyer", 0x0F);
      TServerSettings settings = config.GetServer();
      settings.AuthorizedAddresses = {"127.0.0.1"};
      config.ModifyServer(settings);
    }
    FServer = std::make_unique<kelvor::testing::THelper>(
        "kvserver", std::vector<std::string>{"--config", FFolder + "/srv", "--address", "127.0.0.1", "--port", "0",
                                             "--log", FFolder + "/server.log"});
    unsetenv("KVSERVER_CONFIG_PASSWORD");
    const std::string line = FServer->ReadLine().value_or("");
    const std::string prefix = "kvserver listening on port ";
    if (line.rfind(prefix, 0) != 0) return 0;
    return std::stoi(line.substr(prefix.size()));
  }

  // A remote session "Fern" to Port, not yet active.
  TKELVORSession& RemoteSession(int32_t Port) {
    FSession = MakeSession(QStringLiteral("Fern"));
    FSession->SetSessionType(TSessionType::stRemote);
    FSession->SetRemoteAddress(QStringLiteral("127.0.0.1"));
    FSession->SetRemotePort(Port);
    FSession->SetRemoteUser(QStringLiteral("meyer"));
    FSession->SetRemotePassword(QStringLiteral("Geheim1"));
    return *FSession;
  }

  std::unique_ptr<kelvor::testing::THelper> FServer;
  std::unique_ptr<TKELVORSession> FSession;
  std::unique_ptr<TKELVORDatabase> FDatabase;
  std::unique_ptr<TKELVORTable> FTable;
};

TEST_F(RemoteComponentsTest, ATableComponentReadsAndWritesThroughTheServer) {
  const int32_t port = StartServer();
  ASSERT_NE(port, 0);
  // The program's part: the engine's remote sessions go through the link.
  InstallRemoteSessions(Instance().Handle());
  TKELVORSession& session = RemoteSession(port);
  session.Open();
  ASSERT_TRUE(session.Active());
  ASSERT_TRUE(session.Handle().IsRemote());

  FDatabase = std::make_unique<TKELVORDatabase>(nullptr);
  FDatabase->SetSessionName(QStringLiteral("Fern"));
  FDatabase->SetDatabaseName(QStringLiteral("FernDaten"));
  FDatabase->SetRemoteDatabase(QStringLiteral("Planung"));
  FDatabase->Open();
  ASSERT_TRUE(FDatabase->Handle()->IsRemote());

  FTable = std::make_unique<TKELVORTable>(nullptr);
  FTable->SetSessionName(QStringLiteral("Fern"));
  FTable->SetDatabaseName(QStringLiteral("FernDaten"));
  FTable->SetTableName(QStringLiteral("Kunden"));
  FTable->Open();
  EXPECT_EQ(Column(*FTable, QStringLiteral("Name")),
            (std::vector<QString>{QStringLiteral("Anna"), QStringLiteral("Bernd"), QStringLiteral("Clara")}));
  EXPECT_EQ(FTable->RecordCount(), 3);

  // An insert, a change and a delete through the server.
  FTable->Append();
  FTable->FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
  FTable->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Dora"));
  FTable->Post();
  FTable->First();
  FTable->Edit();
  FTable->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Anne"));
  FTable->Post();
  FTable->Next();
  FTable->Delete();
  EXPECT_EQ(Numbers(*FTable, QStringLiteral("ID")), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(FTable->RecordCount(), 3);

  // The server wrote them into the folder this process reads locally.
  EXPECT_EQ(Rows("SELECT ID, Name FROM Kunden ORDER BY ID"),
            (std::vector<TRow>{{"1", "Anne"}, {"3", "Clara"}, {"4", "Dora"}}));
  FTable->Close();
  FDatabase->Close();
  session.Close();
}

}  // namespace
}  // namespace kelvor::components::testing

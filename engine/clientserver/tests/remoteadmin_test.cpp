// Remote administration from an engine session: an administrator's session
// on the administration port sets up a user, a database and an event that a
// client of the main port then uses; a user who is no administrator cannot
// log in there; a local session sends nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/database/datadirectory.h"
#include "foundation/database/remoteadmin.h"
#include "foundation/engine/errors.h"
#include "remotefixture.h"

namespace kelvor::wiretest {
namespace remoteadmin_test {
namespace {

class RemoteAdminTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    Options.AdminAddress = "127.0.0.1";
    Options.AdminPort = 0;
    StartServer();
    Server().StartAdminServer();
  }
  // A remote session on the administration port, enciphered.
  TDataSession& AdminSession(const AnsiString& User = "chef", const AnsiString& Password = "Root!") {
    TDataSession& session = NewSession();
    ConfigureRemote(session, User, Password);
    session.SetPort(Server().AdminServerPort());
    session.SetIsEncrypted(true);
    session.Connect();
    return session;
  }
};

TEST_F(RemoteAdminTest, AnAdministratorAddsAUserADatabaseAndAnEventAClientThenUses) {
  TRemoteAdministration admin(AdminSession());
  std::filesystem::create_directories(Path("empfang"));
  std::ofstream(Path("empfang/Gaeste.dat")).put('x');
  admin.AddRemoteUser("schulz", "Sommer24", "Empfang", false, 2);
  admin.AddRemoteDatabase("Empfang", "Raeume", Path("empfang"));
  admin.AddRemoteDatabaseUser("Empfang", "schulz", 0x0F);
  TEventSchedule schedule;
  schedule.Description = "Abgleich";
  schedule.RunType = 3;
  schedule.StartDate = 45000;
  schedule.EndDate = 47000;
  schedule.EndTime = 0.5;
  schedule.Interval = 2;
  schedule.Days[1] = true;
  schedule.Months[11] = true;
  admin.AddRemoteEvent("Nacht", schedule);

  TEventSchedule back;
  double lastRun = -1;
  admin.GetRemoteEvent("nacht", back, lastRun);
  EXPECT_EQ(back.Description, "Abgleich");
  EXPECT_EQ(back.RunType, 3);
  EXPECT_EQ(back.EndTime, 0.5);
  EXPECT_EQ(back.Days, schedule.Days);
  EXPECT_EQ(back.Months, schedule.Months);
  EXPECT_EQ(lastRun, 0);
  AnsiString description;
  bool administrator = true;
  uint16_t maxConnections = 0;
  admin.GetRemoteUser("schulz", description, administrator, maxConnections);
  EXPECT_EQ(description, "Empfang");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(maxConnections, 2);
  std::vector<AnsiString> events;
  admin.GetRemoteEventNames(events);
  EXPECT_EQ(events, std::vector<AnsiString>{"Nacht"});

  // The new user works on the new database through the main port.
  TDataSession& client = NewSession();
  ConfigureRemote(client, "schulz", "Sommer24");
  client.Connect();
  TDataDirectory& database = client.OpenDataDirectory("Empfang", "", {.CompareNames = true});
  std::vector<AnsiString> tables;
  database.ListTableNames(tables, false);
  EXPECT_EQ(tables, std::vector<AnsiString>{"Gaeste"});

  // The administrator sees and removes the client's session.
  EXPECT_EQ(admin.GetRemoteSessionCount(), 1);
  TSessionInfo info;
  ASSERT_TRUE(admin.GetRemoteSessionInfo(1, info));
  EXPECT_EQ(info.SessionID, client.RemoteID());
  EXPECT_EQ(info.UserName, "schulz");
  TSessionInfo untouched;
  untouched.UserName = "bleibt";
  EXPECT_FALSE(admin.GetRemoteSessionInfo(0, untouched));
  EXPECT_EQ(untouched.UserName, "bleibt");
  EXPECT_TRUE(admin.RemoveRemoteSession(client.RemoteID()));
  EXPECT_EQ(admin.GetRemoteSessionCount(), 0);
}

TEST_F(RemoteAdminTest, RefusalsAndWhatALocalSessionDoes) {
  // Not an administrator: no login on the administration port.
  EXPECT_EQ(CodeOf([&] { AdminSession("meyer", "Geheim1"); }), KELVOR_REMOTENOTADMIN);
  // An administration request on the main port is unknown there.
  TRemoteAdministration onMain(RemoteSession());
  std::vector<AnsiString> names{"alt"};
  EXPECT_EQ(CodeOf([&] { onMain.GetRemoteUserNames(names); }), KELVOR_REMOTEINVREQUEST);
  // The server's refusals arrive with their codes.
  TRemoteAdministration admin(AdminSession());
  EXPECT_EQ(CodeOf([&] { admin.AddRemoteDatabase("MEMORY", "", Path("x")); }), KELVOR_REMOTEINVDB);
  EXPECT_EQ(CodeOf([&] { admin.DeleteRemoteUser("niemand"); }), KELVOR_REMOTENOUSER);
  // The address lists are appended to, not replaced.
  TServerConfig config;
  std::vector<AnsiString> authorized;
  std::vector<AnsiString> blocked;
  admin.GetRemoteConfig(config, authorized, blocked);
  admin.GetRemoteConfig(config, authorized, blocked);
  EXPECT_EQ(authorized, (std::vector<AnsiString>{"127.0.0.*", "127.0.0.*"}));
  config.ConnectTimeout = 30;
  admin.ModifyRemoteConfig(config, {"127.0.0.1"}, {});
  EXPECT_EQ(Server().Configuration().Timeout(), 60);

  // A local session sends nothing and changes nothing it is given.
  TRemoteAdministration local(NewSession());
  names = {"alt"};
  local.GetRemoteUserNames(names);
  EXPECT_TRUE(names.empty());
  AnsiString description = "bleibt";
  bool administrator = true;
  uint16_t maxConnections = 7;
  local.GetRemoteUser("chef", description, administrator, maxConnections);
  EXPECT_EQ(description, "bleibt");
  EXPECT_EQ(maxConnections, 7);
  EXPECT_EQ(local.GetRemoteSessionCount(), 0);
  EXPECT_EQ(local.GetRemoteLogRecord(1).Category, 0);
}

}  // namespace
}  // namespace remoteadmin_test
}  // namespace kelvor::wiretest

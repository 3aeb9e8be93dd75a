// The component layer on a remote session: a session component of the remote
// type connects to the server program, a database component on it opens the
// server's database, and a table component reads and writes a table there;
// the server's folder holds what it wrote, and it shows a range and a filter
// as on the folder itself. A session component on the
// administration port sets up a user, a database and an event that a client
// then uses; a user who is no administrator cannot log in there, and the
// server's refusals arrive as engine errors. An engine component of a server
// engine administers the server it runs itself and answers its clients' procedure
// calls with its event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/config/configuration.h"
#include "clientserver/link/sessionlink.h"
#include "clientserver/server/dataserver.h"
#include "clientserver/server/engineserver.h"
#include "components/base/engineerror.h"
#include "components/base/rights.h"
#include "components/params/kelvorparams.h"
#include "components/params/paramblock.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "components/table/table.h"
#include "foundation/tests/process_helper.h"
#include "foundation/database/datasession.h"
#include "foundation/database/paramlist.h"
#include "foundation/database/remoteprocedure.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/serverinterface.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "tabletest.h"

namespace kelvor::components::testing {
namespace {

// The engine error code Call raised, 0 when it went through.
uint16_t EngineCode(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKELVOREngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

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
  // the user "meyer" and the administrator "chef"; its port, or 0. With
  // Admin the administration listener runs too, its port in FAdminPort.
  int32_t StartServer(bool Admin = false) {
    setenv("KVSERVER_CONFIG_PASSWORD", "Dateischluessel", 1);
    {
      TConfiguration config(Instance().Handle(), {});
      config.SetFileName(FFolder + "/srv.scf");
      config.SetPassword("Dateischluessel");
      bool directoryError = false;
      config.AddUser("meyer", "Geheim1", "", false, 5);
      config.AddUser("chef", "Root!1", "", true, 5);
      config.AddDatabase("Planung", "", FFolder, directoryError);
      config.AddDatabaseUser("Planung", "meyer", 0x0F);
      TServerSettings settings = config.GetServer();
      settings.AuthorizedAddresses = {"127.0.0.1"};
      config.ModifyServer(settings);
    }
    std::vector<std::string> arguments{"--config", FFolder + "/srv", "--address", "127.0.0.1", "--port", "0",
                                       "--log", FFolder + "/server.log"};
    if (Admin) arguments.insert(arguments.end(), {"--admin-port", "0"});
    FServer = std::make_unique<kelvor::testing::THelper>("kvserver", arguments);
    unsetenv("KVSERVER_CONFIG_PASSWORD");
    const int32_t port = PortFrom(FServer->ReadLine().value_or(""), "kvserver listening on port ");
    if (Admin) FAdminPort = PortFrom(FServer->ReadLine().value_or(""), "kvserver administration on port ");
    return port;
  }
  static int32_t PortFrom(const std::string& Line, const std::string& Prefix) {
    if (Line.rfind(Prefix, 0) != 0) return 0;
    return std::stoi(Line.substr(Prefix.size()));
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

  // The server started, the remote session "Fern" open and on it the
  // database component "FernDaten" for the server's "Planung"; false when
  // the server did not start.
  bool OpenRemoteDatabase() {
    const int32_t port = StartServer();
    if (port == 0) return false;
    InstallRemoteSessions(Instance().Handle());
    RemoteSession(port).Open();
    FDatabase = std::make_unique<TKELVORDatabase>(nullptr);
    FDatabase->SetSessionName(QStringLiteral("Fern"));
    FDatabase->SetDatabaseName(QStringLiteral("FernDaten"));
    FDatabase->SetRemoteDatabase(QStringLiteral("Planung"));
    FDatabase->Open();
    return true;
  }

  // A session component Name to Port as User, enciphered as the
  // administration port requires; OpenSession also opens it.
  std::unique_ptr<TKELVORSession> EncipheredSession(const QString& Name, int32_t Port, const QString& User,
                                                    const QString& Password) {
    std::unique_ptr<TKELVORSession> session = MakeSession(Name);
    session->SetSessionType(TSessionType::stRemote);
    session->SetRemoteAddress(QStringLiteral("127.0.0.1"));
    session->SetRemotePort(Port);
    session->SetRemoteEncryption(true);
    session->SetRemoteUser(User);
    session->SetRemotePassword(Password);
    return session;
  }
  std::unique_ptr<TKELVORSession> OpenSession(const QString& Name, int32_t Port, const QString& User,
                                              const QString& Password) {
    std::unique_ptr<TKELVORSession> session = EncipheredSession(Name, Port, User, Password);
    session->Open();
    return session;
  }

  std::unique_ptr<kelvor::testing::THelper> FServer;
  int32_t FAdminPort = 0;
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

  // The table lock the server holds for it is reported as held.
  FTable->LockTable();
  EXPECT_TRUE(FTable->TableIsLocked());
  FTable->UnlockTable();
  EXPECT_FALSE(FTable->TableIsLocked());
  FTable->Close();
  FDatabase->Close();
  session.Close();
}

// A table component over a remote table shows a range until it is
// cancelled, and a filter with its optimize level, as on the folder itself.
TEST_F(RemoteComponentsTest, ARangeAndAFilterOnARemoteTableShowAsLocally) {
  ASSERT_TRUE(OpenRemoteDatabase());
  const auto ranged = [&](const QString& Session, const QString& Database) {
    std::vector<std::vector<int>> seen;
    TKELVORTable table(nullptr);
    if (!Session.isEmpty()) table.SetSessionName(Session);
    table.SetDatabaseName(Database);
    table.SetTableName(QStringLiteral("Kunden"));
    table.Open();
    table.SetRange({platform::TVariant(2)}, {platform::TVariant(3)});
    seen.push_back(Numbers(table, QStringLiteral("ID")));
    seen.push_back({table.Ranged() ? 1 : 0});
    table.CancelRange();
    seen.push_back(Numbers(table, QStringLiteral("ID")));
    seen.push_back({table.Ranged() ? 1 : 0});
    table.SetFilterText(QStringLiteral("ID > 1"));
    table.SetFiltered(true);
    seen.push_back(Numbers(table, QStringLiteral("ID")));
    seen.push_back({static_cast<int>(table.FilterOptimizeLevel())});
    table.Close();
    return seen;
  };
  const std::vector<std::vector<int>> local = ranged({}, QStringLiteral("Daten"));
  EXPECT_EQ(local,
            (std::vector<std::vector<int>>{
                {2, 3}, {1}, {1, 2, 3}, {0}, {2, 3}, {static_cast<int>(TFilterOptimizeLevel::foFull)}}));
  EXPECT_EQ(ranged(QStringLiteral("Fern"), QStringLiteral("FernDaten")), local);
}

// What a dataset over a query shows is the same through the server as on
// the folder itself, under both record count settings: a live result whose
// WHERE the server's cursor applies (its counts, record numbers, a search and
// the rows after a change that drops a row), and a canned result filtered by
// the dataset's own filter text, which the server's cursor keeps.
TEST_F(RemoteComponentsTest, AFilteredQueryShowsTheSameRowsAndCountsRemoteAsLocal) {
  ASSERT_TRUE(OpenRemoteDatabase());
  Sql("INSERT INTO Kunden VALUES (4, 'Dora')");
  Sql("INSERT INTO Kunden VALUES (5, 'Emil')");

  // The answers of one query: record count and sequencing with filtered
  // counts, then without; record number at the end and after a search.
  const auto counts = [&](TKELVORQuery& Query) {
    std::vector<int> seen;
    for (const bool filtered : {true, false}) {
      Engine().SetFilterRecordCounts(filtered);
      seen.push_back(Query.RecordCount());
      seen.push_back(Query.IsSequenced() ? 1 : 0);
    }
    Engine().SetFilterRecordCounts(true);
    Query.Last();
    seen.push_back(Query.RecNo());
    seen.push_back(Query.Locate(QStringLiteral("ID"), platform::TVariant(4), {}) ? Query.RecNo() : -1);
    return seen;
  };
  const auto answers = [&](const QString& Session, const QString& Database) {
    std::vector<std::vector<int>> seen;
    TKELVORQuery live(nullptr);
    if (!Session.isEmpty()) live.SetSessionName(Session);
    live.SetDatabaseName(Database);
    live.SetSQLText(QStringLiteral("SELECT ID, Name FROM Kunden WHERE Name <> 'Bernd'"));
    live.SetRequestLive(true);
    live.Open();
    seen.push_back({live.Handle()->ResultSet() ? 1 : 0, live.Handle()->SourceTable() ? 1 : 0});
    seen.push_back(counts(live));
    live.First();
    live.Edit();
    live.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Bernd"));
    live.Post();
    seen.push_back(Numbers(live, QStringLiteral("ID")));
    seen.push_back(counts(live));
    live.Close();
    Sql("UPDATE Kunden SET Name = 'Anna' WHERE ID = 1");

    TKELVORQuery canned(nullptr);
    if (!Session.isEmpty()) canned.SetSessionName(Session);
    canned.SetDatabaseName(Database);
    canned.SetSQLText(QStringLiteral("SELECT ID, Name FROM Kunden ORDER BY ID"));
    canned.Open();
    canned.SetFilterText(QStringLiteral("ID <> 2"));
    canned.SetFiltered(true);
    seen.push_back(Numbers(canned, QStringLiteral("ID")));
    seen.push_back(counts(canned));
    canned.Close();
    return seen;
  };
  const std::vector<std::vector<int>> local = answers({}, QStringLiteral("Daten"));
  ASSERT_EQ(local.size(), 6U);
  EXPECT_EQ(local[0], (std::vector<int>{1, 1})) << "a live result over its source table";
  // Filtered: the rows through the filters, not sequenced; unfiltered: the
  // table's rows, sequenced.
  EXPECT_EQ(local[1], (std::vector<int>{4, 0, 5, 1, 5, 4}));
  EXPECT_EQ(local[2], (std::vector<int>{3, 4, 5})) << "the changed row left the result";
  EXPECT_EQ(local[4], (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(local[5], (std::vector<int>{4, 0, 5, 1, 5, 4}));
  EXPECT_EQ(answers(QStringLiteral("Fern"), QStringLiteral("FernDaten")), local);
}

TEST_F(RemoteComponentsTest, AnAdministratorSetsUpAUserADatabaseAndAnEventAClientThenUses) {
  const int32_t port = StartServer(true);
  ASSERT_NE(port, 0);
  ASSERT_NE(FAdminPort, 0);
  InstallRemoteSessions(Instance().Handle());
  std::unique_ptr<TKELVORSession> admin =
      OpenSession(QStringLiteral("Verwaltung"), FAdminPort, QStringLiteral("chef"), QStringLiteral("Root!1"));
  ASSERT_TRUE(admin->Active());

  admin->AddRemoteUser(QStringLiteral("schulz"), QStringLiteral("Sommer24"), QStringLiteral("Empfang \u00e4"), false,
                       2);
  admin->AddRemoteDatabase(QStringLiteral("Empfang"), QStringLiteral("R\u00e4ume"), QString::fromStdString(FFolder));
  admin->AddRemoteDatabaseUser(QStringLiteral("Empfang"), QStringLiteral("schulz"), TDatabaseRights{drRead});
  TServerEventSchedule schedule;
  schedule.EventDescription = QStringLiteral("Abgleich");
  schedule.EventRunType = TEventRunType::rtMonthly;
  schedule.EventStartDate = 45000;
  schedule.EventEndDate = 47000;
  schedule.EventEndTime = 0.5;
  schedule.EventDayOfMonth = TEventDayOfMonth::mdLastDayOfWeek;
  schedule.EventDayOfWeek = TEventDayOfWeek::wdFriday;
  schedule.EventMonths[11] = true;
  admin->AddRemoteEvent(QStringLiteral("Nacht"), schedule);

  // Read back as set, the day of the month and the weekday among them.
  TServerEventSchedule back;
  double lastRun = -1;
  admin->GetRemoteEvent(QStringLiteral("Nacht"), back, lastRun);
  EXPECT_EQ(back.EventDescription, QStringLiteral("Abgleich"));
  EXPECT_EQ(back.EventRunType, TEventRunType::rtMonthly);
  EXPECT_EQ(back.EventDayOfMonth, TEventDayOfMonth::mdLastDayOfWeek);
  EXPECT_EQ(back.EventDayOfWeek, TEventDayOfWeek::wdFriday);
  EXPECT_EQ(back.EventMonths, schedule.EventMonths);
  EXPECT_EQ(lastRun, 0);
  QString description;
  bool administrator = true;
  uint16_t maxConnections = 0;
  admin->GetRemoteUser(QStringLiteral("schulz"), description, administrator, maxConnections);
  EXPECT_EQ(description, QStringLiteral("Empfang \u00e4"));
  EXPECT_FALSE(administrator);
  EXPECT_EQ(maxConnections, 2);
  TDatabaseRights rights;
  admin->GetRemoteDatabaseUser(QStringLiteral("Empfang"), QStringLiteral("schulz"), rights);
  EXPECT_EQ(rights, TDatabaseRights{drRead});
  platform::TStringList names;
  names.Add(QStringLiteral("alt"));
  admin->GetRemoteUserNames(names);
  EXPECT_EQ(names.Count(), 3);  // the list cleared first
  EXPECT_NE(names.IndexOf(QStringLiteral("schulz")), -1);
  admin->GetRemoteEventNames(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], QStringLiteral("Nacht"));
  // The address lists are cleared first, as every list the component fills.
  TServerConfigValues config;
  platform::TStringList authorized;
  platform::TStringList blocked;
  admin->GetRemoteConfig(config, authorized, blocked);
  admin->GetRemoteConfig(config, authorized, blocked);
  EXPECT_EQ(authorized.Count(), 1);
  EXPECT_EQ(authorized[0], QStringLiteral("127.0.0.1"));
  EXPECT_GE(config.ConnectTimeout, 60);
  EXPECT_EQ(admin->GetRemoteAdminPort(), FAdminPort);
  EXPECT_EQ(admin->GetRemoteMainPort(), port);

  // The server's refusals, each its engine error.
  EXPECT_EQ(EngineCode([&] { admin->AddRemoteDatabase(QStringLiteral("empfang"), {}, QString::fromStdString(FFolder)); }),
            KELVOR_REMOTEDUPDB);
  EXPECT_EQ(EngineCode([&] { admin->AddRemoteDatabase(QStringLiteral("memory"), {}, QString::fromStdString(FFolder)); }),
            KELVOR_REMOTEINVDB);
  EXPECT_EQ(EngineCode([&] {
              admin->AddRemoteDatabaseUser(QStringLiteral("Fehlt"), QStringLiteral("schulz"), TDatabaseRights{drRead});
            }),
            KELVOR_REMOTENODB);
  EXPECT_EQ(EngineCode([&] { admin->DeleteRemoteEvent(QStringLiteral("Tag")); }), KELVOR_REMOTENOEVENT);
  QString path;
  EXPECT_EQ(EngineCode([&] { admin->GetRemoteDatabase(QStringLiteral("Fehlt"), description, path); }),
            KELVOR_REMOTENODB);

  // The new user reads the new database through the main port, with the
  // right he was given and no other.
  std::unique_ptr<TKELVORSession> client =
      OpenSession(QStringLiteral("Kunde"), port, QStringLiteral("schulz"), QStringLiteral("Sommer24"));
  ASSERT_TRUE(client->Active());
  FDatabase = std::make_unique<TKELVORDatabase>(nullptr);
  FDatabase->SetSessionName(QStringLiteral("Kunde"));
  FDatabase->SetDatabaseName(QStringLiteral("EmpfangDaten"));
  FDatabase->SetRemoteDatabase(QStringLiteral("Empfang"));
  FDatabase->Open();
  FTable = std::make_unique<TKELVORTable>(nullptr);
  FTable->SetSessionName(QStringLiteral("Kunde"));
  FTable->SetDatabaseName(QStringLiteral("EmpfangDaten"));
  FTable->SetTableName(QStringLiteral("Kunden"));
  FTable->Open();
  EXPECT_EQ(FTable->RecordCount(), 3);
  // Read rights only: the table is opened read-only.
  EXPECT_THROW(FTable->Append(), platform::EDatabaseError);
  FTable->Close();
  FDatabase->Close();

  // Taken away again, the user can no longer log in.
  admin->DeleteRemoteUser(QStringLiteral("schulz"));
  admin->GetRemoteUserNames(names);
  EXPECT_EQ(names.IndexOf(QStringLiteral("schulz")), -1);
  client->Close();
  admin->Close();
}

TEST_F(RemoteComponentsTest, AUserWhoIsNoAdministratorCannotAdministerTheServer) {
  const int32_t port = StartServer(true);
  ASSERT_NE(port, 0);
  ASSERT_NE(FAdminPort, 0);
  InstallRemoteSessions(Instance().Handle());
  std::unique_ptr<TKELVORSession> session =
      EncipheredSession(QStringLiteral("Versuch"), FAdminPort, QStringLiteral("meyer"), QStringLiteral("Geheim1"));
  session->OnRemoteLogin = [](QObject*, QString&, QString&, bool& Continue) { Continue = false; };
  EXPECT_THROW(session->Open(), EKELVOREngineError);
  EXPECT_FALSE(session->Active());

  // On the main port his session works, but the administration requests are
  // not served there.
  std::unique_ptr<TKELVORSession> user =
      OpenSession(QStringLiteral("Nutzer"), port, QStringLiteral("meyer"), QStringLiteral("Geheim1"));
  platform::TStringList names;
  EXPECT_EQ(EngineCode([&] { user->GetRemoteUserNames(names); }), KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(EngineCode([&] { user->AddRemoteUser(QStringLiteral("x"), QStringLiteral("y"), {}, true, 1); }),
            KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(names.Count(), 0);
  user->Close();
}

// The default engine component turned into a server engine's: starting it
// makes the server and starts both listeners; it is put back as a client
// engine's afterwards, for the tests that follow.
class ServerEngineComponentTest : public TComponentTest {
 protected:
  void SetUp() override {
    TComponentTest::SetUp();
    Instance().SetActive(false);
    InstallDatabaseServer(Instance().Handle());
    Engine().SetEngineType(TEngineType::etServer);
    Engine().SetServerName(QStringLiteral("Zentrale"));
    Engine().SetServerMainAddress(QStringLiteral("127.0.0.1"));
    Engine().SetServerMainPort(0);
    Engine().SetServerAdminAddress(QStringLiteral("127.0.0.1"));
    Engine().SetServerAdminPort(0);
    Engine().SetServerConfigFileName(platform::FromAnsi(Path("srv")));
  }
  void TearDown() override {
    Instance().SetActive(false);
    ServerInterface(Instance().Handle()).SetMake(nullptr);
    Instance().SetOnServerStart(nullptr);
    Instance().SetOnServerStop(nullptr);
    Instance().SetOnServerProcedure(nullptr);
    Engine().SetEngineType(TEngineType::etClient);
    Engine().SetServerName(QStringLiteral("KVSRVR"));
    Engine().SetServerMainAddress({});
    Engine().SetServerMainPort(12005);
    Engine().SetServerAdminAddress({});
    Engine().SetServerAdminPort(12006);
    Engine().SetServerConfigFileName(QStringLiteral("kvsrvr.scf"));
    TComponentTest::TearDown();
  }

  // Lets clients of this machine's loopback addresses in.
  void AuthorizeLoopback() {
    TServerConfigValues config;
    platform::TStringList authorized;
    platform::TStringList blocked;
    Engine().GetServerConfig(config, authorized, blocked);
    authorized.Clear();
    authorized.Add(QStringLiteral("127.0.0.*"));
    Engine().ModifyServerConfig(config, authorized, blocked);
  }
  // A remote engine session of this process (the session component refuses
  // to be remote on a server engine), logged in to the main port as User.
  TDataSession* ClientSession(const AnsiString& User, const AnsiString& Password) {
    TDataEngine& engine = Instance().Handle();
    auto* server = dynamic_cast<TDataServer*>(ServerInterface(engine).ServerObject());
    if (server == nullptr) return nullptr;
    InstallRemoteSessions(engine);
    TDataSession& session = StartDataSession(engine);
    session.SetIsRemote(true);
    session.SetAddress("127.0.0.1");
    session.SetPort(server->MainServerPort());
    session.SetUserName(User);
    session.SetPassword(Password);
    session.SetTimeOut(20);
    session.Connect();
    return &session;
  }
  // Calls the procedure as the session component does: Params go out and
  // the results replace them.
  static void Call(TDataSession& Session, const AnsiString& ProcedureName, TKELVORParams& Params) {
    const TEngineParamBlock block = Params.ToEngineValues();
    TWireParamList results;
    CallRemoteProcedure(Session, ProcedureName, block.Count(), block.Definitions(), block.Buffer(), results);
    const std::vector<const TFieldDefinition*> definitions = results.DefinitionPointers();
    Params.FromEngineValues(results.Count(), definitions.data(), results.Buffer());
  }
};

TEST_F(ServerEngineComponentTest, TheEngineComponentAdministersItsOwnServer) {
  int starts = 0;
  int stops = 0;
  Instance().SetOnServerStart([&](QObject*) { ++starts; });
  Instance().SetOnServerStop([&](QObject*) { ++stops; });
  Engine().SetActive(true);
  EXPECT_EQ(starts, 1) << "the main listener started with the engine";
  EXPECT_GE(Engine().GetServerUpTime(), 0);
  EXPECT_EQ(Engine().GetServerSessionCount(), 0);

  Engine().AddServerUser(QStringLiteral("schulz"), QStringLiteral("Sommer24"), QStringLiteral("Empfang"), false, 2);
  Engine().AddServerDatabase(QStringLiteral("Empfang"), QStringLiteral("Tresen"), platform::FromAnsi(FFolder));
  Engine().AddServerDatabaseUser(QStringLiteral("Empfang"), QStringLiteral("schulz"), TDatabaseRights{drRead});
  TServerEventSchedule schedule;
  schedule.EventDescription = QStringLiteral("Sicherung");
  schedule.EventRunType = TEventRunType::rtWeekly;
  schedule.EventDayOfMonth = TEventDayOfMonth::mdLastDayOfWeek;
  schedule.EventDayOfWeek = TEventDayOfWeek::wdMonday;
  Engine().AddServerEvent(QStringLiteral("Nacht"), schedule);

  platform::TStringList names;
  names.Add(QStringLiteral("alt"));
  Engine().GetServerUserNames(names);
  ASSERT_EQ(names.Count(), 1) << "the list cleared first";
  EXPECT_EQ(names[0], QStringLiteral("schulz"));
  QString description;
  bool administrator = true;
  uint16_t maxConnections = 0;
  Engine().GetServerUser(QStringLiteral("SCHULZ"), description, administrator, maxConnections);
  EXPECT_EQ(description, QStringLiteral("Empfang"));
  EXPECT_FALSE(administrator);
  EXPECT_EQ(maxConnections, 2);
  TDatabaseRights rights;
  Engine().GetServerDatabaseUser(QStringLiteral("Empfang"), QStringLiteral("schulz"), rights);
  EXPECT_EQ(rights, TDatabaseRights{drRead});
  TServerEventSchedule read;
  double lastRun = 1;
  Engine().GetServerEvent(QStringLiteral("nacht"), read, lastRun);
  EXPECT_EQ(read.EventDescription, QStringLiteral("Sicherung"));
  EXPECT_EQ(read.EventRunType, TEventRunType::rtWeekly);
  EXPECT_EQ(read.EventDayOfMonth, TEventDayOfMonth::mdLastDayOfWeek);
  EXPECT_EQ(read.EventDayOfWeek, TEventDayOfWeek::wdMonday);
  EXPECT_EQ(lastRun, 0);

  // The server's refusals, each its engine error.
  EXPECT_EQ(EngineCode([&] { Engine().AddServerDatabase(QStringLiteral("memory"), {}, platform::FromAnsi(FFolder)); }),
            KELVOR_REMOTEINVDB);
  EXPECT_EQ(EngineCode([&] {
              Engine().AddServerDatabaseUser(QStringLiteral("Fehlt"), QStringLiteral("schulz"), TDatabaseRights{drRead});
            }),
            KELVOR_REMOTENODB);
  EXPECT_EQ(EngineCode([&] { Engine().GetServerUser(QStringLiteral("niemand"), description, administrator,
                                                    maxConnections); }),
            KELVOR_REMOTENOUSER);
  EXPECT_EQ(EngineCode([&] { Engine().DeleteServerEvent(QStringLiteral("Mittag")); }), KELVOR_REMOTENOEVENT);

  // The settings: the lists cleared first, a short time-out raised to 60 s.
  TServerConfigValues config;
  platform::TStringList authorized;
  platform::TStringList blocked;
  authorized.Add(QStringLiteral("alt"));
  Engine().GetServerConfig(config, authorized, blocked);
  config.ConnectTimeout = 30;
  authorized.Clear();
  authorized.Add(QStringLiteral("127.0.0.*"));
  Engine().ModifyServerConfig(config, authorized, blocked);
  authorized.Add(QStringLiteral("alt"));
  Engine().GetServerConfig(config, authorized, blocked);
  EXPECT_EQ(config.ConnectTimeout, 60);
  ASSERT_EQ(authorized.Count(), 1);
  EXPECT_EQ(authorized[0], QStringLiteral("127.0.0.*"));

  Engine().SetActive(false);
  EXPECT_EQ(stops, 1) << "stopping the engine stops and frees its server";
  EXPECT_FALSE(ServerInterface(Instance().Handle()).HasServer());
}

// A procedure called by a client reaches the engine component's event with
// the client's parameters in the server session's component, and what the
// event leaves there comes back as the results. The component is made once
// per server session and goes with it; a user without the right never
// reaches the event.
TEST_F(ServerEngineComponentTest, AServerProcedureRunsAsTheEngineComponentsEvent) {
  Engine().SetActive(true);
  Engine().AddServerUser(QStringLiteral("meyer"), QStringLiteral("Geheim1"), {}, false, 4);
  Engine().AddServerUser(QStringLiteral("gast"), QStringLiteral("Lesen1"), {}, false, 4);
  Engine().AddServerProcedure(QStringLiteral("Abrechnung"), {});
  Engine().AddServerProcedureUser(QStringLiteral("Abrechnung"), QStringLiteral("meyer"), TProcedureRights{prExecute});
  AuthorizeLoopback();

  TDataSession* client = ClientSession("meyer", "Geheim1");
  ASSERT_NE(client, nullptr);
  TKELVORParams params;
  const auto fill = [&params](int32_t Number) {
    params.Clear();
    params.CreateParam(platform::TFieldType::ftString, QStringLiteral("Raum"))->SetAsString(QStringLiteral("Saal Ö"));
    params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Nr"))->SetAsInteger(Number);
    params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Leer"));
    params.CreateParam(platform::TFieldType::ftBlob, QStringLiteral("Anlage"))->SetAsBlob(QStringLiteral("a\nb"));
  };

  // Without the event the procedure answers no results.
  fill(41);
  Call(*client, "Abrechnung", params);
  EXPECT_EQ(params.Count(), 0);

  std::vector<std::string> seen;
  std::vector<TKELVORSession*> wrappers;
  std::atomic<bool> wrapperGone{false};
  Instance().SetOnServerProcedure([&](QObject* Sender, TKELVORSession* ServerSession, const QString& ProcedureName) {
    EXPECT_EQ(Sender, &Instance());
    if (wrappers.empty())
      QObject::connect(ServerSession, &QObject::destroyed, [&wrapperGone] { wrapperGone = true; });
    wrappers.push_back(ServerSession);
    TKELVORParams& in = ServerSession->RemoteParams();
    std::string text = ProcedureName.toStdString();
    for (int i = 0; i < in.Count(); ++i)
      text += "|" + in.Items(i)->Name().toStdString() + "=" +
              (in.Items(i)->IsNull() ? std::string("NULL") : in.Items(i)->AsString().toStdString());
    seen.push_back(text);
    const int32_t number = in.ParamByName(QStringLiteral("Nr"))->AsInteger();
    in.Clear();
    in.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Summe"))->SetAsInteger(number + 1);
    in.CreateParam(platform::TFieldType::ftString, QStringLiteral("Gruss"))->SetAsString(QStringLiteral("Grüße"));
    in.CreateParam(platform::TFieldType::ftBlob, QStringLiteral("Beleg"))->SetAsBlob(QStringLiteral("x\ty"));
    in.CreateParam(platform::TFieldType::ftString, QStringLiteral("Nichts"));
  });

  for (int32_t call = 0; call < 2; ++call) {
    fill(41 + call);
    Call(*client, "abrechnung", params);
    ASSERT_EQ(params.Count(), 4);
    EXPECT_EQ(params.Items(0)->Name(), QStringLiteral("Summe"));
    EXPECT_EQ(params.Items(0)->AsInteger(), 42 + call);
    EXPECT_EQ(params.Items(1)->AsString(), QStringLiteral("Grüße"));
    EXPECT_EQ(params.Items(2)->AsString(), QStringLiteral("x\ty"));
    EXPECT_TRUE(params.Items(3)->IsNull());
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "abrechnung|Raum=Saal \xC3\x96|Nr=41|Leer=NULL|Anlage=a\nb");
  ASSERT_EQ(wrappers.size(), 2u);
  EXPECT_EQ(wrappers[0], wrappers[1]) << "one component per server session";
  EXPECT_FALSE(wrapperGone.load());

  // The right is checked before the event runs.
  TDataSession* guest = ClientSession("gast", "Lesen1");
  ASSERT_NE(guest, nullptr);
  fill(1);
  uint16_t refusal = 0;
  try {
    Call(*guest, "Abrechnung", params);
  } catch (const kelvor::EKELVOREngineError& error) {
    refusal = error.ErrorCode();
  }
  EXPECT_EQ(refusal, KELVOR_REMOTENOPROC);
  EXPECT_EQ(seen.size(), 2u);
  CloseDataSession(Instance().Handle(), guest);

  // The client's logout ends the server's session and frees its component.
  client->Logout();
  CloseDataSession(Instance().Handle(), client);
  for (int wait = 0; wait < 500 && !wrapperGone.load(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(wrapperGone.load());
}


// Several clients call the procedure at once, each on its own connection
// thread: each server session gets its own component, made and registered
// with the engine instance while the program reads and changes its session
// registry, and each call gets its own results back.
TEST_F(ServerEngineComponentTest, ProceduresOfSeveralClientsRunAtOnce) {
  constexpr int kClients = 4;
  constexpr int kCalls = 8;
  Engine().SetActive(true);
  Engine().AddServerUser(QStringLiteral("meyer"), QStringLiteral("Geheim1"), {}, false, kClients);
  Engine().AddServerProcedure(QStringLiteral("Zaehlen"), {});
  Engine().AddServerProcedureUser(QStringLiteral("Zaehlen"), QStringLiteral("meyer"), TProcedureRights{prExecute});
  AuthorizeLoopback();

  std::vector<TDataSession*> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(ClientSession("meyer", "Geheim1"));
    ASSERT_NE(clients.back(), nullptr);
  }
  std::mutex seenSection;
  std::map<int32_t, std::set<TKELVORSession*>> wrappersOf;  // client number -> the components it reached
  std::atomic<int> wrappersGone{0};
  Instance().SetOnServerProcedure([&](QObject*, TKELVORSession* ServerSession, const QString&) {
    TKELVORParams& in = ServerSession->RemoteParams();
    const int32_t client = in.ParamByName(QStringLiteral("Kunde"))->AsInteger();
    const int32_t number = in.ParamByName(QStringLiteral("Nr"))->AsInteger();
    {
      std::lock_guard lock(seenSection);
      if (wrappersOf[client].insert(ServerSession).second)
        QObject::connect(ServerSession, &QObject::destroyed, [&wrappersGone] { ++wrappersGone; });
    }
    in.Clear();
    in.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Summe"))->SetAsInteger(client * 1000 + number);
  });

  std::atomic<int> finished{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int client = 0; client < kClients; ++client) {
    threads.emplace_back([&, client] {
      TKELVORParams params;
      for (int32_t call = 0; call < kCalls; ++call) {
        params.Clear();
        params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Kunde"))->SetAsInteger(client);
        params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Nr"))->SetAsInteger(call);
        try {
          Call(*clients[static_cast<size_t>(client)], "Zaehlen", params);
          if (params.Count() != 1 || params.Items(0)->AsInteger() != client * 1000 + call) ++wrong;
        } catch (const std::exception&) {
          ++wrong;
        }
      }
      ++finished;
    });
  }
  // Meanwhile the program reads the registry and adds and removes a session
  // component of its own.
  platform::TStringList names;
  do {
    auto own = std::make_unique<TKELVORSession>(nullptr);
    own->SetSessionName(QStringLiteral("Nebenbei"));
    Instance().GetSessionNames(names);
    EXPECT_EQ(Instance().FindSession(QStringLiteral("nebenbei")), own.get());
  } while (finished.load() < kClients);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrong.load(), 0);
  ASSERT_EQ(wrappersOf.size(), static_cast<size_t>(kClients));
  std::set<TKELVORSession*> all;
  for (const auto& [client, wrappers] : wrappersOf) {
    EXPECT_EQ(wrappers.size(), 1u) << "one component per server session, client " << client;
    all.insert(wrappers.begin(), wrappers.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kClients)) << "no component shared between server sessions";

  for (TDataSession* client : clients) {
    client->Logout();
    CloseDataSession(Instance().Handle(), client);
  }
  for (int wait = 0; wait < 500 && wrappersGone.load() < kClients; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(wrappersGone.load(), kClients);
}

}  // namespace
}  // namespace kelvor::components::testing

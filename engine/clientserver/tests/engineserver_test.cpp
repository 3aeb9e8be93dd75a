// The engine's server interface: a client engine answers every call empty and
// changes nothing; a server engine makes its own server at Initialize, runs
// the administration with the error of each refusal, and reports what the
// server does through the host's callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datasession.h"
#include "foundation/database/paramlist.h"
#include "foundation/database/remoteprocedure.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/serverinterface.h"
#include "foundation/tests/tempfolder.h"
#include "clientserver/link/sessionlink.h"
#include "clientserver/server/dataserver.h"
#include "clientserver/server/engineserver.h"

namespace kelvor {
namespace engineserver_test {
namespace {

// The engine error Step raised (with the remote name it carried), 0 when it went through.
uint16_t CodeOf(const std::function<void()>& Step, AnsiString* RemoteName = nullptr) {
  // Only an engine error is turned into a code. An exception of another type leaves this function
  // and fails the running test, so it can't pass for a refusal.
  try {
    Step();
  } catch (const EKELVOREngineError& e) {
    // Written only when the step raised an error. A caller that passes an empty string can
    // therefore tell a refusal that carried a name from a step that went through.
    if (RemoteName != nullptr) *RemoteName = e.ErrorRemoteName();
    return e.ErrorCode();
  }
  return 0;
}

// What the host's callbacks heard.
struct THeard {
  // The counts are atomic so that a callback running on another thread can raise them while the
  // test body reads them without a data race.
  std::atomic<int> Starts{0};
  std::atomic<int> Stops{0};
  std::atomic<int> LogEvents{0};
  std::atomic<int> Logins{0};
  std::atomic<int> Procedures{0};
  std::atomic<bool> ProcedureInsideEngine{false};
  std::string LastLogin;
};

// Each test decides what kind of engine it gets: calling Initialize directly leaves it a client
// engine, going through StartServerEngine makes it a server engine. Both work on the one engine
// that FUser holds.
class EngineServerTest : public TTempFolderTest {
 protected:
  // The engine is reset before the base class takes its turn, so a server the engine made is gone
  // before the temporary folder that its configuration file name points into is torn down. A test
  // may already have called Reset itself; it then runs a second time here.
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }

  TDataEngine& Engine() { return FUser.Engine(); }
  TServerInterface& Server() { return ServerInterface(Engine()); }

  // Starts the engine as a server engine that makes its own server.
  void StartServerEngine() {
    // The order matters: the way to make a server and the server flag must both be in place when
    // Initialize runs, because Initialize is what makes the server.
    InstallDatabaseServer(Engine());
    Engine().SetIsServer(true);
    TEngineServerSettings settings;
    settings.ServerName = "Zentrale";
    settings.MainAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one being
    // unused. The port actually bound has to be asked for afterwards, as the remote session's test
    // does with MainServerPort.
    settings.MainPort = 0;
    settings.AdminAddress = "127.0.0.1";
    settings.AdminPort = 0;
    settings.ConfigFileName = Path("srv");
    Engine().Initialize("kelvor.lck", settings);
  }

  // May be called before Initialize: callbacks set then are still heard once the server exists.
  // Heard travels as the untyped Data pointer because the lambdas capture nothing, so it must stay
  // alive for as long as a callback can still come.
  void SetCallbacks(THeard& Heard) {
    TServerInterface& server = Server();
    server.SetServerStartCallback(&Heard, [](void* Data) { ++static_cast<THeard*>(Data)->Starts; });
    server.SetServerStopCallback(&Heard, [](void* Data) { ++static_cast<THeard*>(Data)->Stops; });
    server.SetServerLogEventCallback(&Heard,
                                     [](void* Data, TDataLogRecord&) { ++static_cast<THeard*>(Data)->LogEvents; });
    server.SetServerLoginCallback(&Heard, [](void* Data, const AnsiString& UserName, void*) {
      auto* heard = static_cast<THeard*>(Data);
      // The name is stored before the count is raised, so a reader that sees the new count also
      // sees the name that belongs to it.
      heard->LastLogin = UserName;
      ++heard->Logins;
    });
    // A fixed answer that differs from 0. A log count of 7 can then only have come from the host,
    // while a client engine has to report 0.
    server.SetServerLogCountCallback(&Heard, [](void*, int32_t& Count) { Count = 7; });
    server.SetServerProcedureCallback(&Heard, [](void* Data, TInsideEngineSession* Session, const AnsiString&,
                                                 const TWireParamList& Params, TWireParamList& Result) {
      auto* heard = static_cast<THeard*>(Data);
      // Read during the call, because the test wants the state the session has while the host's
      // code runs, not the one it has afterwards.
      heard->ProcedureInsideEngine = Session->InsideEngine();
      ++heard->Procedures;
      // The parameters come back as the results.
      for (int i = 0; i < Params.Count(); ++i) Result.Add(Params.Definitions()[i], Params.IsNull(i), Params.Value(i));
    });
  }

 private:
  TEngineInstanceUser FUser;
};

TEST_F(EngineServerTest, ClientEngineAnswersEmptyAndChangesNothing) {
  // Even with a way to make a server registered, a client engine makes none.
  InstallDatabaseServer(Engine());
  Engine().Initialize("kelvor.lck", TEngineServerSettings());
  THeard heard;
  // The callbacks are set although none should be heard; otherwise the zero counts below would
  // prove nothing.
  SetCallbacks(heard);
  TServerInterface& server = Server();
  EXPECT_FALSE(server.HasServer());

  // The list starts with an entry so that an empty result shows the call cleared it rather than
  // left it alone.
  std::vector<AnsiString> list{"alt"};
  server.GetServerUserNames(list);
  EXPECT_TRUE(list.empty());
  list = {"alt"};
  server.GetServerDatabaseUserNames("Planung", list);
  EXPECT_TRUE(list.empty());
  // Single values are treated differently from lists: they keep what the caller put in, so the
  // text and the 9 must survive the call.
  AnsiString description = "bleibt";
  bool admin = true;
  uint16_t maxConnections = 9;
  server.GetServerUser("meyer", description, admin, maxConnections);
  EXPECT_EQ(description, "bleibt");
  EXPECT_EQ(maxConnections, 9);
  // The arguments here and in the next line are ones a server engine refuses, a blank user name
  // and the reserved database name Memory. Code 0 thus shows that a client engine does not even
  // check them.
  EXPECT_EQ(CodeOf([&] { server.AddServerUser("", "", "", false, 1); }), 0) << "no error on a client engine";
  EXPECT_EQ(CodeOf([&] { server.AddServerDatabase("Memory", "", ""); }), 0);
  EXPECT_EQ(CodeOf([&] { server.StartMainServer(); }), 0);
  // A client engine answers 0, whereas a server engine whose main listener is stopped answers -1.
  EXPECT_EQ(server.GetServerUpTime(), 0);
  EXPECT_EQ(server.GetServerSessionCount(), 0);
  TSessionInfo info;
  EXPECT_FALSE(server.GetServerSessionInfo(1, info));
  EXPECT_FALSE(server.RemoveServerSession(1));
  EXPECT_EQ(server.GetServerLogCount(), 0) << "the callback is not asked on a client engine";
  const TDataLogRecord record = server.GetServerLogRecord(1);
  const TDataLogRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  server.ServerStart();
  EXPECT_EQ(heard.Starts.load(), 0);
}

TEST_F(EngineServerTest, ServerEngineRefusesWithTheErrorOfEachOperation) {
  StartServerEngine();
  TServerInterface& server = Server();
  ASSERT_TRUE(server.HasServer());
  // One entry of each kind is stored first. The cases below then run into it with a second add,
  // often in different case ("MEYER" against "meyer"), or miss it with a name that was never
  // added.
  server.AddServerUser("meyer", "Geheim1", "Planung", false, 4);
  server.AddServerDatabase("Planung", "Planungsdaten", Path("planung"));
  server.AddServerDatabaseUser("Planung", "meyer", 3);
  server.AddServerProcedure("Abrechnung", "nachts");
  server.AddServerProcedureUser("Abrechnung", "meyer", KELVOR_PROCEDURE_EXECUTE);
  TEventSchedule schedule;
  schedule.Description = "Sicherung";
  schedule.RunType = 2;
  schedule.DayOfMonth = 1;
  schedule.DayOfWeek = 1;
  server.AddServerEvent("Nacht", schedule);

  // One refused call: a label for the failure message, the call itself and the error code it must
  // raise.
  struct TCase {
    const char* What;
    std::function<void()> Step;
    uint16_t Code;
  };
  // These outputs are shared by the steps, which capture them by reference, so they are declared
  // before the table and must outlive the loop that runs it.
  int32_t rights = 0;
  AnsiString text;
  AnsiString path;
  bool flag = false;
  uint16_t number = 0;
  double lastRun = 0;
  TEventSchedule read;
  const std::vector<TCase> cases = {
      {"blank user", [&] { server.AddServerUser(" ", "x", "", false, 1); }, KELVOR_REMOTEINVUSER},
      {"user again", [&] { server.AddServerUser("MEYER", "x", "", false, 1); }, KELVOR_REMOTEDUPUSER},
      {"no user", [&] { server.GetServerUser("schulz", text, flag, number); }, KELVOR_REMOTENOUSER},
      {"modify no user", [&] { server.ModifyServerUser("schulz", "x", "", false, 1); }, KELVOR_REMOTENOUSER},
      {"password no user", [&] { server.ModifyServerUserPassword("schulz", "x"); }, KELVOR_REMOTENOUSER},
      {"delete no user", [&] { server.DeleteServerUser("schulz"); }, KELVOR_REMOTENOUSER},
      {"Memory", [&] { server.AddServerDatabase("memory", "", Path("m")); }, KELVOR_REMOTEINVDB},
      {"Remote_Query", [&] { server.AddServerDatabase("REMOTE_QUERY", "", Path("r")); }, KELVOR_REMOTEINVDB},
      {"blank database", [&] { server.AddServerDatabase("", "", Path("b")); }, KELVOR_REMOTEINVDB},
      {"database again", [&] { server.AddServerDatabase("planung", "", Path("p")); }, KELVOR_REMOTEDUPDB},
      {"no database", [&] { server.GetServerDatabase("Archiv", text, path); }, KELVOR_REMOTENODB},
      {"modify no database", [&] { server.ModifyServerDatabase("Archiv", "", Path("a")); }, KELVOR_REMOTENODB},
      {"user of no database", [&] { server.AddServerDatabaseUser("Archiv", "meyer", 1); }, KELVOR_REMOTENODB},
      {"users of no database",
       [&] {
         std::vector<AnsiString> names;
         server.GetServerDatabaseUserNames("Archiv", names);
       },
       KELVOR_REMOTENODB},
      {"database user not listed", [&] { server.GetServerDatabaseUser("Planung", "chef", rights); },
       KELVOR_REMOTENODBUSER},
      {"database user again", [&] { server.AddServerDatabaseUser("Planung", "meyer", 1); }, KELVOR_REMOTEDUPDBUSER},
      {"blank procedure", [&] { server.AddServerProcedure("", ""); }, KELVOR_REMOTEINVPROC},
      {"no procedure", [&] { server.GetServerProcedure("Fehlt", text); }, KELVOR_REMOTENOPROC},
      {"procedure again", [&] { server.AddServerProcedure("abrechnung", ""); }, KELVOR_REMOTEDUPPROC},
      {"user of no procedure", [&] { server.AddServerProcedureUser("Fehlt", "meyer", 1); }, KELVOR_REMOTENOPROC},
      {"procedure user not listed", [&] { server.DeleteServerProcedureUser("Abrechnung", "chef"); },
       KELVOR_REMOTENOPROCUSER},
      {"procedure user again", [&] { server.AddServerProcedureUser("Abrechnung", "meyer", 1); },
       KELVOR_REMOTEDUPPROCUSER},
      {"blank event", [&] { server.AddServerEvent("", schedule); }, KELVOR_REMOTEINVEVENT},
      {"no event", [&] { server.GetServerEvent("Mittag", read, lastRun); }, KELVOR_REMOTENOEVENT},
      {"event again", [&] { server.AddServerEvent("NACHT", schedule); }, KELVOR_REMOTEDUPEVENT},
  };
  for (const TCase& test : cases) {
    // A fresh string for each case, so a name left by the case before can't satisfy the check.
    AnsiString remote;
    EXPECT_EQ(CodeOf(test.Step, &remote), test.Code) << test.What;
    EXPECT_EQ(remote, "Zentrale") << test.What << ": the server's name is the remote name";
  }

  // What was stored reads back (never a password).
  server.GetServerUser("MEYER", text, flag, number);
  // The refused second add of "MEYER" carried an empty description and a limit of 1. Reading
  // "Planung" and 4 shows that a refusal leaves the stored entry as it was.
  EXPECT_EQ(text, "Planung");
  EXPECT_EQ(number, 4);
  server.GetServerDatabaseUser("Planung", "meyer", rights);
  // Still the 3 from the first add, not the 1 of the refused repeat.
  EXPECT_EQ(rights, 3);
  server.GetServerEvent("nacht", read, lastRun);
  EXPECT_EQ(read.Description, "Sicherung");
  EXPECT_EQ(read.RunType, 2);

  // A time-out below 60 seconds is stored as 60.
  TServerConfig config;
  std::vector<AnsiString> authorized{"alt"};
  std::vector<AnsiString> blocked;
  server.GetServerConfig(config, authorized, blocked);
  config.ConnectTimeout = 30;
  // Set below 60 as well, to show that the lower limit holds for ConnectTimeout alone: 30 comes
  // back as 60, but 45 stays 45.
  config.DeadSessionInterval = 45;
  server.ModifyServerConfig(config, {"127.0.0.*"}, {"10.*"});
  authorized = {"alt"};
  server.GetServerConfig(config, authorized, blocked);
  EXPECT_EQ(config.ConnectTimeout, 60);
  EXPECT_EQ(config.DeadSessionInterval, 45);
  EXPECT_EQ(authorized, (std::vector<AnsiString>{"127.0.0.*"})) << "the lists are cleared first";
  EXPECT_EQ(blocked, (std::vector<AnsiString>{"10.*"}));
}

// The host starts the listeners, a remote session logs in and calls a
// procedure, and the callbacks hear each step; Reset frees the server.
TEST_F(EngineServerTest, ServerEngineReportsToTheHost) {
  THeard heard;
  SetCallbacks(heard);
  StartServerEngine();
  TServerInterface& server = Server();
  server.AddServerUser("meyer", "Geheim1", "", false, 4);
  server.AddServerProcedure("Echo", "");
  server.AddServerProcedureUser("Echo", "meyer", KELVOR_PROCEDURE_EXECUTE);
  TServerConfig config;
  std::vector<AnsiString> authorized;
  std::vector<AnsiString> blocked;
  server.GetServerConfig(config, authorized, blocked);
  server.ModifyServerConfig(config, {"127.0.0.*"}, {});

  EXPECT_EQ(server.GetServerUpTime(), -1) << "the main listener is stopped";
  server.StartAdminServer();
  server.StartMainServer();
  // Two listeners were started, yet the host hears of a single start.
  EXPECT_EQ(heard.Starts.load(), 1);
  EXPECT_GE(server.GetServerUpTime(), 0);
  EXPECT_GT(heard.LogEvents.load(), 0) << "the server's log goes to the host";
  EXPECT_EQ(server.GetServerLogCount(), 7);

  // A remote session of this process logs in and calls a procedure.
  auto* object = dynamic_cast<TDataServer*>(server.ServerObject());
  // The bound port is read from the concrete server class, so the test can't go on if the cast
  // fails.
  ASSERT_NE(object, nullptr);
  InstallRemoteSessions(Engine());
  TDataSession& session = StartDataSession(Engine());
  session.SetIsRemote(true);
  session.SetAddress("127.0.0.1");
  session.SetPort(object->MainServerPort());
  session.SetUserName("meyer");
  session.SetPassword("Geheim1");
  session.SetTimeOut(20);
  session.Connect();
  // Checked without waiting: the login callback must have run by the time Connect returns.
  EXPECT_EQ(heard.Logins.load(), 1);
  EXPECT_EQ(heard.LastLogin, "meyer");
  EXPECT_EQ(server.GetServerSessionCount(), 1);
  EXPECT_EQ(server.GetServerConnectedSessionCount(), 1);
  TSessionInfo info;
  // Sessions are numbered from 1, so with one session number 1 answers and number 2 does not.
  ASSERT_TRUE(server.GetServerSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "meyer");
  EXPECT_FALSE(server.GetServerSessionInfo(2, info));

  TWireParamList params;
  TFieldDefinition integer{};
  integer.DataType = fldInteger;
  const int32_t value = 5;
  // The value travels as the raw bytes of the integer, four of them for the 5, described by the
  // field definition and marked as not null.
  params.Add(integer, false, std::span(reinterpret_cast<const uint8_t*>(&value), sizeof value));
  TWireParamList result;
  CallRemoteProcedure(session, "Echo", params.Count(), params.DefinitionPointers(), params.Buffer(), result);
  EXPECT_EQ(heard.Procedures.load(), 1);
  EXPECT_TRUE(heard.ProcedureInsideEngine.load()) << "the host's code runs on the session as its own";
  // Stops the test here if nothing came back, since the next lines read the first result.
  ASSERT_EQ(result.Count(), 1);
  int32_t echoed = 0;
  // Copied out byte by byte, because a byte buffer need not be aligned for an integer.
  std::memcpy(&echoed, result.Value(0).data(), sizeof echoed);
  EXPECT_EQ(echoed, 5);
  // The session reference must not be used after this call.
  CloseDataSession(Engine(), &session);

  server.StopMainServer();
  EXPECT_EQ(heard.Stops.load(), 1);
  EXPECT_EQ(server.GetServerUpTime(), -1);
  EXPECT_EQ(server.GetServerConnectedSessionCount(), 0);
  Engine().Reset();
  EXPECT_FALSE(server.HasServer()) << "Reset frees the server the engine made";
}

}  // namespace
}  // namespace engineserver_test
}  // namespace kelvor

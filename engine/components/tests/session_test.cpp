// The session component: defaults and clamps, settings handed to the engine
// session on activation and live ones at once, names (fixed and automatic),
// the remote road refused as this engine refuses remote requests, server
// administration on a local session, table passwords and the password
// request through the event and the dialog, and temporary databases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/base/texts.h"
#include "components/params/kelvorparams.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/session.h"
#include "sessiontest.h"

namespace kelvor::components::testing {
namespace session_test {
namespace {

using platform::FromAnsi;
using platform::TStringList;

// Adds nothing to TSessionTest; it gives the session tests a suite name of their own, apart from
// the password tests further down.
class TSessionComponentTest : public TSessionTest {};

TEST_F(TSessionComponentTest, NewSessionsHaveTheEngineDefaultsAndClampTheirBounds) {
  TKELVORSession session(nullptr);
  EXPECT_EQ(session.RemoteAddress(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(session.RemotePort(), 12005);
  EXPECT_EQ(session.RemoteTimeout(), 300);
  EXPECT_EQ(session.RemotePingInterval(), 60);
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_EQ(session.PrivateDir(), FromAnsi(TempDirectoryText()));
  // Also for the default session, made before the program's main.
  EXPECT_FALSE(GetDefaultSession()->PrivateDir().isEmpty());
  // Both sides are asked for at run time, so a default session that had taken its directory too
  // early in static initialisation would show up here as a difference.
  EXPECT_EQ(GetDefaultSession()->PrivateDir(), session.PrivateDir());
  EXPECT_EQ(session.SessionType(), TSessionType::stLocal);
  EXPECT_EQ(session.EngineVersion(), QStringLiteral("4.31 Build 3"));

  // Values below the lower bound are raised to it: 10 becomes 60 here, and a ping interval of 5
  // becomes 30.
  session.SetRemoteTimeout(10);
  EXPECT_EQ(session.RemoteTimeout(), 60);
  session.SetRemotePingInterval(5);
  EXPECT_EQ(session.RemotePingInterval(), 30);
  // Progress steps work differently from the two bounds above: 101 is dropped and the earlier 20
  // stays, instead of being cut to 100. The bound itself, 100, is accepted.
  session.SetProgressSteps(101);
  EXPECT_EQ(session.ProgressSteps(), 20) << "above 100 is ignored";
  session.SetProgressSteps(100);
  EXPECT_EQ(session.ProgressSteps(), 100);
}

// A live setting: its change, and whether the engine session shows it.
struct TLiveCase {
  // Used in the failure messages, since the checks run in a loop and the line alone would not tell
  // which setting failed.
  const char* Name;
  // Goes through the component's setter, while Shows reads the engine session. A setter that
  // stored its value in the component alone would therefore fail the test.
  std::function<void(TKELVORSession&)> Set;
  std::function<bool(const TDataSession&)> Shows;
};

// Runs one table of settings through two sessions: the first gets them before Open, the second
// after it. The values in the table must differ from the defaults, as the second pass depends on
// that.
TEST_F(TSessionComponentTest, SettingsReachTheEngineSessionOnActivationAndLiveOnesAtOnce) {
  const std::string privateDir = FFolder + "privat/";
  // The order matters: the seven settings a local session takes over on activation come first, the
  // remote ones after them. The lambdas hold privateDir by reference, so it has to be declared
  // before the table and outlive it.
  const std::vector<TLiveCase> cases = {
      {"PrivateDir", [&](TKELVORSession& S) { S.SetPrivateDir(FromAnsi(privateDir)); },
       [&](const TDataSession& D) { return D.PrivateDirectory() == privateDir; }},
      {"ProgressSteps", [](TKELVORSession& S) { S.SetProgressSteps(4); },
       [](const TDataSession& D) { return D.Progress() == 4; }},
      {"ForceBufferFlush", [](TKELVORSession& S) { S.SetForceBufferFlush(true); },
       [](const TDataSession& D) { return D.ForceBufferFlush(); }},
      {"StrictChangeDetection", [](TKELVORSession& S) { S.SetStrictChangeDetection(true); },
       [](const TDataSession& D) { return D.StrictChangeDetection(); }},
      {"LockRetryCount", [](TKELVORSession& S) { S.SetLockRetryCount(3); },
       [](const TDataSession& D) { return D.LockRetries() == 3; }},
      {"LockWaitTime", [](TKELVORSession& S) { S.SetLockWaitTime(7); },
       [](const TDataSession& D) { return D.LockWait() == 7; }},
      {"LockProtocol", [](TKELVORSession& S) { S.SetLockProtocol(lpOptimistic); },
       [](const TDataSession& D) { return D.LockProtocol() == lpOptimistic; }},
      {"RemoteCompression", [](TKELVORSession& S) { S.SetRemoteCompression(6); },
       [](const TDataSession& D) { return D.Compression() == 6; }},
      {"RemoteTrace", [](TKELVORSession& S) { S.SetRemoteTrace(true); },
       [](const TDataSession& D) { return D.Tracing(); }},
      {"RemoteTimeout", [](TKELVORSession& S) { S.SetRemoteTimeout(90); },
       [](const TDataSession& D) { return D.TimeOut() == 90; }},
      {"RemotePing", [](TKELVORSession& S) { S.SetRemotePing(true); },
       [](const TDataSession& D) { return D.Ping(); }},
      {"RemotePingInterval", [](TKELVORSession& S) { S.SetRemotePingInterval(45); },
       [](const TDataSession& D) { return D.PingInterval() == 45; }},
  };
  // Set while inactive: the engine session starts with them. The remote
  // ones are handed down only to a remote session, so those wait here.
  {
    auto session = MakeSession(QStringLiteral("Vorher"));
    for (const TLiveCase& c : cases) c.Set(*session);
    session->Open();
    // Seven covers PrivateDir to LockProtocol. A new local setting belongs before
    // RemoteCompression, with this bound raised by one; otherwise the first pass leaves it
    // unchecked or checks a remote one in its place.
    for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(cases[i].Shows(session->Handle())) << cases[i].Name;
  }
  // Set on an active session: at once.
  auto session = MakeSession(QStringLiteral("Nachher"));
  session->Open();
  for (const TLiveCase& c : cases) {
    // Checked before the change, because a value equal to the default would make the check after
    // it pass even if the setter did nothing. RemoteTimeout, for instance, goes from 300 to 90.
    EXPECT_FALSE(c.Shows(session->Handle())) << c.Name << " is not the default";
    c.Set(*session);
    EXPECT_TRUE(c.Shows(session->Handle())) << c.Name;
  }
}

TEST_F(TSessionComponentTest, RemoteSettingsChangeOnlyWhileInactive) {
  auto session = MakeSession(QStringLiteral("Fern"));
  session->Open();
  const QString active = QString::fromUtf8(SSessionActive);
  // The setter has to refuse before it stores anything: after the error the port still reads
  // 12005.
  EXPECT_EQ(ErrorOf([&] { session->SetRemotePort(12010); }), active);
  EXPECT_EQ(session->RemotePort(), 12005);
  EXPECT_EQ(ErrorOf([&] { session->SetSessionType(TSessionType::stRemote); }), active);
  EXPECT_EQ(ErrorOf([&] { session->SetRemoteHost(QStringLiteral("server")); }), active);
  EXPECT_EQ(ErrorOf([&] { session->SetRemoteUser(QStringLiteral("anna")); }), active);
  EXPECT_EQ(ErrorOf([&] { session->SetRemotePassword(QStringLiteral("x")); }), active);
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName(QStringLiteral("Anders")); }), active);
  // The comparison with the current value comes before the check for an active session, so setting
  // 12005 again gives no error, and ErrorOf returns an empty text.
  EXPECT_EQ(ErrorOf([&] { session->SetRemotePort(12005); }), QString()) << "an unchanged value does nothing";
  session->Close();
  // The same call that was refused above now goes through, which shows that being active was the
  // sole obstacle.
  session->SetRemotePort(12010);
  EXPECT_EQ(session->RemotePort(), 12010);
}

TEST_F(TSessionComponentTest, EngineSessionsAreNamedAfterTheSessionAndItsNumber) {
  auto main = MakeSession(QStringLiteral("MainSession"));
  // The engine name is the session name, an underscore and the session number. A session without
  // automatic naming has the number -1, hence the odd looking ending.
  EXPECT_EQ(main->Handle().Name(), "MainSession_-1");

  // Without a name a session does not start; its OnStartup has run by then.
  TKELVORSession unnamed(nullptr);
  std::vector<std::string> log;
  unnamed.OnStartup = [&](QObject*) { log.push_back("startup"); };
  unnamed.OnShutdown = [&](QObject*) { log.push_back("shutdown"); };
  // Open fires OnStartup first and looks for the name afterwards. The start fails there without
  // OnShutdown, so the log holds one entry.
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), QString::fromUtf8(SSessionNameMissing));
  EXPECT_FALSE(unnamed.Active());
  EXPECT_EQ(log, std::vector<std::string>{"startup"});
  unnamed.SetSessionName(QStringLiteral("Benannt"));
  unnamed.Open();
  unnamed.Close();
  // The failed Open left the first startup; the Open and Close with a name add the second startup
  // and the shutdown.
  EXPECT_EQ(log, (std::vector<std::string>{"startup", "startup", "shutdown"}));
}

// As a data module holds them: the session is read active, the database
// names it; once loaded the session runs and the database is bound to it.
TEST_F(TSessionComponentTest, AFormResourceStartsItsSessionOnceLoaded) {
  platform::TComponent form(nullptr);
  auto* session = new TKELVORSession(&form);
  auto* database = new TKELVORDatabase(&form);
  {
    // Puts the form and both components into the loading state together, so that what is set below
    // is taken as read from a resource and acted on at Finish.
    platform::TComponentLoading loading({&form, session, database});
    session->SetSessionName(QStringLiteral("MainSession"));
    session->SetForceBufferFlush(true);
    session->SetKeepConnections(false);
    // Merely noted while loading. Starting at once would run the session before the properties
    // that follow it in a resource had been read.
    session->SetActive(true);
    EXPECT_FALSE(session->Active()) << "not before everything is read";
    database->SetSessionName(QStringLiteral("MainSession"));
    database->SetDatabaseName(QStringLiteral("MainBase"));
    // Ends the loading state: the session starts with the settings read above, and the database
    // finds it by name.
    loading.Finish();
  }
  // An assertion, not an expectation, as the checks below use the engine session of a running
  // session.
  ASSERT_TRUE(session->Active());
  EXPECT_EQ(session->Handle().Name(), "MainSession_-1");
  EXPECT_TRUE(session->Handle().ForceBufferFlush());
  EXPECT_EQ(database->Session(), session);
  EXPECT_FALSE(database->Connected());
  database->SetDirectory(FromAnsi(FFolder));
  database->Open();
  // Compares addresses, not names: the database has to run on the very engine session its
  // component holds, not on a second one named alike.
  EXPECT_EQ(&database->Handle()->DataSession(), &session->Handle());
}

// A server's engine session, wrapped for the time of an engine callback.
TEST_F(TSessionComponentTest, AnAttachedEngineSessionIsUsedButNeverFreed) {
  Instance().SetActive(true);
  // Counted before the foreign session starts, so the check at the end can expect exactly one
  // more, whatever was running already.
  const size_t sessions = DataSessionCount(Instance().Handle());
  TDataSession& foreign = StartDataSession(Instance().Handle());
  foreign.SetName("Server_7");
  // 33 and 5 differ from the component's defaults of 100 and 20. Reading them back after attaching
  // shows that the component takes over the engine session's values and does not push its own onto
  // it.
  foreign.SetLockWait(33);
  foreign.SetProgress(5);
  TDataDirectory& directory = foreign.OpenDataDirectory("Daten", FFolder);
  {
    TKELVORSession session(nullptr);
    session.AttachHandle(foreign);
    EXPECT_TRUE(session.Active());
    EXPECT_EQ(session.SessionName(), QStringLiteral("Server_7"));
    EXPECT_EQ(session.LockWaitTime(), 33);
    EXPECT_EQ(session.ProgressSteps(), 5);
    int asked = 0;
    session.OnPassword = [&](QObject*, bool&) { ++asked; };
    // The question is put to the engine session directly, as the engine would do it. The handler
    // counts and leaves its flag alone, so the answer is no.
    EXPECT_FALSE(foreign.AskForPassword());
    EXPECT_EQ(asked, 1) << "the attached session asks through this component";

    TKELVORDatabase database(&session);
    // Name and folder are not set on the component; they come from the attached directory.
    database.AttachHandle(directory);
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(database.DatabaseName(), QStringLiteral("Daten"));
    EXPECT_EQ(database.Directory(), FromAnsi(FFolder));
    // The database lets go before the session it hangs on. Leaving the block then destroys the two
    // in the same order.
    database.Close();
    session.Close();
  }
  // The one remaining use is that of OpenDataDirectory above. Had Close on the component released
  // the directory itself, the count would have dropped.
  EXPECT_EQ(directory.UseCount(), 1) << "the database was let go, not closed";
  EXPECT_EQ(foreign.Name(), "Server_7");
  EXPECT_EQ(DataSessionCount(Instance().Handle()), sessions + 1) << "the attached session was not freed";
  // What the test started itself it also ends itself, the directory before the session that opened
  // it.
  foreign.CloseDataDirectory(&directory, false);
  CloseDataSession(Instance().Handle(), &foreign);
}

TEST_F(TSessionComponentTest, AnAutoSessionNamesItselfAndTheDatabasesAndDatasetsOfItsOwner) {
  platform::TComponent form(nullptr);
  // Database and dataset are made before the session on purpose: switching on the automatic name
  // has to reach components the owner already holds.
  auto* early = new TKELVORDatabase(&form);
  early->SetDatabaseName(QStringLiteral("Vorher"));
  auto* dataset = new TBoundDataSet(&form, nullptr);
  auto* session = new TKELVORSession(&form);
  // The component name comes first, since the automatic session name is built from it.
  session->SetName(QStringLiteral("Session1"));
  session->SetAutoSessionName(true);
  const int32_t number = session->SessionNumber();
  ASSERT_GE(number, 0);
  // The visible name counts from one, the session number from zero: number 0 gives Session1_1.
  const QString name = QStringLiteral("Session1_%1").arg(number + 1);
  EXPECT_EQ(session->SessionName(), name);
  EXPECT_EQ(early->SessionName(), name);
  EXPECT_EQ(early->Session(), session);
  EXPECT_EQ(dataset->SessionName(), name);
  // A database made on the owner later binds to it at once.
  auto* late = new TKELVORDatabase(&form);
  EXPECT_EQ(late->Session(), session);
  EXPECT_EQ(late->SessionName(), name);

  // Renaming the component renames the session and its followers.
  session->SetName(QStringLiteral("Planung"));
  const QString renamed = QStringLiteral("Planung_%1").arg(number + 1);
  EXPECT_EQ(session->SessionName(), renamed);
  EXPECT_EQ(early->SessionName(), renamed);
  EXPECT_EQ(late->SessionName(), renamed);
  // The engine name appends the raw number to a name that already carries number + 1. With number
  // 0 that makes Planung_1 and then Planung_1_0.
  EXPECT_EQ(session->Handle().Name(), platform::ToAnsi(renamed) + "_" + std::to_string(number));
  // Closed first, so the refusal that follows comes from the automatic name and not from a running
  // session, which would refuse a new name as well.
  session->Close();

  EXPECT_EQ(ErrorOf([&] { session->SetSessionName(QStringLiteral("Fest")); }),
            QString::fromUtf8(SAutoSessionActive));
  // The constructor itself throws, so the language frees the memory of the half-made session and
  // no pointer is left to look after.
  EXPECT_EQ(ErrorOf([&] { new TKELVORSession(&form); }), QString::fromUtf8(SAutoSessionExists));
  // The four are early, dataset, session and late.
  EXPECT_EQ(form.ComponentCount(), 4) << "the refused session never joined the owner";

  // Off: the number goes back; a second session may join, and then no
  // session of that owner can be the automatic one.
  session->SetAutoSessionName(false);
  auto* second = new TKELVORSession(&form);
  // Exclusive in both directions: an automatic session keeps others out of its owner, and two
  // plain sessions keep either from becoming automatic.
  EXPECT_EQ(ErrorOf([&] { second->SetAutoSessionName(true); }), QString::fromUtf8(SAutoSessionExclusive));
  // Getting the same number again shows two things: switching off released it, and the refused
  // attempt of the second session did not hold on to it.
  EXPECT_EQ(Instance().AcquireSessionNumber(), number) << "the number was given back";
  // The number was taken just for the check and goes back, so later sessions can have it.
  Instance().ReleaseSessionNumber(number);
}

TEST_F(TSessionComponentTest, ARemoteSessionIsKeptButCannotConnect) {
  auto session = MakeSession(QStringLiteral("Fern"));
  // The type and the login data are set before Open, as an active session refuses to change them.
  session->SetSessionType(TSessionType::stRemote);
  session->SetRemoteHost(QStringLiteral("datenserver"));
  session->SetRemoteUser(QStringLiteral("anna"));
  session->SetRemotePassword(QStringLiteral("geheim"));
  std::vector<std::string> log;
  session->OnShutdown = [&](QObject*) { log.push_back("shutdown"); };
  EXPECT_EQ(EngineErrorOf([&] { session->Open(); }), KELVOR_REMOTECONNECT);
  EXPECT_FALSE(session->Active());
  // Unlike a start that fails for want of a name, this one gets far enough for OnShutdown to fire,
  // although Open ends in an error.
  EXPECT_EQ(log, std::vector<std::string>{"shutdown"}) << "the failed start stopped the session again";
  EXPECT_EQ(DataSessionCount(Instance().Handle()), 1u) << "only the default session's engine session is left";

  // A server engine refuses remote sessions before it starts.
  Instance().SetActive(false);
  Engine().SetEngineType(TEngineType::etServer);
  // Refused by the component with a message text of its own, not with an engine error code as
  // above. That the instance is still inactive afterwards shows the check comes before any start.
  EXPECT_EQ(ErrorOf([&] { session->Open(); }), QString::fromUtf8(SServerRemoteSession));
  EXPECT_FALSE(Instance().Active());
  // Put back for whatever runs next. The checks before it are expectations, which go on after a
  // failure, so this line is still reached.
  Engine().SetEngineType(TEngineType::etClient);
}

TEST_F(TSessionComponentTest, ServerAdministrationOnALocalSessionSendsNothing) {
  auto session = MakeSession(QStringLiteral("Verwaltung"));
  TStringList names;
  // An old entry is put in beforehand; with an empty list, one that was cleared and one that was
  // left alone would look the same.
  names.Add(QStringLiteral("alt"));
  // Both calls need an active session and say so with the same message, even though a local
  // session has no server to talk to.
  EXPECT_EQ(ErrorOf([&] { session->GetRemoteUserNames(names); }), QString::fromUtf8(SSessionInactive));
  EXPECT_EQ(ErrorOf([&] { session->AddPassword(QStringLiteral("x")); }), QString::fromUtf8(SSessionInactive));
  session->Open();

  session->GetRemoteUserNames(names);
  EXPECT_EQ(names.Count(), 0) << "lists come back cleared";
  TStringList authorized, blocked;
  authorized.Add(QStringLiteral("10.*"));
  blocked.Add(QStringLiteral("192.*"));
  TServerConfigValues config;
  // Some value other than the default, to see that the call leaves it as it is. The two lists
  // passed along are emptied all the same.
  config.MaxConnections = 7;
  session->GetRemoteConfig(config, authorized, blocked);
  EXPECT_EQ(authorized.Count() + blocked.Count(), 0);
  EXPECT_EQ(config.MaxConnections, 7) << "in-out values keep theirs";
  QString description = QStringLiteral("bleibt");
  bool administrator = true;
  uint16_t connections = 3;
  session->GetRemoteUser(QStringLiteral("anna"), description, administrator, connections);
  EXPECT_EQ(description, QStringLiteral("bleibt"));
  // Compared as raw bytes, so a field added to the record later is covered without touching the
  // test.
  const TLogRecord record = session->GetRemoteLogRecord(1);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&record),
                                 reinterpret_cast<const uint8_t*>(&record) + sizeof record),
            std::vector<uint8_t>(sizeof record, 0));
  TServerSessionInfo info;
  EXPECT_FALSE(session->GetRemoteSessionInfo(0, info));
  EXPECT_EQ(session->GetRemoteServerName(), QString());
  EXPECT_EQ(session->GetRemoteEngineVersion(), QStringLiteral("0000 Build 0"));

  // A local session runs no procedure: its results, none, replace the parameters.
  session->RemoteParams().CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Nr"));
  // Created as Nr and found as nr: parameter names are looked up without regard to case.
  EXPECT_NE(session->RemoteParamByName(QStringLiteral("nr")), nullptr);
  session->CallRemoteProcedure(QStringLiteral("Abgleich"));
  EXPECT_EQ(session->RemoteParams().Count(), 0);
}

TEST_F(TSessionComponentTest, ARemoteLoginKeepsWhatTheHandlerTypedEvenWhenItRaises) {
  auto session = MakeSession(QStringLiteral("Anmeldung"));
  TDataSession& handle = session->Handle();
  // Put into the engine session directly, because that is where the login takes the name it shows
  // to the handler.
  handle.SetUserName("anna");
  // Neither handler nor dialog: the login gives up.
  EXPECT_FALSE(session->RemoteLogin());
  session->OnRemoteLogin = [](QObject*, QString& UserName, QString& Password, bool& Continue) {
    EXPECT_EQ(UserName, QStringLiteral("anna"));
    // Continue starts as true here, while the password event starts with false; a login handler
    // that does nothing lets the login go on.
    EXPECT_TRUE(Continue);
    UserName = QStringLiteral("bernd");
    Password = QStringLiteral("neu");
    // Thrown after both texts were changed. RemoteLogin has to write them back to the engine
    // session first and then let the exception through to the caller.
    throw std::runtime_error("abgebrochen");
  };
  EXPECT_THROW(session->RemoteLogin(), std::runtime_error);
  EXPECT_EQ(handle.UserName(), "bernd");
  EXPECT_EQ(handle.Password(), "neu");
  EXPECT_EQ(session->CurrentRemoteUser(), QStringLiteral("bernd"));
}

// Two sessions on one folder: Owner makes the enciphered table, Other opens
// it with what its passwords and its request for one give.
class TPasswordTest : public TSessionTest {
 protected:
  // The owner closes its database once the row is in, and the other session gets no password here.
  // Each test decides for itself how the password arrives, or that it does not.
  void SetUp() override {
    TSessionTest::SetUp();
    FOwner = MakeSession(QStringLiteral("Eigner"));
    FOwnerDatabase = MakeDatabase(*FOwner, QStringLiteral("Daten"));
    FOwnerDatabase->Open();
    RunStatement(*FOwnerDatabase->Handle(), "CREATE TABLE Geheim (Nr INTEGER, ENCRYPTED WITH 'sesam')");
    RunStatement(*FOwnerDatabase->Handle(), "INSERT INTO Geheim VALUES (1)");
    FOwnerDatabase->Close();
    FOther = MakeSession(QStringLiteral("Fremd"));
    FOtherDatabase = MakeDatabase(*FOther, QStringLiteral("Fremd"));
    FOtherDatabase->Open();
  }
  // The dialog goes first: it is set for the whole program and captures a local variable of the
  // test that installed it. Then the databases go before their sessions, and the base class last.
  void TearDown() override {
    platform::SetPasswordDialog(nullptr);
    FOtherDatabase.reset();
    FOther.reset();
    FOwnerDatabase.reset();
    FOwner.reset();
    TSessionTest::TearDown();
  }
  // Runs a new query on each call, so the password matters each time. The table holds a single
  // row, which makes 1 the result of a successful opening.
  int Count() { return CountRows(*FOtherDatabase->Handle(), "Geheim"); }

  // Declared before the databases, so that members destroyed without TearDown would also go in the
  // right order, databases first.
  std::unique_ptr<TKELVORSession> FOwner, FOther;
  std::unique_ptr<TKELVORDatabase> FOwnerDatabase, FOtherDatabase;
};

TEST_F(TPasswordTest, APasswordGivenOnceOpensTheTable) {
  int asked = 0;
  FOther->OnPassword = [&](QObject*, bool&) { ++asked; };
  FOther->AddPassword(QStringLiteral("sesam"));
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(asked, 0);
  // Removed, it is missing again: asked for, and refused when none comes.
  FOther->RemoveAllPasswords();
  EXPECT_EQ(EngineErrorOf([&] { Count(); }), KELVOR_NOTSUFFTABLERIGHTS);
  // At least one, not exactly one: how often the engine asks before it gives up is left open. The
  // handler does not touch its flag, which means no password is coming.
  EXPECT_GE(asked, 1);
}

TEST_F(TPasswordTest, AWrongPasswordRaisesTheEngineErrorAfterTheEvent) {
  std::vector<std::string> log;
  FOther->OnPassword = [&](QObject* Sender, bool& Continue) {
    EXPECT_EQ(Sender, FOther.get());
    // The flag starts as false; a handler that has added a password must set it to true for the
    // engine to try again.
    EXPECT_FALSE(Continue);
    log.push_back("asked");
    FOther->AddPassword(QStringLiteral("falsch"));
    Continue = true;
  };
  try {
    Count();
    // Reached when no error came. Without it, a table that opened would slip past the catch block.
    ADD_FAILURE() << "the table opened with a wrong password";
  } catch (const EKELVOREngineError& E) {
    log.push_back("error " + std::to_string(E.ErrorCode()));
  }
  // Guards front and back below against an empty log. The number of questions in between is left
  // open; what counts is that the event came first and the error last.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "asked");
  EXPECT_EQ(log.back(), "error " + std::to_string(KELVOR_NOTSUFFTABLERIGHTS));

  // The right one, given when asked, opens it.
  FOther->OnPassword = [&](QObject*, bool& Continue) {
    FOther->AddPassword(QStringLiteral("sesam"));
    Continue = true;
  };
  EXPECT_EQ(Count(), 1);
}

TEST_F(TPasswordTest, WithoutAnEventThePasswordDialogIsAsked) {
  // Asked directly, without a table, to show the answer when nobody can supply a password.
  EXPECT_FALSE(FOther->GetPassword()) << "no event and no dialog";
  int shown = 0;
  // The dialog adds the password to the session it is given; returning true merely tells the
  // engine to try again.
  platform::SetPasswordDialog([&](platform::IDBSession& Session) {
    ++shown;
    Session.AddPassword(QStringLiteral("sesam"));
    return true;
  });
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(shown, 1);

  // A server engine asks no dialog.
  FOther->Close();
  Instance().SetActive(false);
  Engine().SetEngineType(TEngineType::etServer);
  // The dialog is still installed and no event is set, so the refusal can come from the engine
  // type alone; the count of 1 below confirms that the dialog was not shown.
  EXPECT_FALSE(FOther->GetPassword());
  Engine().SetEngineType(TEngineType::etClient);
  EXPECT_EQ(shown, 1);
}

TEST_F(TSessionComponentTest, OpenDatabaseMakesTemporaryDatabasesForFoldersAndTheSessionFreesThem) {
  auto session = MakeSession(QStringLiteral("Ordner"));
  session->SetKeepConnections(false);
  // Made through the fixture's own database, in the folder the session opens below; the table list
  // later has to find it there.
  RunStatement(Database(), "CREATE TABLE Raum (Nr INTEGER)");
  const QString folder = FromAnsi(FFolder);

  TKELVORDatabase* temporary = session->OpenDatabase(folder);
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_TRUE(temporary->Connected());
  // The folder ends in a slash, while the component keeps its directory without one.
  EXPECT_EQ(temporary->Directory() + QLatin1Char('/'), folder);
  EXPECT_EQ(session->FindDatabase(folder), temporary);
  // The second call returns the same component and raises its use count to 2, so two calls of
  // CloseDatabase are needed below.
  EXPECT_EQ(session->OpenDatabase(folder), temporary) << "found again and counted";
  TStringList names;
  session->GetDatabaseNames(names);
  EXPECT_EQ(names.Count(), 0) << "temporary databases are not listed";
  session->GetTableNames(folder, names);
  EXPECT_EQ(names.Text(), QStringLiteral("Raum\r\n"));

  session->CloseDatabase(temporary);
  EXPECT_EQ(session->DatabaseCount(), 1) << "still used once";
  // The count goes from 1 to 0, and with KeepConnections off the component is freed. The pointer
  // must not be used again until it is assigned anew.
  session->CloseDatabase(temporary);
  EXPECT_EQ(session->DatabaseCount(), 0) << "unused and not kept: freed";

  // Kept connections stay until the session drops them or stops.
  session->SetKeepConnections(true);
  temporary = session->OpenDatabase(folder);
  // Same step as before, but with KeepConnections on: the unused database stays in the session,
  // still connected.
  session->CloseDatabase(temporary);
  EXPECT_EQ(session->DatabaseCount(), 1);
  EXPECT_TRUE(temporary->Connected());
  session->DropConnections();
  EXPECT_EQ(session->DatabaseCount(), 0);
  // Left open on purpose, without CloseDatabase: stopping the session frees a temporary database
  // even while it counts as used.
  session->OpenDatabase(folder);
  session->Close();
  EXPECT_EQ(session->DatabaseCount(), 0) << "deactivating frees temporary databases";

  // A named database component takes the place of an unused temporary one.
  auto named = MakeDatabase(*session, QStringLiteral("Benannt"));
  session->SetKeepConnections(true);
  // Opened and closed at once, which leaves an unused temporary database behind, as connections
  // are kept. Together with the named component that makes two.
  session->CloseDatabase(session->OpenDatabase(QStringLiteral("Memory")));
  EXPECT_EQ(session->DatabaseCount(), 2);
  // The names differ in case alone and still count as the same. The unused temporary one gives way
  // instead of causing a name conflict, so the count drops from 2 to 1.
  EXPECT_EQ(ErrorOf([&] { named->SetDatabaseName(QStringLiteral("memory")); }), QString());
  EXPECT_EQ(session->DatabaseCount(), 1);
  session->GetDatabaseNames(names);
  // The list shows the spelling of the component, memory, and not that of the temporary database
  // it replaced.
  EXPECT_EQ(names.Text(), QStringLiteral("memory\r\n"));
}

}  // namespace
}  // namespace session_test
}  // namespace kelvor::components::testing

// The database component: names and folders as given and as kept, binding to
// a session, connecting with the connection events, the in-memory database,
// transactions of two sessions on one folder, backup and restore through the
// component with progress and log, closing its datasets, and a session that
// goes away.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/base/texts.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/strings.h"
#include "sessiontest.h"

namespace kelvor::components::testing {
namespace database_test {
namespace {

using platform::FromAnsi;
using platform::TStringList;

// The fixture gives its tests one named session and one database bound to it, both unopened as far
// as a test may assume, so tests call Open themselves before using Handle(). Statements run on the
// engine handle, below the component, while the component is driven through its setters, events
// and transaction calls. Tests that need a rival for locks use TTwoSessionTest instead, where
// Other() is the second session's view of the same tables. Refusals are compared by message text
// or by engine error code, with code 0 meaning that nothing was raised.
class TDatabaseTest : public TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    FSession = MakeSession(QStringLiteral("Arbeit"));
    FDatabase = MakeDatabase(*FSession, QStringLiteral("Daten"));
  }
  // The database goes before the session it is bound to. In the other order the session's end
  // would first move the database to the default session, which is the behaviour the last test
  // provokes on purpose.
  void TearDown() override {
    FDatabase.reset();
    FSession.reset();
    TSessionTest::TearDown();
  }
  // Valid only while the database is connected: the component's Handle() is null after a failed
  // connect, and this dereferences it unchecked.
  TDataDirectory& Handle() { return *FDatabase->Handle(); }

  // Declared before the database, so that the members' reverse destruction order agrees with
  // TearDown.
  std::unique_ptr<TKELVORSession> FSession;
  std::unique_ptr<TKELVORDatabase> FDatabase;
};

TEST_F(TDatabaseTest, NamesAndFoldersAreKeptInTheirNormalForm) {
  TKELVORDatabase& db = *FDatabase;
  // Backslashes become slashes and the trailing separator is dropped, so "daten\planung/" is kept
  // as "daten/planung".
  db.SetDirectory(QStringLiteral("daten\\planung/"));
  EXPECT_EQ(db.Directory(), QStringLiteral("daten/planung"));
  db.SetDirectory(QStringLiteral("/"));
  EXPECT_EQ(db.Directory(), QStringLiteral("/")) << "the root folder stays a folder";
  // A remote name loses the separators at both ends, where a directory loses only the one at its
  // end and the root keeps its single slash.
  db.SetRemoteDatabase(QStringLiteral("\\Planung\\"));
  EXPECT_EQ(db.RemoteDatabase(), QStringLiteral("Planung"));
  // The refused name must not be stored: the next check still finds the earlier one.
  EXPECT_EQ(ErrorOf([&] { db.SetDatabaseName(QStringLiteral("/srv/daten")); }),
            QStringLiteral("Database name '/srv/daten' is not valid"));
  EXPECT_EQ(db.DatabaseName(), QStringLiteral("Daten"));

  // While read from a form resource a value is only normalised; the session
  // is bound once everything is read.
  TKELVORDatabase streamed(nullptr);
  {
    // While this object lives, the component counts as being loaded. The separator is converted
    // but the trailing one stays, so "daten\" reads back as "daten/", and the session name is held
    // without being looked up.
    platform::TComponentLoading loading({&streamed});
    streamed.SetSessionName(QStringLiteral("Arbeit"));
    streamed.SetDatabaseName(QStringLiteral("Gelesen"));
    streamed.SetDirectory(QStringLiteral("daten\\"));
    EXPECT_EQ(streamed.Directory(), QStringLiteral("daten/"));
    EXPECT_NE(streamed.Session(), FSession.get());
    // Ends the loading state, and with it the component looks up "Arbeit" and binds to that
    // session. Binding does not connect.
    loading.Finish();
  }
  EXPECT_EQ(streamed.Session(), FSession.get());
  EXPECT_FALSE(streamed.Connected());

  // A second database of the session may not take a name in use.
  EXPECT_EQ(ErrorOf([&] { streamed.SetDatabaseName(QStringLiteral("DATEN")); }),
            QStringLiteral("Database name 'DATEN' already exists"));
  EXPECT_EQ(FSession->FindDatabase(QStringLiteral("daten")), FDatabase.get());
  // The two are the fixture's database and the streamed one, which still counts under "Gelesen"
  // because its change of name was refused. Names are compared without regard to case, as "DATEN"
  // and "daten" show.
  EXPECT_EQ(FSession->DatabaseCount(), 2);
}

TEST_F(TDatabaseTest, ConnectingRunsTheEventsAndOpensTheFolder) {
  // The handlers capture this list by reference and stay assigned, so each later connect or
  // disconnect adds to it.
  std::vector<std::string> log;
  FDatabase->BeforeConnect = [&](QObject*) { log.push_back("before connect"); };
  FDatabase->AfterConnect = [&](QObject*) {
    // Records the session's state at the moment of the event: by the time AfterConnect runs, the
    // session must already be active.
    log.push_back(std::string("after connect, ") + (FSession->Active() ? "session active" : "session inactive"));
  };
  FDatabase->BeforeDisconnect = [&](QObject*) { log.push_back("before disconnect"); };
  FDatabase->AfterDisconnect = [&](QObject*) { log.push_back("after disconnect"); };
  FDatabase->SetKeepTablesOpen(true);
  FDatabase->Open();
  EXPECT_EQ(Handle().Directory(), FFolder);
  EXPECT_EQ(Handle().Name(), "Daten");
  EXPECT_TRUE(Handle().KeepTablesOpen());

  // An open database refuses each of these setters with the same text. The check comes before any
  // comparison with the present value, which is why setting KeepTablesOpen to true again fails
  // too.
  const QString open = QString::fromUtf8(SDatabaseOpen);
  EXPECT_EQ(ErrorOf([&] { FDatabase->SetDatabaseName(QStringLiteral("Neu")); }), open);
  EXPECT_EQ(ErrorOf([&] { FDatabase->SetDirectory(QStringLiteral("/srv")); }), open);
  EXPECT_EQ(ErrorOf([&] { FDatabase->SetRemoteDatabase(QStringLiteral("Fern")); }), open);
  EXPECT_EQ(ErrorOf([&] { FDatabase->SetSessionName(QStringLiteral("Default")); }), open);
  EXPECT_EQ(ErrorOf([&] { FDatabase->SetKeepTablesOpen(true); }), open) << "also for the same value";

  // Deactivating the session closes its databases.
  FSession->Close();
  EXPECT_FALSE(FDatabase->Connected());
  // Compared before the database is opened again, since that second round would append further
  // entries.
  EXPECT_EQ(log, (std::vector<std::string>{"before connect", "after connect, session active", "before disconnect",
                                            "after disconnect"}));

  // Turning KeepConnection off closes a database nobody uses.
  FDatabase->Open();
  // No dataset is registered here, so nothing holds the connection and the setter itself closes
  // the database.
  FDatabase->SetKeepConnection(false);
  EXPECT_FALSE(FDatabase->Connected());
}

TEST_F(TDatabaseTest, AFailedConnectLeavesTheDatabaseClosed) {
  TKELVORDatabase nameless(nullptr);
  EXPECT_EQ(ErrorOf([&] { nameless.Open(); }), QString::fromUtf8(SDatabaseNameMissing));
  // An unknown session name is accepted by the setter and reported only when the database is
  // opened.
  FDatabase->SetSessionName(QStringLiteral("Unbekannt"));
  EXPECT_EQ(ErrorOf([&] { FDatabase->Open(); }), QStringLiteral("Session name 'Unbekannt' is not valid"));
  EXPECT_FALSE(FDatabase->Connected());
  // Back to a session that exists, so that the next failure can come only from the folder.
  FDatabase->SetSessionName(QStringLiteral("Arbeit"));
  // Two levels are missing below the test folder. Only a non-zero engine error is asked for, not a
  // particular code.
  FDatabase->SetDirectory(FromAnsi(FFolder) + QStringLiteral("fehlt/gar/"));
  EXPECT_NE(EngineErrorOf([&] { FDatabase->Open(); }), 0);
  EXPECT_FALSE(FDatabase->Connected());
  EXPECT_EQ(FDatabase->Handle(), nullptr);
}

TEST_F(TDatabaseTest, TheInMemoryDatabaseIsReachedByItsName) {
  TKELVORDatabase memory(nullptr);
  memory.SetSessionName(QStringLiteral("Arbeit"));
  // The name alone selects the in-memory database; no directory is set, and the handle reports an
  // empty one.
  memory.SetDatabaseName(QStringLiteral("Memory"));
  memory.Open();
  ASSERT_TRUE(memory.Handle()->InMemory());
  EXPECT_EQ(memory.Handle()->Directory(), "");
  RunStatement(*memory.Handle(), "CREATE TABLE Notiz (Nr INTEGER)");
  RunStatement(*memory.Handle(), "INSERT INTO Notiz VALUES (1)");
  EXPECT_EQ(CountRows(*memory.Handle(), "Notiz"), 1);
  TStringList tables;
  // The lower-case spelling reaches the same database that was opened as "Memory".
  FSession->GetTableNames(QStringLiteral("memory"), tables);
  EXPECT_EQ(tables.Text(), QStringLiteral("Notiz\r\n"));
  EXPECT_FALSE(std::filesystem::exists(FFolder + "Notiz.dat"));
}

TEST_F(TTwoSessionTest, ATransactionKeepsTheOtherSessionOutAndCommitsWhatItSays) {
  std::vector<std::string> log;
  FDatabase->OnStartTransaction = [&](QObject*) {
    // Asks for the state inside the event. The expected "start, not yet" fixes that
    // OnStartTransaction runs before the transaction is in force.
    log.push_back(FDatabase->InTransaction() ? "start, running" : "start, not yet");
  };
  FDatabase->OnCommit = [&](QObject*) {
    // Counts through the other session, so the expected 2 proves that both rows are already
    // written when OnCommit runs.
    log.push_back("commit, other sees " + std::to_string(CountRows(Other(), "Raum")));
  };
  TStringList tables;
  tables.Add(QStringLiteral("Raum"));
  // The list limits the transaction, and so its locks, to Raum.
  FDatabase->StartTransaction(&tables);
  EXPECT_TRUE(FDatabase->InTransaction());
  RunStatement(Handle(), "INSERT INTO Raum VALUES (1)");
  RunStatement(Handle(), "INSERT INTO Raum VALUES (2)");
  EXPECT_EQ(EngineErrorOf([&] { RunStatement(Other(), "INSERT INTO Raum VALUES (9)"); }), KELVOR_WRITELOCK)
      << "the transaction's table is locked for the other session";
  EXPECT_EQ(EngineErrorOf([&] { RunStatement(Other(), "INSERT INTO Buchung VALUES (9)"); }), 0)
      << "a table outside the list is not";
  FDatabase->Commit(true);
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(log, (std::vector<std::string>{"start, not yet", "commit, other sees 2"}));
  // The insert succeeds only if the commit released the write lock. The result 1 is the number of
  // rows added, which makes 2 + 1 = 3 for the first session.
  EXPECT_EQ(RunStatement(Other(), "INSERT INTO Raum VALUES (3)"), 1);
  EXPECT_EQ(CountRows(Handle(), "Raum"), 3);
}

TEST_F(TTwoSessionTest, ARollbackWritesNothing) {
  int rolledBack = 0;
  FDatabase->OnRollback = [&](QObject*) { ++rolledBack; };
  // Without a list the transaction covers the whole database, so Buchung is locked as well.
  FDatabase->StartTransaction();
  RunStatement(Handle(), "INSERT INTO Raum VALUES (1)");
  RunStatement(Handle(), "INSERT INTO Buchung VALUES (1)");
  EXPECT_EQ(EngineErrorOf([&] { RunStatement(Other(), "INSERT INTO Buchung VALUES (9)"); }), KELVOR_WRITELOCK)
      << "a transaction over the whole database locks every table";
  FDatabase->Rollback();
  EXPECT_EQ(rolledBack, 1);
  EXPECT_EQ(CountRows(Other(), "Raum"), 0);
  EXPECT_EQ(CountRows(Handle(), "Buchung"), 0);
}

TEST_F(TTwoSessionTest, ClosingADatabaseInATransactionTakesItBackAndFreesItsTables) {
  FDatabase->StartTransaction();
  RunStatement(Handle(), "INSERT INTO Raum VALUES (1)");
  FDatabase->Close();
  EXPECT_EQ(CountRows(Other(), "Raum"), 0) << "nothing uncommitted is written";
  EXPECT_EQ(RunStatement(Other(), "INSERT INTO Raum VALUES (2)"), 1) << "no lock is left behind";
  FDatabase->Open();
  EXPECT_FALSE(FDatabase->InTransaction());
  // The one row is number 2 from the other session; row 1 went with the transaction that the close
  // took back.
  EXPECT_EQ(CountRows(Handle(), "Raum"), 1);

  // Likewise when the session stops.
  FDatabase->StartTransaction();
  RunStatement(Handle(), "INSERT INTO Raum VALUES (3)");
  // Closing the session closes the database and so must also take the transaction back. The other
  // session still counts only row 2.
  FSession->Close();
  EXPECT_EQ(CountRows(Other(), "Raum"), 1);
  EXPECT_EQ(RunStatement(Other(), "INSERT INTO Raum VALUES (4)"), 1);
}

TEST_F(TTwoSessionTest, TransactionsAreRefusedOutOfTurn) {
  EXPECT_EQ(ErrorOf([&] { FDatabase->Commit(true); }), QStringLiteral("Database 'Daten' has no active transaction"));
  EXPECT_EQ(ErrorOf([&] { FDatabase->Rollback(); }), QStringLiteral("Database 'Daten' has no active transaction"));
  int committed = 0;
  FDatabase->OnCommit = [&](QObject*) { ++committed; };
  FDatabase->StartTransaction();
  EXPECT_EQ(ErrorOf([&] { FDatabase->StartTransaction(); }),
            QStringLiteral("Database 'Daten' already has an active transaction"));
  // That this commit succeeds shows that the refused second start left the first transaction
  // running.
  FDatabase->Commit(false);
  EXPECT_EQ(committed, 1);
  FDatabase->Close();
  // Being closed is checked before the state of the transaction, so Commit now reports the closed
  // database and not a missing transaction. InTransaction raises nothing and answers false.
  const QString closed = QString::fromUtf8(SDatabaseClosed);
  EXPECT_EQ(ErrorOf([&] { FDatabase->StartTransaction(); }), closed);
  EXPECT_EQ(ErrorOf([&] { FDatabase->Commit(true); }), closed);
  TStringList tables;
  EXPECT_EQ(ErrorOf([&] { FDatabase->Backup(QStringLiteral("x"), QString(), 0, tables); }), closed);
  EXPECT_FALSE(FDatabase->InTransaction());
}

TEST_F(TDatabaseTest, BackupAndRestoreOfChosenTablesReportTheirProgress) {
  FDatabase->Open();
  RunStatement(Handle(), "CREATE TABLE Raum (Nr INTEGER, Name VARCHAR(20))");
  RunStatement(Handle(), "CREATE TABLE Buchung (Nr INTEGER)");
  RunStatement(Handle(), "INSERT INTO Raum VALUES (1, 'Saal')");
  // The literal is split after \xFC because a hex escape takes in every hex digit that follows,
  // and the "c" of "che" is one. The engine is given the single ANSI byte, not UTF-8.
  RunStatement(Handle(), "INSERT INTO Raum VALUES (2, 'K\xFC" "che')");
  RunStatement(Handle(), "INSERT INTO Buchung VALUES (7)");
  std::vector<std::string> progress, logs;
  FDatabase->OnBackupProgress = [&](QObject* Sender, const QString& Step, uint16_t Percent) {
    EXPECT_EQ(Sender, FDatabase.get());
    progress.push_back("backup " + Step.toStdString() + " " + std::to_string(Percent));
  };
  FDatabase->OnBackupLog = [&](QObject*, const QString& Message) { logs.push_back(Message.toStdString()); };
  FDatabase->OnRestoreProgress = [&](QObject*, const QString& Step, uint16_t Percent) {
    progress.push_back("restore " + Step.toStdString() + " " + std::to_string(Percent));
  };
  const QString backup = FromAnsi(FFolder) + QStringLiteral("sicherung.bkp");
  TStringList chosen;
  chosen.Add(QStringLiteral("Raum"));
  ASSERT_TRUE(FDatabase->Backup(backup, QStringLiteral("Wöchentlich"), 0, chosen));
  // Must stop the test on failure, since back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with "backup Raum".
  EXPECT_EQ(progress.back().rfind("backup Raum", 0), 0u) << progress.back();
  EXPECT_FALSE(logs.empty());

  QString description;
  double when = 0;
  TStringList tables;
  ASSERT_TRUE(FDatabase->BackupInfo(backup, description, when, tables));
  EXPECT_EQ(description, QStringLiteral("Wöchentlich"));
  EXPECT_GT(when, 0);
  EXPECT_EQ(tables.Text(), QStringLiteral("Raum\r\n"));

  // Both tables are emptied so that the restore has to show its effect: Raum must come back from
  // the backup, while Buchung, which was not chosen, must stay empty.
  RunStatement(Handle(), "DELETE FROM Raum");
  RunStatement(Handle(), "DELETE FROM Buchung");
  // Cleared so that the first entry checked below comes from the restore and not from the backup.
  progress.clear();
  TStringList both;
  both.Add(QStringLiteral("Raum"));
  both.Add(QStringLiteral("Buchung"));
  ASSERT_TRUE(FDatabase->Restore(backup, both)) << "a table the backup lacks is passed over";
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().rfind("restore ", 0), 0u);
  EXPECT_EQ(kelvor::testing::SelectRows(Handle(), "SELECT Nr, Name FROM Raum ORDER BY Nr"),
            (std::vector<TRow>{{"1", "Saal"}, {"2", "K\xFC" "che"}}));
  EXPECT_EQ(CountRows(Handle(), "Buchung"), 0);

  // Without events the backup still runs; a file that is no backup reads as none.
  FDatabase->OnBackupProgress = nullptr;
  FDatabase->OnBackupLog = nullptr;
  EXPECT_TRUE(FDatabase->Backup(backup, QString(), 6, both));
  // Raum.dat exists but is a table's file. The answer is false without an exception, and the list,
  // which still held "Raum" from the earlier call, comes back empty.
  EXPECT_FALSE(FDatabase->BackupInfo(FromAnsi(FFolder) + QStringLiteral("Raum.dat"), description, when, tables));
  EXPECT_EQ(tables.Count(), 0);
}

TEST_F(TDatabaseTest, ClosingTheDatabaseClosesItsDatasetsLastFirst) {
  FDatabase->Open();
  std::vector<std::string> closed;
  // Opening a bound dataset registers it with the database. Together with the stranger registered
  // by hand this gives the count of 3.
  TBoundDataSet first(nullptr, FDatabase.get()), second(nullptr, FDatabase.get());
  first.AfterClose = [&](platform::TDataSet&) { closed.push_back("first"); };
  second.AfterClose = [&](platform::TDataSet&) { closed.push_back("second"); };
  first.Open();
  second.Open();
  // One of the base's datasets that registered without opening: closing it
  // leaves it registered, and the database lets it go.
  platform::testing::TMemDataSet stranger;
  FDatabase->RegisterClient(&stranger);
  EXPECT_EQ(FDatabase->DataSetCount(), 3);

  FDatabase->Close();
  // The database must not keep a pointer to any of the three, as these locals are destroyed before
  // the fixture's database.
  EXPECT_EQ(FDatabase->DataSetCount(), 0);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(first.ClosedForDatabase + second.ClosedForDatabase, 2);
  // The reverse of the order in which they were opened.
  EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
}

TEST_F(TDatabaseTest, ADatasetThatCannotCloseKeepsItsDatabaseAndSessionOpen) {
  FDatabase->Open();
  TBoundDataSet stubborn(nullptr, FDatabase.get());
  stubborn.Open();
  stubborn.RefuseClose = true;
  // The dataset's own exception passes out through the database and the session unchanged, and the
  // close stops there: session, database and dataset are still open afterwards.
  EXPECT_EQ(ErrorOf([&] { FSession->Close(); }), QStringLiteral("busy"));
  EXPECT_TRUE(FSession->Active()) << "its engine session still holds the dataset's cursor";
  EXPECT_TRUE(FDatabase->Connected());
  EXPECT_TRUE(stubborn.Active());
  stubborn.RefuseClose = false;
  // The same call completes once the dataset gives way, so the failed attempt left nothing half
  // closed.
  FSession->Close();
  EXPECT_FALSE(stubborn.Active());
  EXPECT_FALSE(FDatabase->Connected());
}

TEST_F(TDatabaseTest, ADatabaseWhoseSessionGoesMovesToTheDefaultSession) {
  FDatabase->Open();
  // The database outlives its session here. It is disconnected, then registered with the default
  // session under its old name; the empty session name stands for that session. The reset in
  // TearDown then finds a null pointer and does nothing.
  FSession.reset();
  EXPECT_FALSE(FDatabase->Connected());
  EXPECT_EQ(FDatabase->Session(), GetDefaultSession());
  EXPECT_EQ(FDatabase->SessionName(), QString());
  EXPECT_EQ(GetDefaultSession()->FindDatabase(QStringLiteral("Daten")), FDatabase.get());
  FDatabase->Open();
  // Compares addresses: the reopened handle must belong to the default session's own engine
  // session.
  EXPECT_EQ(&FDatabase->Handle()->DataSession(), &GetDefaultSession()->Handle());
}

}  // namespace
}  // namespace database_test
}  // namespace kelvor::components::testing

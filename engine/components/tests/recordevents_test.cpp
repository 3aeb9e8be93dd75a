// The engine's triggers and its error notification as the engine
// component's events, on real tables changed through datasets of two
// session components: the program's protection of its administrator row (a
// before-update trigger that writes fields), a before-insert trigger that
// refuses a double booking, an error handler that corrects the record and
// retries, the after triggers, and the component objects the events get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/dataset/callbackobjects.h"
#include "components/dataset/kelvorrecord.h"
#include "datasettest.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components::testing {
namespace recordevents_test {
namespace {

using platform::TDataAction;
using platform::TDataSetState;

constexpr char kConflict[] = "Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert.";

// What one trigger or error event was handed.
struct TSeen {
  TKELVORSession* Session = nullptr;
  TKELVORDatabase* Database = nullptr;
  QString TableName;
  TKELVORRecord* Record = nullptr;
};

class TRecordEventsTest : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    Run("CREATE TABLE Benutzer (BenutzerID AUTOINC, Name VARCHAR(50) NOT NULL, \"E-Mail\" VARCHAR(50), "
        "Hash VARCHAR(50), Nutzergruppe VARCHAR(20) NOT NULL, LoginName VARCHAR(30) NOT NULL, NoDelete BOOLEAN, "
        "PRIMARY KEY (BenutzerID))");
    Run("INSERT INTO Benutzer (Name, Nutzergruppe, LoginName, NoDelete) "
        "VALUES ('Admin', 'Administrator', 'Admin', TRUE)");
    Run("INSERT INTO Benutzer (Name, Nutzergruppe, LoginName, NoDelete) "
        "VALUES ('Berta Gast', 'Standardnutzer', 'berta', FALSE)");
    Run("CREATE TABLE Buchungen (Nr INTEGER NOT NULL, RessourceID INTEGER, Beginn TIMESTAMP, Ende TIMESTAMP, "
        "Notiz MEMO, PRIMARY KEY (Nr))");
  }
  void TearDown() override {
    TDataSetTest::TearDown();
    Instance().ResetToDefaults();
  }

  // Columns of the rows of Table that Where selects.
  std::vector<TRow> Row(const std::string& Columns, const std::string& Table, const std::string& Where) {
    return Select("SELECT " + Columns + " FROM " + Table + " WHERE " + Where);
  }
  static bool GoTo(platform::TDataSet& DataSet, const QString& Field, const QString& Value) {
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      if (DataSet.FieldByName(Field)->AsString() == Value) return true;
    return false;
  }
};

// The program's protection of its administrator row: whatever an update
// writes into the users' row marked NoDelete, it keeps its name, login and
// administrator group.
void ProtectAdministratorRow(const QString& TableName, TKELVORRecord& Record) {
  if (TableName != QStringLiteral("Benutzer") || !Record.FieldByName("NoDelete")->AsBoolean()) return;
  Record.FieldByName("Name")->SetAsString(QStringLiteral("Admin"));
  Record.FieldByName("Nutzergruppe")->SetAsString(QStringLiteral("Administrator"));
  Record.FieldByName("LoginName")->SetAsString(QStringLiteral("Admin"));
  Record.FieldByName("NoDelete")->SetAsBoolean(true);
}

TEST_F(TRecordEventsTest, TheAdministratorRowKeepsItsGroupWhicheverSessionUpdatesIt) {
  std::vector<TSeen> seen;
  Engine().SetBeforeUpdateTrigger([&](QObject* Sender, TKELVORSession* Session, TKELVORDatabase* Database,
                                      const QString& TableName, TKELVORRecord* Record) {
    EXPECT_EQ(Sender, &Instance());
    EXPECT_TRUE(IsRecordEditing(*Record));
    seen.push_back({Session, Database, TableName, Record});
    ProtectAdministratorRow(TableName, *Record);
  });

  // The first session demotes and renames the administrator and sets a password.
  TTableDataSet& first = NewDataSet("Benutzer");
  first.Open();
  ASSERT_TRUE(GoTo(first, "LoginName", "Admin"));
  first.Edit();
  first.FieldByName("Nutzergruppe")->SetAsString("Standardnutzer");
  first.FieldByName("Name")->SetAsString("Chef");
  first.FieldByName("Hash")->SetAsString("0cc175b9c0f1b6a831c399e269772661");
  first.Post();
  EXPECT_EQ(Row("Name, Nutzergruppe, LoginName, NoDelete, Hash", "Benutzer", "NoDelete = TRUE"),
            (std::vector<TRow>{{"Admin", "Administrator", "Admin", "TRUE", "0cc175b9c0f1b6a831c399e269772661"}}));
  // The dataset shows the row as written.
  EXPECT_EQ(first.FieldByName("Nutzergruppe")->AsString(), "Administrator");

  // The second session, on its own engine session, sees the row as the
  // first wrote it, and cannot demote it either; other rows it changes freely.
  TDataDirectory& secondDatabase = SecondDatabase();
  TTableDataSet& second = NewDataSet("Benutzer", &secondDatabase);
  second.Open();
  ASSERT_TRUE(GoTo(second, "LoginName", "Admin"));
  EXPECT_EQ(second.FieldByName("Hash")->AsString(), "0cc175b9c0f1b6a831c399e269772661");
  second.Edit();
  second.FieldByName("Nutzergruppe")->SetAsString("Gast");
  second.FieldByName("LoginName")->SetAsString("root");
  second.Post();
  ASSERT_TRUE(GoTo(second, "LoginName", "berta"));
  second.Edit();
  second.FieldByName("Nutzergruppe")->SetAsString("Administrator");
  second.Post();
  EXPECT_EQ(Select("SELECT BenutzerID, LoginName, Nutzergruppe FROM Benutzer ORDER BY BenutzerID"),
            (std::vector<TRow>{{"1", "Admin", "Administrator"}, {"2", "berta", "Administrator"}}));
  // An SQL update is a record update like any other.
  Run("UPDATE Benutzer SET Nutzergruppe = 'Gast', NoDelete = TRUE WHERE NoDelete = TRUE");
  EXPECT_EQ(Row("Nutzergruppe", "Benutzer", "LoginName = 'Admin'"), (std::vector<TRow>{{"Administrator"}}));

  // Each engine session and database has its own components, reused by
  // every later event on it; they stand for the engine objects, not over them.
  ASSERT_EQ(seen.size(), 4u);
  for (const TSeen& s : seen) EXPECT_EQ(s.TableName, "Benutzer");
  TDataSession& firstSession = GetDefaultSession()->Handle();
  TDataSession& secondSession = SecondSession().Handle();
  EXPECT_EQ(seen[0].Session->HandleOrNull(), &firstSession);
  EXPECT_EQ(seen[0].Database->Handle(), &Database());
  EXPECT_EQ(seen[0].Database->Session(), seen[0].Session);
  EXPECT_EQ(seen[1].Session->HandleOrNull(), &secondSession);
  EXPECT_EQ(seen[1].Database->Handle(), &secondDatabase);
  EXPECT_NE(seen[1].Session, &SecondSession());
  EXPECT_EQ(seen[2].Session, seen[1].Session);
  EXPECT_EQ(seen[2].Record, seen[1].Record);
  EXPECT_EQ(seen[3].Session, seen[0].Session);
  EXPECT_NE(seen[3].Record, seen[0].Record);  // the statement's cursor has its own
  // They go with the engine sessions they stand for.
  const QString firstName = seen[0].Session->SessionName();
  const QString secondName = seen[1].Session->SessionName();
  ASSERT_FALSE(firstName.isEmpty());
  ASSERT_NE(Instance().FindSession(firstName), nullptr);
  FDataSets.clear();
  StopEngine();
  EXPECT_EQ(Instance().FindSession(firstName), nullptr);
  EXPECT_EQ(Instance().FindSession(secondName), nullptr);
}

// 5 March 2024 as a day count, and an hour of it.
constexpr double kDay = 45356;
constexpr double kHour = 1.0 / 24;

// Appends a booking through DataSet and posts it.
void Book(platform::TDataSet& DataSet, int Nr, int Resource, double Begin, double End) {
  DataSet.Append();
  DataSet.FieldByName("Nr")->SetAsInteger(Nr);
  DataSet.FieldByName("RessourceID")->SetAsInteger(Resource);
  DataSet.FieldByName("Beginn")->SetAsDateTime(Begin);
  DataSet.FieldByName("Ende")->SetAsDateTime(End);
  DataSet.Post();
}

TEST_F(TRecordEventsTest, ATriggerRefusesADoubleBookingOfEitherSession) {
  // The other bookings of the resource whose time overlaps, counted through
  // the database the record is written to; a clash refuses the row.
  Engine().SetBeforeInsertTrigger([&](QObject*, TKELVORSession*, TKELVORDatabase* Database,
                                      const QString& TableName, TKELVORRecord* Record) {
    if (TableName != "Buchungen") return;
    const auto literal = [&](const char* Field) {
      return platform::ToAnsi(
          TKELVOREngineServices::QuotedSQLStr(Engine().DateTimeToAnsiStr(Record->FieldByName(Field)->AsDateTime(), true)));
    };
    const std::vector<TRow> clashes = kelvor::testing::SelectRows(
        *Database->Handle(), "SELECT COUNT(*) FROM Buchungen WHERE RessourceID = " +
                                 std::to_string(Record->FieldByName("RessourceID")->AsInteger()) +
                                 " AND Beginn < CAST(" + literal("Ende") + " AS TIMESTAMP) AND Ende > CAST(" +
                                 literal("Beginn") + " AS TIMESTAMP)");
    if (clashes.at(0).at(0) != "0") throw platform::EDatabaseError(QString::fromUtf8(kConflict));
  });

  TTableDataSet& first = NewDataSet("Buchungen");
  first.Open();
  TTableDataSet& second = NewDataSet("Buchungen", &SecondDatabase());
  second.Open();
  Book(first, 1, 7, kDay + 9 * kHour, kDay + 10 * kHour);
  // Half an hour into the first booking: refused, with the handler's text.
  try {
    Book(second, 2, 7, kDay + 9.5 * kHour, kDay + 10.5 * kHour);
    ADD_FAILURE() << "the double booking was taken";
  } catch (const EKELVOREngineError& E) {
    EXPECT_EQ(E.ErrorCode(), KELVOR_TRIGGERERROR);
    EXPECT_EQ(E.Message(),
              QString::fromUtf8("KELVOR Engine Error # 11314 An error occurred during a trigger on the table "
                                "'Buchungen' - ") +
                  QString::fromUtf8(kConflict));
  }
  // Nothing written; the row stays in insert state to be corrected.
  EXPECT_EQ(StoredCount("Buchungen"), 1);
  EXPECT_EQ(second.State(), TDataSetState::dsInsert);
  second.FieldByName("Beginn")->SetAsDateTime(kDay + 10 * kHour);
  second.FieldByName("Ende")->SetAsDateTime(kDay + 11 * kHour);
  second.Post();
  // The same time on another resource is free; an SQL insert is refused as well.
  Book(first, 3, 8, kDay + 9.5 * kHour, kDay + 10.5 * kHour);
  EXPECT_EQ(EngineErrorOf([&] {
              Run("INSERT INTO Buchungen (Nr, RessourceID, Beginn, Ende) "
                  "VALUES (4, 8, '2024-03-05 10:00:00', '2024-03-05 10:15:00')");
            }),
            KELVOR_TRIGGERERROR);
  EXPECT_EQ(Select("SELECT Nr, RessourceID, EXTRACT(HOUR FROM Beginn), EXTRACT(MINUTE FROM Beginn) FROM Buchungen "
                   "ORDER BY Nr"),
            (std::vector<TRow>{{"1", "7", "9", "0"}, {"2", "7", "10", "0"}, {"3", "8", "9", "30"}}));
}

TEST_F(TRecordEventsTest, AnErrorHandlerCorrectsTheRecordAndRetries) {
  TTableDataSet& bookings = NewDataSet("Buchungen", &SecondDatabase());
  bookings.Open();
  for (int nr = 1; nr <= 3; ++nr) Book(bookings, nr, 7, kDay + nr * kHour, kDay + (nr + 1) * kHour);
  TKELVORRecord* record = FindCallbackRecord(*bookings.Handle());
  EXPECT_EQ(record, nullptr);  // no event, no wrapper

  // Per call: the number the handler writes into the record (0: none) and its answer.
  struct TAnswer {
    int Nr;
    TDataAction Action;
  };
  std::vector<TAnswer> answers;
  std::vector<int> numbersSeen;
  TSeen seen;
  Engine().SetOnUpdateError([&](QObject*, TKELVORSession* Session, TKELVORDatabase* Database,
                                const QString& TableName, TKELVORRecord* Record, const std::exception& E,
                                TDataAction& Action) {
    const auto* error = dynamic_cast<const EKELVOREngineError*>(&E);
    EXPECT_TRUE(error != nullptr && error->ErrorCode() == KELVOR_KEYVIOL);
    EXPECT_TRUE(IsRecordEditing(*Record));
    seen = {Session, Database, TableName, Record};
    numbersSeen.push_back(Record->FieldByName("Nr")->AsInteger());
    const TAnswer answer = answers.at(numbersSeen.size() - 1);
    if (answer.Nr != 0) Record->FieldByName("Nr")->SetAsInteger(answer.Nr);
    Action = answer.Action;
  });

  const struct {
    std::vector<TAnswer> Answers;
    std::vector<int> NumbersSeen;
    bool Stored;        // the update went through
    bool EditLeftOpen;  // the record wrapper still in edit state afterwards
  } cases[] = {
      {{{0, TDataAction::daFail}}, {1}, false, false},
      // A retry carries the handler's correction into the repeated update.
      {{{2, TDataAction::daRetry}, {0, TDataAction::daFail}}, {1, 2}, false, false},
      {{{2, TDataAction::daRetry}, {9, TDataAction::daRetry}}, {1, 2}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NumbersSeen.size() * 10 + c.Stored);
    answers = c.Answers;
    numbersSeen.clear();
    ASSERT_TRUE(GoToNr(bookings, 3));
    bookings.Edit();
    bookings.FieldByName("Nr")->SetAsInteger(1);
    const int code = EngineErrorOf([&] { bookings.Post(); });
    EXPECT_EQ(numbersSeen, c.NumbersSeen);
    EXPECT_EQ(code, c.Stored ? 0 : KELVOR_KEYVIOL);
    EXPECT_EQ(Select("SELECT Nr FROM Buchungen ORDER BY Nr"),
              (c.Stored ? std::vector<TRow>{{"1"}, {"2"}, {"9"}} : std::vector<TRow>{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(IsRecordEditing(*seen.Record), c.EditLeftOpen);
    if (!c.Stored) bookings.Cancel();
  }
  EXPECT_EQ(seen.TableName, "Buchungen");
  EXPECT_EQ(seen.Record, FindCallbackRecord(*bookings.Handle()));
  EXPECT_EQ(seen.Session->HandleOrNull(), &SecondSession().Handle());
  EXPECT_EQ(seen.Database->Handle(), &bookings.Handle()->DataDirectory());

  // A before trigger binds the record it is about, not the one the retry
  // left in edit state; the after trigger then ends the edit.
  int deletedNr = 0;
  Engine().SetBeforeDeleteTrigger([&](QObject*, TKELVORSession*, TKELVORDatabase*, const QString&,
                                      TKELVORRecord* Record) { deletedNr = Record->FieldByName("Nr")->AsInteger(); });
  ASSERT_TRUE(GoToNr(bookings, 1));
  bookings.Delete();
  EXPECT_EQ(deletedNr, 1);
  EXPECT_FALSE(IsRecordEditing(*seen.Record));
  EXPECT_EQ(Select("SELECT Nr FROM Buchungen ORDER BY Nr"), (std::vector<TRow>{{"2"}, {"9"}}));
}

TEST_F(TRecordEventsTest, AfterTriggersSeeTheRecordWrittenAndTheRecordDeleted) {
  // Without trigger events no component objects are made.
  TTableDataSet& bookings = NewDataSet("Buchungen");
  bookings.Open();
  Book(bookings, 1, 7, kDay, kDay + kHour);
  EXPECT_EQ(FindCallbackRecord(*bookings.Handle()), nullptr);
  EXPECT_EQ(Database().CallbackDatabaseObject(), nullptr);
  EXPECT_EQ(GetDefaultSession()->Handle().CallbackSessionObject(), nullptr);

  struct TAfter {
    int Nr;
    int RecNo;
    QString Note, OldNote;
    bool Editing;
  };
  std::vector<TAfter> after;
  const auto probe = [&](QObject*, TKELVORSession*, TKELVORDatabase*, const QString&, TKELVORRecord* Record) {
    platform::TField* note = Record->FieldByName("Notiz");
    const platform::TVariant old = note->OldValue();
    after.push_back({Record->FieldByName("Nr")->AsInteger(), Record->RecNo(), note->AsString(),
                     old.IsNull() ? QString() : old.AsString(), IsRecordEditing(*Record)});
  };
  Engine().SetAfterInsertTrigger(probe);
  Engine().SetAfterDeleteTrigger(probe);
  const QString note = QString::fromUtf8("Beamer für Raum 4.12 bestellt; ") + QString(2000, QLatin1Char('x'));
  bookings.Append();
  bookings.FieldByName("Nr")->SetAsInteger(2);
  bookings.FieldByName("Notiz")->SetAsString(note);
  bookings.Post();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Nr, 2);
  EXPECT_EQ(after[0].RecNo, bookings.Handle()->PhysicalRecordNumber());
  EXPECT_EQ(after[0].Note, note);
  EXPECT_FALSE(after[0].Editing);

  // The deleted record is the old one, its memo read from the copy made
  // before its blocks were freed.
  ASSERT_TRUE(GoToNr(bookings, 2));
  const int recNo = bookings.Handle()->PhysicalRecordNumber();
  bookings.Delete();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].Nr, 0);
  EXPECT_EQ(after[1].RecNo, recNo);
  EXPECT_EQ(after[1].Note, "");
  EXPECT_EQ(after[1].OldNote, note);
  EXPECT_EQ(StoredCount("Buchungen"), 1);
}

TEST_F(TRecordEventsTest, TheProgramsSessionKeepsAnsweringItsPasswordRequests) {
  // An enciphered table, made through the second session.
  TDataDirectory& database = SecondDatabase();
  SecondSession().AddPassword("geheim");
  RunStatement(database, "CREATE TABLE Tresor (Nr INTEGER, PRIMARY KEY (Nr) ENCRYPTED WITH 'geheim')");
  SecondSession().RemoveAllPasswords();

  int asked = 0;
  SecondSession().OnPassword = [&](QObject* Sender, bool& Continue) {
    EXPECT_EQ(Sender, &SecondSession());
    ++asked;
    SecondSession().AddPassword("geheim");
    Continue = true;
  };
  TKELVORSession* triggerSession = nullptr;
  Engine().SetAfterInsertTrigger([&](QObject*, TKELVORSession* Session, TKELVORDatabase*, const QString&,
                                     TKELVORRecord*) { triggerSession = Session; });
  TTableDataSet& bookings = NewDataSet("Buchungen", &database);
  bookings.Open();
  Book(bookings, 1, 7, kDay, kDay + kHour);
  ASSERT_NE(triggerSession, nullptr);
  EXPECT_NE(triggerSession, &SecondSession());

  // The trigger's session component stands for the same engine session, but
  // the session component that opened it is still the one asked.
  TTableDataSet& vault = NewDataSet("Tresor", &database);
  vault.Open();
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace recordevents_test
}  // namespace kelvor::components::testing

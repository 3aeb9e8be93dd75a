// The program's table class on real engine tables: guarded opening, the
// German error handlers, detail deletion and emptying all or nothing, and
// the exclusive-use probe.
#include "app/data/mpvtable.h"

#include "app/data/tests/datatest.h"

namespace quib::testing {
namespace mpvtable_test {
namespace {

// Each test runs on a Leute table newly filled with Anna from Ulm and Bert from Bonn. Table()
// hands out closed table components bound to the database Daten, and a test opens them itself,
// often two at once to set one against the other. Dialogs are scripted: a test puts its replies in
// FDialogs.Answers before the call and reads the shown messages from FDialogs.Texts afterwards.
// Results are counted with Scalar, a query apart from the component under test.
class MPVTableTest : public TDataTest {
 protected:
  void SetUp() override {
    TDataTest::SetUp();
    Sql(QStringLiteral("CREATE TABLE Leute (ID AUTOINC, Name VARCHAR(20) NOT NULL, Ort VARCHAR(20), "
                       "PRIMARY KEY (ID))"));
    // The order of the inserts matters: Anna gets the lower ID and is the first record, Bert the
    // last, and the lock and label tests count on that.
    Sql(QStringLiteral("INSERT INTO Leute (Name, Ort) VALUES ('Anna', 'Ulm')"));
    Sql(QStringLiteral("INSERT INTO Leute (Name, Ort) VALUES ('Bert', 'Bonn')"));
  }
  void TearDown() override {
    // The fixture's members are destroyed only after TearDown, so without this the table
    // components would outlive what the base class takes down.
    FTables.clear();
    TDataTest::TearDown();
  }
  TMPVTable& Table(const QString& Name) {
    // The vector holds pointers, so a reference returned earlier stays valid when a later call
    // makes the vector grow.
    FTables.push_back(std::make_unique<TMPVTable>(nullptr));
    FTables.back()->SetDatabaseName(QStringLiteral("Daten"));
    FTables.back()->SetTableName(Name);
    return *FTables.back();
  }
  std::vector<std::unique_ptr<TMPVTable>> FTables;
};

TEST_F(MPVTableTest, OpenTableReportsMissingFilesAndInstallsHandlersOnceTheyExist) {
  TMPVTable& table = Table(QStringLiteral("Spaeter"));
  table.OpenTable();
  EXPECT_FALSE(table.Active());
  ASSERT_EQ(FDialogs.Texts.size(), 1u);
  EXPECT_EQ(FDialogs.Texts[0], QStringLiteral("Die Tabelle Spaeter wurde nicht gefunden, öffnen nicht möglich!"));
  // True only if none of the three handlers is set; the check after the second opening needs all
  // three.
  EXPECT_FALSE(table.OnEditError || table.OnPostError || table.OnDeleteError);

  Sql(QStringLiteral("CREATE TABLE Spaeter (Nr INTEGER)"));
  table.OpenTable();
  EXPECT_TRUE(table.Active());
  EXPECT_TRUE(table.OnEditError && table.OnPostError && table.OnDeleteError);
}

TEST_F(MPVTableTest, PostOfEmptyRequiredFieldNamesItsLabelAndWritesNothing) {
  TMPVTable& table = Table(QStringLiteral("Leute"));
  table.OpenTable();
  ASSERT_TRUE(table.Active());
  // Left to the engine's own check of required fields.
  table.FieldByName(QStringLiteral("Name"))->SetRequired(false);
  // Name stays null in the new record and only Ort gets a value, so Post has exactly one field to
  // complain about.
  table.Append();
  table.FieldByName(QStringLiteral("Ort"))->SetAsString(QStringLiteral("Kiel"));
  EXPECT_ANY_THROW(table.Post());
  ASSERT_EQ(FDialogs.Texts.size(), 1u);
  EXPECT_EQ(FDialogs.Texts[0], QStringLiteral("Das Feld \"Name\" darf nicht leer sein, bitte machen Sie eine "
                                              "gültige Eingabe und speichern Sie dann."));
  EXPECT_EQ(FDialogs.Types[0], kp::TMsgDlgType::mtError);
  // Drops the record that could not be posted; the count of 2 is then the two rows from SetUp.
  table.Cancel();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Leute")), 2);
}

TEST_F(MPVTableTest, EditOfLockedRecordRetriesOnYesAndGivesUpOnNo) {
  TMPVTable& holder = Table(QStringLiteral("Leute"));
  TMPVTable& table = Table(QStringLiteral("Leute"));
  holder.OpenTable();
  table.OpenTable();
  holder.Edit();  // holds the record lock of the first record
  // One reply for each question: Yes makes Edit try again while the lock is still held, No makes
  // it give up with an exception.
  FDialogs.Answers = {kp::mrYes, kp::mrNo};
  EXPECT_ANY_THROW(table.Edit());
  ASSERT_EQ(FDialogs.Texts.size(), 2u);  // asked, retried, asked again, abandoned
  EXPECT_EQ(FDialogs.Texts[1], QStringLiteral("Der Datensatz den Sie gerade bearbeiten ist derzeit gesperrt, "
                                              "möchten Sie es nochmal probieren?"));
  EXPECT_EQ(table.State(), kp::TDataSetState::dsBrowse);
  // With the lock released the same Edit succeeds, and no reply is left or needed.
  holder.Cancel();
  table.Edit();
  EXPECT_EQ(table.State(), kp::TDataSetState::dsEdit);
  table.Browse(false);
  EXPECT_EQ(table.State(), kp::TDataSetState::dsBrowse);
  table.Browse(true);  // nothing to do in browse state
}

TEST_F(MPVTableTest, DeleteDetailsDeletesByKeyAndReportsFailures) {
  Sql(QStringLiteral("CREATE TABLE Buchungen (Nr INTEGER, RessourceID INTEGER)"));
  Sql(QStringLiteral("INSERT INTO Buchungen (Nr, RessourceID) VALUES (1, 7)"));
  Sql(QStringLiteral("INSERT INTO Buchungen (Nr, RessourceID) VALUES (2, 8)"));
  Sql(QStringLiteral("INSERT INTO Buchungen (Nr, RessourceID) VALUES (3, 7)"));
  TMPVTable& table = Table(QStringLiteral("Leute"));
  // The result is a status, not a count: rows 1 and 3 have RessourceID 7 and go, row 2 with 8
  // stays, and the call returns 0.
  EXPECT_EQ(table.DeleteDetails(QStringLiteral("Buchungen"), QStringLiteral("RessourceID"), 7), 0);
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 1);
  // No row matches any more, which still counts as success and shows no dialog.
  EXPECT_EQ(table.DeleteDetails(QStringLiteral("Buchungen"), QStringLiteral("RessourceID"), 7), 0);
  EXPECT_TRUE(FDialogs.Texts.empty());

  EXPECT_EQ(table.DeleteDetails(QStringLiteral("Fehlt"), QStringLiteral("RessourceID"), 7), -1);
  ASSERT_EQ(FDialogs.Texts.size(), 1u);
  EXPECT_EQ(FDialogs.Texts[0], QStringLiteral("Ein unbekannter Datenbankfehler ist aufgetreten!"));
}

TEST_F(MPVTableTest, DeleteAllRecordsIsAllOrNothingAndLeavesACallersTransactionOpen) {
  // Another workstation (a session of its own) holds the last record.
  TOtherWorkstation other(FFolder.path());
  TMPVTable& holder = Table(QStringLiteral("Leute"));
  holder.SetSessionName(QStringLiteral("Andere"));
  holder.SetDatabaseName(QStringLiteral("AndereDaten"));
  TMPVTable& table = Table(QStringLiteral("Leute"));
  holder.OpenTable();
  table.OpenTable();
  // The lock sits on the last record, so a pass from the front could already have deleted Anna
  // when it meets Bert's lock. The count of 2 shows that such a partial deletion does not remain.
  holder.Last();
  holder.Edit();
  FDialogs.Answers = {kp::mrNo};
  table.DeleteAllRecords();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Leute")), 2);
  // The first dialog is the one answered No, the second reports that nothing was deleted.
  ASSERT_EQ(FDialogs.Texts.size(), 2u);
  EXPECT_EQ(FDialogs.Texts[1], QStringLiteral("Beim Leeren der Tabelle ist ein Fehler aufgetreten. Es wurde "
                                              "kein Datensatz gelöscht."));
  // The failed call must not leave a transaction of its own open.
  EXPECT_FALSE(FDaten->InTransaction());
  holder.Cancel();
  holder.Close();

  // Inside a caller's transaction the deletion is only as final as that transaction: the rollback
  // brings both rows back.
  FDaten->StartTransaction();
  table.DeleteAllRecords();
  EXPECT_TRUE(FDaten->InTransaction());  // the caller's, not ended here
  FDaten->Rollback();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Leute")), 2);

  // With no transaction open beforehand the call completes the deletion itself, so the rows are
  // gone for good.
  table.DeleteAllRecords();
  EXPECT_FALSE(FDaten->InTransaction());
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Leute")), 0);
}

TEST_F(MPVTableTest, IsNotExclusiveOnlyWhileAnotherUserHasTheTableOpen) {
  TMPVTable& other = Table(QStringLiteral("Leute"));
  TMPVTable& table = Table(QStringLiteral("Leute"));
  EXPECT_FALSE(table.IsNotExclusive(true));
  EXPECT_TRUE(FDialogs.Texts.empty());

  // A second component in the same test is enough to count as another user; it need not belong to
  // another session.
  other.OpenTable();
  EXPECT_TRUE(table.IsNotExclusive(true));
  ASSERT_EQ(FDialogs.Texts.size(), 1u);
  EXPECT_EQ(FDialogs.Texts[0], QStringLiteral("Die Datei  \"Leute\"  ist nicht im exklusiven Zugriff, Vorgang "
                                              "muß abgebrochen werden!"));
  // The probe leaves the table closed and not exclusive, as it was before the call.
  EXPECT_FALSE(table.Active());
  EXPECT_FALSE(table.Exclusive());

  // A table that is not there is not "in use": false, and nothing shown.
  EXPECT_FALSE(Table(QStringLiteral("Fehlt")).IsNotExclusive(true));
  EXPECT_EQ(FDialogs.Texts.size(), 1u);
}

TEST_F(MPVTableTest, LabelsAndRecordIdent) {
  TMPVTable& table = Table(QStringLiteral("Leute"));
  table.OpenTable();
  table.FieldByName(QStringLiteral("Ort"))->SetDisplayLabel(QStringLiteral("Wohnort"));
  // Field names and labels are both matched without regard to case, here and in the reverse lookup
  // by WOHNORT; an unknown one gives an empty string.
  EXPECT_EQ(table.DisplayLabel(QStringLiteral("ort")), QStringLiteral("Wohnort"));
  EXPECT_EQ(table.DisplayLabel(QStringLiteral("Fehlt")), QString());
  EXPECT_EQ(table.DisplayField(QStringLiteral("WOHNORT")), QStringLiteral("Ort"));
  EXPECT_EQ(table.DisplayField(QStringLiteral("Fehlt")), QString());
  table.First();
  // An unknown field adds no text, but the separator after Anna stays because another name follows
  // in the list. In the next call nothing follows Ulm, so no separator ends the text.
  EXPECT_EQ(table.RecordIdentLabel({QStringLiteral("Name"), QStringLiteral("Unknown")}, QStringLiteral("["),
                                   QStringLiteral("/")),
            QStringLiteral("[Anna/"));
  EXPECT_EQ(table.RecordIdentLabel({QStringLiteral("Name"), QStringLiteral("Ort")}, QStringLiteral(""),
                                   QStringLiteral(", ")),
            QStringLiteral("Anna, Ulm"));

}

TEST_F(MPVTableTest, EmptyRecordClearsAllButTheAutoIncrementField) {
  Sql(QStringLiteral("CREATE TABLE Notiz (ID AUTOINC, Inhalt VARCHAR(10), Zahl INTEGER)"));
  Sql(QStringLiteral("INSERT INTO Notiz (Inhalt, Zahl) VALUES ('x', 3)"));
  TMPVTable& table = Table(QStringLiteral("Notiz"));
  table.OpenTable();
  // The test calls no Post, yet the query finds the nulls, so EmptyRecord stores the cleared
  // record itself. ID = 1 in the condition shows that the row kept its number.
  table.EmptyRecord();
  EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Notiz WHERE ID = 1 AND Inhalt IS NULL AND Zahl IS NULL")), 1);
}

}  // namespace
}  // namespace mpvtable_test
}  // namespace quib::testing

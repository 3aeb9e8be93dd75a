// The table component on real tables: opening by name (exclusive, read-only),
// the definitions read from the table, index selection by name and by
// fields, index maintenance, the table's name as a path, Exists, header
// properties of a closed table, locks and semaphores, GotoCurrent.
#include <gtest/gtest.h>

#include "tabletest.h"
#include "components/table/table.h"
#include "cursor/tests/cursortables.h"
#include "foundation/engine/errors.h"
#include "platform/data/db/datasource.h"

namespace kelvor::components::testing {
namespace table_test {
namespace {

using platform::TIndexOption;
using platform::TIndexOptions;

// Drives table components against a small table, Raum, that SetUp builds anew through SQL before
// each test. The tests set a component's name, index or open mode, open it, and judge the result
// by the order in which the rows come back, by the definitions read, or by the error raised.
// Several properties can be read while the table is closed; such a read takes a hold on the
// database only for its duration, which the checks for a null Database() confirm. NewTable hands
// out references, so the components belong to the fixture and not to the test.
class TableTest : public TTableTest {
 protected:
  void SetUp() override {
    TTableTest::SetUp();
    // The description is written with one byte per character, E4 standing for "ä"; the header test
    // expects it back as the Unicode text "Räume". The versions 3 and 7 and the two stop words are
    // checked there as well.
    Sql("CREATE TABLE Raum (Nr INTEGER NOT NULL, Name VARCHAR(20), Ort VARCHAR(20), Notiz MEMO, "
        "PRIMARY KEY (Nr) TEXT INDEX (Notiz) STOP WORDS 'und oder' "
        "DESCRIPTION 'R\xE4ume' USER MAJOR VERSION 3 USER MINOR VERSION 7)");
    Sql("CREATE INDEX ByName ON Raum (Name)");
    // A mixed order, descending place and then ascending name, so that Fields and DescFields of
    // its definition differ.
    Sql("CREATE NOCASE INDEX ByOrt ON Raum (Ort DESC, Name)");
    // Each index gives its own order of Nr: the primary key 1, 2, 3, ByName 2, 3, 1 and ByOrt 3,
    // 1, 2. The order read therefore tells which index is active. The lower-case "bonn" is there
    // for ByOrt: by raw byte values it would sort above "Celle", without regard to case it falls
    // between the other two.
    const char* rows[][3] = {{"1", "Cello", "bonn"}, {"2", "Alpha", "Aachen"}, {"3", "Bravo", "Celle"}};
    for (auto& row : rows)
      Sql(std::string("INSERT INTO Raum (Nr, Name, Ort) VALUES (") + row[0] + ", '" + row[1] + "', '" + row[2] + "')");
  }
};

TEST_F(TableTest, OpensByNameWithDefinitionsReadFromTheTable) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  raum.Open();
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), (std::vector<int>{1, 2, 3}));
  // ASSERT instead of EXPECT, because the lines below reach into the list by position.
  ASSERT_EQ(raum.FieldDefs().Count(), 4);
  EXPECT_EQ(raum.FieldDefs().Items(1)->Name(), QStringLiteral("Name"));
  EXPECT_TRUE(raum.FieldDefs().Items(0)->Required());
  EXPECT_FALSE(raum.StoreDefs()) << "definitions the table loads itself are not its own changes";

  // The index definitions are asked for explicitly; the three are the primary key, ByName and
  // ByOrt, while the text index on Notiz is not among them.
  raum.IndexDefs().Update();
  ASSERT_EQ(raum.IndexDefs().Count(), 3);
  EXPECT_TRUE(raum.IndexDefs().Items(0)->Options().Contains(TIndexOption::ixPrimary));
  EXPECT_EQ(raum.IndexDefs().Items(0)->Fields(), QStringLiteral("Nr"));
  const TKELVORIndexDef* ort = raum.IndexDefs().Find(QStringLiteral("ByOrt"));
  EXPECT_EQ(ort->Fields(), QStringLiteral("Ort;Name"));
  EXPECT_EQ(ort->DescFields(), QStringLiteral("Ort"));
  EXPECT_TRUE(ort->Options().Contains(TIndexOption::ixCaseInsensitive));
  platform::TStringList names;
  raum.GetIndexNames(names);
  EXPECT_EQ(names.Count(), 3);

  // A definition changed by hand marks them for storing.
  raum.IndexDefs().Items(1)->SetNoKeyStatistics(true);
  EXPECT_TRUE(raum.StoreDefs());
}

TEST_F(TableTest, DefinitionsOfAClosedTableAndTheAutomaticPrimaryIndex) {
  // With no primary key declared, the table gets a primary index on RecordID. That field is
  // reported in the index definition but not in the field definitions, which hold Wort alone.
  Sql("CREATE TABLE Lose (Wort VARCHAR(10))");
  TKELVORTable& lose = NewTable(QStringLiteral("Lose"));
  lose.IndexDefs().Update();
  EXPECT_FALSE(lose.Active());
  ASSERT_EQ(lose.IndexDefs().Count(), 1);
  EXPECT_TRUE(lose.IndexDefs().Items(0)->Options().Contains(TIndexOption::ixPrimary));
  EXPECT_EQ(lose.IndexDefs().Items(0)->Fields(), QStringLiteral("RecordID"));
  lose.FieldDefs().Update();
  ASSERT_EQ(lose.FieldDefs().Count(), 1);
  EXPECT_EQ(lose.Database(), nullptr) << "the holds of the reads are given back";

  // An empty name is accepted by the component and refused at Open.
  TKELVORTable& unnamed = NewTable(QString());
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), QStringLiteral("Missing table name"));
}

// Indexes refer to fields by number, counted from 1 over all the table's fields, hidden ones
// included. With B hidden, C is the second visible field but still number 3, so looking it up by
// its place in FieldDefs would miss it. An index over B and C lists just C.
TEST_F(TableTest, IndexFieldsAreNamedByFieldNumberPastAHiddenField) {
  using kelvor::testing::TableParams;
  TTableCreateParams params = TableParams({{"A", fldInteger}, {"B", fldInteger}, {"C", fldString, 10}},
                                          {{"ByC", {3}, {}, false}, {"ByBC", {2, 3}, {}, false}});
  // This array counts from 0, unlike the field numbers in the index lists above, so entry 1 is
  // field number 2.
  params.FieldDefinitions[1].Hidden = 1;  // B
  TDirectoryTable& created = FDaten->Handle()->CreateDataTable("Verdeckt", params, false);
  // The table comes back open from CreateDataTable and is closed through the same directory before
  // the component opens it by name.
  FDaten->Handle()->CloseDataTable(&created);
  TKELVORTable& verdeckt = NewTable(QStringLiteral("Verdeckt"));
  verdeckt.IndexDefs().Update();
  ASSERT_EQ(verdeckt.FieldDefs().Count(), 2);
  EXPECT_EQ(verdeckt.IndexDefs().Find(QStringLiteral("ByC"))->Fields(), QStringLiteral("C"));
  EXPECT_EQ(verdeckt.IndexDefs().Find(QStringLiteral("ByBC"))->Fields(), QStringLiteral("C")) << "B is not shown";
}

TEST_F(TableTest, SelectsTheIndexByNameOrByFields) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  raum.SetIndexName(QStringLiteral("ByName"));
  raum.Open();
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), (std::vector<int>{2, 3, 1}));
  // The descending, case-insensitive order by place.
  raum.SetIndexName(QStringLiteral("byort"));
  // The index was chosen as "byort", so index names are matched without regard to letter case.
  EXPECT_EQ(Column(raum, QStringLiteral("Ort")), (std::vector<QString>{"Celle", "bonn", "Aachen"}));
  raum.SetIndexFieldNames(QStringLiteral("Name"));
  // Choosing by fields clears the index name; the two properties are alternatives, and the one set
  // last counts.
  EXPECT_EQ(raum.IndexName(), QString());
  EXPECT_EQ(raum.IndexFieldNames(), QStringLiteral("Name"));
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), (std::vector<int>{2, 3, 1}));
  raum.SetIndexName(QStringLiteral("<Primary>"));
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), (std::vector<int>{1, 2, 3}));

  // Fields no index serves: at once while open, else at open.
  EXPECT_EQ(ErrorOf([&] { raum.SetIndexFieldNames(QStringLiteral("Notiz")); }),
            QStringLiteral("Kein Index für die Felder 'Notiz' vorhanden"));
  // On a closed table the same setting is accepted without an error. Open then fails, and must
  // leave the component inactive and without a hold on the database.
  raum.Close();
  raum.SetIndexFieldNames(QStringLiteral("Notiz"));
  EXPECT_FALSE(ErrorOf([&] { raum.Open(); }).isEmpty());
  EXPECT_FALSE(raum.Active());
  EXPECT_EQ(raum.Database(), nullptr);
}

TEST_F(TableTest, IndexFieldNamesSetBeforeOpenChooseTheirIndexAtOpen) {
  // The program's user table: an AUTOINC primary key, a secondary index on
  // the same field and one on the name.
  Sql("CREATE TABLE Benutzer (BenutzerID AUTOINC, Name VARCHAR(50), PRIMARY KEY (BenutzerID))");
  // Two indexes now begin with BenutzerID, the primary key and this one; both give the same order,
  // so the test holds whichever of them is picked.
  Sql("CREATE INDEX BenutzerID_sx ON Benutzer (BenutzerID)");
  Sql("CREATE INDEX Name_sx ON Benutzer (Name)");
  for (const char* name : {"Cello", "Alpha", "Bravo"})
    Sql(std::string("INSERT INTO Benutzer (Name) VALUES ('") + name + "')");
  // One choice of index fields, the BenutzerID order it must give, and a key for FindKey, whose
  // type has to suit the first field of the chosen index.
  struct TCase {
    const char* Fields;
    std::vector<int> Order;
    platform::TVariant Key;
    int Found;  // the BenutzerID FindKey lands on
  };
  // The rows go in as Cello, Alpha, Bravo and are numbered 1, 2, 3. By name that reads 2, 3, 1,
  // and searching for "Alpha" lands on 2.
  const TCase cases[] = {{"BenutzerID", {1, 2, 3}, platform::TVariant(3), 3},
                         {"Name", {2, 3, 1}, platform::TVariant(QStringLiteral("Alpha")), 2}};
  for (const TCase& test : cases) {
    // Setting the fields before Open and on the open table must lead to the same index.
    for (const bool openFirst : {false, true}) {
      SCOPED_TRACE(std::string(test.Fields) + (openFirst ? ", set while open" : ", set before open"));
      TKELVORTable& benutzer = NewTable(QStringLiteral("Benutzer"));
      if (openFirst) benutzer.Open();
      benutzer.SetIndexFieldNames(QString::fromLatin1(test.Fields));
      if (!openFirst) benutzer.Open();
      EXPECT_EQ(Numbers(benutzer, QStringLiteral("BenutzerID")), test.Order);
      ASSERT_TRUE(benutzer.FindKey({test.Key}));
      EXPECT_EQ(benutzer.FieldByName(QStringLiteral("BenutzerID"))->AsInteger(), test.Found);
      // The component outlives this pass, since the fixture keeps it, so it is closed here before
      // the next one opens the table.
      benutzer.Close();
    }
  }
}

TEST_F(TableTest, AddsAndDeletesIndexesOpenOrClosed) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  // The table is still closed here; AddIndex works without Open.
  raum.AddIndex(QStringLiteral("ByNameDesc"), QStringLiteral("Name"), TIndexOptions{TIndexOption::ixDescending});
  // Has to come before Open, as changing Exclusive on an open table raises an error.
  raum.SetExclusive(true);
  raum.SetIndexName(QStringLiteral("ByNameDesc"));
  raum.Open();
  EXPECT_EQ(Column(raum, QStringLiteral("Name")), (std::vector<QString>{"Cello", "Bravo", "Alpha"}));
  EXPECT_EQ(raum.IndexDefs().Find(QStringLiteral("ByNameDesc"))->DescFields(), QStringLiteral("Name"));
  // Deleting the active index brings back the primary order.
  raum.DeleteIndex(QStringLiteral("BYNAMEDESC"));
  // The index was deleted under an upper-case spelling of its name, and the component dropped its
  // own selection along with it.
  EXPECT_EQ(raum.IndexName(), QString());
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), (std::vector<int>{1, 2, 3}));
  // Reads the definitions anew, so that the checks below see the table after the deletion. FindDef
  // answers null for a name it does not have.
  raum.IndexDefs().Update();
  EXPECT_EQ(raum.IndexDefs().FindDef(QStringLiteral("ByNameDesc")), nullptr);
  EXPECT_EQ(raum.IndexDefs().Count(), 3);
}

TEST_F(TableTest, ExclusiveAndReadOnlyOpens) {
  TKELVORTable& first = NewTable(QStringLiteral("Raum"));
  first.SetExclusive(true);
  first.Open();
  EXPECT_EQ(ErrorOf([&] { first.SetExclusive(false); }), QStringLiteral("Operation bei geöffneter Datenmenge nicht ausführbar"));
  TKELVORTable& second = NewTable(QStringLiteral("Raum"));
  // EngineErrorOf catches engine errors alone, so an error of another class would escape and fail
  // the test.
  EXPECT_EQ(EngineErrorOf([&] { second.Open(); }), KELVOR_OSEACCES);
  EXPECT_FALSE(second.Active());
  // The exclusive hold must be gone before the second component can open the table.
  first.Close();

  second.SetReadOnly(true);
  second.Open();
  EXPECT_TRUE(second.ReadOnly());
  EXPECT_FALSE(second.CanModify());
  EXPECT_FALSE(ErrorOf([&] { second.Edit(); }).isEmpty());
}

TEST_F(TableTest, TableNameGivenAsAPathNamesTheFolder) {
  TKELVORTable& raum = NewTable(QString());
  // Without a database name of its own, the component takes the folder from the path given as the
  // table name.
  raum.SetDatabaseName(QString());
  QString folder = platform::FromAnsi(FFolder);
  // DatabaseName keeps the closing slash, so the folder must end in one for the comparisons below.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  // A copy, because replace changes the string in place and folder is still needed with forward
  // slashes.
  QString windowsStyle = folder;
  raum.SetTableName(windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\')) + QStringLiteral("Raum"));
  EXPECT_EQ(raum.TableName(), QStringLiteral("Raum"));
  EXPECT_EQ(raum.DatabaseName(), folder);
  raum.Open();
  EXPECT_EQ(raum.RecordCount(), 3);
  EXPECT_EQ(raum.FullTableName(), folder + QStringLiteral("Raum"));
}

TEST_F(TableTest, ExistsAndHeaderPropertiesOfAClosedTable) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  EXPECT_TRUE(raum.Exists());
  // A missing table and an empty name both answer false instead of raising an error.
  EXPECT_FALSE(NewTable(QStringLiteral("Fehlt")).Exists());
  EXPECT_FALSE(NewTable(QString()).Exists());

  EXPECT_EQ(raum.UserMajorVersion(), 3);
  EXPECT_EQ(raum.UserMinorVersion(), 7);
  EXPECT_EQ(raum.Description(), QStringLiteral("Räume"));
  EXPECT_FALSE(raum.Encrypted());
  EXPECT_GT(raum.IndexPageSize(), 0);
  EXPECT_EQ(raum.TextIndexFields(), QStringLiteral("Notiz"));
  platform::TStrings& words = raum.TextIndexStopWords();
  EXPECT_EQ(&raum.TextIndexStopWords(), &words) << "the same list on every read";
  EXPECT_EQ(words.Count(), 2);
  EXPECT_TRUE(raum.TextIndexSpaceChars().contains(QLatin1Char(' ')));
  EXPECT_FALSE(raum.Active());
  EXPECT_EQ(raum.Database(), nullptr);
  EXPECT_FALSE(FDaten->Handle()->DataTableExists("Raum", true, false)) << "read without opening the table";

  // The same properties are read again with the table open; the physical record count and the
  // table's size are checked in this state.
  raum.Open();
  EXPECT_TRUE(raum.Exists());
  EXPECT_EQ(raum.UserMajorVersion(), 3);
  EXPECT_EQ(raum.PhysicalRecordCount(), 3);
  EXPECT_GT(raum.TableSize(), 0);
  // An exact text, which has to be changed here whenever the engine's version string changes.
  EXPECT_EQ(raum.EngineVersion(), QStringLiteral("4.31 Build 3"));
}

TEST_F(TableTest, TableRecordAndSemaphoreLocks) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  EXPECT_FALSE(ErrorOf([&] { raum.LockTable(); }).isEmpty()) << "the table must be open";
  raum.Open();
  EXPECT_FALSE(raum.TableIsLocked());
  raum.LockTable();
  EXPECT_TRUE(raum.TableIsLocked());
  raum.UnlockTable();
  EXPECT_FALSE(raum.TableIsLocked());

  EXPECT_FALSE(raum.RecordIsLocked());
  // Edit takes the record lock at once, not at Post, and Cancel gives it back.
  raum.Edit();
  EXPECT_TRUE(raum.RecordIsLocked());
  raum.Cancel();
  EXPECT_FALSE(raum.RecordIsLocked());

  // Semaphores are numbered 1 to 1024, both ends included; 0 and 1025 are answered with false, not
  // with an error.
  EXPECT_TRUE(raum.LockSemaphore(1));
  EXPECT_TRUE(raum.LockSemaphore(1024));
  EXPECT_FALSE(raum.LockSemaphore(0));
  EXPECT_FALSE(raum.LockSemaphore(1025));
  EXPECT_TRUE(raum.UnlockSemaphore(1));
  EXPECT_TRUE(raum.UnlockSemaphore(1024));
}

TEST_F(TableTest, GotoCurrentFollowsAnotherComponentOfTheSameTable) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  // Another letter case and a file extension still name the same table.
  TKELVORTable& other = NewTable(QStringLiteral("raum.dat"));
  other.SetIndexName(QStringLiteral("ByName"));
  raum.Open();
  other.Open();
  other.Last();
  raum.GotoCurrent(other);
  EXPECT_EQ(raum.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Cello"));

  Sql("CREATE TABLE Anders (Nr INTEGER)");
  TKELVORTable& anders = NewTable(QStringLiteral("Anders"));
  anders.Open();
  // Matching the record needs the same table on both sides; a different one is refused with an
  // error.
  EXPECT_EQ(ErrorOf([&] { raum.GotoCurrent(anders); }), QStringLiteral("Source and destination tables are incompatible"));
}

}  // namespace
}  // namespace table_test
}  // namespace kelvor::components::testing

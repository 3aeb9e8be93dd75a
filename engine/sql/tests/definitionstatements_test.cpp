// The definition and maintenance statements driven from SQL text on a
// database folder: a table created, filled, exported, emptied, imported,
// indexed, optimised, renamed and dropped reads back equal; the definitions
// CREATE TABLE and ALTER TABLE build; IF EXISTS and IF NOT EXISTS; each
// refusal with its error; on a server the transfer files stay inside the
// database folder and every statement checks its right. Also a SELECT's
// result saved as a table of its own, and columns named like the words of
// table options, checked against SQLite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cursor/tests/cursortables.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "selectrows.h"
#include "sqlitepeer.h"
#include "sqltestsupport.h"

namespace definitionstatements_test {
namespace {

using namespace kelvor;

class TDefinitionStatementTest : public kelvor::testing::TCursorTest {
 protected:
  void TearDown() override {
    FStatement.reset();
    TCursorTest::TearDown();
  }
  // Prepares and runs one statement on the fixture's database; answers the
  // rows it affected. A statement of these kinds returns no cursor and,
  // unless asked, no plan.
  int32_t Run(const std::string& Text, TDataDirectory* On = nullptr) {
    TQueryStatement statement(On != nullptr ? *On : *FDatabase);
    statement.PrepareStatement(Text);
    TDataCursor* result = reinterpret_cast<TDataCursor*>(&statement);
    AnsiString plan = "left over";
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    EXPECT_EQ(result, nullptr) << Text;
    EXPECT_TRUE(plan.empty()) << Text;
    EXPECT_EQ(statement.LocaleID(), 0);
    return statement.RowsAffected();
  }
  TRaised Fails(const std::string& Text) {
    return RaisedBy([&] { Run(Text); });
  }
  // The query model of a prepared statement (the statement is kept).
  TDataQuery& Prepare(const std::string& Text) {
    FStatement = std::make_unique<TQueryStatement>(*FDatabase);
    FStatement->PrepareStatement(Text);
    return *FStatement->DataQuery();
  }
  bool Exists(const std::string& Table) { return FDatabase->DataTableExists(Table, false, false); }
  static std::string ReadFile(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteFile(const std::string& Name, const std::string& Text) {
    std::ofstream(Name, std::ios::binary) << Text;
  }
  static std::vector<std::string> FieldNames(const TDataCursor& Cursor) {
    std::vector<std::string> names;
    for (uint16_t position = 1; position <= Cursor.PhysicalFieldCount(); ++position) {
      names.push_back(Cursor.GetPhysicalFieldDefinitionByPos(position).FieldName.Get());
    }
    return names;
  }

  std::unique_ptr<TQueryStatement> FStatement;
};

constexpr const char* kCreateOrders =
    "CREATE TABLE Orders (Nummer INTEGER NOT NULL, Kunde VARCHAR(30) DESCRIPTION 'Name des Kunden', "
    "Betrag NUMERIC(12, 2), Datum DATE, Notiz MEMO, PRIMARY KEY (Nummer) COMPRESS FULL "
    "TEXT INDEX (Kunde, Notiz) STOP WORDS 'und oder' "
    "DESCRIPTION 'Bestellungen' USER MAJOR VERSION 3 LAST AUTOINC 41)";

TEST_F(TDefinitionStatementTest, ATableMadeAndMovedBySqlReadsBackEqual) {
  EXPECT_EQ(Run(kCreateOrders), 0);
  {
    auto orders = Open("Orders");
    EXPECT_EQ(FieldNames(*orders), (std::vector<std::string>{"Nummer", "Kunde", "Betrag", "Datum", "Notiz"}));
    const TFieldDefinition& kunde = orders->GetPhysicalFieldDefinitionByPos(2);
    EXPECT_EQ(+kunde.Length, 30);
    EXPECT_EQ(kunde.Description.Get(), "Name des Kunden");
    EXPECT_EQ(+orders->GetPhysicalFieldDefinitionByPos(1).Required, 1);
    EXPECT_EQ(+orders->GetPhysicalFieldDefinitionByPos(3).DataType, fldBcd);
    EXPECT_EQ(+orders->GetPhysicalFieldDefinitionByPos(3).Decimals, 2);
    const TIndexDefinition& primary = orders->GetIndexDefinition(0);
    EXPECT_EQ(+primary.KeyFieldCount, 1);
    EXPECT_EQ(+primary.KeyFields[0], 1);
    EXPECT_EQ(+primary.KeyCompressionType, kcBoth);
    const TIndexDefinition& text = orders->GetIndexDefinition(kTextIndexSlot);
    EXPECT_EQ(text.IndexName.Get(), "Sys Text");
    EXPECT_EQ(+text.KeyFieldCount, 2);
    EXPECT_EQ(+text.KeyFields[1], 5);
    EXPECT_EQ(orders->Description(), "Bestellungen");
    EXPECT_EQ(orders->UserMajorVersion(), 3);
    EXPECT_EQ(orders->LastAutoIncID(), 41);
    std::vector<std::string> stopWords;
    const TLocaleStringList& words = orders->TextStopWords();
    for (size_t i = 0; i < words.Count(); ++i) stopWords.push_back(words.Strings(i));
    EXPECT_EQ(stopWords, (std::vector<std::string>{"oder", "und"}));
  }

  const std::string rows =
      "Nummer,Kunde,Betrag,Datum\r\n"
      "3,\"Meier, Anna\",12.5,2024-03-01\r\n"
      "1,Huber,-0.25,1999-12-31\r\n"
      "2,,,\r\n";
  WriteFile(Path("in.txt"), rows);
  EXPECT_EQ(Run("IMPORT TABLE Orders FROM \"" + Path("in.txt") + "\" WITH HEADERS COLUMNS (Nummer, Kunde)"),
            3);
  EXPECT_EQ(Run("EMPTY TABLE Orders"), 3) << "rows removed";
  EXPECT_EQ(Run("IMPORT TABLE Orders FROM \"" + Path("in.txt") + "\" WITH HEADERS"), 3);
  EXPECT_EQ(Run("EXPORT TABLE Orders TO \"" + Path("out.txt") +
                "\" WITH HEADERS COLUMNS (Nummer, Kunde, Betrag, Datum)"),
            3);
  // In primary-key order.
  const std::string ordered =
      "Nummer,Kunde,Betrag,Datum\r\n"
      "1,\"Huber\",-0.25,1999-12-31\r\n"
      "2,,,\r\n"
      "3,\"Meier, Anna\",12.5,2024-03-01\r\n";
  EXPECT_EQ(ReadFile(Path("out.txt")), ordered);

  EXPECT_EQ(Run("EMPTY TABLE Orders"), 3);
  EXPECT_EQ(Open("Orders")->RecordCount(), 0);
  EXPECT_EQ(Run("IMPORT TABLE Orders EXCLUSIVE FROM \"" + Path("out.txt") + "\" WITH HEADERS"), 3);
  Run("CREATE UNIQUE NOCASE INDEX ByCustomer ON Orders (Kunde DESC, Nummer)");
  Run("OPTIMIZE TABLE Orders ON ByCustomer NOBACKUP");
  Run("RENAME TABLE Orders TO Archive");
  EXPECT_FALSE(Exists("Orders"));
  EXPECT_EQ(
      Run("EXPORT TABLE Archive TO \"" + Path("again.txt") + "\" DELIMITER ';' WITH HEADERS DECIMAL ','"), 3);
  EXPECT_EQ(ReadFile(Path("again.txt")),
            "Nummer;Kunde;Betrag;Datum;Notiz\r\n"
            "1;\"Huber\";-0,25;1999-12-31;\r\n"
            "2;;;;\r\n"
            "3;\"Meier, Anna\";12,5;2024-03-01;\r\n");
  {
    auto archive = Open("Archive");
    ASSERT_EQ(archive->IndexCount(), 1);
    const TIndexDefinition& index = archive->GetIndexDefinition(1);
    EXPECT_EQ(index.IndexName.Get(), "ByCustomer");
    EXPECT_EQ(+index.KeyUnique, 1);
    EXPECT_EQ(+index.KeyCaseInsensitive, 1);
    EXPECT_EQ(+index.KeyDescending, 1);
    EXPECT_EQ(+index.KeyDescendingFields[0], 1);
    EXPECT_EQ(+index.KeyDescendingFields[1], 0);
  }
  Run("DROP INDEX Archive.ByCustomer");
  EXPECT_EQ(Open("Archive")->IndexCount(), 0);
  Run("DROP TABLE Archive");
  EXPECT_FALSE(Exists("Archive"));
}

TEST_F(TDefinitionStatementTest, ATableFilledAndMovedBySqlAloneReadsBackEqual) {
  const auto rows = [&] { return kelvor::testing::SelectRows(*FDatabase, "SELECT * FROM Kunden ORDER BY Nr"); };
  Run("CREATE TABLE Kunden (Nr INTEGER, Name VARCHAR(20), PRIMARY KEY (Nr))");
  Run("ALTER TABLE Kunden ADD COLUMN Ort VARCHAR(20), ADD COLUMN Seit DATE, ADD COLUMN Notiz VARCHAR(30)");
  EXPECT_EQ(Run("INSERT INTO Kunden VALUES (2, 'Meier, Anna', 'Köln', '2021-05-04', 'Notiz eins')"), 1);
  EXPECT_EQ(Run("INSERT INTO Kunden (Nr, Name) VALUES (1, 'Huber')"), 1);
  EXPECT_EQ(Run("INSERT INTO Kunden (Nr, Ort, Seit) VALUES (3, 'Bern', '1999-12-31')"), 1);
  const auto before = rows();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0], (kelvor::testing::TRow{"1", "Huber", "NULL", "NULL", "NULL"}));
  EXPECT_EQ(Run("EXPORT TABLE Kunden TO \"" + Path("kunden.txt") + "\" WITH HEADERS"), 3);
  EXPECT_EQ(Run("EMPTY TABLE Kunden"), 3);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(Run("IMPORT TABLE Kunden FROM \"" + Path("kunden.txt") + "\" WITH HEADERS"), 3);
  EXPECT_EQ(rows(), before);
  Run("DROP TABLE Kunden");
  EXPECT_FALSE(Exists("Kunden"));
}

// A statement prepared after a restructure reads the table's new columns,
// whether or not a cursor held the table open before it.
TEST_F(TDefinitionStatementTest, StatementsOnEitherSideOfARestructureSeeTheirColumns) {
  const auto rows = [&] { return kelvor::testing::SelectRows(*FDatabase, "SELECT * FROM Kunden"); };
  Run("CREATE TABLE Kunden (Nr INTEGER, Name VARCHAR(20), PRIMARY KEY (Nr))");
  Run("INSERT INTO Kunden VALUES (1, 'Huber')");
  {
    auto held = Open("Kunden");
    EXPECT_EQ(rows(), (std::vector<kelvor::testing::TRow>{{"1", "Huber"}}));
  }
  EXPECT_EQ(rows(), (std::vector<kelvor::testing::TRow>{{"1", "Huber"}}));
  Run("ALTER TABLE Kunden ADD COLUMN Ort VARCHAR(20) AT 1, DROP Name");
  EXPECT_EQ(rows(), (std::vector<kelvor::testing::TRow>{{"NULL", "1"}}));
  auto held = Open("Kunden");
  EXPECT_EQ(held->GetFieldDefinition(1).FieldOrigin.View(), "Kunden.Ort");
  EXPECT_EQ(rows(), (std::vector<kelvor::testing::TRow>{{"NULL", "1"}}));
}

TEST_F(TDefinitionStatementTest, StatementKindAndTableAfterPreparing) {
  Run(kCreateOrders);
  const std::pair<std::string, uint8_t> statements[] = {
      {"EMPTY TABLE \"" + FFolder + "Orders.dat\"", qtEmptyTable},
      {"CREATE INDEX x ON Orders (Kunde)", qtCreateIndex},
      {"ALTER TABLE Orders ADD COLUMN Neu INTEGER", qtAlterTable},
      {"DROP INDEX Orders.x", qtDropIndex},
      {"CREATE TABLE Other (a INTEGER)", qtCreateTable},
  };
  for (const auto& [text, kind] : statements) {
    SCOPED_TRACE(text);
    TDataQuery& query = Prepare(text);
    EXPECT_EQ(FStatement->StatementType(), kind);
    EXPECT_EQ(FStatement->TableName(), query.Parsed.QueryType == qtCreateTable ? "Other" : "Orders");
    EXPECT_FALSE(query.ResultTable()->IsOpen()) << "preparation leaves the table closed";
  }
}

TEST_F(TDefinitionStatementTest, CreateTableDefaultsAndIndexes) {
  // No index given: the automatic primary index. A column "RecordID" that
  // is not among the columns is the record identifier.
  Run("CREATE TABLE Plain (a INTEGER, b CHAR(10) UNIQUE)");
  {
    auto plain = Open("Plain");
    EXPECT_FALSE(plain->AutoPrimaryIndex()) << "the first index given is the primary one";
    EXPECT_EQ(+plain->GetIndexDefinition(0).KeyFields[0], 2);
    EXPECT_EQ(+plain->GetIndexDefinition(kTextIndexSlot).KeyFieldCount, 0) << "an empty full-text slot";
  }
  Run("CREATE TABLE Auto (a INTEGER, b INTEGER)");
  EXPECT_TRUE(Open("Auto")->AutoPrimaryIndex());
  Run("CREATE TABLE ById (a INTEGER, b INTEGER UNIQUE, PRIMARY KEY (RecordID DESC))");
  {
    auto byId = Open("ById");
    const TIndexDefinition& primary = byId->GetIndexDefinition(0);
    EXPECT_EQ(+primary.KeyFields[0], kRecordIDFieldNum)
        << "written as PRIMARY KEY: slot 0 whatever its place";
    EXPECT_EQ(+primary.KeyDescending, 1);
    ASSERT_EQ(byId->IndexCount(), 1);
    EXPECT_EQ(byId->GetIndexDefinition(1).IndexName.Get(), "b");
  }

  // IF NOT EXISTS on an existing table does nothing; without it the create fails.
  EXPECT_EQ(Run("CREATE TABLE IF NOT EXISTS Auto (x INTEGER)"), 0);
  EXPECT_EQ(Open("Auto")->PhysicalFieldCount(), 2);
  EXPECT_EQ(Fails("CREATE TABLE Auto (x INTEGER)").Code, KELVOR_TABLEEXISTS);

  // Refusals while preparing, with the position of the clause.
  const TRaised unknown = Fails("CREATE TABLE Bad (a INTEGER, PRIMARY KEY (b))");
  EXPECT_EQ(unknown.Code, KELVOR_SQLPARSE);
  EXPECT_EQ(unknown.Message, "Expected column name but instead found b in CREATE TABLE SQL statement");
  EXPECT_EQ(unknown.Column, 43);
  const TRaised twice = Fails("CREATE TABLE Bad (a INTEGER PRIMARY KEY, PRIMARY KEY (a))");
  EXPECT_EQ(twice.Code, KELVOR_SQLPARSE);
  EXPECT_EQ(twice.Message, "Duplicate primary key not allowed in CREATE TABLE SQL statement");
  EXPECT_FALSE(Exists("Bad"));
}

TEST_F(TDefinitionStatementTest, AlterTableBuildsTheNewDefinitions) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER, PRIMARY KEY (a))");
  {
    // ADD ... AT 1 makes the column the first; its field number is one above
    // the highest; DROP removes; REDEFINE renames and retypes in place.
    TDataQuery& query = Prepare(
        "ALTER TABLE t ADD COLUMN n INTEGER AT 1, DROP b, REDEFINE c cc VARCHAR(5) DESCRIPTION 'neu', "
        "ADD z BOOLEAN");
    EXPECT_TRUE(query.Parsed.StructureAltered);
    ASSERT_EQ(query.Prepared.FieldCount, 4);
    const std::pair<std::string, uint16_t> expected[] = {{"n", 4}, {"a", 1}, {"cc", 3}, {"z", 5}};
    for (uint16_t position = 1; position <= 4; ++position) {
      EXPECT_EQ(query.Prepared.FieldDefinitions[position]->FieldName.Get(), expected[position - 1].first);
      EXPECT_EQ(+query.Prepared.FieldDefinitions[position]->FieldNum, expected[position - 1].second);
    }
    EXPECT_EQ(+query.Prepared.FieldDefinitions[3]->DataType, fldString);
    EXPECT_EQ(+query.Prepared.FieldDefinitions[3]->Length, 5);
    EXPECT_EQ(query.Prepared.FieldDefinitions[3]->Description.Get(), "neu");
    EXPECT_EQ(+query.Prepared.IndexDefinitions[0]->KeyFields[0], 1) << "the table's primary index is kept";
    EXPECT_FALSE(query.ResultTable()->IsOpen());
  }
  // A move alone changes nothing; neither do IF NOT EXISTS and IF EXISTS clauses that do not apply.
  EXPECT_FALSE(Prepare("ALTER TABLE t REDEFINE c AT 1").Parsed.StructureAltered);
  EXPECT_FALSE(Prepare("ALTER TABLE t ADD IF NOT EXISTS a INTEGER, DROP IF EXISTS q").Parsed.StructureAltered);
  EXPECT_EQ(Run("ALTER TABLE t REDEFINE c AT 1"), 0);
  EXPECT_EQ(Run("ALTER TABLE IF EXISTS Missing ADD x INTEGER"), 0);

  // Primary keys: ADD only after DROP PRIMARY KEY; REDEFINE replaces.
  const TRaised add = Fails("ALTER TABLE t ADD PRIMARY KEY (c)");
  EXPECT_EQ(add.Code, KELVOR_SQLPARSE);
  EXPECT_EQ(add.Message,
            "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL statement");
  EXPECT_EQ(+Prepare("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (c)").Prepared.IndexDefinitions[0]->KeyFields[0],
            3);
  EXPECT_EQ(+Prepare("ALTER TABLE t REDEFINE PRIMARY KEY (b, a)").Prepared.IndexDefinitions[0]->KeyFieldCount, 2);
  const uint16_t automatic = +Prepare("ALTER TABLE t DROP PRIMARY KEY").Prepared.IndexDefinitions[0]->KeyFields[0];
  EXPECT_EQ(automatic, kRecordIDFieldNum);

  const TRaised duplicate = Fails("ALTER TABLE t ADD b INTEGER");
  EXPECT_EQ(duplicate.Message, "Duplicate b column not allowed in ALTER TABLE SQL statement");
  EXPECT_EQ(duplicate.Column, 19);
  EXPECT_EQ(Fails("ALTER TABLE t DROP q").Message,
            "Expected column name but instead found q in ALTER TABLE SQL statement");
  EXPECT_EQ(Fails("ALTER TABLE Missing ADD x INTEGER").Code, KELVOR_OSENOENT);

  // The table is closed again after every preparation, failed ones too.
  auto exclusive = Open("t", true);
  EXPECT_TRUE(exclusive->IsOpen());
}

TEST_F(TDefinitionStatementTest, ColumnsNamedLikeTheWordsOfTableOptions) {
  // Followed by a data type, each of these words names a column; followed
  // by anything else it begins the primary key or a table option.
  const std::string columns =
      "Nr INTEGER, Text VARCHAR(20), Description VARCHAR(20), User INTEGER, Locale VARCHAR(5), Blob INTEGER, "
      "Encrypted INTEGER";
  Run("CREATE TABLE Notizen (" + columns +
      ", PRIMARY KEY (Nr) TEXT INDEX (Text) DESCRIPTION 'Notizen' USER MAJOR VERSION 2)");
  kelvor::testing::TSqlite sqlite;
  sqlite.Execute("CREATE TABLE Notizen (" + columns + ", PRIMARY KEY (Nr))");
  for (const std::string values : {"1, 'eins', 'erste', 7, 'de', 3, 0", "2, 'zwei', NULL, 8, 'en', NULL, 1",
                                   "3, 'drei', 'dritte', NULL, 'de', 5, 1"}) {
    const std::string insert =
        "INSERT INTO Notizen (Nr, Text, Description, User, Locale, Blob, Encrypted) VALUES (" + values + ")";
    Run(insert);
    sqlite.Execute(insert);
  }
  for (const char* select :
       {"SELECT Nr, Text, Description, User, Locale, Blob, Encrypted FROM Notizen ORDER BY Nr",
        "SELECT Text, Blob FROM Notizen WHERE Locale = 'de' AND Encrypted = 1 ORDER BY Text",
        "SELECT Locale, COUNT(*), SUM(User) FROM Notizen GROUP BY Locale ORDER BY Locale"}) {
    EXPECT_EQ(kelvor::testing::SelectRows(*FDatabase, select), sqlite.Rows(select)) << select;
  }
  auto table = Open("Notizen", false);
  EXPECT_EQ(FieldNames(*table),
            (std::vector<std::string>{"Nr", "Text", "Description", "User", "Locale", "Blob", "Encrypted"}));
  EXPECT_EQ(table->Description(), "Notizen");
  table.reset();

  // The words SQLite keeps for itself, here as columns too; and a column
  // given such a name by REDEFINE.
  Run("CREATE TABLE Schluessel (Constraint INTEGER, Primary INTEGER, Unique INTEGER, Nocase VARCHAR(3), "
      "Wort VARCHAR(3), PRIMARY KEY (Primary))");
  Run("ALTER TABLE Schluessel REDEFINE Wort Text VARCHAR(8)");
  EXPECT_EQ(FieldNames(*Open("Schluessel", false)),
            (std::vector<std::string>{"Constraint", "Primary", "Unique", "Nocase", "Text"}));
  // Without a type after it the word still begins its clause.
  EXPECT_EQ(Fails("CREATE TABLE Falsch (a INTEGER, Text)").Message,
            "Expected INDEX but instead found ) in CREATE TABLE SQL statement");
}

TEST_F(TDefinitionStatementTest, OnlyIfExistsSkipsAMissingTable) {
  for (const char* text :
       {"EMPTY TABLE IF EXISTS Missing", "OPTIMIZE TABLE IF EXISTS Missing", "VERIFY TABLE IF EXISTS Missing",
        "REPAIR TABLE IF EXISTS Missing", "UPGRADE TABLE IF EXISTS Missing", "DROP TABLE IF EXISTS Missing",
        "RENAME TABLE IF EXISTS Missing TO Other", "EXPORT TABLE IF EXISTS Missing TO \"x.txt\"",
        "IMPORT TABLE IF EXISTS Missing FROM \"x.txt\""}) {
    EXPECT_EQ(Fails(text).Code, 0) << text;
  }
  for (const char* text : {"EMPTY TABLE Missing", "DROP TABLE Missing", "RENAME TABLE Missing TO Other"}) {
    EXPECT_EQ(Fails(text).Code, KELVOR_OSENOENT) << text;
  }
  EXPECT_FALSE(Exists("Other"));
}

// A statement on a table in another folder opens that folder's database
// only where the table is: a missing one fails as in the statement's own
// folder (or is skipped with IF EXISTS) and leaves no lock file behind.
TEST_F(TDefinitionStatementTest, AMissingTableInAnotherFolderLeavesNothingThere) {
  const std::string other = FFolder + "andere";
  ASSERT_TRUE(std::filesystem::create_directory(other));
  const std::string table = "\"" + other + "/O\"";
  struct TCase {
    std::string Text;
    uint16_t Code;
  };
  for (const TCase& test : std::vector<TCase>{
           {"INSERT INTO " + table + " VALUES (1)", KELVOR_OSENOENT},
           {"UPDATE " + table + " SET a = 1", KELVOR_OSENOENT},
           {"DROP TABLE " + table, KELVOR_OSENOENT},
           {"VERIFY TABLE " + table, KELVOR_OSENOENT},
           {"EMPTY TABLE " + table, KELVOR_OSENOENT},
           {"REPAIR TABLE " + table, KELVOR_OSENOENT},
           {"OPTIMIZE TABLE " + table, KELVOR_OSENOENT},
           {"RENAME TABLE " + table + " TO P", KELVOR_OSENOENT},
           {"CREATE INDEX ia ON " + table + " (a)", KELVOR_OSENOENT},
           {"DROP INDEX " + table + ".ia", KELVOR_OSENOENT},
           {"ALTER TABLE " + table + " ADD x INTEGER", KELVOR_OSENOENT},
           {"ALTER TABLE IF EXISTS " + table + " ADD x INTEGER", 0},
           {"DROP TABLE IF EXISTS " + table, 0},
           {"VERIFY TABLE IF EXISTS " + table, 0},
           {"EMPTY TABLE IF EXISTS " + table, 0},
           {"DROP INDEX IF EXISTS " + table + ".ia", 0},
           {"EXPORT TABLE IF EXISTS " + table + " TO \"" + other + "/x.txt\"", 0},
       }) {
    SCOPED_TRACE(test.Text);
    EXPECT_EQ(Fails(test.Text).Code, test.Code);
    EXPECT_TRUE(std::filesystem::is_empty(other));
  }
  // Where the table is, its folder's database is opened as before.
  Run("CREATE TABLE " + table + " (a INTEGER)");
  EXPECT_EQ(Run("ALTER TABLE IF EXISTS " + table + " ADD x INTEGER"), 0);
  EXPECT_EQ(Run("DROP TABLE IF EXISTS " + table), 0);
  EXPECT_FALSE(std::filesystem::exists(other + "/O.dat"));
}

// A table named with a relative folder lies where that folder lies seen from
// the statement's database, never from the process's working folder; a
// folder that is not there is said at once and gets no lock file, and the
// in-memory database, which lies nowhere, refuses such a name.
TEST_F(TDefinitionStatementTest, ARelativeFolderIsTakenFromTheStatementsDatabase) {
  const std::string inner = FFolder + "innen/";
  ASSERT_TRUE(std::filesystem::create_directories(inner + "unter"));
  TDataDirectory& database = FSession->OpenDataDirectory("Innen", inner);
  const auto run = [&](TDataDirectory& On, const std::string& Text) { return Run(Text, &On); };
  const std::filesystem::path working = std::filesystem::current_path();
  struct TCase {
    std::string Name;  // as the statement gives it
    std::string File;  // where its data file must land
  };
  for (const TCase& test : std::vector<TCase>{{"\"unter/A\"", inner + "unter/A.dat"},
                                              {"\"./unter/../unter/B.dat\"", inner + "unter/B.dat"},
                                              {"\"../Oben\"", FFolder + "Oben.dat"},
                                              {"[unter\\D]", inner + "unter/D.dat"}}) {
    SCOPED_TRACE(test.Name);
    run(database, "CREATE TABLE " + test.Name + " (a INTEGER)");
    EXPECT_TRUE(std::filesystem::exists(test.File));
    EXPECT_EQ(run(database, "INSERT INTO " + test.Name + " VALUES (7)"), 1);
    EXPECT_EQ(run(database, "UPDATE " + test.Name + " SET a = 8 WHERE a IN (SELECT a FROM " + test.Name + ")"), 1);
    EXPECT_EQ(run(database, "DROP TABLE " + test.Name), 0);
    EXPECT_FALSE(std::filesystem::exists(test.File));
  }
  EXPECT_FALSE(std::filesystem::exists(working / "unter"));
  EXPECT_FALSE(std::filesystem::exists(working / "Oben.dat"));

  // A missing folder: the table's own error, nothing made there or beside.
  run(database, "CREATE TABLE \"unter/G\" (a INTEGER)");
  for (const std::string text : {"CREATE TABLE \"fehlt/E\" (a INTEGER)", "SELECT * INTO \"fehlt/E\" FROM \"unter/G\"",
                                 "INSERT INTO \"fehlt/E\" VALUES (1)"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RaisedBy([&] { run(database, text); }).Code, KELVOR_OSENOENT);
    EXPECT_FALSE(std::filesystem::exists(inner + "fehlt"));
    EXPECT_FALSE(std::filesystem::exists(working / "fehlt"));
  }

  TDataDirectory& memory = FSession->OpenDataDirectory("Memory", "");
  EXPECT_EQ(RaisedBy([&] { run(memory, "CREATE TABLE \"unter/F\" (a INTEGER)"); }).Code, KELVOR_INVALIDTABLENAME);
  FSession->CloseDataDirectory(&memory, false);
  FSession->CloseDataDirectory(&database, false);
}

// A statement prepared with IF EXISTS while its table is missing looks for
// it again at each run: while still missing it does nothing (and leaves no
// lock file in another folder), once made it works on it.
TEST_F(TDefinitionStatementTest, PreparedIfExistsSeesTheTableMadeSince) {
  struct TCase {
    std::string Text;   // the prepared statement, % standing for the table
    std::string Check;  // run after it, answering Rows where it did its work
    int32_t Rows;
  };
  const std::vector<TCase> cases{
      {"DROP TABLE IF EXISTS %", "CREATE TABLE % (a INTEGER)", 0},
      {"EMPTY TABLE IF EXISTS %", "DELETE FROM %", 0},
      {"ALTER TABLE IF EXISTS % ADD x INTEGER", "UPDATE % SET x = 2", 1},
  };
  int folderNumber = 0;
  for (const bool elsewhere : {true, false}) {
    for (const TCase& test : cases) {
      const std::string other = FFolder + "leer" + std::to_string(++folderNumber);
      ASSERT_TRUE(std::filesystem::create_directory(other));
      const std::string table = elsewhere ? "\"" + other + "/O\"" : std::string("Eigen");
      const auto on = [&](std::string Text) { return Text.replace(Text.find('%'), 1, table); };
      SCOPED_TRACE(on(test.Text));
      TQueryStatement statement(*FDatabase);
      statement.PrepareStatement(on(test.Text));
      TDataCursor* result = nullptr;
      AnsiString plan;
      statement.ExecuteStatement(result, 0, {}, nullptr, plan);
      EXPECT_TRUE(std::filesystem::is_empty(other));
      Run(on("CREATE TABLE % (a INTEGER)"));
      Run(on("INSERT INTO % VALUES (1)"));
      statement.ExecuteStatement(result, 0, {}, nullptr, plan);
      int32_t rows = -1;
      EXPECT_EQ(RaisedBy([&] { rows = Run(on(test.Check)); }).Code, 0);
      EXPECT_EQ(rows, test.Rows);
      Run(on("DROP TABLE IF EXISTS %"));
    }
  }
}

TEST_F(TDefinitionStatementTest, IndexesDroppedAndMadeOnlyWhenAsked) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  // DROP INDEX PRIMARY with IF EXISTS on the automatic primary index does nothing.
  Run("DROP INDEX IF EXISTS t.PRIMARY");
  Run("DROP INDEX IF EXISTS t.Missing");
  EXPECT_EQ(Fails("DROP INDEX t.Missing").Code, KELVOR_INVALIDINDEXNAME);
  Run("CREATE INDEX ib ON t (b)");
  Run("CREATE INDEX IF NOT EXISTS ib ON t (a)");
  {
    auto t = Open("t");
    ASSERT_EQ(t->IndexCount(), 1);
    EXPECT_EQ(+t->GetIndexDefinition(1).KeyFields[0], 2) << "the existing index stays";
  }
  const TRaised unknown = Fails("CREATE INDEX ic ON t (c)");
  EXPECT_EQ(unknown.Message, "Expected column name but instead found c in CREATE INDEX SQL statement");
  // A primary key given by DROP INDEX PRIMARY goes back to the automatic one.
  Run("CREATE TABLE k (a INTEGER, PRIMARY KEY (a))");
  Run("DROP INDEX k.primary");
  EXPECT_TRUE(Open("k")->AutoPrimaryIndex());
  // Nothing stays open after a failure: the tables open exclusively.
  EXPECT_TRUE(Open("t", true)->IsOpen());
}

TEST_F(TDefinitionStatementTest, AnAlteredTableKeepsItsRows) {
  Run(kCreateOrders);
  WriteFile(Path("in.txt"), "1,Huber,-0.25,1999-12-31,\r\n2,\"Meier, Anna\",12.5,2024-03-01,\r\n");
  Run("IMPORT TABLE Orders FROM \"" + Path("in.txt") + "\"");
  std::vector<std::pair<uint8_t, std::string>> lost;
  FStatement = std::make_unique<TQueryStatement>(*FDatabase);
  FStatement->SetDataLostCallback(
      &lost, [](void* Data, uint8_t Cause, const AnsiString& Context, bool& Continue, bool&) {
        static_cast<std::vector<std::pair<uint8_t, std::string>>*>(Data)->emplace_back(Cause, Context);
        Continue = true;
      });
  FStatement->PrepareStatement(
      "ALTER TABLE Orders ADD COLUMN Neu INTEGER AT 1, REDEFINE Betrag FLOAT, DROP Datum, "
      "REDEFINE Kunde Name VARCHAR(30) AT 5 DESCRIPTION 'umbenannt' USER MINOR VERSION 7");
  TDataCursor* result = nullptr;
  AnsiString plan;
  FStatement->ExecuteStatement(result, 0, {}, nullptr, plan);
  EXPECT_EQ(result, nullptr);
  ASSERT_FALSE(lost.empty()) << "the dropped dates";
  EXPECT_EQ(lost[0].first, dlFieldDeletion);
  {
    auto orders = Open("Orders");
    EXPECT_EQ(FieldNames(*orders), (std::vector<std::string>{"Neu", "Nummer", "Betrag", "Notiz", "Name"}));
    EXPECT_EQ(orders->GetPhysicalFieldDefinitionByPos(5).Description.Get(), "umbenannt");
    EXPECT_EQ(orders->UserMinorVersion(), 7);
    EXPECT_EQ(orders->UserMajorVersion(), 3) << "what the statement does not name stays";
    EXPECT_EQ(orders->Description(), "Bestellungen");
    EXPECT_EQ(orders->GetIndexDefinition(kTextIndexSlot).KeyFieldCount, 2)
        << "the text index follows the rename";
  }
  Run("EXPORT TABLE Orders TO \"" + Path("out.txt") + "\"");
  EXPECT_EQ(ReadFile(Path("out.txt")), ",1,-0.25,,\"Huber\"\r\n,2,12.5,,\"Meier, Anna\"\r\n");
  // A statement that changes nothing leaves the table alone.
  EXPECT_EQ(Run("ALTER TABLE Orders REDEFINE Neu AT 2"), 0);
  EXPECT_EQ(FieldNames(*Open("Orders")).front(), "Neu");
}

TEST_F(TDefinitionStatementTest, VerifyRepairAndUpgradeReportThroughTheStatement) {
  Run("CREATE TABLE t (a INTEGER, PRIMARY KEY (a))");
  WriteFile(Path("rows.txt"), "1\r\n2\r\n3\r\n");
  Run("IMPORT TABLE t FROM \"" + Path("rows.txt") + "\"");
  struct TReports {
    std::vector<std::string> Steps;
    std::vector<std::string> Log;
  } reports;
  // (A table at the current version is only logged by the upgrade.)
  for (const char* text : {"VERIFY TABLE t", "REPAIR TABLE t FORCEINDEXREBUILD", "UPGRADE TABLE t"}) {
    SCOPED_TRACE(text);
    reports = {};
    TQueryStatement statement(*FDatabase);
    statement.SetSteppedProgressCallback(&reports, [](void* Data, const AnsiString& Step, uint16_t) {
      static_cast<TReports*>(Data)->Steps.push_back(Step);
    });
    statement.SetLogCallback(&reports, [](void* Data, const AnsiString& Line) {
      static_cast<TReports*>(Data)->Log.push_back(Line);
    });
    statement.PrepareStatement(text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    EXPECT_EQ(reports.Steps.empty(), std::string(text) == "UPGRADE TABLE t");
    EXPECT_FALSE(reports.Log.empty());
  }
  EXPECT_EQ(Open("t")->RecordCount(), 3);
}

TEST_F(TDefinitionStatementTest, ProgressReachesTheStatementsCallback) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(20))");
  std::string rows;
  for (int i = 0; i < 200; ++i) rows += std::to_string(i) + ",x" + std::to_string(i) + "\r\n";
  WriteFile(Path("rows.txt"), rows);
  std::vector<uint16_t> reports;
  auto run = [&](const std::string& Text) {
    TQueryStatement statement(*FDatabase);
    statement.SetProgressCallback(&reports, [](void* Data, uint16_t Percent) {
      static_cast<std::vector<uint16_t>*>(Data)->push_back(Percent);
    });
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    return statement.RowsAffected();
  };
  EXPECT_EQ(run("IMPORT TABLE t FROM \"" + Path("rows.txt") + "\""), 200);
  for (const char* text : {"CREATE INDEX ib ON t (b)", "OPTIMIZE TABLE t"}) {
    reports.clear();
    run(text);
    ASSERT_FALSE(reports.empty()) << text;
    EXPECT_EQ(reports.back(), 100) << text;
  }
  reports.clear();
  EXPECT_EQ(run("EXPORT TABLE t TO \"" + Path("out.txt") + "\""), 200);
  EXPECT_FALSE(reports.empty());
}

// On a server the statement's database is named, its folder and the user's
// rights come from the server's hooks, and every statement checks the right
// its kind needs; transfer files stay inside the database folder.
TEST_F(TDefinitionStatementTest, OnAServerRightsAndFilesAreChecked) {
  Run("CREATE TABLE t (a INTEGER)");
  WriteFile(Path("in.txt"), "1\r\n2\r\n");
  struct THooks {
    std::string Folder;
    int32_t Rights = 0;
    std::vector<int> Checked;
  } hooks{FFolder, 0x7FF, {}};
  FSession->SetGetPathCallback(&hooks, [](void* Data, const AnsiString&, AnsiString& Path) {
    Path = static_cast<THooks*>(Data)->Folder;
  });
  FSession->SetGetRightsCallback(&hooks, [](void* Data, const AnsiString&, int32_t& Rights) {
    Rights = static_cast<THooks*>(Data)->Rights;
  });
  FSession->SetCheckRightsCallback(&hooks, [](void* Data, TDataDirectory& Database, uint8_t Right) {
    static_cast<THooks*>(Data)->Checked.push_back(Right);
    if ((Database.ServerRights() & (1 << Right)) == 0) {
      Database.DataEngine().RaiseError(KELVOR_REMOTENOTAUTH, TErrorContext().WithDatabase(Database.Name()));
    }
  });
  const uint16_t uses = FDatabase->UseCount();
  Engine().SetIsServer(true);
  EXPECT_EQ(Run("IMPORT TABLE t FROM \"in.txt\""), 2) << "a name inside the folder";
  // The statement kind's right, then the transfer's own check.
  EXPECT_EQ(hooks.Checked, (std::vector<int>{drInsert, drInsert}));
  for (const std::string& file :
       {Path("in.txt"), std::string("../in.txt"), std::string("sub/../../in.txt")}) {
    const TRaised outside = Fails("EXPORT TABLE t TO \"" + file + "\"");
    EXPECT_EQ(outside.Code, KELVOR_SQLEXEC) << file;
    EXPECT_EQ(outside.Message, "The file " + file + " is not inside the database folder");
  }
  const std::pair<const char*, int> needs[] = {
      {"EMPTY TABLE t", drDelete},      {"CREATE INDEX i ON t (a)", drCreate},
      {"DROP TABLE t", drDrop},         {"RENAME TABLE t TO u", drRename},
      {"OPTIMIZE TABLE t", drMaintain}, {"EXPORT TABLE t TO \"o.txt\"", drRead},
  };
  hooks.Rights = 0;
  for (const auto& [text, right] : needs) {
    hooks.Checked.clear();
    EXPECT_EQ(Fails(text).Code, KELVOR_REMOTENOTAUTH) << text;
    EXPECT_EQ(hooks.Checked, std::vector<int>{right}) << text;
  }
  // An export makes a file in the server's folder: a reader makes none, nor
  // replaces one.
  hooks.Rights = 1 << drRead;
  WriteFile(Path("alt.bak"), "Sicherung");
  for (const char* file : {"alt.bak", "o.txt"}) {
    hooks.Checked.clear();
    EXPECT_EQ(Fails("EXPORT TABLE t TO \"" + std::string(file) + "\"").Code, KELVOR_REMOTENOTAUTH) << file;
    EXPECT_EQ(hooks.Checked, (std::vector<int>{drRead, drRead, drCreate})) << file;
  }
  EXPECT_EQ(ReadFile(Path("alt.bak")), "Sicherung");
  EXPECT_FALSE(std::filesystem::exists(Path("o.txt")));
  Engine().SetIsServer(false);
  EXPECT_EQ(FDatabase->UseCount(), uses) << "every refused statement gave its database back";
  EXPECT_TRUE(Exists("t"));
  EXPECT_EQ(Open("t")->RecordCount(), 2);
}

// The engine's own files are never a transfer file: an EXPORT over a data
// file would leave a table that no one can read. SQL and the cursor refuse
// alike, before the file is touched. A link is judged by the file it finally
// leads to, not by its own name: through a chain of links, by another letter
// case, and a dangling one that a create would follow to a new data file.
TEST_F(TDefinitionStatementTest, NoTransferTouchesAFileOfTheEngine) {
  Run("CREATE TABLE A (a INTEGER, m MEMO)");
  Run("CREATE TABLE B (b INTEGER, PRIMARY KEY (b))");
  Run("INSERT INTO A VALUES (1, 'x')");
  Run("INSERT INTO B VALUES (7)");
  std::filesystem::create_symlink("B.dat", Path("alias.txt"));
  std::filesystem::create_symlink("alias.txt", Path("kette.txt"));
  std::filesystem::create_symlink("kelvor.lck", Path("sperre.txt"));
  std::filesystem::create_symlink("Neu.dat", Path("leer.txt"));
  const std::string data = ReadFile(Path("B.dat"));
  auto cursor = Open("A");
  const std::vector<TFieldDefinition> columns{cursor->GetFieldDefinitionByPos(1)};
  for (const char* file : {"B.dat", "B.idx", "A.blb", "B.dbk", "B.ibk", "B.bbk", "B.dup", "B.iup", "B.bup", "B.mvj",
                           "journal-1.rbj", "b.DAT", "kelvor.lck", "alias.txt", "ALIAS.TXT", "kette.txt",
                           "sperre.txt", "leer.txt"}) {
    SCOPED_TRACE(file);
    const std::string path = Path(file);
    EXPECT_EQ(Fails("EXPORT TABLE A TO \"" + path + "\"").Code, KELVOR_EXPORTERROR);
    EXPECT_EQ(Fails("IMPORT TABLE A FROM \"" + path + "\"").Code, KELVOR_IMPORTERROR);
    EXPECT_EQ(RaisedBy([&] { cursor->ExportTable(path, ',', columns, "", "", '.', false, false); }).Code,
              KELVOR_EXPORTERROR);
    EXPECT_EQ(RaisedBy([&] { cursor->ImportTable(path, ',', columns, "", "", '.', false, false); }).Code,
              KELVOR_IMPORTERROR);
  }
  // A zero byte ends the name the file system sees.
  EXPECT_EQ(RaisedBy([&] { cursor->ExportTable(Path("B.dat") + std::string(1, '\0') + ".txt", ',', columns, "", "",
                                               '.', false, false); })
                .Code,
            KELVOR_EXPORTERROR);
  cursor.reset();
  EXPECT_EQ(ReadFile(Path("B.dat")), data);
  EXPECT_FALSE(std::filesystem::exists(Path("Neu.dat")));
  EXPECT_EQ(Open("B")->RecordCount(), 1);
  EXPECT_EQ(Open("A")->RecordCount(), 1);
  EXPECT_EQ(Run("EXPORT TABLE A TO \"" + Path("B.txt") + "\""), 1);
  // A link to a text file is followed, dangling or not.
  std::filesystem::create_symlink("ziel.txt", Path("weiter.txt"));
  EXPECT_EQ(Run("EXPORT TABLE A TO \"" + Path("weiter.txt") + "\" COLUMNS (a)"), 1);
  EXPECT_EQ(ReadFile(Path("ziel.txt")), "1\r\n");
  EXPECT_EQ(Run("IMPORT TABLE B FROM \"" + Path("weiter.txt") + "\""), 1);
  EXPECT_EQ(Open("B")->RecordCount(), 2);
}

// A refused transfer file says why: a file with a second (hard) name, also
// reached through a link, is named with that reason (where it led went
// unsaid before: "leads to , one of ..."); a link to an engine file names
// the file it led to; a name longer than the system takes says so (it read
// as an unknown operating system error 0).
TEST_F(TDefinitionStatementTest, ARefusedTransferFileSaysWhy) {
  Run("CREATE TABLE A (a INTEGER)");
  WriteFile(Path("text.txt"), "1\r\n");
  std::filesystem::create_hard_link(Path("text.txt"), Path("hard.txt"));
  std::filesystem::create_symlink("hard.txt", Path("link.txt"));
  std::filesystem::create_symlink("A.dat", Path("alias.txt"));
  const std::string hard = std::filesystem::canonical(Path("hard.txt")).string();
  const std::string data = std::filesystem::canonical(Path("A.dat")).string();
  const std::string secondName =
      " has a second name (a hard link) and may be one of the database engine's own files";
  const std::string longName = Path(std::string(300, 'n') + ".txt");
  const std::string longerName = Path(std::string(5000, 'n') + ".txt");
  struct TCase {
    std::string File;
    std::string Why;
  };
  const TCase cases[] = {
      {Path("hard.txt"), "The file " + Path("hard.txt") + secondName},
      {Path("link.txt"), "The file " + Path("link.txt") + " leads to " + hard + ", which" + secondName},
      {Path("alias.txt"), "The file " + Path("alias.txt") + " leads to " + data +
                              ", which is one of the database engine's own files"},
      {longName, "The file name " + longName + " is longer than the system allows"},
      {longerName, "The file name " + longerName + " is longer than the system allows"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.substr(0, 80));
    const TRaised exported = Fails("EXPORT TABLE A TO \"" + c.File + "\"");
    EXPECT_EQ(exported.Code, KELVOR_EXPORTERROR);
    EXPECT_EQ(exported.Message, c.Why);
    const TRaised imported = Fails("IMPORT TABLE A FROM \"" + c.File + "\"");
    EXPECT_EQ(imported.Code, KELVOR_IMPORTERROR);
    EXPECT_EQ(imported.Message, c.Why);
  }
  EXPECT_EQ(ReadFile(Path("text.txt")), "1\r\n");
  EXPECT_EQ(Open("A")->RecordCount(), 0);
}

// A new name with a folder or ".." is no move: SQL's RENAME refuses it with
// the cursor's name rule.
TEST_F(TDefinitionStatementTest, RenameRefusesANameWithAFolder) {
  Run("CREATE TABLE A (a INTEGER)");
  for (const std::string& name : {std::string("../esc"), std::string("sub\\esc"), Path("esc")}) {
    EXPECT_EQ(Fails("RENAME TABLE A TO \"" + name + "\"").Code, KELVOR_INVALIDTABLENAME) << name;
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("A");
    EXPECT_EQ(RaisedBy([&] { cursor.RenameTable(name); }).Code, KELVOR_INVALIDTABLENAME) << name;
  }
  EXPECT_TRUE(Exists("A"));
  EXPECT_FALSE(Exists("esc"));
  Run("RENAME TABLE A TO \"B.dat\"");
  EXPECT_TRUE(Exists("B"));
}

TEST_F(TDefinitionStatementTest, AResultIsSavedAsATableOfItsOwn) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  WriteFile(Path("rows.txt"), "2,x\r\n1,y\r\n");
  Run("IMPORT TABLE t FROM \"" + Path("rows.txt") + "\"");
  // A live result is the table's own cursor: all of it is copied, indexes too.
  FStatement = std::make_unique<TQueryStatement>(*FDatabase);
  FStatement->SetWantLiveResult(true);
  FStatement->PrepareStatement("SELECT * FROM t");
  ASSERT_TRUE(FStatement->InPlaceResult());
  std::vector<uint16_t> reports;
  FStatement->SetProgressCallback(&reports, [](void* Data, uint16_t Percent) {
    static_cast<std::vector<uint16_t>*>(Data)->push_back(Percent);
  });
  FStatement->SaveResultToTable("", "Saved");
  EXPECT_FALSE(reports.empty());
  Run("EXPORT TABLE Saved TO \"" + Path("saved.txt") + "\"");
  EXPECT_EQ(ReadFile(Path("saved.txt")), "1,\"y\"\r\n2,\"x\"\r\n");
  EXPECT_EQ(+Open("Saved")->GetIndexDefinition(0).KeyFields[0], 1);

  // Statements without a result have nothing to save.
  FStatement = std::make_unique<TQueryStatement>(*FDatabase);
  FStatement->PrepareStatement("EMPTY TABLE t");
  const TRaised none = RaisedBy([&] { FStatement->SaveResultToTable("", "Nothing"); });
  EXPECT_EQ(none.Code, KELVOR_SQLEXEC);
  EXPECT_EQ(none.Message, "There is no result to save");
  EXPECT_FALSE(Exists("Nothing"));

  // On a server the copy replaces a table only with the drop right.
  struct TRights {
    std::string Folder;
    int32_t Rights = 0;
  } rights{FFolder, (1 << drRead) | (1 << drCreate)};
  FSession->SetGetPathCallback(&rights, [](void* Data, const AnsiString&, AnsiString& Path) {
    Path = static_cast<TRights*>(Data)->Folder;
  });
  FSession->SetGetRightsCallback(&rights, [](void* Data, const AnsiString&, int32_t& Rights) {
    Rights = static_cast<TRights*>(Data)->Rights;
  });
  FSession->SetCheckRightsCallback(nullptr, [](void*, TDataDirectory& Database, uint8_t Right) {
    if ((Database.ServerRights() & (1 << Right)) == 0) {
      Database.DataEngine().RaiseError(KELVOR_REMOTENOTAUTH, TErrorContext().WithDatabase(Database.Name()));
    }
  });
  Engine().SetIsServer(true);
  FStatement = std::make_unique<TQueryStatement>(*FDatabase);
  FStatement->SetWantLiveResult(true);
  FStatement->PrepareStatement("SELECT * FROM t");
  FStatement->SaveResultToTable("", "Fresh");
  EXPECT_EQ(RaisedBy([&] { FStatement->SaveResultToTable("", "Saved"); }).Code, KELVOR_REMOTENOTAUTH);
  rights.Rights |= 1 << drDrop;
  FStatement->SaveResultToTable("", "Saved");
  Engine().SetIsServer(false);
  EXPECT_TRUE(Exists("Fresh"));
}

}  // namespace
}  // namespace definitionstatements_test

// Source tables over their cursors: opening the table's database and cursor
// as the statement asks, column lookups, the row buffer, names fixed while
// open, and the release of cursors and database uses on every path (also a
// result cursor that is a source table's own).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cursor/tests/cursortables.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "sqltestsupport.h"

using kelvor::testing::TableParams;

namespace sourcetable_test {
namespace {

using namespace kelvor;

// Opens source tables of parsed queries directly, without executing the statement, and watches the
// database's use count and cursor list to see what is held and given back. Parsing creates the
// source table, Open takes a use of its database and then a cursor, and resetting the statement
// releases both. FirstTable returns a reference into the current query, so after a reset the tests
// ask only the database or the statement.
class TSourceTableTest : public TSqlStatementTest {
 protected:
  // The base goes first, because the table is created in the database it provides.
  void SetUp() override {
    TSqlStatementTest::SetUp();
    CreateTable(*FDatabase, "Orders");
  }
  static void CreateTable(TDataDirectory& Database, const std::string& Name) {
    const auto params = TableParams({{"Nummer", fldInteger}, {"Kunde", fldString, 30}, {"Notiz", fldBlob, 0, fstMemo}}, {});
    TDirectoryTable& table = Database.CreateDataTable(Name, params, false);
    // Closed at once, so that the opens under test, one of them exclusive, do not meet a table
    // still held from its creation.
    Database.CloseDataTable(&table);
  }
  // The source table of a query parsed from Text, its first one.
  TSourceTable& FirstTable(const std::string& Text) { return *Parse(Text).Parsed.SourceTables.front(); }
};

TEST_F(TSourceTableTest, OpensItsTableAsTheStatementAsks) {
  // Taken before parsing, so the count also covers a use that parsing alone might take.
  const uint16_t usesBefore = FDatabase->UseCount();
  TSourceTable& table = FirstTable("SELECT * FROM Orders o EXCLUSIVE");
  table.Open(false);
  ASSERT_TRUE(table.IsOpen());
  EXPECT_EQ(table.DataDirectory(), FDatabase) << "the in-memory database is shared";
  EXPECT_EQ(FDatabase->UseCount(), usesBefore + 1);
  TDataCursor& cursor = *table.DataCursor();
  EXPECT_TRUE(cursor.ReadOnly()) << "no live result wanted";
  EXPECT_TRUE(cursor.Exclusive());
  EXPECT_TRUE(cursor.SourceTable());
  EXPECT_EQ(cursor.TableName(), "Orders");

  // The lookup ignores letter case. Field numbers start at 1, which leaves 0 free to mean that
  // there is no such field.
  EXPECT_EQ(table.FindField("kunde"), 2);
  EXPECT_EQ(table.FindField("Betrag"), 0);
  uint16_t first = 0;
  EXPECT_EQ(table.FindFirstFieldName(first), "Nummer");
  EXPECT_EQ(first, 1);
  // Opening the table does not make the row buffer; it takes the separate call below.
  EXPECT_EQ(table.CurRecordBuffer(), nullptr);
  table.InitializeCurRecordBuffer();
  ASSERT_NE(table.CurRecordBuffer(), nullptr);
  EXPECT_EQ(table.RecordSize(), cursor.RecordSize());

  // Names stay as they were while the table is open.
  table.SetTableName("Other");
  table.SetAliasName("x");
  // Both setters are ignored without raising an error.
  EXPECT_EQ(table.TableName(), "Orders");
  EXPECT_EQ(table.AliasName(), "o");

  // Resetting the statement frees the cursor and gives the database use back.
  Statement().Reset();
  EXPECT_EQ(FDatabase->UseCount(), usesBefore);
}

TEST_F(TSourceTableTest, ALiveWishOpensTheTableForChanges) {
  TSourceTable& table = FirstTable("UPDATE Orders SET Kunde = 'x'");
  table.Open(true);
  EXPECT_FALSE(table.DataCursor()->ReadOnly());
  // Write access does not imply exclusive use; that takes the EXCLUSIVE word in the text.
  EXPECT_FALSE(table.DataCursor()->Exclusive());
}

TEST_F(TSourceTableTest, TablesOfAFolderOpenThatFolder) {
  const std::string folder = ::testing::TempDir() + "kelvor-sql-source/";
  std::filesystem::create_directories(folder);
  {
    TDataDirectory& sales = FSession->OpenDataDirectory("Sales", folder);
    CreateTable(sales, "Items");
    // Given back before the query is parsed, so the source table has to open the folder by itself.
    FSession->CloseDataDirectory(&sales, false);
  }
  TSourceTable& table = FirstTable("SELECT * FROM [" + folder + "Items.dat]");
  // The name taken from the SQL text has no closing slash, whereas the opened directory reports
  // its path with one.
  EXPECT_EQ(table.DirectoryName() + "/", folder);
  table.Open(false);
  ASSERT_NE(table.DataDirectory(), nullptr);
  EXPECT_EQ(table.DataDirectory()->Directory(), folder);
  // The cursor has to let go of the table's files before the folder is deleted.
  Statement().Reset();
  std::filesystem::remove_all(folder);
}

TEST_F(TSourceTableTest, AFailedOpenLeavesEverythingToTheRelease) {
  const uint16_t usesBefore = FDatabase->UseCount();
  TSourceTable& table = FirstTable("SELECT * FROM Missing");
  // Parsing accepts the unknown name; only the open looks for the table. By then the database use
  // is already taken, hence the one extra use below.
  EXPECT_NE(RaisedBy([&] { table.Open(false); }).Code, 0);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_EQ(FDatabase->UseCount(), usesBefore + 1) << "held until the query goes";
  Statement().Reset();
  EXPECT_EQ(FDatabase->UseCount(), usesBefore);
}

TEST_F(TSourceTableTest, OnAServerTheHooksNameTheFolderAndTheRights) {
  struct THooks {
    std::string Asked;
    // Starts at a value that is no right, so a hook that was never called shows up.
    int Checked = -1;
  } hooks;
  FSession->SetGetPathCallback(&hooks, [](void* Data, const AnsiString& Name, AnsiString& Path) {
    static_cast<THooks*>(Data)->Asked = Name;
    Path = "";
  });
  FSession->SetGetRightsCallback(&hooks, [](void*, const AnsiString&, int32_t& Rights) { Rights = 0x7FF; });
  FSession->SetCheckRightsCallback(&hooks, [](void* Data, TDataDirectory&, uint8_t Right) {
    static_cast<THooks*>(Data)->Checked = Right;
  });
  // Server mode is on just for the parse and the open, with the hooks already set, and goes off
  // again before the results are checked.
  Engine().SetIsServer(true);
  TSourceTable& table = FirstTable("SELECT * FROM Memory\\Orders");
  EXPECT_EQ(table.DirectoryName(), "Memory");
  table.Open(false);
  Engine().SetIsServer(false);
  EXPECT_EQ(hooks.Asked, "Memory");
  EXPECT_EQ(hooks.Checked, drRead);
  EXPECT_EQ(table.DataDirectory()->ServerRights(), 0x7FF);
}

TEST_F(TSourceTableTest, AResultInPlaceIsClosedOnlyByItsSourceTable) {
  TDataQuery& query = Parse("SELECT * FROM Orders");
  TSourceTable& table = *query.Parsed.SourceTables.front();
  table.Open(true);
  // The query only refers to the cursor here; the source table still owns it. The reset must
  // therefore shorten the cursor list by exactly one.
  query.Run.SetResultTableInPlace(*table.DataCursor());
  EXPECT_EQ(query.ResultTable(), table.DataCursor());
  const size_t cursors = FDatabase->DataCursorList().size();
  Statement().Reset();  // the sanitizers see a second free
  EXPECT_EQ(FDatabase->DataCursorList().size(), cursors - 1);
}

TEST_F(TSourceTableTest, AnOwnedResultAndItsDatabaseGoWithTheQuery) {
  TDataQuery& query = Parse("SELECT * FROM Orders");
  // The source table is not opened in this test, so the use taken on the next line is the only one
  // the reset has to give back.
  const uint16_t usesBefore = FDatabase->UseCount();
  query.Run.ResultDataDirectory = &FSession->OpenDataDirectory("Memory", "");
  auto result = std::make_unique<TLocalCursor>(*query.Run.ResultDataDirectory);
  result->SetTableName("Orders");
  result->OpenCursor();
  // Ownership of the cursor passes to the query, unlike a result set in place.
  query.Run.SetResultTable(std::move(result));
  EXPECT_EQ(Statement().ResultTable(), query.ResultTable());
  Statement().Reset();
  EXPECT_EQ(FDatabase->UseCount(), usesBefore);
}

// A statement's query holds cursors and uses of databases; the session, when
// it goes, gives them back before it frees any database.
TEST_F(TSourceTableTest, ClosingTheSessionWithAPreparedQueryFreesEverythingOnce) {
  // A session of its own, as closing the fixture's session would take away what its teardown still
  // needs.
  TDataSession& session = StartDataSession(Engine());
  TDataDirectory& database = session.OpenDataDirectory("Memory", "");
  CreateTable(database, "Orders");
  auto statement = std::make_unique<TQueryStatement>(database);
  // Naming the table twice gives two source tables, each with its own cursor and database use to
  // return.
  statement->ParseStatement("SELECT * FROM Orders a, Orders b");
  for (auto& table : statement->DataQuery()->Parsed.SourceTables) table->Open(false);
  // From here on the session and database references are dead; only the statement, which the test
  // owns, may still be used.
  CloseDataSession(Engine(), &session);
  EXPECT_EQ(statement->DataQuery(), nullptr) << "reset as its database went";
  statement.reset();  // its owner frees it, reaching no database
}

}  // namespace
}  // namespace sourcetable_test

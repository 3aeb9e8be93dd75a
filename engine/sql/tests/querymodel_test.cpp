// The query model: the defaults of a new query, the split of a table name
// into database and table, the alias lists, the names of the statement kinds
// and the rights each kind needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sqltestsupport.h"

namespace querymodel_test {
namespace {

using namespace kelvor;

// Checks the query model mostly without running SQL: TDataQuery, TSourceTable and the alias list
// are built on the stack and asked for their values. A query is built on a statement and a table
// on a query, so each must outlive what is built on it. The fixture adds nothing to its base,
// which supplies the statement, session and database. Only the rights test parses text, and it
// watches the session's callback.
class TQueryModelTest : public TSqlStatementTest {};

TEST_F(TQueryModelTest, NewQueryHasTheDefaults) {
  TDataQuery query(Statement());
  EXPECT_EQ(query.MaxNumOfRows, -1);
  EXPECT_EQ(query.Parsed.TopRows, -1);
  EXPECT_EQ(query.Parsed.IndexPageSize, 4096);
  EXPECT_EQ(query.Parsed.BlobBlockSize, 512);
  EXPECT_EQ(query.Parsed.UserMajorVersion, 1);
  EXPECT_EQ(query.Parsed.UserMinorVersion, 0);
  EXPECT_EQ(query.Parsed.LastAutoInc, -1);
  EXPECT_EQ(query.Parsed.LocaleID, 0);
  EXPECT_EQ(query.Parsed.Delimiter, ',');
  EXPECT_EQ(query.Parsed.DecSeparator, '.');
  EXPECT_EQ(query.Parsed.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(query.Parsed.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(query.Parsed.SubSelectType, stNone);
  EXPECT_EQ(query.Parsed.MergeType, mtNone);
  EXPECT_EQ(query.Parsed.SpaceChars, TCharSet{});
  EXPECT_FALSE(query.Parsed.TransactionTables.has_value());
  EXPECT_EQ(query.MasterSourceTable(), nullptr);
  EXPECT_EQ(query.ParentQuery(), nullptr);
}

TEST_F(TQueryModelTest, TableNamesSplitIntoDatabaseAndTable) {
  struct TCase {
    std::string Given;
    std::string Table;
    std::string Directory;
  };
  // The .dat ending is dropped in any case, while another ending such as .txt stays part of the
  // name. Backslashes come back as slashes, and the root folder keeps its slash.
  const TCase cases[] = {
      {"/data/Orders.dat", "Orders", "/data"},
      {"\\data\\sub\\Orders.DAT", "Orders", "/data/sub"},
      {"/Orders.dat", "Orders", "/"},
      {"c:/data/Orders.dat", "Orders", "c:/data"},
      {"Memory/Orders", "Orders", "Memory"},
      {"/data/Orders.txt", "Orders.txt", "/data"},
      {"Orders.dat", "Orders", "Memory"},  // the statement's database is the in-memory one
      {"Orders", "Orders", "Memory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given);
    // A fresh query and table for each case, because an alias once set is kept and would spoil the
    // alias check of the next case.
    TDataQuery query(Statement());
    TSourceTable table(query);
    table.SetTableName(c.Given);
    EXPECT_EQ(table.TableName(), c.Table);
    EXPECT_EQ(table.DirectoryName(), c.Directory);
    EXPECT_EQ(table.AliasName(), c.Table) << "without an alias the alias is the table name";
  }
  // An alias given first is kept.
  TDataQuery query(Statement());
  TSourceTable table(query);
  // The order matters here: SetTableName fills in the alias only when there is none yet.
  table.SetAliasName("o");
  table.SetTableName("/data/Orders.dat");
  EXPECT_EQ(table.AliasName(), "o");
}

TEST_F(TQueryModelTest, PlainNamesLiveInTheStatementsFolder) {
  const std::string folder = ::testing::TempDir() + "kelvor-sql-model/";
  std::filesystem::create_directories(folder);
  TDataDirectory& database = FSession->OpenDataDirectory("Sales", folder);
  {
    // The inner block ends the statement and all that is built on it before the directory it
    // refers to is closed.
    TQueryStatement statement(database);
    TDataQuery query(statement);
    TSourceTable table(query);
    table.SetTableName("Orders.dat");
    EXPECT_EQ(table.TableName(), "Orders");
    // Compared with the directory's own answer and not with folder, so the spelling of the path,
    // such as a closing slash, does not matter.
    EXPECT_EQ(table.DirectoryName(), database.Directory());
  }
  // Closed before the folder is deleted from disk.
  FSession->CloseDataDirectory(&database, false);
  std::filesystem::remove_all(folder);
}

TEST_F(TQueryModelTest, AliasListsOrderAndSearchWithoutCase) {
  TSourceAliasStringList list;
  for (const char* alias : {"b", "A", "c", "B", "a"}) list.Add(alias);
  list.Sort();
  std::vector<std::string> sorted;
  for (size_t i = 0; i < list.Count(); ++i) sorted.push_back(list[i]);
  // Names that differ only in case keep the order in which they were added: A came before a, and b
  // before B.
  EXPECT_EQ(sorted, (std::vector<std::string>{"A", "a", "b", "B", "c"}));
  // A start value that no search in a list of five can return, so Find has to write the index
  // itself.
  size_t index = 99;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(index, 2u) << "the first of the equal entries";
  // "bb" sorts after b and B at 2 and 3 and before c, hence 4. "0" sorts before the letters, hence
  // 0.
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 4u) << "where the alias belongs";
  EXPECT_FALSE(list.Find("0", index));
  EXPECT_EQ(index, 0u);
}

TEST_F(TQueryModelTest, StatementKindNames) {
  EXPECT_EQ(StatementKindName(qtSelect), "SELECT");
  EXPECT_EQ(StatementKindName(qtOptimizeTable), "OPTIMIZE TABLE");
  EXPECT_EQ(StatementKindName(qtStartTransaction), "START TRANSACTION");
  EXPECT_EQ(StatementKindName(qtCommit), "COMMIT");
  EXPECT_EQ(StatementKindName(qtBackup), "BACKUP");
  EXPECT_EQ(StatementKindName(qtRestore), "RESTORE");
  // Codes outside the named kinds still get a text.
  EXPECT_EQ(StatementKindName(0), "UNKNOWN");
  EXPECT_EQ(StatementKindName(23), "UNKNOWN");
}

// Each kind asks the rights hook for its right; transactions need none.
TEST_F(TQueryModelTest, EachKindChecksItsRight) {
  struct TRecorder {
    std::vector<int> Asked;
  } recorder;
  // The lambda captures nothing and reaches the recorder through ClientData, so the recorder must
  // live as long as rights are checked.
  FSession->SetCheckRightsCallback(&recorder, [](void* ClientData, TDataDirectory&, uint8_t Right) {
    static_cast<TRecorder*>(ClientData)->Asked.push_back(Right);
  });
  // -1 marks a statement for which no right may be asked.
  const std::pair<const char*, int> cases[] = {
      {"SELECT a FROM t", drRead},       {"EXPORT TABLE t TO x", drRead},  {"INSERT INTO t VALUES (1)", drInsert},
      {"IMPORT TABLE t FROM x", drInsert}, {"UPDATE t SET a = 1", drUpdate}, {"DELETE FROM t", drDelete},
      {"EMPTY TABLE t", drDelete},       {"CREATE TABLE t (a INTEGER)", drCreate},
      {"CREATE INDEX i ON t (a)", drCreate}, {"ALTER TABLE t ADD b INTEGER", drAlter},
      {"DROP TABLE t", drDrop},          {"DROP INDEX t.i", drDrop},       {"RENAME TABLE t TO u", drRename},
      {"OPTIMIZE TABLE t", drMaintain},  {"VERIFY TABLE t", drMaintain},   {"REPAIR TABLE t", drMaintain},
      {"UPGRADE TABLE t", drMaintain},   {"COMMIT", -1},                   {"START TRANSACTION", -1},
  };
  for (const auto& [text, right] : cases) {
    SCOPED_TRACE(text);
    // Cleared before the parse, so a right asked for while parsing would be noticed too.
    recorder.Asked.clear();
    Parse(text).CheckStatementRights(*FDatabase);
    // The whole list is compared, so asking twice for the correct right fails as well.
    EXPECT_EQ(recorder.Asked, right < 0 ? std::vector<int>{} : std::vector<int>{right});
  }
}

}  // namespace
}  // namespace querymodel_test

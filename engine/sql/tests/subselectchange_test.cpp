// UPDATE and DELETE whose IN and NOT IN sub-selects read the table they
// change, against SQLite: every sub-select answers for the table as it was
// before the statement, whatever the statement has changed by the time a
// row is asked: alone, beside another, nested, with and without indexes on
// the compared columns, and when the prepared statement runs again.
//
// The dialect's sub-selects are IN and NOT IN (SELECT ...) in WHERE,
// uncorrelated; the compared columns hold no NULLs, whose place in NOT IN the two engines
// read differently. A random part changes random tables with statements of
// this shape; KELVOR_SUBSELECT_CHANGE_SEEDS sets the seeds (default 8).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selectrows.h"
#include "sqlitepeer.h"

namespace subselectchange_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

class TSubSelectChangeTest : public TDifferentialTest<TSelectTest> {
 protected:
  // Runs Text in both engines, Runs times on one prepared statement here;
  // the rows each run changes must agree.
  // SqliteText: SQLite's words where they differ.
  void ChangeBoth(TSqlite& Sqlite, const std::string& Text, int Runs = 1, const std::string& SqliteText = {}) {
    TQueryStatement change(*FDatabase);
    change.PrepareStatement(Text);
    for (int run = 1; run <= Runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      TDataCursor* none = nullptr;
      AnsiString plan;
      change.ExecuteStatement(none, 0, {}, nullptr, plan);
      Sqlite.Execute(SqliteText.empty() ? Text : SqliteText);
      EXPECT_EQ(change.RowsAffected(), Sqlite.Changes());
    }
  }
  // Table's rows in both engines, by id.
  void ExpectSameRows(TSqlite& Sqlite, const std::string& Table) {
    const std::string text = "SELECT id, a, b, s, n FROM " + Table + " ORDER BY id";
    EXPECT_EQ(SelectRows(*FDatabase, text), Sqlite.Rows(text));
  }
};

// Rows (id, a, b, s, n) where the values of a meet those of b, so that
// sub-selects comparing one column with the other find rows too.
const std::vector<TRow> kRows = {
    {"1", "10", "7", "x", "1"},  {"2", "10", "0", "y", "2"},  {"3", "20", "7", "x", "3"},
    {"4", "20", "0", "y", "1"},  {"5", "30", "3", "z", "2"},  {"6", "30", "7", "x", "3"},
    {"7", "40", "0", "w", "1"},  {"8", "7", "20", "y", "2"},  {"9", "0", "10", "z", "3"},
    {"10", "3", "30", "w", "1"}, {"11", "7", "40", "x", "2"}, {"12", "0", "7", "y", "3"},
};
// A second table the nested sub-selects read.
const std::vector<TRow> kOtherRows = {{"1", "10", "7", "x", "1"}, {"2", "30", "0", "y", "2"}, {"3", "7", "3", "z", "3"}};

TEST_F(TSubSelectChangeTest, SubSelectsOfTheTargetSeeTheTableAsBeforeTheStatement) {
  struct TStatement {
    const char* Text;
    const char* SqliteText = "";  // where SQLite's words differ
  };
  const TStatement statements[] = {
      // IN in WHERE; the pair.
      {"UPDATE t SET a = 999 WHERE a IN (SELECT a FROM t WHERE b = 7)"},
      {"DELETE FROM t WHERE a IN (SELECT a FROM t WHERE b = 7)"},
      // The key moves forward within the set the sub-select gave.
      {"UPDATE t SET a = a + 10 WHERE a IN (SELECT a FROM t WHERE b = 7)"},
      // Another column compared, the target known by an alias in the sub-select.
      {"DELETE FROM t WHERE b IN (SELECT x.a FROM t x WHERE x.b > 5)"},
      {"UPDATE t SET b = 7 WHERE a IN (SELECT x.a FROM t x WHERE x.b = 0)"},
      // NOT IN.
      {"UPDATE t SET b = 7 WHERE a NOT IN (SELECT a FROM t WHERE b = 7)"},
      {"DELETE FROM t WHERE b NOT IN (SELECT a FROM t WHERE b < 20)"},
      {"DELETE FROM t WHERE a NOT IN (SELECT b FROM t WHERE a > 5)"},
      // Two sub-selects, and one under OR (the first row needs each, so
      // SQLite's lists are made before any change too).
      {"UPDATE t SET a = a + 100, b = b + 1 WHERE a IN (SELECT a FROM t WHERE b = 7) "
       "AND b NOT IN (SELECT b FROM t WHERE a = 30)"},
      {"DELETE FROM t WHERE b = 30 OR a IN (SELECT a FROM t WHERE b = 7)"},
      // Nested two deep: the target read at either depth.
      {"UPDATE t SET a = 999 WHERE a IN (SELECT a FROM t WHERE b IN (SELECT b FROM t WHERE a = 10))"},
      {"DELETE FROM t WHERE a IN (SELECT a FROM u WHERE a IN (SELECT a FROM t WHERE b = 7))"},
      {"DELETE FROM t WHERE a IN (SELECT a FROM t WHERE b NOT IN (SELECT b FROM u))"},
      // Interim commits every two rows: the copy outlasts them.
      {"UPDATE t SET a = 999 WHERE a IN (SELECT a FROM t WHERE b = 7) COMMIT INTERVAL 2",
       "UPDATE t SET a = 999 WHERE a IN (SELECT a FROM t WHERE b = 7)"},
      {"DELETE FROM t WHERE a NOT IN (SELECT b FROM t WHERE a > 5) COMMIT INTERVAL 2",
       "DELETE FROM t WHERE a NOT IN (SELECT b FROM t WHERE a > 5)"},
      // Another table's sub-select; a join to it beside one of the target.
      {"DELETE FROM t WHERE a IN (SELECT a FROM u)"},
      {"UPDATE t SET a = 999 FROM t, u WHERE t.a = u.a AND t.b IN (SELECT b FROM t WHERE a = 10)",
       "UPDATE t SET a = 999 FROM u WHERE t.a = u.a AND t.b IN (SELECT b FROM t WHERE a = 10)"},
  };
  // Indexes on none, one or both of the compared columns (on a: the
  // sub-select's result could otherwise be the table's own cursor).
  const std::vector<std::vector<bool>> indexes = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const TStatement& statement : statements) {
    for (const std::vector<bool>& indexed : indexes) {
      SCOPED_TRACE(std::string(statement.Text) + (indexed[0] ? ", index on a" : "") + (indexed[1] ? ", index on b" : ""));
      TSqlite sqlite;
      std::vector<TTable> tables = {{"t", {{"id"}, {"a", false, indexed[0]}, {"b", false, indexed[1]}, {"s", true}, {"n"}}, kRows},
                                    {"u", {{"id"}, {"a", false, true}, {"b"}, {"s", true}, {"n"}}, kOtherRows}};
      for (const TTable& table : tables) {
        MakeTable(table.Name, table.Columns, table.Rows);
        sqlite.Create(table);
      }
      // The second run reads what the first left.
      ChangeBoth(sqlite, statement.Text, 2, statement.SqliteText);
      ExpectSameRows(sqlite, "t");
      DropTables(tables);
    }
  }
}

// Random tables changed by random UPDATE and DELETE statements whose
// sub-selects read the target, one after another on the same tables.
TEST_F(TSubSelectChangeTest, RandomChangesReadingTheirTargetGiveSQLitesRows) {
  const int seeds = SeedCount("KELVOR_SUBSELECT_CHANGE_SEEDS", 8);
  constexpr int kStatementsPerSeed = 12;
  for (int seed = 1; seed <= seeds; ++seed) {
    TGenerator random(static_cast<uint32_t>(seed) * 7919u);
    TSqlite sqlite;
    const std::vector<TTable> tables = MakeTables(random, sqlite, 2);
    random.SingleTable();
    // A column without NULLs (the compared ones) and a sub-select of one.
    const auto column = [&] { return std::string(1, "ab"[random.Pick(0, 1)]); };
    const auto subSelect = [&](const std::string& Table) {
      return (random.Chance(3) ? " NOT IN " : " IN ") + std::string("(SELECT x1.") + column() + " FROM " + Table +
             " x1 WHERE " + random.SingleTableTerm(0) + ")";
    };
    std::string history;  // the statements so far
    for (int i = 0; i < kStatementsPerSeed; ++i) {
      const std::string target = "t1";
      // Mostly the target itself; now and then the other table, nested. One
      // sub-select a statement: SQLite makes a sub-select's list when a row
      // first needs it, which under AND or OR may come after rows changed.
      std::string condition = column() + subSelect(target);
      if (random.Chance(4)) condition = column() + " IN (SELECT a FROM t2 WHERE b" + subSelect(target) + ")";
      std::string text;
      switch (random.Pick(0, 2)) {
        case 0: text = "DELETE FROM " + target + " WHERE " + condition; break;
        case 1: text = "UPDATE " + target + " SET a = a + " + std::to_string(random.Pick(1, 3)) + " WHERE " + condition; break;
        default: text = "UPDATE " + target + " SET b = " + std::to_string(random.Pick(0, 6)) + " WHERE " + condition;
      }
      history += "  " + text + "\n";
      SCOPED_TRACE("seed " + std::to_string(seed) + ", the statements:\n" + history + "on the tables:\n" +
                   Describe(tables));
      ChangeBoth(sqlite, text);
      ExpectSameRows(sqlite, target);
      if (HasFailure()) return;
    }
    DropTables(tables);
  }
}

}  // namespace
}  // namespace subselectchange_test

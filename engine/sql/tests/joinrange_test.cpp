// A join whose inner table an index reaches reads, for each outer row, the
// index range of the outer row's key: the rows and their order (no ORDER
// BY: the outer table's order, then the inner table's) are those of the join
// filter's bit set, which a second filter on the inner table keeps in use.
// NULL keys (a join filter takes NULL as equal to NULL), outer keys of
// another type than the inner key, and repeated keys,
// an outer row without a match, and a change to the inner table between runs.
// A prepared join run again, its join filters kept from the last run, gives
// the rows, their order and the plan of a statement prepared afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selectrows.h"

namespace joinrange_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

class TJoinRangeTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    MakeTable("aussen", {{"k"}, {"t", true}}, {{"4", "a"}, {"NULL", "b"}, {"5", "c"}, {"4", "d"}, {"9", "e"}});
    MakeTable("innen", {{"k", false, true}, {"n"}}, {{"4", "1"}, {"5", "2"}, {"NULL", "3"}, {"4", "4"}, {"7", "5"}});
  }
  // The rows of an inner Join read through the index range, and through
  // the bit set (a WHERE condition true for every inner row becomes a second
  // filter on the inner table).
  std::vector<TRow> BothPaths(const std::string& Join) {
    SCOPED_TRACE(Join);
    const std::vector<TRow> range = Select("SELECT a.t, i.n FROM " + Join + " NOJOINOPTIMIZE");
    EXPECT_EQ(Select("SELECT a.t, i.n FROM " + Join + " WHERE i.n > 0 NOJOINOPTIMIZE"), range);
    return range;
  }
};

TEST_F(TJoinRangeTest, RowsAndOrderMatchTheFiltersBitSet) {
  EXPECT_EQ(BothPaths("aussen a JOIN innen i ON a.k = i.k"),
            (std::vector<TRow>{{"a", "1"}, {"a", "4"}, {"b", "3"}, {"c", "2"}, {"d", "1"}, {"d", "4"}}));
  EXPECT_EQ(Select("SELECT a.t, i.n FROM aussen a LEFT OUTER JOIN innen i ON a.k = i.k NOJOINOPTIMIZE"),
            (std::vector<TRow>{{"a", "1"}, {"a", "4"}, {"b", "3"}, {"c", "2"}, {"d", "1"}, {"d", "4"}, {"e", "NULL"}}));
}

// The outer key of another type than the inner key (its constant takes
// the outer column's type), NULL between numbers: each outer row finds the
// rows its value finds as an INTEGER.
TEST_F(TJoinRangeTest, OuterKeysOfOtherTypesFindTheRowsOfTheirValues) {
  const std::vector<TRow> expected = BothPaths("aussen a JOIN innen i ON a.k = i.k");
  Change("CREATE TABLE typen (s SMALLINT, f FLOAT, l LARGEINT, t VARCHAR(4))");
  for (const char* row :
       {"(4, 4, 4, 'a')", "(NULL, NULL, NULL, 'b')", "(5, 5, 5, 'c')", "(4, 4, 4, 'd')", "(9, 9, 9, 'e')"})
    Change(std::string("INSERT INTO typen VALUES ") + row);
  for (const char* column : {"s", "f", "l"})
    EXPECT_EQ(BothPaths(std::string("typen a JOIN innen i ON a.") + column + " = i.k"), expected) << column;
}

// The outer rows' texts grow and shrink from row to row: each finds the
// inner rows of its own text, none of a longer one it follows.
TEST_F(TJoinRangeTest, TextKeysOfEveryLengthFindTheirOwnRows) {
  MakeTable("wort", {{"w", true}, {"n"}},
            {{"abc", "1"}, {"a", "2"}, {"ab", "3"}, {"NULL", "4"}, {"abd", "5"}, {"b", "6"}, {"abc", "7"}});
  MakeTable("lexikon", {{"w", true, true}, {"m"}},
            {{"a", "10"}, {"ab", "11"}, {"abc", "12"}, {"abd", "13"}, {"ab", "14"}, {"abcd", "15"}});
  const std::string join = "SELECT o.n, l.m FROM wort o JOIN lexikon l ON o.w = l.w";
  const std::vector<TRow> range = Select(join + " NOJOINOPTIMIZE");
  EXPECT_EQ(range, (std::vector<TRow>{{"1", "12"}, {"2", "10"}, {"3", "11"}, {"3", "14"}, {"5", "13"}, {"7", "12"}}));
  EXPECT_EQ(Select(join + " WHERE l.m > 0 NOJOINOPTIMIZE"), range);
}

TEST_F(TJoinRangeTest, APreparedJoinSeesChangesBetweenRuns) {
  Select("SELECT a.t, i.n FROM aussen a JOIN innen i ON a.k = i.k NOJOINOPTIMIZE");
  Change("DELETE FROM innen WHERE n = 1");
  Change("INSERT INTO innen VALUES (4, 6)");
  Change("INSERT INTO innen VALUES (9, 7)");
  std::vector<TRow> rows = Run();
  EXPECT_EQ(BothPaths("aussen a JOIN innen i ON a.k = i.k"), rows);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<TRow>{{"a", "4"}, {"a", "6"}, {"b", "3"}, {"c", "2"}, {"d", "4"}, {"d", "6"}, {"e", "7"}}));
}

// Each step changes the tables, then the prepared statement runs again,
// beside a twin that writes a plan on every run (a run with a plan keeps no
// join filter): the same rows in the same order, and at the end the same
// plan. The counts move the smallest table around (the join order follows
// them), a WHERE filter on a target stands beside its join filter, an
// unindexed join reads through its filter's bit set, an outer join keeps
// its rows without a match.
// A plan's lines but the one with the time the run took.
std::vector<AnsiString> Untimed(std::vector<AnsiString> Plan) {
  std::erase_if(Plan, [](const AnsiString& Line) { return Line.find(" rows affected in ") != AnsiString::npos; });
  return Plan;
}

TEST_F(TJoinRangeTest, ARunAgainMatchesARunThatKeepsNothing) {
  MakeTable("mitte", {{"k", false, true}, {"m"}}, {{"4", "40"}, {"5", "50"}, {"9", "90"}});
  const std::vector<std::string> statements = {
      "SELECT a.t, i.n, m.m FROM aussen a, innen i, mitte m WHERE a.k = i.k AND i.k = m.k",
      "SELECT a.t, i.n FROM aussen a JOIN innen i ON a.k = i.k WHERE i.n > 1",
      "SELECT m.m, a.t FROM mitte m LEFT OUTER JOIN aussen a ON m.k = a.k",
      "SELECT a.t, i.k FROM aussen a JOIN innen i ON a.k = i.n",
      "SELECT i.n, m.m FROM innen i JOIN mitte m ON i.k = m.k JOIN aussen a ON m.k = a.k",
  };
  const std::vector<std::vector<std::string>> steps = {
      {},
      {"INSERT INTO mitte VALUES (7, 70)", "INSERT INTO mitte VALUES (4, 41)", "INSERT INTO mitte VALUES (1, 10)"},
      {"DELETE FROM aussen WHERE k = 9", "DELETE FROM innen WHERE n > 3", "INSERT INTO aussen VALUES (7, 'f')"},
      {"UPDATE innen SET k = 9 WHERE n = 2", "DELETE FROM mitte WHERE m > 45"},
  };
  for (const std::string& text : statements) {
    SCOPED_TRACE(text);
    TQueryStatement planned(*FDatabase);
    planned.SetWantLiveResult(false);
    planned.SetMaxNumOfRows(-1);
    planned.PrepareStatement(text);
    const auto runPlanned = [&] {
      TDataCursor* result = nullptr;
      AnsiString plan;
      planned.ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = true});
      return result != nullptr ? CursorRows(*result) : std::vector<TRow>{};
    };
    EXPECT_EQ(Select(text), runPlanned());
    for (const auto& step : steps) {
      for (const std::string& change : step) Change(change);
      EXPECT_EQ(Run(), runPlanned());
    }
    EXPECT_EQ(Run(true), runPlanned());
    EXPECT_EQ(Untimed(Statement().Plan()), Untimed(planned.Plan()));
    // The tables as they were, for the next statement.
    for (const char* table : {"aussen", "innen", "mitte"}) Change(std::string("DELETE FROM ") + table);
    for (const char* row : {"(4, 'a')", "(NULL, 'b')", "(5, 'c')", "(4, 'd')", "(9, 'e')"})
      Change(std::string("INSERT INTO aussen VALUES ") + row);
    for (const char* row : {"(4, 1)", "(5, 2)", "(NULL, 3)", "(4, 4)", "(7, 5)"})
      Change(std::string("INSERT INTO innen VALUES ") + row);
    for (const char* row : {"(4, 40)", "(5, 50)", "(9, 90)"}) Change(std::string("INSERT INTO mitte VALUES ") + row);
  }
}

}  // namespace
}  // namespace joinrange_test

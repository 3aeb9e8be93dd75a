// Whole SELECTs against SQLite: over one random table and over random joins,
// grouped queries with COUNT(*), COUNT, SUM, MIN, MAX and HAVING, DISTINCT,
// TOP n, and the set operations UNION [ALL], INTERSECT and EXCEPT; both
// engines must return the same rows, compared as multisets (TOP as ordered
// lists). Every query runs with a live result wished for and without: where
// the wish is granted (plain single-table queries, ORDER BY along an index)
// the live result must give the same rows as the canned one.
//
// Compared only where the two engines share the meaning:
// - NULLs: this engine's NULL = NULL holds and NULL <> x holds (see the join
//   differential test), so conditions are the shared kinds of that test;
//   NULLs do reach grouping, DISTINCT, the set operations and the aggregates,
//   where both engines put NULLs into one group and the aggregates skip them;
// - TOP orders only by columns without NULLs (a, b, s) and then by id, so the
//   first n rows are one set in both engines (SQLite writes it as LIMIT n);
//   TOP over joins orders by the ids of all tables and only where no outer
//   join reaches them: an outer join's ids may be NULL, and the place of NULL
//   in the order differs;
// - AVG is left out: this engine's AVG of integers is an integer (divides as
//   integers), SQLite's a real; no other division either, for the same reason;
// - INTERSECT ALL and EXCEPT ALL are left out: SQLite has only UNION ALL.
// Seeds are fixed; KELVOR_SELECT_SEEDS runs more of them (default 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "selectrows.h"
#include "sqlitepeer.h"

namespace selectdifferential_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

constexpr int kQueriesPerSeed = 40;


// One generated SELECT, in this engine's words and in SQLite's.
struct TSelect {
  std::string Text;
  std::string SqliteText;
  bool Ordered = false;  // compare as ordered lists (TOP)
};

class TSelectGenerator {
 public:
  explicit TSelectGenerator(TGenerator& Random) : R(Random) {}

  TSelect Next(const std::vector<TTable>& Tables) {
    switch (R.Pick(0, 9)) {
      case 0:
      case 1: return Grouped(Tables, false);
      case 2: return Grouped(Tables, true);
      case 3: return Distinct(Tables, false);
      case 4: return Distinct(Tables, true);
      case 5:
      case 6: return Top(Tables);
      case 7: return SetOperation(Tables);
      default: return Plain(Tables);
    }
  }

 private:
  // FROM and WHERE over one table (alias x1) or a join.
  std::string Source(const std::vector<TTable>& Tables, bool Join, int& Count) {
    std::string from;
    std::vector<std::string> where;
    if (Join) {
      const TJoinSource source = R.Joins(Tables);
      Count = source.Count;
      from = source.From;
      where = source.Where;
    } else {
      Count = 1;
      R.SingleTable();
      from = Tables[static_cast<size_t>(R.Pick(0, static_cast<int>(Tables.size()) - 1))].Name + " x1";
      const int terms = R.Pick(0, 2);
      for (int i = 0; i < terms; ++i)
        where.push_back(R.Chance(3) ? "(" + R.SingleTableTerm(0) + " OR " + R.SingleTableTerm(0) + ")"
                                    : R.SingleTableTerm(0));
    }
    std::string text = " FROM " + from;
    for (size_t i = 0; i < where.size(); ++i) text += (i == 0 ? " WHERE " : " AND ") + where[i];
    return text;
  }
  std::string Alias(int Count) { return "x" + std::to_string(R.Pick(1, Count)); }
  std::string AnyColumn(int Count) {
    static const char* const columns[] = {"a", "b", "s", "n"};
    return Alias(Count) + "." + columns[R.Pick(0, 3)];
  }
  std::string Aggregate(int Count) {
    const std::string alias = Alias(Count);
    switch (R.Pick(0, 7)) {
      case 0: return "COUNT(*)";
      case 1: return "COUNT(" + alias + ".n)";
      case 2: return "COUNT(" + alias + ".id)";
      case 3: return "SUM(" + alias + ".b)";
      case 4: return "SUM(" + alias + ".n)";
      case 5: return "MIN(" + alias + (R.Chance(2) ? ".s)" : ".n)");
      case 6: return "MAX(" + alias + (R.Chance(2) ? ".a)" : ".n)");
      default: return "MAX(" + alias + ".s)";
    }
  }
  TSelect Same(const std::string& Text) { return {Text, Text}; }

  TSelect Grouped(const std::vector<TTable>& Tables, bool Join) {
    int count = 0;
    const std::string source = Source(Tables, Join, count);
    std::vector<std::string> groups;
    const int groupCount = R.Pick(0, 2);
    for (int i = 0; i < groupCount; ++i) {
      const std::string column = AnyColumn(count);
      if (std::find(groups.begin(), groups.end(), column) == groups.end()) groups.push_back(column);
    }
    std::string text = "SELECT ";
    for (const std::string& group : groups) text += group + ", ";
    const int aggregates = R.Pick(1, 3);
    for (int i = 0; i < aggregates; ++i) text += (i > 0 ? ", " : "") + Aggregate(count);
    // This engine's HAVING reads only aggregates the select list holds.
    std::string having;
    if (!groups.empty() && R.Chance(2)) {
      std::string aggregate;
      switch (R.Pick(0, 2)) {
        case 0: aggregate = "COUNT(*)"; having = " > " + std::to_string(R.Pick(0, 3)); break;
        case 1: aggregate = "SUM(" + Alias(count) + ".b)"; having = " >= " + std::to_string(R.Pick(0, 8)); break;
        default: aggregate = "MIN(" + Alias(count) + ".a)"; having = " < " + std::to_string(R.Pick(0, 4)); break;
      }
      text += ", " + aggregate;
      having = " HAVING " + aggregate + having;
    }
    text += source;
    for (size_t i = 0; i < groups.size(); ++i) text += (i == 0 ? " GROUP BY " : ", ") + groups[i];
    return Same(text + having);
  }

  TSelect Distinct(const std::vector<TTable>& Tables, bool Join) {
    int count = 0;
    const std::string source = Source(Tables, Join, count);
    std::string text = "SELECT DISTINCT " + AnyColumn(count);
    if (R.Chance(2)) text += ", " + AnyColumn(count);
    return Same(text + source);
  }

  TSelect Top(const std::vector<TTable>& Tables) {
    int count = 0;
    if (R.Chance(3)) {
      // Over inner joins only: the ids of all tables make the order unique.
      const std::string source = Source(Tables, true, count);
      bool inner = true;
      for (int i = 0; i < count; ++i) inner = inner && R.Inner(i);
      if (inner) {
        std::string ids;
        for (int i = 1; i <= count; ++i) ids += (i > 1 ? ", x" : "x") + std::to_string(i) + ".id";
        const std::string text = "SELECT " + ids + source + " ORDER BY " + ids;
        const std::string n = std::to_string(R.Pick(0, 6));
        TSelect select{text + " TOP " + n, text + " LIMIT " + n};
        select.Ordered = true;
        return select;
      }
    }
    const std::string source = Source(Tables, false, count);
    static const char* const keys[] = {"a", "b", "s"};
    const std::string key = std::string("x1.") + keys[R.Pick(0, 2)];
    const std::string direction = R.Chance(2) ? " DESC" : "";
    const std::string n = std::to_string(R.Pick(0, 6));
    std::string text;
    if (R.Chance(3)) {
      // Grouped: the group column alone makes the order unique.
      text = "SELECT " + key + ", COUNT(*), SUM(x1.b)" + source + " GROUP BY " + key + " ORDER BY " + key + direction;
    } else {
      text = "SELECT x1.id, " + key + ", x1.n" + source + " ORDER BY " + key + direction + ", x1.id" +
             (R.Chance(2) ? " DESC" : "");
    }
    TSelect select{text + " TOP " + n, text + " LIMIT " + n};
    select.Ordered = true;
    return select;
  }

  TSelect SetOperation(const std::vector<TTable>& Tables) {
    static const char* const operations[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
    // Both sides read columns of one kind: integers or texts.
    const bool texts = R.Chance(3);
    std::string text;
    const int parts = R.Chance(4) ? 3 : 2;
    for (int i = 0; i < parts; ++i) {
      int count = 0;
      const std::string source = Source(Tables, R.Chance(3), count);
      static const char* const integers[] = {"a", "b", "n", "id"};
      const std::string column = Alias(count) + "." + (texts ? "s" : integers[R.Pick(0, 3)]);
      if (i > 0) text += operations[R.Pick(0, 3)];
      text += "SELECT " + column + source;
    }
    return Same(text);
  }

  // Optionally ordered by a unique order: by id, or by a column without NULLs
  // and then id (ORDER BY names columns of the select list).
  TSelect Plain(const std::vector<TTable>& Tables) {
    int count = 0;
    const std::string source = Source(Tables, false, count);
    TSelect select = Same("SELECT x1.id, x1.a, x1.s, x1.n" + source);
    if (R.Chance(2)) {
      static const char* const keys[] = {"x1.a, ", "x1.a DESC, ", "x1.s, ", "", ""};
      const std::string order = std::string(" ORDER BY ") + keys[R.Pick(0, 4)] + "x1.id" + (R.Chance(3) ? " DESC" : "");
      select.Text += order;
      select.SqliteText += order;
      select.Ordered = true;
    }
    return select;
  }

  TGenerator& R;
};

class TSelectDifferentialTest : public TDifferentialTest<TSelectTest> {};

TEST_F(TSelectDifferentialTest, RandomSelectsGiveSQLitesRows) {
  const int seeds = SeedCount("KELVOR_SELECT_SEEDS", 3);
  for (int seed = 1; seed <= seeds; ++seed) {
    TGenerator random(static_cast<uint32_t>(seed) * 104729u);
    TSelectGenerator generator(random);
    TSqlite sqlite;
    const std::vector<TTable> tables = MakeTables(random, sqlite, 3);
    for (int i = 0; i < kQueriesPerSeed; ++i) {
      const TSelect select = generator.Next(tables);
      std::vector<TRow> expected = sqlite.Rows(select.SqliteText);
      std::vector<TRow> actual, live;
      const TRaised raised = RaisedBy([&] {
        actual = Select(select.Text, false);
        // Where a live result is not allowed, the wish gives a canned one.
        live = Select(select.Text, true);
      });
      if (!select.Ordered) {
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        std::sort(live.begin(), live.end());
      }
      if (raised.Code == 0 && actual == expected && live == expected) continue;
      ADD_FAILURE() << "seed " << seed << ", query " << i << ":\n  " << select.Text << "\n"
                    << (raised.Code != 0 ? "raised " + std::to_string(raised.Code) + ": " + raised.Message + "\n" : "")
                    << "this engine:\n" << Describe(actual)
                    << "this engine, live wished:\n" << Describe(live) << "SQLite:\n"
                    << Describe(expected) << "tables:\n"
                    << Describe(tables);
      return;
    }
    Result = nullptr;
    DropTables(tables);
  }
}

}  // namespace
}  // namespace selectdifferential_test

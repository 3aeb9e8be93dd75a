// Joins against SQLite: random tables, with indexes and without, and random
// inner and left outer joins of two to four of them with random ON and WHERE
// conditions; both engines must return the same rows (compared as multisets).
// Each query runs twice through the statement; after the second run its
// candidate rows are read again walking backward.
//
// The conditions are of the kinds whose meaning the two engines share. This
// engine's NULL rules differ from SQL's three-valued logic by design: NULL =
// NULL holds, NULL <> x holds, and a NULL text orders below every text, where
// SQLite answers NULL (not true). So:
// - the columns that joins and comparisons read (a, b, s, id) hold no NULLs;
//   the NULL-able column n is only tested with IS NULL and IS NOT NULL;
// - a NULL still appears where an outer join's target has no matching row;
//   comparisons with it give "not true" in both engines for =, <, >, <=, >=,
//   BETWEEN and IN on integers, and for = and IN on texts, so those are the
//   operators used; <> and NOT are not (they turn "not true" into true here),
//   nor ordering comparisons of texts;
// - a comparison between columns of two tables in WHERE only names tables
//   that no outer join reaches (two NULL-extended columns would be equal
//   here), and an inner join's ON only names such tables: this engine nests
//   an inner join under the table it starts from, where SQL applies it to the
//   whole row so far;
// - RIGHT OUTER JOIN only joins two tables (it turns the tree around);
// - no arithmetic that divides (integer division differs); + is shared.
// Seeds are fixed; KELVOR_JOIN_SEEDS runs more of them (default 4).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sqlitepeer.h"

namespace joindifferential_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

constexpr int kQueriesPerSeed = 40;


class TJoinDifferentialTest : public TDifferentialTest<TSelectTest> {};

TEST_F(TJoinDifferentialTest, RandomJoinsGiveSQLitesRows) {
  const int seeds = SeedCount("KELVOR_JOIN_SEEDS", 4);
  for (int seed = 1; seed <= seeds; ++seed) {
    TGenerator generator(static_cast<uint32_t>(seed) * 7919u);
    TSqlite sqlite;
    const std::vector<TTable> tables = MakeTables(generator, sqlite, 4);
    for (int i = 0; i < kQueriesPerSeed; ++i) {
      const TQuery query = generator.Query(tables);
      std::vector<TRow> expected = sqlite.Rows(query.SqliteText);
      std::vector<TRow> actual, again, backward;
      const TRaised raised = RaisedBy([&] {
        actual = Select(query.Text);
        again = Run();
        backward = CandidateRowsBackward(Statement());
      });
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
      std::sort(again.begin(), again.end());
      std::sort(backward.begin(), backward.end());
      if (raised.Code == 0 && actual == expected && again == expected && backward == expected) continue;
      ADD_FAILURE() << "seed " << seed << ", query " << i << ":\n  " << query.Text << "\n"
                    << (raised.Code != 0 ? "raised " + std::to_string(raised.Code) + ": " + raised.Message + "\n" : "")
                    << "this engine:\n" << Describe(actual) << "this engine, second run:\n" << Describe(again)
                    << "this engine, walking backward:\n" << Describe(backward)
                    << "SQLite:\n" << Describe(expected) << "tables:\n"
                    << Describe(tables);
      return;
    }
    DropTables(tables);
  }
}

}  // namespace
}  // namespace joindifferential_test

// A join whose inner table an index reaches reads, for each outer row, the
// index range of the outer row's key: the rows and their order (no ORDER
// BY: the outer table's order, then the inner table's) are those of the join
// filter's bit set, which a second filter on the inner table keeps in use.
// NULL keys (a join filter takes NULL as equal to NULL) and repeated keys,
// an outer row without a match, and a change to the inner table between runs.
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
  void Change(const std::string& Text) {
    TQueryStatement change(*FDatabase);
    change.PrepareStatement(Text);
    TDataCursor* none = nullptr;
    AnsiString plan;
    change.ExecuteStatement(none, 0, {}, nullptr, plan);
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

}  // namespace
}  // namespace joinrange_test

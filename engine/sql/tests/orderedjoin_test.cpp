// Joined results whose ORDER BY an index of the first table gives: the
// driver is read in that index's order (backward for DESC over an ascending
// index) and the rows come out as the sorted result has them. Each case is
// compared with the same join driven from another table, which must sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selectrows.h"

namespace orderedjoin_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

using TRows = std::vector<TRow>;

// Rows whose key column (Key) is equal keep no order among themselves that
// the query defines: each run of equal keys is put in text order, so two
// results compare on the order the query asks for and on their rows.
TRows TiesSorted(TRows Rows, size_t Key) {
  auto from = Rows.begin();
  while (from != Rows.end()) {
    auto to = std::find_if(from, Rows.end(), [&](const TRow& Row) { return Row[Key] != (*from)[Key]; });
    std::sort(from, to);
    from = to;
  }
  return Rows;
}

class TOrderedJoinTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    // Bookings: id, start (ties: three to a start, some NULL), resource,
    // user (resource 9 and user 7 have no partner row).
    TRows bookings;
    for (int32_t id = 1; id <= 300; ++id) {
      bookings.push_back({std::to_string(id), id % 29 == 0 ? "NULL" : std::to_string((id * 37 % 300) / 3),
                          std::to_string(id % 10), std::to_string(id % 8)});
    }
    const std::vector<TJoinColumn> indexed = {{"id", false, true}, {"s", false, true}, {"r"}, {"u"}};
    const std::vector<TJoinColumn> plain = {{"id", false, true}, {"s"}, {"r"}, {"u"}};
    MakeTable("bi", indexed, bookings);
    MakeTable("bn", plain, bookings);
    MakeTable("be", indexed, {});
    MakeTable("bo", indexed, {{"1", "5", "1", "1"}});
    TRows resources;
    for (int32_t r = 0; r < 9; ++r) resources.push_back({std::to_string(r), "Raum " + std::to_string(r)});
    MakeTable("r", {{"rid", false, true}, {"name", true}}, resources);
    TRows users;
    for (int32_t u = 0; u < 7; ++u) users.push_back({std::to_string(u), "Benutzer " + std::to_string(u)});
    MakeTable("u", {{"uid", false, true}, {"name", true}}, users);
  }
};

struct TOrderedCase {
  const char* Name;
  const char* Table;  // the bookings table
  const char* Join;   // JOIN or LEFT JOIN for the user
  const char* Order;  // DESC or ASC
  const char* Where;  // a WHERE clause or ""
  bool InOrder;       // the driver's index gives the order
};

TEST_F(TOrderedJoinTest, AJoinReadInIndexOrderGivesTheSortedRows) {
  const TOrderedCase cases[] = {
      {"indexed, descending", "bi", "JOIN", "DESC", "", true},
      {"indexed, ascending", "bi", "JOIN", "ASC", "", true},
      {"indexed, partners missing kept", "bi", "LEFT JOIN", "DESC", "", true},
      {"indexed, with a condition", "bi", "JOIN", "DESC", "WHERE b.id > 40 AND r.name <> 'Raum 3'", true},
      {"without the index", "bn", "JOIN", "DESC", "", false},
      {"empty", "be", "JOIN", "DESC", "", true},
      {"one row", "bo", "JOIN", "DESC", "", true},
  };
  for (const TOrderedCase& each : cases) {
    SCOPED_TRACE(each.Name);
    const std::string columns = "SELECT b.id, b.s, r.name, u.name, b.u FROM ";
    const std::string tail = std::string(" ") + each.Where + " ORDER BY b.s " + each.Order;
    const std::string userJoin = std::string(" ") + each.Join + " u ON b.u=u.uid";
    const TRows rows = Select(columns + each.Table + " b JOIN r ON b.r=r.rid" + userJoin + tail);
    Run(true);
    EXPECT_EQ(Plan.find("produced in order") != std::string::npos, each.InOrder) << Plan.c_str();
    EXPECT_EQ(Run(), rows);
    // Driven by the resources: the order comes from sorting.
    const TRows sorted = Select(columns + "r JOIN " + each.Table + " b ON b.r=r.rid" + userJoin + tail);
    Run(true);
    EXPECT_EQ(Plan.find("produced in order"), std::string::npos);
    ASSERT_EQ(rows.size(), sorted.size());
    EXPECT_EQ(TiesSorted(rows, 1), TiesSorted(sorted, 1));
  }
}

}  // namespace
}  // namespace orderedjoin_test

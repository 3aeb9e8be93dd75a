// Joins read from SELECT text: the join tree and its re-rooting, RIGHT OUTER
// joins turned around, the reduction of ON conditions, WHERE conditions on
// outer join targets, left outer joins without a match, the errors of JOIN
// clauses, the table sets, and the plan lines of joins and the WHERE clause.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jointables.h"
#include "joinrows.h"
#include "expressions/exptree.h"
#include "sql/joins/joingraph.h"
#include "sql/joins/tablesets.h"
#include "sql/optimizer/wherepushdown.h"

using namespace kelvor;
using namespace kelvor::testing;

namespace {

class TJoinsTest : public TJoinTablesTest {
 protected:
  void SetUp() override {
    TJoinTablesTest::SetUp();
    MakeTable("big", {{"k", false, true}, {"v", false, false}, {"s", true, false}},
              {{"1", "10", "a"}, {"2", "20", "b"}, {"3", "30", "c"}, {"4", "40", "d"}, {"5", "50", "e"},
               {"6", "60", "f"}});
    MakeTable("small", {{"k", false, true}, {"w", false, false}}, {{"2", "200"}, {"4", "400"}, {"9", "900"}});
    MakeTable("other", {{"k", false, false}, {"w", false, false}}, {{"4", "1"}, {"5", "2"}, {"7", "3"}});
  }
  std::unique_ptr<TJoinedSelect> Select(const std::string& Text, bool WithPlan = false) {
    return std::make_unique<TJoinedSelect>(Statement(), Text, WithPlan);
  }
  static std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  static bool HasLine(const TPlanLines& Plan, const std::string& Line) {
    return std::find(Plan.Lines.begin(), Plan.Lines.end(), Line) != Plan.Lines.end();
  }
  static size_t CountLines(const TPlanLines& Plan, const std::string& Line) {
    return static_cast<size_t>(std::count(Plan.Lines.begin(), Plan.Lines.end(), Line));
  }
};

TEST_F(TJoinsTest, TheSmallerTableDrivesUnlessNoJoinOptimize) {
  auto select = Select("SELECT big.k, small.w FROM big, small WHERE big.k = small.k", true);
  const std::vector<TRow> expected{{"2", "200"}, {"4", "400"}};
  EXPECT_EQ(Sorted(select->Rows()), expected);
  EXPECT_EQ(select->Query().MasterSourceTable()->AliasName(), "small");
  EXPECT_TRUE(HasLine(select->Plan, "Optimized Join Ordering"));

  auto declared = Select("SELECT big.k, small.w FROM big, small WHERE big.k = small.k NOJOINOPTIMIZE", true);
  EXPECT_EQ(Sorted(declared->Rows()), expected);
  EXPECT_EQ(declared->Query().MasterSourceTable()->AliasName(), "big");
  EXPECT_TRUE(HasLine(declared->Plan,
                      "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                      "clause"));
}

TEST_F(TJoinsTest, EqualCountsKeepTheEarlierTable) {
  // small and other both hold three rows, big six.
  auto select = Select("SELECT big.k FROM big, other, small WHERE big.k = small.k AND big.k = other.k");
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"4"}}));
  EXPECT_EQ(select->Query().MasterSourceTable()->AliasName(), "other");
}

TEST_F(TJoinsTest, AJoinReadingAnEarlierSiblingMovesItOn) {
  // small drives after the ordering; other's condition reads big, joined
  // from small before it: for small.k = 4 the first big row has no match in
  // other, the next ones do.
  auto select = Select("SELECT x1.k, x2.k, x3.k FROM big x1 JOIN small x2 ON x1.k < x2.k "
                       "JOIN other x3 ON x1.k >= x3.w + 1 AND x2.k = x3.k");
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"2", "4", "4"}, {"3", "4", "4"}}));
  EXPECT_EQ(select->Query().MasterSourceTable()->AliasName(), "x2");
  EXPECT_EQ(Sorted(select->Rows(true)), (std::vector<TRow>{{"2", "4", "4"}, {"3", "4", "4"}}));
}

TEST_F(TJoinsTest, RightOuterJoinDrivesFromItsRightTable) {
  auto select = Select("SELECT small.k, other.w FROM other RIGHT OUTER JOIN small ON other.k = small.k");
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"2", "NULL"}, {"4", "1"}, {"9", "NULL"}}));
  TDataQuery& query = select->Query();
  EXPECT_EQ(query.MasterSourceTable()->AliasName(), "small");
  ASSERT_EQ(query.MasterSourceTable()->Joins.size(), 1u);
  EXPECT_EQ(query.MasterSourceTable()->Joins[0]->JoinType, jtLeftOuter);
}

TEST_F(TJoinsTest, RightOuterJoinCannotMoveTheChangedTable) {
  const TRaised raised = RaisedBy([&] {
    Statement().ParseStatement("DELETE FROM other RIGHT OUTER JOIN small ON other.k = small.k");
    TDataQuery& query = *Statement().DataQuery();
    for (auto& table : query.SourceTables) table->Open(false);
    TJoinSetup setup(query);
    setup.RenumberJoinOrders();
    setup.LinkSourceTables();
    setup.AddJoinExpressions(true);
    setup.ConvertRightOuterJoins();
  });
  EXPECT_EQ(raised.Code, 11949);
  EXPECT_NE(raised.Message.find("small table cannot be the target of a RIGHT OUTER JOIN"), std::string::npos)
      << raised.Message;
}

TEST_F(TJoinsTest, JoinClauseErrors) {
  struct TCase {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"SELECT * FROM big JOIN small ON small.k = other.k JOIN other ON other.k = big.k",
       "Table correlation name other in JOIN clause expression is invalid"},
      {"SELECT * FROM big JOIN small ON small.k = 4", "JOIN clause expression for table small is invalid"},
      {"SELECT * FROM other, big LEFT OUTER JOIN small ON big.k = small.k WHERE other.k = small.w",
       "Table correlation name small is the target of multiple join conditions in the WHERE or JOIN clause"},
  };
  for (const TCase& each : cases) {
    const TRaised raised = RaisedBy([&] { Select(each.Text); });
    EXPECT_EQ(raised.Code, 11949) << each.Text;
    EXPECT_NE(raised.Message.find(each.Message), std::string::npos) << each.Text << ": " << raised.Message;
  }
}

TEST_F(TJoinsTest, LeftOuterJoinWithoutMatchGivesTheOuterRowOnce) {
  auto select = Select("SELECT big.k, small.w, other.w FROM big LEFT OUTER JOIN small ON big.k = small.k "
                       "LEFT OUTER JOIN other ON small.k = other.k");
  EXPECT_EQ(Sorted(select->Rows()),
            (std::vector<TRow>{{"1", "NULL", "NULL"}, {"2", "200", "NULL"}, {"3", "NULL", "NULL"},
                               {"4", "400", "1"}, {"5", "NULL", "NULL"}, {"6", "NULL", "NULL"}}));
  // The same rows walking backward.
  std::vector<TRow> backward = select->Rows(true);
  EXPECT_EQ(Sorted(backward), Sorted(select->Rows()));
}

TEST_F(TJoinsTest, WhereOnAnOuterJoinTargetIsCheckedPerCandidateRow) {
  auto select = Select("SELECT big.k, small.w FROM big LEFT OUTER JOIN small ON big.k = small.k WHERE small.k = 4",
                       true);
  EXPECT_EQ(select->Rows(), (std::vector<TRow>{{"4", "400"}}));
  TDataQuery& query = select->Query();
  ASSERT_NE(query.TempScanExpressionTokens, nullptr);
  TSourceTable& small = *query.FindTableByAlias("small");
  // Only its join filter is on the target's cursor.
  EXPECT_EQ(small.DataCursor()->Filters().Count(), 1);
  EXPECT_TRUE(HasLine(select->Plan,
                      "will be applied to each candidate row in the result set as the result set is generated due to "
                      "the small table (small) being the target of an OUTER join"));
}

TEST_F(TJoinsTest, WhereWithoutColumnsGoesToTheFirstTable) {
  auto select = Select("SELECT big.k, small.w FROM big, small WHERE big.k = small.k AND 1 = 1 NOJOINOPTIMIZE");
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"2", "200"}, {"4", "400"}}));
  EXPECT_EQ(select->Query().FindTableByAlias("big")->DataCursor()->Filters().Count(), 1);
}

TEST_F(TJoinsTest, OnConditionsOnTheTargetAlone) {
  // Inner join: the target's own condition moves to WHERE.
  auto inner = Select("SELECT big.k, small.w FROM big JOIN small ON big.k = small.k AND small.w = 400");
  EXPECT_EQ(inner->Rows(), (std::vector<TRow>{{"4", "400"}}));
  ASSERT_NE(inner->Query().WhereExpressionTokens, nullptr);
  EXPECT_EQ(ExpressionToText(inner->Query().WhereExpressionTokens.get()), "small.w = 400");

  // Left outer join, no index on w: the condition stays with the join (it
  // has a parent), and the outer rows without a match keep their NULLs.
  auto outer = Select("SELECT big.k, small.w FROM big LEFT OUTER JOIN small ON big.k = small.k AND small.w = 400");
  EXPECT_EQ(Sorted(outer->Rows()), (std::vector<TRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "400"},
                                                      {"5", "NULL"}, {"6", "NULL"}}));
  EXPECT_EQ(outer->Query().WhereExpressionTokens, nullptr);

  // A group of conditions on the target alone that no index serves is
  // checked on each target row; one an index serves stays in the join filter.
  auto scanned = Select("SELECT big.k, other.w FROM big LEFT OUTER JOIN other ON other.w = 2 AND other.k > 4 "
                        "AND big.k = other.k");
  EXPECT_EQ(Sorted(scanned->Rows()), (std::vector<TRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "NULL"},
                                                        {"5", "2"}, {"6", "NULL"}}));
  EXPECT_NE(scanned->Query().FindTableByAlias("other")->JoinScanTokens, nullptr);
  auto indexed = Select("SELECT big.k, small.w FROM big LEFT OUTER JOIN small ON small.k > 3 AND small.k < 9 "
                        "AND big.k = small.k");
  EXPECT_EQ(Sorted(indexed->Rows()), (std::vector<TRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "400"},
                                                        {"5", "NULL"}, {"6", "NULL"}}));
  EXPECT_EQ(indexed->Query().FindTableByAlias("small")->JoinScanTokens, nullptr);
}

TEST_F(TJoinsTest, AnOrAcrossTablesIsAJoinScan) {
  auto select =
      Select("SELECT big.k, other.w FROM big JOIN other ON big.k = other.k OR other.w = 3 WHERE big.k < 3", true);
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"1", "3"}, {"2", "3"}}));
  TSourceTable& other = *select->Query().FindTableByAlias("other");
  EXPECT_NE(other.JoinScanTokens, nullptr);
  EXPECT_EQ(select->Query().MasterSourceTable()->Joins[0]->JoinTokens, nullptr);
  // Its plan lines come once, however many outer rows are read.
  EXPECT_EQ(CountLines(select->Plan, "is UN-OPTIMIZED"), 1u);
}

TEST_F(TJoinsTest, AWhereOrOverTwoTablesIsCheckedPerRow) {
  auto select = Select("SELECT big.k, small.w FROM big JOIN small ON big.k = small.k WHERE big.v = 20 OR small.w = 400");
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"2", "200"}, {"4", "400"}}));
  EXPECT_NE(select->Query().ScanExpressionTokens, nullptr);
  EXPECT_EQ(select->Query().WhereExpressionTokens, nullptr);
}

TEST_F(TJoinsTest, AddJoinTurnsALinkIntoTheTypedJoin) {
  auto select = Select("SELECT big.k FROM big, small");
  TSourceTable& big = *select->Query().FindTableByAlias("big");
  TSourceTable& small = *select->Query().FindTableByAlias("small");
  ASSERT_EQ(big.Joins.size(), 1u);
  EXPECT_EQ(big.Joins[0]->JoinType, jtNone);
  auto condition = TExpToken::Make(etCONST, eoNOTDEFINED, "TRUE");
  condition->SetBooleanValue(true);
  big.AddJoin(jtInner, std::move(condition), small);
  ASSERT_EQ(big.Joins.size(), 1u);
  EXPECT_EQ(big.Joins[0]->JoinType, jtInner);
  EXPECT_NE(big.Joins[0]->JoinTokens, nullptr);
}

TEST_F(TJoinsTest, TableSets) {
  struct TCase {
    const char* A;
    const char* B;
    const char* Out;
    bool Differ;
  } cases[] = {
      {"a", "A", "a", false}, {"a", "b", "a;b", true},  {"a;b", "B", "a;b", false}, {"a;b", "b;A", "a;b", false},
      {"a;b", "c", "", true}, {"", "b", "b", false},     {"", "", "", false},         {"a;b", "a;c", "", true},
  };
  for (const TCase& each : cases) {
    AnsiString out;
    EXPECT_EQ(MergeTableSets(each.A, each.B, out), each.Differ) << each.A << " " << each.B;
    EXPECT_EQ(out, each.Out) << each.A << " " << each.B;
  }
}

TEST_F(TJoinsTest, PlanLinesOfTheWhereClauseAndTheJoins) {
  auto select = Select("SELECT big.k, small.w FROM big, small WHERE big.k = small.k AND big.v > 15 AND NOT big.k = 6",
                       true);
  EXPECT_EQ(Sorted(select->Rows()), (std::vector<TRow>{{"2", "200"}, {"4", "400"}}));
  const TPlanLines& plan = select->Plan;
  EXPECT_TRUE(HasLine(plan, "WHERE Clause Execution"));
  EXPECT_TRUE(HasLine(plan, "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
                            "due to the need for an additional record scan to remove deleted records"));
  EXPECT_TRUE(HasLine(plan, "Join Ordering"));
  EXPECT_TRUE(std::any_of(plan.Lines.begin(), plan.Lines.end(), [](const AnsiString& Line) {
    return Line.find(" bytes, and will be applied to the big table (big) before any joins") != AnsiString::npos;
  }));
  // The join filter's level, with its cost per candidate row when costs count.
  EXPECT_TRUE(HasLine(plan, "is OPTIMIZED"));
  auto costed = Select("SELECT big.k FROM big JOIN small ON big.k = small.k JOINOPTIMIZECOSTS", true);
  costed->Rows();
  EXPECT_TRUE(std::any_of(costed->Plan.Lines.begin(), costed->Plan.Lines.end(), [](const AnsiString& Line) {
    return Line.rfind("is OPTIMIZED and is estimated to cost ", 0) == 0 &&
           Line.find(" bytes per candidate row") != AnsiString::npos;
  }));
}

// The push-down on single-table queries as preparation leaves them: a
// simple aggregate and a result that is the table's own cursor take every
// condition as a filter; a copied result checks an unserved one row by row.
TEST_F(TJoinsTest, PushDownOfSingleTableResults) {
  struct TCase {
    const char* Text;
    bool Live;
    int Filters;
    bool RowByRow;
    int32_t Visible;  // rows the cursor shows then
  } cases[] = {
      {"SELECT COUNT(*) FROM big WHERE v > 15", false, 1, false, 5},
      {"SELECT v FROM big WHERE v > 15", true, 1, false, 5},
      {"SELECT DISTINCT v FROM big WHERE v > 15", false, 0, true, 6},
      {"SELECT DISTINCT v FROM big WHERE k > 3", false, 1, false, 3},
  };
  for (const TCase& each : cases) {
    Statement().SetWantLiveResult(each.Live);
    Statement().PrepareStatement(each.Text);
    TDataQuery& query = *Statement().DataQuery();
    TPlanLines plan;
    TWherePushDown pushDown(query, &plan);
    if (!query.InPlaceResult) pushDown.PushDownWhere(true);
    pushDown.PushDownWhere(false);
    TDataCursor& cursor = *query.MasterSourceTable()->DataCursor();
    EXPECT_EQ(cursor.Filters().Count(), each.Filters) << each.Text;
    EXPECT_EQ(query.TempScanExpressionTokens != nullptr, each.RowByRow) << each.Text;
    EXPECT_EQ(cursor.RecordCount(), each.Visible) << each.Text;
  }
}

}  // namespace

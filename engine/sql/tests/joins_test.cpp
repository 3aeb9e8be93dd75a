// Joins read from SELECT text: the join tree and its re-rooting, RIGHT OUTER
// joins turned around, the reduction of ON conditions, WHERE conditions on
// outer join targets, left outer joins without a match, the errors of JOIN
// clauses, the table sets, and the plan lines of joins and the WHERE clause.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selectrows.h"
#include "expressions/exptree.h"
#include "sql/execute/queryplan.h"
#include "sql/joins/joingraph.h"
#include "sql/joins/tablesets.h"
#include "sql/optimizer/wherepushdown.h"

namespace joins_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

class TJoinsTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    MakeTable("big", {{"k", false, true}, {"v", false, false}, {"s", true, false}},
              {{"1", "10", "a"}, {"2", "20", "b"}, {"3", "30", "c"}, {"4", "40", "d"}, {"5", "50", "e"},
               {"6", "60", "f"}});
    MakeTable("small", {{"k", false, true}, {"w", false, false}}, {{"2", "200"}, {"4", "400"}, {"9", "900"}});
    MakeTable("other", {{"k", false, false}, {"w", false, false}}, {{"4", "1"}, {"5", "2"}, {"7", "3"}});
  }
  // The rows of a canned run of Text; WithPlan keeps the plan.
  std::vector<TRow> Rows(const std::string& Text, bool WithPlan = false) {
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(Text);
    return Run(WithPlan);
  }
  TDataQuery& Query() { return *Statement().DataQuery(); }
  static std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // How often the last run's plan holds Line (wrapped as the plan wraps it).
  size_t CountLines(const std::string& Line) {
    const std::vector<AnsiString>& plan = Statement().Plan();
    return static_cast<size_t>(std::count(plan.begin(), plan.end(), WrapPlanLine(Line)));
  }
  bool HasLine(const std::string& Line) { return CountLines(Line) > 0; }
  bool HasLineWith(const std::string& Part) {
    const std::vector<AnsiString>& plan = Statement().Plan();
    return std::any_of(plan.begin(), plan.end(), [&](const AnsiString& Line) {
      std::string unwrapped(Line);
      for (size_t at; (at = unwrapped.find("\r\n")) != std::string::npos;) unwrapped.replace(at, 2, " ");
      return unwrapped.find(Part) != std::string::npos;
    });
  }
};

TEST_F(TJoinsTest, TheSmallerTableDrivesUnlessNoJoinOptimize) {
  const std::vector<TRow> expected{{"2", "200"}, {"4", "400"}};
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big, small WHERE big.k = small.k", true)), expected);
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "small");
  EXPECT_TRUE(HasLine("Optimized Join Ordering"));

  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big, small WHERE big.k = small.k NOJOINOPTIMIZE", true)),
            expected);
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "big");
  EXPECT_TRUE(HasLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                      "clause"));
}

TEST_F(TJoinsTest, EqualCountsKeepTheEarlierTable) {
  // small and other both hold three rows, big six.
  EXPECT_EQ(Sorted(Rows("SELECT big.k FROM big, other, small WHERE big.k = small.k AND big.k = other.k")),
            (std::vector<TRow>{{"4"}}));
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "other");
}

TEST_F(TJoinsTest, AJoinReadingAnEarlierSiblingMovesItOn) {
  // small drives after the ordering; other's condition reads big, joined
  // from small before it: for small.k = 4 the first big row has no match in
  // other, the next ones do.
  const std::vector<TRow> expected{{"2", "4", "4"}, {"3", "4", "4"}};
  EXPECT_EQ(Sorted(Rows("SELECT x1.k, x2.k, x3.k FROM big x1 JOIN small x2 ON x1.k < x2.k "
                        "JOIN other x3 ON x1.k >= x3.w + 1 AND x2.k = x3.k")),
            expected);
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "x2");
  EXPECT_EQ(Sorted(CandidateRowsBackward(Statement())), expected);
}

// Outer rows that repeat a join key reuse the join filter's records; a row
// added to the joined table between two runs of the prepared statement
// (the first outer key of a run being the last of the one before) shows.
TEST_F(TJoinsTest, RepeatedJoinKeysFollowTheJoinedTable) {
  MakeTable("dup", {{"k"}, {"n"}}, {{"4", "1"}, {"4", "2"}, {"5", "3"}, {"4", "4"}});
  Statement().SetWantLiveResult(false);
  Statement().SetMaxNumOfRows(-1);
  Statement().PrepareStatement("SELECT dup.n, other.w FROM dup JOIN other ON dup.k = other.k NOJOINOPTIMIZE");
  EXPECT_EQ(Sorted(Run()), Sorted({{"1", "1"}, {"2", "1"}, {"3", "2"}, {"4", "1"}}));
  TQueryStatement insert(*FDatabase);
  insert.PrepareStatement("INSERT INTO other VALUES (4, 8)");
  TDataCursor* none = nullptr;
  AnsiString plan;
  insert.ExecuteStatement(none, 0, {}, nullptr, plan);
  EXPECT_EQ(Sorted(Run()), Sorted({{"1", "1"}, {"1", "8"}, {"2", "1"}, {"2", "8"}, {"3", "2"}, {"4", "1"},
                                   {"4", "8"}}));
}

TEST_F(TJoinsTest, RightOuterJoinDrivesFromItsRightTable) {
  EXPECT_EQ(Sorted(Rows("SELECT small.k, other.w FROM other RIGHT OUTER JOIN small ON other.k = small.k")),
            (std::vector<TRow>{{"2", "NULL"}, {"4", "1"}, {"9", "NULL"}}));
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "small");
  ASSERT_EQ(Query().MasterSourceTable()->Joins.size(), 1u);
  EXPECT_EQ(Query().MasterSourceTable()->Joins[0]->JoinType, jtLeftOuter);
}

TEST_F(TJoinsTest, RightOuterJoinCannotMoveTheChangedTable) {
  const TRaised raised =
      RaisedBy([&] { Statement().PrepareStatement("DELETE FROM other RIGHT OUTER JOIN small ON other.k = small.k"); });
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
    const TRaised raised = RaisedBy([&] { Rows(each.Text); });
    EXPECT_EQ(raised.Code, 11949) << each.Text;
    EXPECT_NE(raised.Message.find(each.Message), std::string::npos) << each.Text << ": " << raised.Message;
  }
}

TEST_F(TJoinsTest, LeftOuterJoinWithoutMatchGivesTheOuterRowOnce) {
  const std::vector<TRow> expected{{"1", "NULL", "NULL"}, {"2", "200", "NULL"}, {"3", "NULL", "NULL"},
                                   {"4", "400", "1"},     {"5", "NULL", "NULL"}, {"6", "NULL", "NULL"}};
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w, other.w FROM big LEFT OUTER JOIN small ON big.k = small.k "
                        "LEFT OUTER JOIN other ON small.k = other.k")),
            expected);
  // The same rows walking backward.
  EXPECT_EQ(Sorted(CandidateRowsBackward(Statement())), expected);
}

TEST_F(TJoinsTest, TablesJoinedFromAnOuterTargetWithoutMatchReadItsNullRow) {
  // An inner join nested under the left outer join's target: where small has
  // no row for big's (or its row has none in spare), small stands at its end
  // and spare is read again for small's NULL row, which its NULL key matches
  // (NULL = NULL holds here).
  MakeTable("spare", {{"k", false, true}, {"w", false, false}}, {{"NULL", "7"}, {"4", "8"}});
  const std::vector<TRow> expected{{"1", "NULL", "7"}, {"2", "NULL", "7"}, {"3", "NULL", "7"},
                                   {"4", "4", "8"},    {"5", "NULL", "7"}, {"6", "NULL", "7"}};
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.k, spare.w FROM big LEFT OUTER JOIN small ON big.k = small.k "
                        "JOIN spare ON small.k = spare.k NOJOINOPTIMIZE")),
            expected);
  EXPECT_EQ(Sorted(CandidateRowsBackward(Statement())), expected);
}

TEST_F(TJoinsTest, WhereOnAnOuterJoinTargetIsCheckedPerCandidateRow) {
  EXPECT_EQ(Rows("SELECT big.k, small.w FROM big LEFT OUTER JOIN small ON big.k = small.k WHERE small.k = 4", true),
            (std::vector<TRow>{{"4", "400"}}));
  ASSERT_NE(Query().Run.TempScanExpressionTokens, nullptr);
  TSourceTable& small = *Query().FindTableByAlias("small");
  // Only its join filter is on the target's cursor.
  EXPECT_EQ(small.DataCursor()->Filters().Count(), 1);
  EXPECT_TRUE(HasLine("will be applied to each candidate row in the result set as the result set is generated due to "
                      "the small table (small) being the target of an OUTER join"));
}

TEST_F(TJoinsTest, WhereWithoutColumnsGoesToTheFirstTable) {
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big, small WHERE big.k = small.k AND 1 = 1 NOJOINOPTIMIZE")),
            (std::vector<TRow>{{"2", "200"}, {"4", "400"}}));
  EXPECT_EQ(Query().FindTableByAlias("big")->DataCursor()->Filters().Count(), 1);
}

TEST_F(TJoinsTest, OnConditionsOnTheTargetAlone) {
  // Inner join: the target's own condition moves to WHERE.
  EXPECT_EQ(Rows("SELECT big.k, small.w FROM big JOIN small ON big.k = small.k AND small.w = 400"),
            (std::vector<TRow>{{"4", "400"}}));
  ASSERT_NE(Query().Parsed.WhereExpressionTokens, nullptr);
  EXPECT_EQ(ExpressionToText(Query().Parsed.WhereExpressionTokens.get()), "small.w = 400");

  // Left outer join, no index on w: the condition stays with the join (it
  // has a parent), and the outer rows without a match keep their NULLs.
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big LEFT OUTER JOIN small ON big.k = small.k AND small.w = 400")),
            (std::vector<TRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "400"}, {"5", "NULL"},
                               {"6", "NULL"}}));
  EXPECT_EQ(Query().Parsed.WhereExpressionTokens, nullptr);

  // A group of conditions on the target alone that no index serves is
  // checked on each target row; one an index serves stays in the join filter.
  EXPECT_EQ(Sorted(Rows("SELECT big.k, other.w FROM big LEFT OUTER JOIN other ON other.w = 2 AND other.k > 4 "
                        "AND big.k = other.k")),
            (std::vector<TRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "NULL"}, {"5", "2"},
                               {"6", "NULL"}}));
  EXPECT_NE(Query().FindTableByAlias("other")->JoinScanTokens, nullptr);
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big LEFT OUTER JOIN small ON small.k > 3 AND small.k < 9 "
                        "AND big.k = small.k")),
            (std::vector<TRow>{{"1", "NULL"}, {"2", "NULL"}, {"3", "NULL"}, {"4", "400"}, {"5", "NULL"},
                               {"6", "NULL"}}));
  EXPECT_EQ(Query().FindTableByAlias("small")->JoinScanTokens, nullptr);
}

TEST_F(TJoinsTest, AnOrAcrossTablesIsAJoinScan) {
  EXPECT_EQ(Sorted(Rows("SELECT big.k, other.w FROM big JOIN other ON big.k = other.k OR other.w = 3 "
                        "WHERE big.k < 3",
                        true)),
            (std::vector<TRow>{{"1", "3"}, {"2", "3"}}));
  TSourceTable& other = *Query().FindTableByAlias("other");
  EXPECT_NE(other.JoinScanTokens, nullptr);
  EXPECT_EQ(Query().MasterSourceTable()->Joins[0]->JoinTokens, nullptr);
  // Its plan lines come once, however many outer rows are read.
  EXPECT_EQ(CountLines("is UN-OPTIMIZED"), 1u);
}

TEST_F(TJoinsTest, AWhereOrOverTwoTablesIsCheckedPerRow) {
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big JOIN small ON big.k = small.k "
                        "WHERE big.v = 20 OR small.w = 400")),
            (std::vector<TRow>{{"2", "200"}, {"4", "400"}}));
  EXPECT_NE(Query().Prepared.ScanExpressionTokens, nullptr);
  EXPECT_EQ(Query().Parsed.WhereExpressionTokens, nullptr);
}

// An inner table that no join filter narrows (linked by an OR over both
// tables, in WHERE or ON) shows the same rows on every pass of a run: a
// small one is read from memory after its first pass, one too large to
// keep reads its cursor on every pass. Either way the rows, their NULLs and
// the conditions checked on them are the cursor's, run after run; the
// conditions checked on many rows are prepared for the run.
TEST_F(TJoinsTest, AnInnerTableWithoutJoinFilterReadsTheSameRowsOnEveryPass) {
  for (const int32_t count : {9, 12000}) {
    SCOPED_TRACE(count);
    const std::string name = "inner" + std::to_string(count);
    std::vector<TRow> rows;
    for (int32_t k = 1; k <= count; ++k)
      rows.push_back(
          {std::to_string(k), std::to_string(k % 5), k % 7 == 0 ? "NULL" : "t" + std::to_string(k)});
    MakeTable(name, {{"k"}, {"m"}, {"s", true}}, rows);
    // big.k runs from 1 to 6.
    std::vector<TRow> expected;
    for (int32_t outer = 1; outer <= 6; ++outer) {
      for (int32_t k = 1; k <= count; ++k) {
        if (k % 5 == outer || k % 7 == 0)
          expected.push_back(
              {std::to_string(outer), std::to_string(k), k % 7 == 0 ? "NULL" : "t" + std::to_string(k)});
      }
    }
    std::sort(expected.begin(), expected.end());
    for (const std::string& text :
         {"SELECT big.k, i.k, i.s FROM big, " + name + " i WHERE big.k = i.m OR i.s IS NULL NOJOINOPTIMIZE",
          "SELECT big.k, i.k, i.s FROM big JOIN " + name +
              " i ON big.k = i.m OR i.s IS NULL NOJOINOPTIMIZE"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Sorted(Rows(text)), expected);
      EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "big");
      EXPECT_EQ(Query().MasterSourceTable()->Joins[0]->JoinTokens, nullptr);
      EXPECT_EQ(Sorted(Run()), expected);
    }
  }
}

// The parts of a scan condition are checked as soon as their tables have
// rows: never at an outer join's target (whose row without a match would
// take the place of the refused rows), and walking backward alike.
TEST_F(TJoinsTest, ScanConditionsCheckedOnPartialRowsKeepTheRows) {
  const std::vector<TRow> outer{{"1", "NULL", "3"}, {"2", "200", "1"}, {"2", "200", "2"}, {"2", "200", "3"},
                                {"3", "NULL", "3"}, {"4", "400", "3"}, {"5", "NULL", "3"}, {"6", "NULL", "3"}};
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w, other.w FROM big LEFT OUTER JOIN small ON big.k = small.k "
                        "JOIN other ON big.k < other.k WHERE (small.w = 200 OR other.w = 3)")),
            outer);
  EXPECT_EQ(Sorted(CandidateRowsBackward(Statement())), outer);

  const std::vector<TRow> chain{{"2", "2", "7"}, {"4", "4", "4"}, {"4", "4", "5"}, {"4", "4", "7"}, {"6", "2", "7"},
                                {"6", "4", "4"}, {"6", "4", "5"}, {"6", "4", "7"}, {"6", "9", "7"}};
  const std::string text = "SELECT big.k, small.k, other.k FROM big, small, other WHERE (big.k = small.k OR "
                           "big.v = 60) AND (small.w = 400 OR other.w = 3)";
  EXPECT_EQ(Sorted(Rows(text + " NOJOINOPTIMIZE", true)), chain);
  EXPECT_EQ(CountLines("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result "
                       "set is generated"),
            1u);
  EXPECT_EQ(Sorted(CandidateRowsBackward(Statement())), chain);
  EXPECT_EQ(Sorted(Rows(text)), chain);
}

TEST_F(TJoinsTest, AddJoinTurnsALinkIntoTheTypedJoin) {
  Statement().PrepareStatement("SELECT big.k FROM big, small");
  TSourceTable& big = *Query().FindTableByAlias("big");
  TSourceTable& small = *Query().FindTableByAlias("small");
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
  EXPECT_EQ(Sorted(Rows("SELECT big.k, small.w FROM big, small WHERE big.k = small.k AND big.v > 15 "
                        "AND NOT big.k = 6",
                        true)),
            (std::vector<TRow>{{"2", "200"}, {"4", "400"}}));
  EXPECT_TRUE(HasLine("WHERE Clause Execution"));
  EXPECT_TRUE(HasLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
                      "due to the need for an additional record scan to remove deleted records"));
  EXPECT_TRUE(HasLine("Join Ordering"));
  EXPECT_TRUE(HasLineWith(" bytes, and will be applied to the big table (big) before any joins"));
  // The join filter's level, with its cost per candidate row when costs count.
  EXPECT_TRUE(HasLine("is OPTIMIZED"));
  Rows("SELECT big.k FROM big JOIN small ON big.k = small.k JOINOPTIMIZECOSTS", true);
  const std::vector<AnsiString>& plan = Statement().Plan();
  EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const AnsiString& Line) {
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
    if (!query.Prepared.InPlaceResult) pushDown.PushDownWhere(true);
    pushDown.PushDownWhere(false);
    TDataCursor& cursor = *query.MasterSourceTable()->DataCursor();
    EXPECT_EQ(cursor.Filters().Count(), each.Filters) << each.Text;
    EXPECT_EQ(query.Run.TempScanExpressionTokens != nullptr, each.RowByRow) << each.Text;
    EXPECT_EQ(cursor.RecordCount(), each.Visible) << each.Text;
  }
}

}  // namespace
}  // namespace joins_test

// The join ordering: a smaller table drives the nested loop when that keeps
// the join conditions served by indexes as well as before. The choice rests
// on the tables' record counts only (through their WHERE filters); each table
// is tried as driver once per ordering; NOJOINOPTIMIZE, or a join condition
// that must be checked row by row, leaves the declared order. A statement
// that changes a table never moves that table from the front.
#pragma once

#include <vector>

#include "sql/joins/joinreading.h"
#include "sql/joins/plantext.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TJoinOrdering {
 public:
  TJoinOrdering(TDataQuery& Query, TJoinReader& Reader, TPlanSink* Plan)
      : FQuery(Query), FReader(Reader), FPlan(Plan) {}

  // Tries drivers until one keeps the joins' index use (the plan shows the
  // tree before and after).
  void OptimizeJoinOrder();
  // The declared order kept (the driver gives the result's order): only the
  // plan says so.
  void KeepDeclaredOrder();

  // The level of all join conditions together: each join's filter tree is
  // built and judged against its target's indexes, and its level stored in
  // the join. No filter is added: that happens when the joins are read.
  TOptimizeLevel ComputeJoinLevel();
  // A table not yet tried would drive with fewer records than the driver.
  bool HasSmallerDriver();
  // Makes that table the driver; answers the driver before.
  TSourceTable* MakeSmallerDriver();
  // Makes Table the driver again.
  void RestoreDriver(TSourceTable& Table);
  // Every join condition reads only tables not later in the join order than its target.
  bool JoinConditionsInOrder();

 private:
  // The candidate: among the inner-join targets not under an outer join and
  // not tried yet (for data changes, nothing at or under the changed table)
  // with fewer than Below records, the one with the fewest, the earlier on
  // a tie; nullptr when there is none.
  TSourceTable* SmallestCandidate(int32_t Below);

  TDataQuery& FQuery;
  TJoinReader& FReader;
  TPlanSink* FPlan;
  std::vector<TSourceTable*> FTriedDrivers;  // tables already tried as driver in this ordering
};

}  // namespace kelvor

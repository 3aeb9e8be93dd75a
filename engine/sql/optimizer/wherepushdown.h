// The WHERE push-down: each part of the WHERE condition that reads one table
// becomes a filter on that table's cursor, answered from its indexes where
// they serve, before any join is read. The optimised pass installs what the
// indexes serve; the un-optimised pass the rest, unless its cost exceeds
// what the optimised filters cost (then each candidate row is checked
// instead). A condition on an outer join's target is never a filter there:
// it is checked on each candidate row, since the target's row may be the
// NULL row of an outer row without a match.
#pragma once

#include <utility>
#include <vector>

#include "sql/joins/plantext.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TFilterKeyCounts;

class TWherePushDown {
 public:
  // SwitchOn: each filter is switched on (its records built) as it is
  // added; else they are left off for the caller (see KeepPushDown).
  TWherePushDown(TDataQuery& Query, TPlanSink* Plan, bool SwitchOn = true)
      : FQuery(Query), FPlan(Plan), FSwitchOn(SwitchOn) {}

  // The head of the WHERE section of the plan (nothing without a plan).
  void WriteWherePlanHeader();
  // One pass over the WHERE condition.
  void PushDownWhere(bool OptimizedPass);
  // Every condition pushed so far became a filter whose constants from ?
  // markers still name their markers (see keptpushdown.h): the filters serve
  // again when only the markers' values change.
  bool Reusable() const { return FReusable; }
  // The equality terms whose constants are among Constants (the driver's
  // key fields bound for a read within their one key) need no filter: the
  // read's key range holds them. Such a run's filters serve no other run,
  // whose values may not bind the keys.
  void SetBoundByRange(std::vector<const TExpToken*> Constants) { FBoundByRange = std::move(Constants); }

 private:
  void Walk(TExpToken& Node, bool OptimizedPass);
  // Alias: the one table Condition reads (ExpressionTables).
  void Push(TExpToken& Condition, const AnsiString& Alias, bool OptimizedPass);
  // A filter on Table's cursor from a copy of Condition; its cost is added to
  // the WHERE costs. DropWhenDearer: an un-optimised filter that costs more
  // than the filters before it is dropped again (answers false).
  // Probe: a copy of Condition made and weighed for the table's cursor
  // already (taken over as the filter's tree with its levels and costs), or
  // nullptr; Counts: the key counts its weighing made.
  bool AddWhereFilter(TSourceTable& Table, TExpToken& Condition, bool DropWhenDearer,
                      TExpTokenPtr Probe = nullptr, TFilterKeyCounts* Counts = nullptr);
  void AddTempScan(TExpToken& Condition, const TSourceTable& Table, bool OuterJoinTarget);
  // Whether Condition is a term `column = constant` of SetBoundByRange.
  bool BoundByRange(const TExpToken& Condition) const;
  // A copy of Condition for a cursor whose constants from ? markers name
  // their markers; FLinks counts them.
  TExpTokenPtr FilterCopy(const TExpToken& Condition);

  TDataQuery& FQuery;
  TPlanSink* FPlan;
  const bool FSwitchOn;
  int32_t FLinks = 0;
  bool FReusable = true;
  // Conditions the optimised pass settled: found served by an index, or
  // made a filter of a simple aggregate's cursor.
  std::vector<const TExpToken*> FSettled;
  std::vector<const TExpToken*> FBoundByRange;
};

}  // namespace kelvor

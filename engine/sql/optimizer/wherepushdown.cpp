// The WHERE push-down (see wherepushdown.h).
#include "sql/optimizer/wherepushdown.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "cursor/facade/datacursor.h"
#include "cursor/filters/filteroptimizer.h"
#include "expressions/exptree.h"
#include "sql/joins/joinfilters.h"
#include "sql/joins/joingraph.h"
#include "sql/joins/tablesets.h"
#include "sql/optimizer/keptpushdown.h"

namespace kelvor {

void TWherePushDown::WriteWherePlanHeader() {
  if (FPlan != nullptr && FQuery.Parsed.WhereExpressionTokens != nullptr)
    plan::WhereHeader(*FPlan, *FQuery.Parsed.WhereExpressionTokens);
}

void TWherePushDown::PushDownWhere(bool OptimizedPass) {
  if (FQuery.Parsed.WhereExpressionTokens != nullptr) Walk(*FQuery.Parsed.WhereExpressionTokens, OptimizedPass);
}

void TWherePushDown::Walk(TExpToken& Node, bool OptimizedPass) {
  // A condition the optimised pass settled (served by the indexes, or a
  // filter of a result read through the cursors): the un-optimised pass
  // neither copies nor weighs it again, nor walks into it.
  if (!OptimizedPass && std::find(FSettled.begin(), FSettled.end(), &Node) != FSettled.end()) return;
  AnsiString tables;
  switch (Node.TokenType) {
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
      if (!ExpressionTables(FQuery, tables, Node)) {
        Push(Node, tables, OptimizedPass);
        return;
      }
      if (Node.LeftExpToken() != nullptr) Walk(*Node.LeftExpToken(), OptimizedPass);
      if (Node.TokenType != etUNARY && Node.RightExpToken() != nullptr) Walk(*Node.RightExpToken(), OptimizedPass);
      return;
    case etEXTBINARY:
      if (ExpressionTables(FQuery, tables, Node)) FQuery.ExecuteError("Internal error: table filter error");
      Push(Node, tables, OptimizedPass);
      return;
    default:
      return;
  }
}

void TWherePushDown::Push(TExpToken& Condition, const AnsiString& Alias, bool OptimizedPass) {
  TSourceTable* table = FQuery.FindTableByAlias(Alias);
  if (table == nullptr)
    FQuery.ExecuteError("Internal error: table correlation name " + Alias +
                        " referenced in WHERE clause is not defined in the FROM clause");
  if (BoundByRange(Condition)) {
    if (OptimizedPass) {
      FSettled.push_back(&Condition);
      FReusable = false;
    }
    return;
  }
  if (FQuery.Prepared.InPlaceResult || FQuery.Prepared.SimpleFunctionResult) {
    // The result is read through the cursors themselves: every condition is
    // a filter, installed once (a simple aggregate runs both passes, the
    // second with nothing left to do).
    if (FQuery.Prepared.InPlaceResult || OptimizedPass) AddWhereFilter(*table, Condition, false);
    if (OptimizedPass && !FQuery.Prepared.InPlaceResult) FSettled.push_back(&Condition);
    return;
  }
  TExpTokenPtr probe = FilterCopy(Condition);
  // The filter's weighing after its AND chain is rewritten takes these counts.
  TFilterKeyCounts counts;
  // Only a plan and a joined result's un-optimised pass (DropWhenDearer)
  // read a filter's count and cost.
  counts.RootCostUnread = FPlan == nullptr && !FQuery.Parsed.JoinedResult;
  const TOptimizeLevel level = table->DataCursor()->GetExpressionOptimizeLevel(*probe, true, &counts);
  const bool outerTarget = FQuery.Parsed.JoinedResult && IsUnderJoin(FQuery, *table, jtLeftOuter);
  // The probe serves as the filter's tree: a condition of many terms (a long
  // IN list) is copied once, not twice.
  if (level != olNone) {
    if (!OptimizedPass) return;
    FSettled.push_back(&Condition);
    if (outerTarget) {
      AddTempScan(Condition, *table, true);
    } else {
      AddWhereFilter(*table, Condition, false, std::move(probe), &counts);
    }
    return;
  }
  if (OptimizedPass) return;
  if (!FQuery.Parsed.JoinedResult) {
    AddTempScan(Condition, *table, false);
  } else if (outerTarget) {
    AddTempScan(Condition, *table, true);
  } else if (!AddWhereFilter(*table, Condition, true, std::move(probe), &counts)) {
    AddTempScan(Condition, *table, false);
  }
}

bool TWherePushDown::AddWhereFilter(TSourceTable& Table, TExpToken& Condition, bool DropWhenDearer,
                                    TExpTokenPtr Probe, TFilterKeyCounts* Counts) {
  TDataCursor& cursor = *Table.DataCursor();
  // A probe was weighed by Push on this cursor just now.
  const bool weighed = Probe != nullptr;
  TExpTokenPtr tree = Probe ? std::move(Probe) : FilterCopy(Condition);
  const int32_t links = FLinks;
  const TFilterHandle handle = cursor.AddFilter(
      nullptr, std::nullopt, tree.get(), nullptr,
      {.FreeTokens = true, .TreeWeighed = weighed, .Counts = Counts, .KeepChainRange = !FSwitchOn});
  tree.release();  // the filter's now
  const TFilter& filter = *FindCursorFilter(cursor, handle);  // the handle was just given out
  // The optimiser only reorders terms (moving nodes, never making a constant
  // anew), so the filter's constants still follow their markers.
  assert(links < 0 || CountParameterLinks(*filter.FilterTokens()) == links);
  if (links < 0) FReusable = false;
  const int64_t cost = filter.FilterTokens()->OptimizeCost;
  if (DropWhenDearer && FQuery.Run.WhereCostSet && cost > FQuery.Run.TotalWhereCost) {
    cursor.DropFilter(handle, true);
    FReusable = false;
    return false;
  }
  FQuery.Run.TotalWhereCost += cost;
  FQuery.Run.WhereCostSet = true;
  if (FPlan != nullptr)
    plan::WhereFilter(*FPlan, Condition, filter.Rewritten(), filter.OptimizeLevel(),
                      filter.FilterTokens()->OptimizeCount, cost, Table);
  if (FSwitchOn) cursor.ActivateFilter(handle);
  return true;
}

bool TWherePushDown::BoundByRange(const TExpToken& Condition) const {
  if (FBoundByRange.empty() || Condition.TokenType != etBINARY || Condition.TokenOperator != eoEQ) return false;
  const auto among = [this](const TExpToken* Node) {
    return Node != nullptr && std::find(FBoundByRange.begin(), FBoundByRange.end(), Node) != FBoundByRange.end();
  };
  return among(Condition.LeftExpToken()) || among(Condition.RightExpToken());
}

TExpTokenPtr TWherePushDown::FilterCopy(const TExpToken& Condition) {
  return LinkedFilterCopy(Condition, FQuery.QueryStatement().ConstantParameters(), FLinks);
}

void TWherePushDown::AddTempScan(TExpToken& Condition, const TSourceTable& Table, bool OuterJoinTarget) {
  FReusable = false;
  FQuery.AddTempScanCondition(CopyExpression(&Condition));
  if (FPlan == nullptr) return;
  if (OuterJoinTarget) {
    plan::WhereOuterJoinTarget(*FPlan, Condition, Table);
  } else {
    plan::WhereUnoptimized(*FPlan, Condition, Table);
  }
}

}  // namespace kelvor

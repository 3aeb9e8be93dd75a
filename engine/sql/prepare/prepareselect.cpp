// Preparation of SELECT: the source tables opened and bound, the column
// lists checked, the result's shape found (one grouped row, a simple
// function), and then either the live road (the first table's own cursor is
// the result, its columns mapped onto it) or the canned road (conditions
// verified and the result table created).
#include "cursor/facade/datacursor.h"
#include "expressions/expverify.h"
#include "foundation/database/datatable.h"
#include "sql/model/dataquery.h"
#include "sql/prepare/columnchecks.h"
#include "sql/prepare/preparekinds.h"
#include "sql/prepare/preparesteps.h"

namespace kelvor {

namespace {

constexpr uint8_t kPhysicalOrder = 255;

void PrepareLiveSelect(TDataQuery& Query) {
  Query.InPlaceResult = true;
  Query.LiveResult = true;
  VerifyAndSplitWhere(Query);
  TDataCursor& cursor = *Query.MasterSourceTable()->DataCursor();
  const bool merged = Query.MergeType != mtNone;
  const bool subSelect = Query.SubSelectType == stSubSelect;
  if (!subSelect && !merged && Query.SubSelectType != stInsertSelect) {
    // The statement hands the table's own cursor out as its result.
    cursor.SetResultSet(true);
    if (cursor.SourceTable() && cursor.DataTable() != nullptr) cursor.DataTable()->IncClientUseCount();
  }
  OpenExtraTables(Query);
  Query.MapLiveResultFields();
  Query.SetResultTableInPlace(cursor);
  cursor.SetIndexPos(subSelect || merged ? kPhysicalOrder : Query.OrderByIndexPos);
}

void PrepareCannedSelect(TDataQuery& Query, TColumnChecks& Checks) {
  Query.LiveResult = false;
  Query.InPlaceResult = false;
  for (auto& table : Query.SourceTables) table->InitializeCurRecordBuffer();
  SetUpJoins(Query);
  // The result table's own primary index orders the rows; only TOP n in an
  // index's order can stop reading early (the first table may have changed).
  if (Query.TopRows < 0) {
    Query.OrderByExistingIndex = false;
  } else {
    FindOrderByIndex(Query);
  }
  VerifyAndSplitWhere(Query);
  if (Query.HavingExpressionTokens) VerifyHaving(Query);
  OrderJoinedTables(Query);
  if (Query.GroupedResult && !Query.SingleRowResult) {
    Checks.VerifyGroupBy();
  } else if (Query.DistinctResult) {
    Checks.VerifyDistinct();
  }
  ReduceJoinsAndVerifyScans(Query);
  Query.DefineResultTable();
  Query.CreateResultTable();
  OpenExtraTables(Query);
}

}  // namespace

void PrepareSelect(TDataQuery& Query) {
  if (Query.IdentityOnly) {
    Query.DefineResultTable();
    Query.CreateResultTable();
    return;
  }
  if (Query.DistinctResult && Query.GroupedResult) Query.DistinctResult = false;
  OpenSourceTables(Query);
  TColumnChecks checks(Query);
  checks.VerifySelectList();
  if (!Query.GroupedResult) {
    if (Query.HavingExpressionTokens) {
      Query.QueryStatement().ExpressionVerifier()->GeneralError(
          *Query.HavingExpressionTokens, "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    Query.SingleRowResult = Query.ContainsCalcFields && !Query.ContainsNonCalcFields;
    if (Query.SingleRowResult) Query.GroupedResult = true;
    Query.SimpleFunctionResult = Query.SingleRowResult && IsSimpleFunctionResult(Query);
  }
  if (Query.OrderedResult) checks.VerifyOrderBy();
  FindOrderByIndex(Query);
  if (CanUseLiveResult(Query)) {
    PrepareLiveSelect(Query);
  } else {
    PrepareCannedSelect(Query, checks);
  }
}

}  // namespace kelvor

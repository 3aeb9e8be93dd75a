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
  Query.Prepared.InPlaceResult = true;
  Query.Prepared.LiveResult = true;
  VerifyAndSplitWhere(Query);
  TDataCursor& cursor = *Query.MasterSourceTable()->DataCursor();
  const bool merged = Query.Parsed.MergeType != mtNone;
  const bool subSelect = Query.Parsed.SubSelectType == stSubSelect;
  if (!subSelect && !merged && Query.Parsed.SubSelectType != stInsertSelect) {
    // The statement hands the table's own cursor out as its result.
    cursor.SetResultSet(true);
    if (cursor.SourceTable() && cursor.DataTable() != nullptr) cursor.DataTable()->IncClientUseCount();
  }
  OpenExtraTables(Query);
  Query.MapLiveResultFields();
  Query.Run.SetResultTableInPlace(cursor);
  cursor.SetIndexPos(subSelect || merged ? kPhysicalOrder : Query.Prepared.OrderByIndexPos);
}

void PrepareCannedSelect(TDataQuery& Query, TColumnChecks& Checks) {
  Query.Prepared.LiveResult = false;
  Query.Prepared.InPlaceResult = false;
  for (auto& table : Query.Parsed.SourceTables) table->InitializeCurRecordBuffer();
  SetUpJoins(Query);
  // The result table's own primary index orders the rows; only TOP n in an
  // index's order can stop reading early (the first table may have changed).
  if (Query.Parsed.TopRows < 0) {
    Query.Prepared.OrderByExistingIndex = false;
  } else {
    FindOrderByIndex(Query, true);
  }
  VerifyAndSplitWhere(Query);
  if (Query.Parsed.HavingExpressionTokens) VerifyHaving(Query);
  OrderJoinedTables(Query);
  if (Query.Parsed.GroupedResult && !Query.Prepared.SingleRowResult) {
    Checks.VerifyGroupBy();
  } else if (Query.Parsed.DistinctResult) {
    Checks.VerifyDistinct();
  }
  ReduceJoinsAndVerifyScans(Query);
  FindOrderReadIndex(Query);
  Query.MakeResultTable();
  OpenExtraTables(Query);
}

}  // namespace

void PrepareSelect(TDataQuery& Query) {
  if (Query.Parsed.IdentityOnly) {
    Query.MakeResultTable();
    return;
  }
  if (Query.Parsed.DistinctResult && Query.Parsed.GroupedResult) Query.Parsed.DistinctResult = false;
  OpenSourceTables(Query);
  TColumnChecks checks(Query);
  checks.VerifySelectList();
  if (!Query.Parsed.GroupedResult) {
    if (Query.Parsed.HavingExpressionTokens) {
      Query.QueryStatement().ExpressionVerifier()->GeneralError(
          *Query.Parsed.HavingExpressionTokens, "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    Query.Prepared.SingleRowResult = Query.Prepared.ContainsCalcFields && !Query.Prepared.ContainsNonCalcFields;
    if (Query.Prepared.SingleRowResult) Query.Parsed.GroupedResult = true;
    Query.Prepared.SimpleFunctionResult = Query.Prepared.SingleRowResult && IsSimpleFunctionResult(Query);
  }
  if (Query.Parsed.OrderedResult) checks.VerifyOrderBy();
  FindOrderByIndex(Query, false);
  if (CanUseLiveResult(Query)) {
    PrepareLiveSelect(Query);
  } else {
    PrepareCannedSelect(Query, checks);
  }
}

}  // namespace kelvor

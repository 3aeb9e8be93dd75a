// Preparation of INSERT, UPDATE and DELETE: the target table (the first
// source table) opened for writing, the user's right checked on a server,
// the columns and values checked against it, and the conditions verified.
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "sql/model/dataquery.h"
#include "sql/prepare/columnchecks.h"
#include "sql/prepare/preparekinds.h"
#include "sql/prepare/preparesteps.h"

namespace kelvor {

namespace {

void OpenTargetAndSources(TDataQuery& Query) {
  OpenSourceTables(Query);
  for (auto& table : Query.Parsed.SourceTables) table->InitializeCurRecordBuffer();
}

// The right the statement kind needs on the target's database (only a
// server session keeps rights).
void CheckTargetRight(TDataQuery& Query) {
  if (Query.DataSession().IsServer()) Query.CheckStatementRights(*Query.MasterSourceTable()->DataDirectory());
}

// UPDATE and DELETE: the rows to change are those of the target table (the
// first) that the WHERE condition and the joins to the other tables select;
// the target stays first in the join order.
void PrepareChangedRows(TDataQuery& Query) {
  OpenTargetAndSources(Query);
  SetUpJoins(Query);
  VerifyAndSplitWhere(Query);
  if (Query.Parsed.HavingExpressionTokens) VerifyHaving(Query);
  OrderJoinedTables(Query);
  CheckTargetRight(Query);
}

void VerifyRowConditions(TDataQuery& Query) {
  ReduceJoinsAndVerifyScans(Query);
  OpenExtraTables(Query);
}

}  // namespace

void PrepareInsert(TDataQuery& Query) {
  OpenTargetAndSources(Query);
  CheckTargetRight(Query);
  TColumnChecks checks(Query);
  if (!Query.SubQueries.empty()) checks.BuildInsertSelectValues();
  checks.VerifyUpdateColumns(true);
  checks.VerifyUpdateValues();
  OpenExtraTables(Query);
}

void PrepareUpdate(TDataQuery& Query) {
  PrepareChangedRows(Query);
  TColumnChecks checks(Query);
  checks.VerifyUpdateColumns(false);
  checks.VerifyUpdateValues();
  VerifyRowConditions(Query);
}

void PrepareDelete(TDataQuery& Query) {
  PrepareChangedRows(Query);
  VerifyRowConditions(Query);
}

}  // namespace kelvor

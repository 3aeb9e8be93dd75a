// The execution of each statement kind: one routine per kind, called by
// TDataQuery::ExecuteQuery, which times the run. Run-time failures are the
// execution error KELVOR_SQLEXEC (TDataQuery::ExecuteError); what the cursors and
// databases raise goes on unchanged.
#pragma once

namespace kelvor {

class TDataCursor;
class TDataQuery;
class TQueryPlan;

// SELECT: ResultSet receives the result cursor. False when the user stopped
// the run through the abort-progress callback.
bool ExecuteSelect(TDataQuery& Query, TDataCursor*& ResultSet);
// Before each run of SELECT, INSERT, UPDATE and DELETE: the WHERE costs
// cleared, the join filters and every source cursor's filters dropped, the
// end-of-table flags cleared and the temporary scan conditions freed, so
// that a statement run twice gives the same result.
void ResetForExecution(TDataQuery& Query);
// Before a run that reads source tables: ResetForExecution, the values of
// ? markers type-checked again, every source table refreshed (and listed in
// the plan's "Tables Involved" section when Plan is given) and the tables of
// LASTAUTOINC and IDENT_CURRENT refreshed.
void PrepareSourcesForRun(TDataQuery& Query, TQueryPlan* Plan);
// INSERT, UPDATE and DELETE; false when the user stopped the change (what it
// had not committed by then is rolled back).
bool ExecuteInsert(TDataQuery& Query);
bool ExecuteUpdate(TDataQuery& Query);
bool ExecuteDelete(TDataQuery& Query);

// The definition and maintenance statements: one table operation of the
// target cursor each.
void ExecuteCreateTable(TDataQuery& Query);
void ExecuteAlterTable(TDataQuery& Query);
void ExecuteCreateIndex(TDataQuery& Query);
void ExecuteEmptyTable(TDataQuery& Query);
void ExecuteOptimizeTable(TDataQuery& Query);
void ExecuteExportTable(TDataQuery& Query);
void ExecuteImportTable(TDataQuery& Query);
void ExecuteVerifyTable(TDataQuery& Query);
void ExecuteRepairTable(TDataQuery& Query);
void ExecuteUpgradeTable(TDataQuery& Query);
void ExecuteDropTable(TDataQuery& Query);
void ExecuteRenameTable(TDataQuery& Query);
void ExecuteDropIndex(TDataQuery& Query);

// START TRANSACTION, ROLLBACK and COMMIT on the statement's own database.
void ExecuteTransactionStatement(TDataQuery& Query);

}  // namespace kelvor

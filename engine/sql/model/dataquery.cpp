// The query model's life: defaults, ownership and the order of release, the
// context it reaches through its statement, and the rights a statement kind
// needs.
#include "sql/model/dataquery.h"

#include <cstdlib>


#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"

namespace kelvor {

namespace {

// Frees the objects of an owning list, the last first.
template <class T>
void FreeLastToFirst(std::vector<std::unique_ptr<T>>& List) {
  while (!List.empty()) List.pop_back();
}

}  // namespace

TDataQuery::TDataQuery(TStatementContext& Owner) : FQueryStatement(&Owner) {}

// The order is spelled out because the members' own destruction runs in reverse order of
// declaration and would free MergeQueries and SubQueries first. Here this query's tables, result
// cursor and expression trees go before the queries it owns.
TDataQuery::~TDataQuery() {
  Parsed.Fields.clear();
  Parsed.TransactionTables.reset();
  Parsed.StopWords.clear();
  // Joins first: a join drops its filter from its target's cursor.
  for (auto& table : Parsed.SourceTables) table->FreeJoins();
  // Every source table's joins are gone by now, so no join is left pointing at a table freed here.
  FreeLastToFirst(Parsed.SourceTables);
  FreeLastToFirst(Prepared.ExtraTables);
  Parsed.JoinExpressions.clear();
  Run.ReleaseResultTable();
  Parsed.ResultFields.clear();
  Parsed.HiddenResultFields.clear();
  Parsed.UpdateFields.clear();
  Parsed.UpdateValues.clear();
  Parsed.CreateFields.clear();
  Parsed.CreateIndexes.clear();
  Parsed.CreateTextIndex.reset();
  Prepared.FieldDefinitions.clear();
  Prepared.FieldCount = 0;
  // The index slots are emptied in place, not removed, so the count has to be set to 0 separately.
  for (auto& definition : Prepared.IndexDefinitions) definition.reset();
  Prepared.IndexCount = 0;
  Parsed.OrderByFields.clear();
  Parsed.GroupByFields.clear();
  Parsed.WhereExpressionTokens.reset();
  Parsed.HavingExpressionTokens.reset();
  Prepared.ScanExpressionTokens.reset();
  Run.TempScanExpressionTokens.reset();
  FreeLastToFirst(SubQueries);
  FreeLastToFirst(MergeQueries);
}

void TDataQuery::AddWhereCondition(TExpTokenPtr Condition) {
  AndExpression(Parsed.WhereExpressionTokens, std::move(Condition));
}

void TDataQuery::AddScanCondition(TExpTokenPtr Condition) {
  AndExpression(Prepared.ScanExpressionTokens, std::move(Condition));
}

// The flag goes up in the same call as the tree changes, so code that tests only
// HasTempScanExpressions learns of the condition.
void TDataQuery::AddTempScanCondition(TExpTokenPtr Condition) {
  AndExpression(Run.TempScanExpressionTokens, std::move(Condition));
  Run.HasTempScanExpressions = true;
}

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery) { SubQueries.push_back(std::move(NewSubQuery)); }

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery) {
  MergeQueries.push_back(std::move(NewMergeQuery));
}

TDataDirectory& TDataQuery::DataDirectory() const { return FQueryStatement->DataDirectory(); }

TDataSession& TDataQuery::DataSession() const { return FQueryStatement->DataDirectory().DataSession(); }

bool TDataQuery::GeneratePlan() const { return FQueryStatement->GeneratePlan(); }

uint16_t TDataQuery::ProgressPercent() const { return FQueryStatement->ProgressPercent(); }

// Counts the links of the parent chain, whatever kind of query each one leads to: a query whose
// parent has a parent of its own, and no more above, gives 2.
int32_t TDataQuery::NestingLevel() const {
  int32_t level = 0;
  for (const TDataQuery* query = FParentQuery; query != nullptr; query = query->FParentQuery) ++level;
  return level;
}

// Declared [[noreturn]], so coming back to the caller would be undefined behaviour. The abort
// keeps that promise even if the statement's call were to return.
void TDataQuery::ExecuteError(const AnsiString& ErrorMessage) const {
  FQueryStatement->ExecuteError(ErrorMessage);
  std::abort();  // not reached: the statement raises
}

// One call asks for one right on the one database passed in. A kind without a case leaves through
// default before the session is asked, so a new statement kind that needs a right must get its own
// case here.
void TDataQuery::CheckStatementRights(TDataDirectory& Database) const {
  TDatabaseRight right = drRead;
  switch (Parsed.QueryType) {
    case qtSelect:
    case qtExportTable: right = drRead; break;
    case qtInsert:
    case qtImportTable: right = drInsert; break;
    case qtUpdate: right = drUpdate; break;
    case qtDelete:
    case qtEmptyTable: right = drDelete; break;
    case qtCreateTable:
    case qtCreateIndex: right = drCreate; break;
    case qtAlterTable: right = drAlter; break;
    case qtDropTable:
    case qtDropIndex: right = drDrop; break;
    case qtRenameTable: right = drRename; break;
    case qtOptimizeTable:
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable: right = drMaintain; break;
    case qtBackup: right = drBackup; break;
    case qtRestore: right = drRestore; break;
    default: return;  // the transaction statements need no right
  }
  DataSession().DoCheckRights(Database, right);
}

}  // namespace kelvor

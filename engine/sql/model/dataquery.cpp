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

TDataQuery::~TDataQuery() {
  Fields.clear();
  TransactionTables.reset();
  StopWords.clear();
  // Joins first: a join drops its filter from its target's cursor.
  for (auto& table : SourceTables) table->FreeJoins();
  FreeLastToFirst(SourceTables);
  FreeLastToFirst(ExtraTables);
  JoinExpressions.clear();
  ReleaseResultTable();
  ResultFields.clear();
  HiddenResultFields.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  CreateTextIndex.reset();
  for (auto& definition : FieldDefinitions) definition.reset();
  FieldCount = 0;
  for (auto& definition : IndexDefinitions) definition.reset();
  IndexCount = 0;
  OrderByFields.clear();
  GroupByFields.clear();
  WhereExpressionTokens.reset();
  HavingExpressionTokens.reset();
  ScanExpressionTokens.reset();
  TempScanExpressionTokens.reset();
  FreeLastToFirst(SubQueries);
  FreeLastToFirst(MergeQueries);
}

void TDataQuery::SetResultTable(std::unique_ptr<TDataCursor> Cursor) {
  FOwnedResultTable = std::move(Cursor);
  FResultTable = FOwnedResultTable.get();
}

void TDataQuery::SetResultTableInPlace(TDataCursor& SourceCursor) {
  FOwnedResultTable.reset();
  FResultTable = &SourceCursor;
}

void TDataQuery::ReleaseResultTable() noexcept {
  FResultTable = nullptr;
  FOwnedResultTable.reset();
  if (ResultDataDirectory != nullptr) {
    TDataDirectory* database = ResultDataDirectory;
    ResultDataDirectory = nullptr;
    database->DataSession().CloseDataDirectory(database, false);
  }
}

void TDataQuery::AddWhereCondition(TExpTokenPtr Condition) {
  AndExpression(WhereExpressionTokens, std::move(Condition));
}

void TDataQuery::AddScanCondition(TExpTokenPtr Condition) {
  AndExpression(ScanExpressionTokens, std::move(Condition));
}

void TDataQuery::AddTempScanCondition(TExpTokenPtr Condition) {
  AndExpression(TempScanExpressionTokens, std::move(Condition));
  HasTempScanExpressions = true;
}

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery) { SubQueries.push_back(std::move(NewSubQuery)); }

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery) {
  MergeQueries.push_back(std::move(NewMergeQuery));
}

TDataDirectory& TDataQuery::DataDirectory() const { return FQueryStatement->DataDirectory(); }

TDataSession& TDataQuery::DataSession() const { return FQueryStatement->DataDirectory().DataSession(); }

bool TDataQuery::GeneratePlan() const { return FQueryStatement->GeneratePlan(); }

uint16_t TDataQuery::ProgressPercent() const { return FQueryStatement->ProgressPercent(); }

int32_t TDataQuery::NestingLevel() const {
  int32_t level = 0;
  for (const TDataQuery* query = FParentQuery; query != nullptr; query = query->FParentQuery) ++level;
  return level;
}

void TDataQuery::ExecuteError(const AnsiString& ErrorMessage) const {
  FQueryStatement->ExecuteError(ErrorMessage);
  std::abort();  // not reached: the statement raises
}

void TDataQuery::CheckStatementRights(TDataDirectory& Database) const {
  TDatabaseRight right = drRead;
  switch (QueryType) {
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

// Execution of the definition and maintenance statements.
#include "sql/execute/executekinds.h"
#include "sql/model/dataquery.h"

namespace kelvor {

void ExecuteCreateTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteAlterTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteCreateIndex(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteEmptyTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteOptimizeTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteExportTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteImportTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteVerifyTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteRepairTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteUpgradeTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteDropTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteRenameTable(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

void ExecuteDropIndex(TDataQuery& Query) {
  Query.ExecuteError(AnsiString(StatementKindName(Query.QueryType)) + " statements cannot be executed yet");
}

}  // namespace kelvor

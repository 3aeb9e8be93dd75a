// Execution of a prepared query: the timing of a run and the dispatch by
// statement kind, with the transaction statements on the statement's own
// database.
#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/os/os.h"
#include "sql/model/dataquery.h"

namespace kelvor {

namespace {

// START TRANSACTION, ROLLBACK and COMMIT on the statement's database, named
// in messages as errors name it.
void ExecuteTransactionStatement(TDataQuery& Query) {
  TDataDirectory& database = Query.DataDirectory();
  const AnsiString name = database.ProperDataDirectoryName();
  switch (Query.QueryType) {
    case qtStartTransaction:
      if (database.InTransaction()) Query.ExecuteError("Transaction already in progress for " + name + " database");
      database.StartTransaction(false, Query.TransactionTables.value_or(std::vector<AnsiString>{}));
      break;
    case qtRollback:
      if (!database.InTransaction()) Query.ExecuteError("No transaction in progress for " + name + " database");
      database.RollbackTransaction(false);
      break;
    default:
      if (!database.InTransaction()) Query.ExecuteError("No transaction in progress for " + name + " database");
      database.CommitTransaction(Query.CommitFlush, true, false);
      break;
  }
}

}  // namespace

bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
  const uint32_t start = CurrentTickCount();
  ResultSet = nullptr;
  switch (QueryType) {
    case qtStartTransaction:
    case qtRollback:
    case qtCommit:
      ExecuteTransactionStatement(*this);
      break;
    default:
      // The execution of the other kinds is not part of this engine yet.
      ExecuteError(AnsiString(StatementKindName(QueryType)) + " statements cannot be executed yet");
  }
  // The tick count is unsigned and wraps: a difference taken in unsigned
  // arithmetic is right across one wrap.
  const uint32_t elapsed = TicksElapsed(start, CurrentTickCount());
  ExecutionTime = static_cast<double>(elapsed) / 1000.0;
  return true;
}

}  // namespace kelvor

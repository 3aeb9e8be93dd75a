// START TRANSACTION, ROLLBACK and COMMIT on the statement's own database,
// named in messages as errors name it.
#include <vector>

#include "foundation/database/datadirectory.h"
#include "sql/execute/executekinds.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// Checks the database's transaction state and then starts, rolls back or commits. Starting needs
// no transaction in progress, while the other two need one, and a mismatch goes to ExecuteError.
// Every query type other than start and rollback falls to the default case and commits. A start
// without a table list passes an empty one.
void ExecuteTransactionStatement(TDataQuery& Query) {
  TDataDirectory& database = Query.DataDirectory();
  const AnsiString name = database.ProperDataDirectoryName();
  switch (Query.Parsed.QueryType) {
    case qtStartTransaction:
      if (database.InTransaction())
        Query.ExecuteError("Transaction already in progress for " + name + " database");
      database.StartTransaction(false, Query.Parsed.TransactionTables.value_or(std::vector<AnsiString>{}));
      break;
    case qtRollback:
      if (!database.InTransaction())
        Query.ExecuteError("No transaction in progress for " + name + " database");
      database.RollbackTransaction(false);
      break;
    default:
      if (!database.InTransaction())
        Query.ExecuteError("No transaction in progress for " + name + " database");
      database.CommitTransaction({.ForceFlush = Query.Parsed.CommitFlush});
      break;
  }
}

}  // namespace kelvor

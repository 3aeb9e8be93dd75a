// Preparation of a parsed query: the order in which the parts of a statement
// are prepared, and the preparation of each statement kind.
#include "sql/model/dataquery.h"

namespace kelvor {

void TDataQuery::PrepareQuery() {
  for (auto& subQuery : SubQueries) subQuery->PrepareQuery();
  for (auto& partner : MergeQueries) partner->PrepareQuery();
  switch (QueryType) {
    case qtStartTransaction:
    case qtRollback:
    case qtCommit:
      return;  // nothing to prepare
    default:
      // The preparation of the other kinds (source tables, column checks,
      // result tables) is not part of this engine yet.
      ExecuteError(AnsiString(StatementKindName(QueryType)) + " statements cannot be prepared yet");
  }
}

}  // namespace kelvor

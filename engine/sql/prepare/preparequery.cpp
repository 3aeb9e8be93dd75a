// Preparation of a parsed query: the order in which the parts of a statement
// are prepared, and the dispatch by statement kind.
#include "sql/model/dataquery.h"
#include "sql/prepare/preparekinds.h"

namespace kelvor {

void TDataQuery::PrepareQuery() {
  for (auto& subQuery : SubQueries) subQuery->PrepareQuery();
  for (auto& partner : MergeQueries) partner->PrepareQuery();
  PrepareOwnKind();
}

void TDataQuery::PrepareOwnKind() {
  switch (Parsed.QueryType) {
    case qtSelect: PrepareSelect(*this); break;
    case qtInsert: PrepareInsert(*this); break;
    case qtUpdate: PrepareUpdate(*this); break;
    case qtDelete: PrepareDelete(*this); break;
    case qtCreateTable: PrepareCreateTable(*this); break;
    case qtAlterTable: PrepareAlterTable(*this); break;
    case qtCreateIndex: PrepareCreateIndex(*this); break;
    case qtEmptyTable:
    case qtOptimizeTable:
    case qtExportTable:
    case qtImportTable:
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable:
    case qtDropTable:
    case qtRenameTable:
    case qtDropIndex:
      // The one-line kinds work on their table as a whole: the target cursor is all they need.
      DefineResultTable();
      break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: break;  // nothing to prepare
    default: ExecuteError(AnsiString(StatementKindName(Parsed.QueryType)) + " statements cannot be prepared");
  }
}

}  // namespace kelvor

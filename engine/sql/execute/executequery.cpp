// Execution of a prepared query: the timing of a run and the dispatch by
// statement kind.
#include "foundation/os/os.h"
#include "sql/execute/executekinds.h"
#include "sql/model/dataquery.h"

namespace kelvor {

bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
  const uint32_t start = CurrentTickCount();
  ResultSet = nullptr;
  bool completed = true;
  switch (QueryType) {
    case qtSelect: completed = ExecuteSelect(*this, ResultSet); break;
    case qtInsert: completed = ExecuteInsert(*this); break;
    case qtUpdate: completed = ExecuteUpdate(*this); break;
    case qtDelete: completed = ExecuteDelete(*this); break;
    case qtCreateTable: ExecuteCreateTable(*this); break;
    case qtAlterTable: ExecuteAlterTable(*this); break;
    case qtEmptyTable: ExecuteEmptyTable(*this); break;
    case qtOptimizeTable: ExecuteOptimizeTable(*this); break;
    case qtExportTable: ExecuteExportTable(*this); break;
    case qtImportTable: ExecuteImportTable(*this); break;
    case qtVerifyTable: ExecuteVerifyTable(*this); break;
    case qtRepairTable: ExecuteRepairTable(*this); break;
    case qtUpgradeTable: ExecuteUpgradeTable(*this); break;
    case qtDropTable: ExecuteDropTable(*this); break;
    case qtRenameTable: ExecuteRenameTable(*this); break;
    case qtCreateIndex: ExecuteCreateIndex(*this); break;
    case qtDropIndex: ExecuteDropIndex(*this); break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit: ExecuteTransactionStatement(*this); break;
    default: ExecuteError(AnsiString(StatementKindName(QueryType)) + " statements cannot be executed");
  }
  // The tick count is unsigned and wraps: a difference taken in unsigned
  // arithmetic is right across one wrap.
  const uint32_t elapsed = TicksElapsed(start, CurrentTickCount());
  ExecutionTime = static_cast<double>(elapsed) / 1000.0;
  return completed;
}

}  // namespace kelvor

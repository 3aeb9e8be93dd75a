// Execution of SELECT.
#include "sql/execute/executekinds.h"
#include "sql/model/dataquery.h"

namespace kelvor {

bool ExecuteSelect(TDataQuery& Query, TDataCursor*& ResultSet) {
  ResultSet = nullptr;
  // The execution of SELECT (live and canned results) is not part of this engine yet.
  Query.ExecuteError("SELECT statements cannot be executed yet");
}

}  // namespace kelvor

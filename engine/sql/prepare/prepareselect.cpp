// Preparation of SELECT.
#include "sql/model/dataquery.h"
#include "sql/prepare/preparekinds.h"

namespace kelvor {

void PrepareSelect(TDataQuery& Query) {
  // The preparation of SELECT (source tables, column checks, the result
  // table) is not part of this engine yet.
  Query.ExecuteError("SELECT statements cannot be prepared yet");
}

}  // namespace kelvor

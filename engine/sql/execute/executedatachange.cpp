// Execution of INSERT, UPDATE and DELETE.
#include "sql/execute/executekinds.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// The execution of the data changes is not part of this engine yet.

bool ExecuteInsert(TDataQuery& Query) { Query.ExecuteError("INSERT statements cannot be executed yet"); }

bool ExecuteUpdate(TDataQuery& Query) { Query.ExecuteError("UPDATE statements cannot be executed yet"); }

bool ExecuteDelete(TDataQuery& Query) { Query.ExecuteError("DELETE statements cannot be executed yet"); }

}  // namespace kelvor

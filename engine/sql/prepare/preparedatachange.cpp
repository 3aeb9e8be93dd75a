// Preparation of INSERT, UPDATE and DELETE.
#include "sql/model/dataquery.h"
#include "sql/prepare/preparekinds.h"

namespace kelvor {

// The preparation of the data changes (target table, columns, values and
// conditions) is not part of this engine yet.

void PrepareInsert(TDataQuery& Query) { Query.ExecuteError("INSERT statements cannot be prepared yet"); }

void PrepareUpdate(TDataQuery& Query) { Query.ExecuteError("UPDATE statements cannot be prepared yet"); }

void PrepareDelete(TDataQuery& Query) { Query.ExecuteError("DELETE statements cannot be prepared yet"); }

}  // namespace kelvor

// Saving a statement's result as a table of its own.
#include "sql/model/dataquery.h"
#include "sql/prepare/targetcursor.h"

namespace kelvor {

void TDataQuery::SaveResultToTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName,
                                   bool SendProgress) {
  TDataCursor* result = ResultTable();
  if (result == nullptr || !result->IsOpen()) ExecuteError("There is no result to save");
  ForwardProgress(*this, *result);
  result->CopyTable(NewDataDirectoryName, NewTableName, true, SendProgress);
}

}  // namespace kelvor

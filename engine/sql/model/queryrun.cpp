// The result cursor a query run keeps and the database it holds for it.
#include "sql/model/queryrun.h"

#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"

namespace kelvor {

TQueryRun::~TQueryRun() { ReleaseResultTable(); }

void TQueryRun::SetResultTable(std::unique_ptr<TDataCursor> Cursor) {
  FOwnedResultTable = std::move(Cursor);
  FResultTable = FOwnedResultTable.get();
}

void TQueryRun::SetResultTableInPlace(TDataCursor& SourceCursor) {
  FOwnedResultTable.reset();
  FResultTable = &SourceCursor;
}

void TQueryRun::ReleaseResultTable() noexcept {
  FResultTable = nullptr;
  FOwnedResultTable.reset();
  if (ResultDataDirectory != nullptr) {
    TDataDirectory* database = ResultDataDirectory;
    ResultDataDirectory = nullptr;
    database->DataSession().CloseDataDirectory(database, false);
  }
}

}  // namespace kelvor

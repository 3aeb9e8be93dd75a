// The result cursor a query run keeps and the database it holds for it.
#include "sql/model/queryrun.h"

#include <cassert>

#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/keptresult.h"

namespace kelvor {

TQueryRun::TQueryRun() { TSpareRowBuffers<>::Take(RowBuffers); }

TQueryRun::~TQueryRun() {
  ReleaseResultTable();
  // Nothing of this run stays behind: every run sizes and fills them anew.
  TSpareRowBuffers<>::Give(RowBuffers);
}

void TQueryRun::SetRowSupply(std::unique_ptr<TRowSupply> Supply) noexcept {
  auto* cursor = dynamic_cast<TResultCursor*>(FOwnedResultTable.get());
  if (cursor != nullptr) cursor->SetRowSupply(nullptr);
  FRowSupply = std::move(Supply);
  if (FRowSupply != nullptr) {
    assert(cursor != nullptr && "only a result cursor is made as read");
    cursor->SetRowSupply(FRowSupply.get());
  }
}

void TQueryRun::SetResultTable(std::unique_ptr<TDataCursor> Cursor) {
  SetRowSupply(nullptr);
  FOwnedResultTable = std::move(Cursor);
  FResultTable = FOwnedResultTable.get();
}

void TQueryRun::SetResultTableInPlace(TDataCursor& SourceCursor) {
  SetRowSupply(nullptr);
  FOwnedResultTable.reset();
  FResultTable = &SourceCursor;
}

void TQueryRun::KeepResultTable() noexcept {
  TDataCursor& cursor = *FOwnedResultTable;
  TDataDirectory& database = *ResultDataDirectory;
  if (&cursor.DataDirectory() != &database || cursor.DataDirectoryGone() || !cursor.IsOpen() ||
      cursor.DataTable() == nullptr || !database.CanKeepResultTable(*cursor.DataTable())) {
    return;
  }
  // The cursor stays open with its table for the next equal statement.
  if (cursor.CanStayOpenKept()) {
    TDataTable& table = *cursor.DataTable();
    database.KeepResultTable(table, std::move(ResultShape), std::move(FOwnedResultTable));
    return;
  }
  try {
    if (TDataTable* table = cursor.CloseKeepingTable())
      database.KeepResultTable(*table, std::move(ResultShape));
  } catch (...) {
    // The cursor closed its table as a freed result's always closes.
  }
}

void TQueryRun::ReleaseResultTable() noexcept {
  SetRowSupply(nullptr);
  FResultTable = nullptr;
  ResultEmptied = false;
  if (FOwnedResultTable != nullptr && ResultShape != nullptr && ResultDataDirectory != nullptr)
    KeepResultTable();
  ResultShape.reset();
  FOwnedResultTable.reset();
  if (ResultDataDirectory != nullptr) {
    TDataDirectory* database = ResultDataDirectory;
    ResultDataDirectory = nullptr;
    database->DataSession().CloseDataDirectory(database, false);
  }
}

}  // namespace kelvor

// The result cursor a query run keeps and the database it holds for it.
#include "sql/model/queryrun.h"

#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/keptresult.h"

namespace kelvor {

namespace {

// The row buffers' memory a run left behind on this thread, emptied, for the
// next run made there: a statement prepared for every run would otherwise
// allocate them anew each time. SourceColumn stays with its run.
thread_local TResultRowBuffers tSpareRowBuffers;

// Beyond this, a row buffer is given back rather than kept for the next run.
constexpr size_t kSpareRowBytes = size_t{64} << 10;

void SwapRowBufferMemory(TResultRowBuffers& A, TResultRowBuffers& B) noexcept {
  A.Columns.swap(B.Columns);
  A.Row.swap(B.Row);
  A.Second.swap(B.Second);
  A.Value.swap(B.Value);
  A.Copies.swap(B.Copies);
}

}  // namespace

TQueryRun::TQueryRun() { SwapRowBufferMemory(RowBuffers, tSpareRowBuffers); }

TQueryRun::~TQueryRun() {
  ReleaseResultTable();
  // Nothing of this run stays behind: every run sizes and fills them anew.
  RowBuffers.Columns.clear();
  RowBuffers.Row.clear();
  RowBuffers.Second.clear();
  RowBuffers.Value.clear();
  RowBuffers.Copies.clear();
  TResultRowBuffers& spare = tSpareRowBuffers;
  if (spare.Row.capacity() == 0 && RowBuffers.Row.capacity() <= kSpareRowBytes &&
      RowBuffers.Second.capacity() <= kSpareRowBytes) {
    SwapRowBufferMemory(RowBuffers, spare);
  }
}

void TQueryRun::SetResultTable(std::unique_ptr<TDataCursor> Cursor) {
  FOwnedResultTable = std::move(Cursor);
  FResultTable = FOwnedResultTable.get();
}

void TQueryRun::SetResultTableInPlace(TDataCursor& SourceCursor) {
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

// Rows of an inner table's pass kept for the run (see keptscan.h).
#include "sql/joins/keptscan.h"

#include <cassert>
#include <cstring>

#include "cursor/facade/datacursor.h"
#include "foundation/database/datatable.h"

namespace kelvor {

TKeptScan::TStamps TKeptScan::StampsOf(TDataCursor& Cursor) {
  TStamps stamps;
  TDataTable* table = Cursor.DataTable();
  if (table == nullptr) return stamps;
  if (const TBufferedFile* data = table->DataCache()) stamps.Data = data->CacheStamp();
  if (const TBufferedFile* index = table->IndexCache()) stamps.Index = index->CacheStamp();
  return stamps;
}

bool TKeptScan::StartPass(TDataCursor& Cursor) {
  FReplaying = false;
  if (FState == TState::Refused) return false;
  if (FState == TState::Kept && FRecordSize == Cursor.RecordSize() && StampsOf(Cursor) == FStamps) {
    FReplaying = true;
    FPosition = 0;
    return true;
  }
  // The first pass, one that was left before the end, or the table's
  // blocks changed since: the cursor's rows are taken anew.
  FState = TState::Recording;
  FRecordSize = Cursor.RecordSize();
  FCount = 0;
  FRows.clear();
  FStamps = StampsOf(Cursor);
  return false;
}

bool TKeptScan::Next(uint8_t* Buffer) {
  assert(FReplaying);
  if (FPosition >= FCount) return false;
  std::memcpy(Buffer, FRows.data() + FPosition * FRecordSize, FRecordSize);
  ++FPosition;
  return true;
}

void TKeptScan::Add(const uint8_t* Buffer) {
  if (FState != TState::Recording) return;
  if ((FCount + 1) * FRecordSize > kMaxBytes) {
    FState = TState::Refused;
    std::vector<uint8_t>().swap(FRows);
    FCount = 0;
    return;
  }
  FRows.insert(FRows.end(), Buffer, Buffer + FRecordSize);
  ++FCount;
}

void TKeptScan::Finish(TDataCursor& Cursor) {
  if (FState != TState::Recording) return;
  // Blocks that changed (or came into the cache) during the pass: the next
  // pass reads the cursor again, and keeps its rows when they hold still.
  FState = StampsOf(Cursor) == FStamps ? TState::Kept : TState::Idle;
}

}  // namespace kelvor

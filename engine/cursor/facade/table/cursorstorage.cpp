// Storage access through the table and the read-ahead plans the table's
// files ask the cursor for.
#include <algorithm>

#include "cursor/btree/leafsteps.h"
#include "cursor/facade/localcursor.h"
#include "cursor/storage/readahead.h"

namespace kelvor {

void TLocalCursor::FetchRecordOrRaise(int32_t RecordNum, uint8_t Direction, TPinnedRecord& Record,
                                      bool KeepOriginalNumber) {
  if (FetchRecord(RecordNum, true, Direction, Record, KeepOriginalNumber)) return;
  if (!FetchRecord(RecordNum, true, Direction, Record, KeepOriginalNumber)) FAccess.RaiseError(KELVOR_FILECORRUPT);
}

int32_t TLocalCursor::PlanPhysicalReadAhead(int32_t Count, uint8_t Direction) {
  // Before the live records are found every record counts as visited.
  if (FFilter.LivePending) return Count;
  return kelvor::PlanPhysicalReadAhead(FFilter.Bitmap, FPosition.CurRecordNumber, Count, Direction);
}

void TLocalCursor::PrefetchRecordsAhead(uint8_t Direction) const {
  // A walk in key order, or in physical order through a filter's scattered
  // records, reads records that lie anywhere, and a cached one costs mostly
  // the wait for its lines. The steps to come are known (the current leaf
  // names them, or the filter's bit set), so the cache is asked for them
  // early (TBufferedFile::PrefetchSteps). A walk through consecutive
  // records needs none: the cache looks ahead for it itself.
  if (Direction == rdNone || FDataTable == nullptr) return;
  const TDataFile& file = FDataTable->DataFile();
  if (file.BufferCount() < static_cast<int32_t>(TBufferedFile::kFewWalkBuffers)) return;
  const int32_t step = Direction == rdBackward ? -1 : 1;
  if (IsPhysicalNavigation()) {
    if (!FFilter.InEffect || FFilter.LivePending) return;
    int32_t ahead[4] = {};
    if (FFilter.Bitmap.SetBitsBeyond(FPosition.CurRecordNumber, step > 0, ahead, 4) < 2) return;
    // Neighbours: the cache's own look-ahead serves.
    if (ahead[1] == FPosition.CurRecordNumber + 2 * step) return;
    file.PrefetchSteps(ahead[0], ahead[1], ahead[3]);
    return;
  }
  const TPage* page = FPosition.CurrentPage.get();
  if (page == nullptr || !page->IsLeaf()) return;
  // A position past the leaf names no record (0), which no cache holds.
  const int32_t at = FPosition.CurKeyCounter;
  file.PrefetchSteps(page->RecordNumberIfAny(at + step), page->RecordNumberIfAny(at + 2 * step),
                     page->RecordNumberIfAny(at + 4 * step));
}

int32_t TLocalCursor::PlanReadAhead(int32_t Count, uint8_t Direction) {
  int32_t planned = 1;
  if (IsPhysicalNavigation()) {
    planned = PlanPhysicalReadAhead(Count, Direction);
  } else if (FKey.Active() && FPosition.CurrentPage && FPosition.CurrentPage->NumberOfKeys() > 0 &&
             FPosition.CurKeyCounter >= 1 && FPosition.CurKeyCounter <= FPosition.CurrentPage->NumberOfKeys()) {
    planned = std::max(1, CountConsecutiveRecords(FTree, *FPosition.CurrentPage, Count, FPosition.CurKeyCounter,
                                                  Direction == rdForward));
  }
  ++FTotalReadAheads;
  FTotalSizeReadAheads += planned;
  return planned;
}

int32_t TLocalCursor::BlobReadAheadCount(int32_t Count) { return std::min(FAccess.ReadAheadBlocks(), Count); }

}  // namespace kelvor

// Storage access through the table and the read-ahead plans the table's
// files ask the cursor for.
#include "cursor/facade/datacursor.h"

#include <algorithm>

#include "cursor/btree/leafsteps.h"
#include "cursor/storage/readahead.h"

namespace kelvor {

void TDataCursor::FetchRecordOrRaise(int32_t RecordNum, uint8_t Direction, TPinnedRecord& Record,
                                     bool KeepOriginalNumber) {
  if (FetchRecord(RecordNum, true, Direction, Record, KeepOriginalNumber)) return;
  if (!FetchRecord(RecordNum, true, Direction, Record, KeepOriginalNumber)) FAccess.RaiseError(KELVOR_FILECORRUPT);
}

int32_t TDataCursor::PlanPhysicalReadAhead(int32_t Count, uint8_t Direction) {
  // Before the live records are found every record counts as visited.
  if (FFilter.LivePending) return Count;
  return kelvor::PlanPhysicalReadAhead(FFilter.Bitmap, FPosition.CurRecordNumber, Count, Direction);
}

void TDataCursor::PrefetchRecordsAhead(uint8_t Direction) const {
  // A walk in physical order reads consecutive records, which the cache
  // looks ahead for itself; in key order the records lie anywhere, and a
  // cached one costs mostly the wait for its lines. The steps to come stay
  // within the leaf mostly, so it names their records: the one two steps on
  // is asked for whole, the one four steps on only by its cache entry.
  // A cache of fewer records stays within the processor's own caches (a
  // query's result table), where asking early gains nothing.
  constexpr int32_t kRecordAhead = 2;
  constexpr int32_t kEntryAhead = 4;
  constexpr int32_t kFewBuffers = 2048;
  if (Direction == rdNone || IsPhysicalNavigation() || FDataTable == nullptr) return;
  const TDataFile& file = FDataTable->DataFile();
  if (file.BufferCount() < kFewBuffers) return;
  const TPage* page = FPosition.CurrentPage.get();
  if (page == nullptr || !page->IsLeaf()) return;
  const int32_t step = Direction == rdBackward ? -1 : 1;
  // A position past the leaf names no record (0), which no cache holds.
  file.Prefetch(page->RecordNumberIfAny(FPosition.CurKeyCounter + kRecordAhead * step));
  file.PrefetchEntry(page->RecordNumberIfAny(FPosition.CurKeyCounter + kEntryAhead * step));
}

int32_t TDataCursor::PlanReadAhead(int32_t Count, uint8_t Direction) {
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

int32_t TDataCursor::BlobReadAheadCount(int32_t Count) { return std::min(FAccess.ReadAheadBlocks(), Count); }

}  // namespace kelvor

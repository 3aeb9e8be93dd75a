// Storage access through the table and the read-ahead plans the table's
// files ask the cursor for.
#include "cursor/facade/datacursor.h"

#include <algorithm>

#include "cursor/btree/leafsteps.h"
#include "cursor/storage/readahead.h"

namespace kelvor {

bool TDataCursor::FetchRecord(int32_t RecordNum, bool ReadAhead, uint8_t Direction, TPinnedRecord& Record,
                              bool KeepOriginalNumber) {
  return FAccess.FetchRecord(RecordNum, Record,
                             {.ReadAhead = ReadAhead,
                              .Direction = Direction,
                              .KeepOriginalNumber = KeepOriginalNumber,
                              .CachedUpdates = FCachedUpdates});
}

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

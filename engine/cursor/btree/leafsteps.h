// Stepping from one leaf entry to the next or the prior one, along the leaf
// chain when a page ends, optionally kept inside the range (the range's end
// going forward, its begin going backward) and over the records the filter
// bitmap lets through. Each step answers whether it stands on a new entry
// that qualifies; Moved tells whether it left the entry it started from.
// Crossing to a sibling checks that the chain links back and that the keys
// keep their order, so a damaged chain ends a walk with KELVOR_INDEXCORRUPT instead of
// looping.
#pragma once

#include <cstdint>

#include "cursor/btree/pagesearch.h"
#include "cursor/btree/treepages.h"

namespace kelvor {

// A leaf entry a walk stands on: the page held, the entry's position and its
// sequence number.
struct TLeafSpot {
  TPinnedPage Page;
  int32_t Pos = 0;
  int64_t SequenceNumber = 0;

  int32_t RecordNumber() const { return Page->GetRecordNumber(Pos); }
  const uint8_t* Key() const { return Page->GetKey(Pos); }
};

// Which way a walk goes and what it skips.
struct TStepKind {
  bool InRange = false;
  bool Filtered = false;
};

class TLeafSteps {
 public:
  explicit TLeafSteps(TTreeContext& Context) : FContext(Context), FPages(Context, true) {}

  // The first entry of the right sibling / the last entry of the left one;
  // false at the ends of the chain.
  bool NextLeafPage(TLeafSpot& Spot);
  bool PriorLeafPage(TLeafSpot& Spot);

  bool StepForward(TLeafSpot& Spot, bool& Moved);
  bool StepBackward(TLeafSpot& Spot, bool& Moved);
  bool StepForwardInRange(TLeafSpot& Spot, bool& Moved);
  bool StepBackwardInRange(TLeafSpot& Spot, bool& Moved);
  bool StepForwardFiltered(TLeafSpot& Spot, bool& Moved);
  bool StepBackwardFiltered(TLeafSpot& Spot, bool& Moved);
  bool StepForwardInRangeFiltered(TLeafSpot& Spot, bool& Moved);
  bool StepBackwardInRangeFiltered(TLeafSpot& Spot, bool& Moved);
  // The member for Kind in the given direction.
  bool Step(TLeafSpot& Spot, bool Forward, const TStepKind& Kind, bool& Moved);

  // The entry's record is visible through the filters.
  bool FilteredIn(const TLeafSpot& Spot) const;
  bool AfterRangeEnd(const TLeafSpot& Spot) const;
  bool BeforeRangeBegin(const TLeafSpot& Spot) const;

 private:
  TTreeContext& FContext;
  TTreePages FPages;
};

// Entries from Pos on (Pos included) in one direction, within Page and at
// most MaxCount, whose record numbers run on consecutively (each one higher
// going forward, one lower going backward). KELVOR_INDEXCORRUPT for a page without entries.
int32_t CountConsecutiveRecords(const TTreeContext& Context, const TPage& Page, int32_t MaxCount, int32_t Pos,
                                bool Forward);

}  // namespace kelvor

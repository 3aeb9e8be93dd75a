// Stepping from one leaf entry to the next or the prior one, along the leaf
// chain when a page ends. Crossing to a sibling checks that the chain links
// back and that the keys keep their order, so a damaged chain ends a walk
// with KELVOR_INDEXCORRUPT instead of looping. The steps that keep inside a
// cursor's range and skip what its filters leave out are TVisibleSteps'.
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

class TLeafSteps {
 public:
  explicit TLeafSteps(TTreeContext& Context) : FContext(Context), FPages(Context, true) {}

  // The first entry of the right sibling / the last entry of the left one;
  // false at the ends of the chain.
  bool NextLeafPage(TLeafSpot& Spot);
  bool PriorLeafPage(TLeafSpot& Spot);

  // The next / prior entry; false at the end of the chain. Moved tells
  // whether the step left the entry it started from.
  bool StepForward(TLeafSpot& Spot, bool& Moved);
  bool StepBackward(TLeafSpot& Spot, bool& Moved);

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

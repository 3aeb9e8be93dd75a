// Leaf steps.
#include "cursor/btree/leafsteps.h"

namespace kelvor {

bool TLeafSteps::NextLeafPage(TLeafSpot& Spot) {
  TPinnedPage next;
  if (!FPages.Sibling(*Spot.Page, true, next)) return false;
  const TPage& from = *Spot.Page;
  // Equal keys may straddle the page boundary; only a first key below the old page's last one
  // counts as corrupt.
  if (FContext.Comparer.CompareKeys(next->GetKey(1), from.GetKey(from.NumberOfKeys())) < 0) FPages.Corrupt();
  // The reference from points into the page held until here, so the comparison has to come before
  // this move.
  Spot.Page = std::move(next);
  Spot.Pos = 1;
  ++Spot.SequenceNumber;
  return true;
}

bool TLeafSteps::PriorLeafPage(TLeafSpot& Spot) {
  TPinnedPage prior;
  if (!FPages.Sibling(*Spot.Page, false, prior)) return false;
  if (FContext.Comparer.CompareKeys(prior->GetKey(prior->NumberOfKeys()), Spot.Page->GetKey(1)) > 0) {
    FPages.Corrupt();
  }
  Spot.Page = std::move(prior);
  // Read after the move, because the position must be the last one of the prior page, not of the
  // page just left.
  Spot.Pos = Spot.Page->NumberOfKeys();
  --Spot.SequenceNumber;
  return true;
}

bool TLeafSteps::StepForward(TLeafSpot& Spot, bool& Moved) {
  Moved = false;
  // Within a page only the position and number change; the sibling step adjusts the number itself,
  // so it changes once per step.
  if (Spot.Pos < Spot.Page->NumberOfKeys()) {
    ++Spot.Pos;
    ++Spot.SequenceNumber;
  } else if (!NextLeafPage(Spot)) {
    return false;
  }
  Moved = true;
  return true;
}

bool TLeafSteps::StepBackward(TLeafSpot& Spot, bool& Moved) {
  Moved = false;
  if (Spot.Pos > 1) {
    --Spot.Pos;
    --Spot.SequenceNumber;
  } else if (!PriorLeafPage(Spot)) {
    return false;
  }
  Moved = true;
  return true;
}

// Record numbers 7, 8, 9, 12 from position 1 forward give 3, or 2 with MaxCount 2; from position 3
// backward they give 3.
int32_t CountConsecutiveRecords(const TTreeContext& Context, const TPage& Page, int32_t MaxCount, int32_t Pos,
                                bool Forward) {
  const int32_t count = Page.NumberOfKeys();
  if (count == 0) Context.Access.RaiseIndexCorrupt();
  if (Pos < 1 || Pos > count || MaxCount < 1) return 0;
  int32_t run = 1;
  // Held in 64 bits so that stepping past the largest or smallest 32-bit record number cannot
  // overflow.
  int64_t expected = static_cast<int64_t>(Page.GetRecordNumber(Pos));
  for (int32_t at = Pos; run < MaxCount;) {
    at += Forward ? 1 : -1;
    if (at < 1 || at > count) break;
    expected += Forward ? 1 : -1;
    if (Page.GetRecordNumber(at) != expected) break;
    ++run;
  }
  return run;
}

}  // namespace kelvor

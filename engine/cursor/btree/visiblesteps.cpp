// Leaf steps inside a cursor's range and filters.
#include "cursor/btree/visiblesteps.h"

namespace kelvor {

bool TVisibleSteps::FilteredIn(const TLeafSpot& Spot) const {
  return FView.VisibleRecords().BitSet(Spot.RecordNumber());
}

bool TVisibleSteps::AfterRangeEnd(const uint8_t* Key) const {
  return FView.Tree.Comparer.CompareKeys(Key, FView.Range.EndBuffer().data()) > 0;
}

bool TVisibleSteps::BeforeRangeBegin(const uint8_t* Key) const {
  return FView.Tree.Comparer.CompareKeys(Key, FView.Range.BeginBuffer().data()) < 0;
}

bool TVisibleSteps::Step(TLeafSpot& Spot, bool Forward, const TStepKind& Kind, bool& Moved, int32_t* Budget) {
  Moved = false;
  for (bool step = false; Forward ? StepForward(Spot, step) : StepBackward(Spot, step);) {
    Moved = true;
    if (Budget != nullptr && --*Budget < 0) return false;
    // Past the range's end (going forward) or before its begin: no entry.
    if (Kind.InRange && (Forward ? AfterRangeEnd(Spot) : BeforeRangeBegin(Spot))) return false;
    // The filtered kinds walk on over the records the filters leave out.
    if (!Kind.Filtered || FilteredIn(Spot)) return true;
  }
  return false;
}

}  // namespace kelvor

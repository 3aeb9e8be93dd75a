// Leaf steps.
#include "cursor/btree/leafsteps.h"

namespace kelvor {

bool TLeafSteps::NextLeafPage(TLeafSpot& Spot) {
  TPinnedPage next;
  if (!FPages.Sibling(*Spot.Page, true, next)) return false;
  const TPage& from = *Spot.Page;
  if (FContext.Comparer.CompareKeys(next->GetKey(1), from.GetKey(from.NumberOfKeys())) < 0) FPages.Corrupt();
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
  Spot.Pos = Spot.Page->NumberOfKeys();
  --Spot.SequenceNumber;
  return true;
}

bool TLeafSteps::StepForward(TLeafSpot& Spot, bool& Moved) {
  Moved = false;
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

bool TLeafSteps::FilteredIn(const TLeafSpot& Spot) const {
  return FContext.VisibleRecords().BitSet(Spot.RecordNumber());
}

bool TLeafSteps::AfterRangeEnd(const TLeafSpot& Spot) const {
  return FContext.Comparer.CompareKeys(Spot.Key(), FContext.Range.EndBuffer.data()) > 0;
}

bool TLeafSteps::BeforeRangeBegin(const TLeafSpot& Spot) const {
  return FContext.Comparer.CompareKeys(Spot.Key(), FContext.Range.BeginBuffer.data()) < 0;
}

bool TLeafSteps::StepForwardInRange(TLeafSpot& Spot, bool& Moved) { return Step(Spot, true, {true, false}, Moved); }
bool TLeafSteps::StepBackwardInRange(TLeafSpot& Spot, bool& Moved) { return Step(Spot, false, {true, false}, Moved); }
bool TLeafSteps::StepForwardFiltered(TLeafSpot& Spot, bool& Moved) { return Step(Spot, true, {false, true}, Moved); }
bool TLeafSteps::StepBackwardFiltered(TLeafSpot& Spot, bool& Moved) { return Step(Spot, false, {false, true}, Moved); }
bool TLeafSteps::StepForwardInRangeFiltered(TLeafSpot& Spot, bool& Moved) {
  return Step(Spot, true, {true, true}, Moved);
}
bool TLeafSteps::StepBackwardInRangeFiltered(TLeafSpot& Spot, bool& Moved) {
  return Step(Spot, false, {true, true}, Moved);
}

bool TLeafSteps::Step(TLeafSpot& Spot, bool Forward, const TStepKind& Kind, bool& Moved) {
  Moved = false;
  for (bool step = false; Forward ? StepForward(Spot, step) : StepBackward(Spot, step);) {
    Moved = true;
    // Past the range's end (going forward) or before its begin: no entry.
    if (Kind.InRange && (Forward ? AfterRangeEnd(Spot) : BeforeRangeBegin(Spot))) return false;
    // The filtered kinds walk on over the records the filters leave out.
    if (!Kind.Filtered || FilteredIn(Spot)) return true;
  }
  return false;
}

int32_t CountConsecutiveRecords(const TTreeContext& Context, const TPage& Page, int32_t MaxCount, int32_t Pos,
                                bool Forward) {
  const int32_t count = Page.NumberOfKeys();
  if (count == 0) Context.Access.RaiseIndexCorrupt();
  if (Pos < 1 || Pos > count || MaxCount < 1) return 0;
  int32_t run = 1;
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

// What a cursor's walks over its active index see besides pages and keys:
// the cursor's position, its range and its filters, with the callbacks the
// filters and the cursor supply. The facade owns all of them; navigation,
// range bounds and the filters work on this bundle of references, the
// tree's own classes on the TTreeContext inside it.
#pragma once

#include <functional>

#include "cursor/base/cursorstate.h"
#include "cursor/btree/treecontext.h"

namespace kelvor {

struct TCursorView {
  TTreeContext& Tree;
  TCursorPosition& Position;
  TRangeState& Range;
  TFilterState& Filter;
  // Rebuilds the filter key list after the table changed under a walk over it
  // (the filters supply it; empty: the list is kept).
  std::function<void()> RebuildFilterKeyList;
  // Fills the visible records left pending (the filters supply it).
  std::function<void()> FillLiveRecords;
  // Reads the keys of a filter key list left pending (the filters supply it).
  std::function<void()> FillFilterKeyList;
  // Record Number (1 to the records used) is live, read ahead in the
  // direction of the walk (the cursor supplies it).
  std::function<bool(int32_t Number, bool Forward)> RecordIsLive;

  // The visible records' bit set, filled first when it was left pending.
  const TDataBitmap& VisibleRecords() {
    if (Filter.LivePending && FillLiveRecords) FillLiveRecords();
    return Filter.Bitmap;
  }

  // Key lies inside the range's bounds (both inclusive).
  bool KeyInRange(const uint8_t* Key) const {
    return Tree.Comparer.CompareKeys(Key, Range.BeginBuffer().data()) >= 0 &&
           Tree.Comparer.CompareKeys(Key, Range.EndBuffer().data()) <= 0;
  }
  // The filter key list chosen for the active index is still pending: its
  // keys have not been read.
  bool FilterKeyListPending() const {
    return Filter.InEffect && Filter.KeyIndexPos == static_cast<int32_t>(Tree.Slot()) && Filter.Keys.Pending();
  }
  // The filter key list is the way through the filters for the active index;
  // one left pending is filled first.
  bool UsesFilterKeyList() {
    if (!Filter.InEffect || Filter.KeyIndexPos != static_cast<int32_t>(Tree.Slot())) return false;
    if (Filter.Keys.Pending() && FillFilterKeyList) FillFilterKeyList();
    return !Filter.Keys.Empty();
  }
  // Records the cursor can see: the filter count with filters, else the
  // range's (or the whole index's) extent, 0 when either bound is not positive.
  int32_t VisibleRecordCount() const {
    if (Filter.InEffect) return Filter.RecordCount;
    if (Range.BeginSequenceNumber <= 0 || Range.EndSequenceNumber <= 0) return 0;
    const int64_t count = static_cast<int64_t>(Range.EndSequenceNumber) - Range.BeginSequenceNumber + 1;
    return count > 0 ? static_cast<int32_t>(count) : 0;
  }
};

}  // namespace kelvor

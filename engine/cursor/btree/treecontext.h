// What the B-tree code of one cursor works on: the table's storage, the
// active index's key definition and comparison, and the cursor's position,
// range, filter state and descent path. The facade owns all of them and hands
// the tree's classes this bundle of references.
#pragma once

#include <functional>

#include "cursor/base/cursorstate.h"
#include "cursor/base/descentpath.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"

namespace kelvor {

struct TTreeContext {
  TTableAccess& Access;
  TFreeChains& FreeChains;
  const TKeyDefinition& Key;
  const TKeyComparer& Comparer;
  TCursorPosition& Position;
  TRangeState& Range;
  TFilterState& Filter;
  TDescentPath& Path;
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

  uint8_t Slot() const { return Key.IndexPos; }
  uint16_t KeySize() const { return Key.KeySize; }
  bool PhysicalOrder() const { return Key.IndexPos == kNoIndexSlot; }
  // Key lies inside the range's bounds (both inclusive).
  bool KeyInRange(const uint8_t* Key) const {
    return Comparer.CompareKeys(Key, Range.BeginBuffer.data()) >= 0 &&
           Comparer.CompareKeys(Key, Range.EndBuffer.data()) <= 0;
  }
  // The filter key list is the way through the filters for the active index;
  // one left pending is filled first.
  bool UsesFilterKeyList() {
    if (!Filter.InEffect || Filter.KeyIndexPos != static_cast<int32_t>(Key.IndexPos)) return false;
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

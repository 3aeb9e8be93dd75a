// Range bounds and key-range bit sets.
#include "cursor/btree/rangebounds.h"

#include <limits>

#include "cursor/btree/treesearch.h"

namespace kelvor {

namespace {

// Turns a cursor's begin and end keys into the sequence numbers of the first and last key between
// them, and marks the records of a key range in a bitmap. RefreshRangeBounds picks whole-table
// numbers, an empty range or two CountBound descents. The bounds must be stored before it runs,
// since both descents read their key from the range's buffers. A number outside 0 to the int32_t
// maximum raises index corruption rather than being narrowed.
int32_t AsSequenceNumber(const TTreeContext& Context, int64_t Number) {
  if (Number < 0 || Number > std::numeric_limits<int32_t>::max()) Context.Access.RaiseIndexCorrupt();
  return static_cast<int32_t>(Number);
}

}  // namespace

void TRangeBounds::StoreRangeBegin(const uint8_t* Key) { FView.Range.StoreBegin(Key, FTree.KeySize()); }
void TRangeBounds::StoreRangeEnd(const uint8_t* Key) { FView.Range.StoreEnd(Key, FTree.KeySize()); }

void TRangeBounds::ClearRange() {
  TRangeState& range = FView.Range;
  range.ClearBounds();
  range.BeginSequenceNumber = 1;
  // With no table attached the numbers run from 1 to 0, which spans no record.
  range.EndSequenceNumber = FTree.Access.Attached() ? FTree.Access.TotalRecordCount() : 0;
  range.InEffect = false;
}

int32_t TRangeBounds::CountBound(bool Begin) {
  TTreeSearch search(FTree);
  TLeafSpot spot;
  const uint8_t* key = Begin ? FView.Range.BeginBuffer().data() : FView.Range.EndBuffer().data();
  if (!(Begin ? search.DescendLowBound(key, spot) : search.DescendHighBound(key, spot))) return 0;
  // Still outside the range: the neighbouring leaf's first (last) key.
  const auto outside = [&] { return Begin ? FSteps.BeforeRangeBegin(spot) : FSteps.AfterRangeEnd(spot); };
  if (outside()) {
    if (!(Begin ? FSteps.NextLeafPage(spot) : FSteps.PriorLeafPage(spot)) || outside()) return 0;
  }
  return AsSequenceNumber(FTree, spot.SequenceNumber);
}

void TRangeBounds::RefreshRangeBounds() {
  TRangeState& range = FView.Range;
  if (FTree.PhysicalOrder() || !range.InEffect || FView.Filter.InEffect) {
    range.BeginSequenceNumber = 1;
    range.EndSequenceNumber = FTree.Access.TotalRecordCount();
    return;
  }
  if (FTree.Comparer.CompareKeys(range.BeginBuffer().data(), range.EndBuffer().data()) > 0) {
    // A begin key above the end key leaves nothing between them, so the tree is not descended.
    range.BeginSequenceNumber = 0;
    return;
  }
  RunTreeRead(FTree, [&] {
    range.BeginSequenceNumber = CountBound(true);
    range.EndSequenceNumber = CountBound(false);
  });
}

void TRangeBounds::SetRangeBitsOfPage(TLeafSpot& Spot, TDataBitmap& Bitmap, const uint8_t* EndKey) {
  for (;;) {
    const TPage& page = *Spot.Page;
    const int32_t count = page.NumberOfKeys();
    if (count == 0) FTree.Access.RaiseIndexCorrupt();
    if (FSearch.CompareEntry(page, Spot.Pos, EndKey) > 0) return;
    int32_t last = count;
    // Testing the last entry first spares a leaf wholly inside the range the search. With 10
    // entries and the end key falling after the sixth, last becomes 6 and the scan ends here.
    if (FSearch.CompareEntry(page, count, EndKey) > 0) FSearch.SearchPageHighBound(page, last, EndKey);
    for (int32_t pos = Spot.Pos; pos <= last; ++pos) Bitmap.SetBit(page.GetRecordNumber(pos));
    if (last < count) return;
    Spot.Pos = last;
    if (!FSteps.NextLeafPage(Spot)) return;
  }
}

}  // namespace kelvor

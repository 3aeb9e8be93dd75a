// The key range of a cursor in the tree: its begin and end keys, the
// sequence numbers of the first and last key inside it (recounted after every
// change of range, filters or table), and the scan that sets the bits of a
// key range's records in a bit set.
#pragma once

#include <cstdint>

#include "cursor/btree/cursorview.h"
#include "cursor/btree/visiblesteps.h"

namespace kelvor {

class TRangeBounds {
 public:
  explicit TRangeBounds(TCursorView& View)
      : FView(View), FTree(View.Tree), FSearch(View.Tree), FSteps(View) {}

  // The 4110-byte buffer zeroed, then the key size's bytes of Key.
  void StoreRangeBegin(const uint8_t* Key);
  void StoreRangeEnd(const uint8_t* Key);
  void MarkRangeInEffect() { FView.Range.InEffect = true; }
  // No range: both keys zero, the numbers spanning the table's records.
  void ClearRange();
  // Recounts the first and last sequence numbers of the range (the whole
  // table without a range, in physical order or with filters).
  void RefreshRangeBounds();

  // From the leaf entry at Pos on, sets the bit of every record of the
  // consecutive entries up to the last key not above EndKey, following the
  // leaf chain. Throws ETreeChanged when the table changed on the way.
  void SetRangeBitsOfPage(TLeafSpot& Spot, TDataBitmap& Bitmap, const uint8_t* EndKey);

 private:
  // The sequence number of the range's first (Begin) or last key; 0 when
  // the range holds none.
  int32_t CountBound(bool Begin);

  TCursorView& FView;
  TTreeContext& FTree;
  TPageSearch FSearch;
  TVisibleSteps FSteps;
};

}  // namespace kelvor

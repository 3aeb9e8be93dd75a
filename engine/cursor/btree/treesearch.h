// Descents from the root of an index to a leaf, each choosing its way on
// every page with one of the page searches, and the key lookups of the
// writers and of the verification built on them: FindKeyInTree and
// FindKeyForRecord. What a walk found becomes a cursor's position in
// TTreeMoves.
//
// Reading descents throw ETreeChanged when the table changed under them (the
// callers restart, see RunTreeRead); the lookups fetch without change
// detection.
#pragma once

#include <cstdint>

#include "cursor/btree/leafsteps.h"

namespace kelvor {

class TTreeSearch {
 public:
  explicit TTreeSearch(TTreeContext& Context) : FContext(Context), FSearch(Context) {}

  // ---- Descents (false: the tree is empty) -----------------------------------------

  // With SearchPageCounting; Found tells whether the leaf holds the key.
  bool DescendCounting(const uint8_t* Key, bool Nearest, TLeafSpot& Spot, bool& Found);
  // With SearchPageForSeek against EndKey.
  bool DescendForSeek(const uint8_t* Key, bool Nearest, const uint8_t* EndKey, TLeafSpot& Spot, bool& Found);
  // With SearchPageBySequence to the Target-th key of the range from
  // sequence number RangeBegin to RangeEnd.
  bool DescendBySequence(int64_t Target, int64_t RangeBegin, int64_t RangeEnd, TLeafSpot& Spot, bool& Found,
                         bool& PastEnd);
  // With SearchPage over the first Length bytes of Key.
  bool DescendMatching(const uint8_t* Key, int32_t Length, TLeafSpot& Spot, bool& Found);
  // Along the first / last entries.
  bool DescendFirst(TLeafSpot& Spot);
  bool DescendLast(TLeafSpot& Spot);
  // To the first key not below / the last key not above Key, counting.
  bool DescendLowBound(const uint8_t* Key, TLeafSpot& Spot);
  bool DescendHighBound(const uint8_t* Key, TLeafSpot& Spot);

  // ---- Lookups ------------------------------------------------------------------------

  // The whole key is in the tree.
  bool FindKeyInTree(const uint8_t* Key);
  // The key is in the tree, points to RecordNumber, and every separator on the
  // way equals the first key of its child.
  bool FindKeyForRecord(const uint8_t* Key, int32_t RecordNumber);

  TPageSearch& PageSearch() { return FSearch; }
  [[noreturn]] void Corrupt() const { FContext.Access.RaiseIndexCorrupt(); }

 private:
  // From the root to a leaf; Choose(page, sequence number, position) picks
  // the entry on each page and answers whether it is the one sought.
  template <class TChoose>
  bool Descend(bool Reading, TLeafSpot& Spot, bool& Found, TChoose&& Choose);

  TTreeContext& FContext;
  TPageSearch FSearch;
};

}  // namespace kelvor

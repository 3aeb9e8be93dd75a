// Descents from the root of the active index to a leaf, each choosing its
// way on every page with one of the page searches, and the key lookups built
// on them: SeekExactKey, DescendToKey, FindKeyInTree, FindKeyForRecord. The
// class also writes what a walk found into the cursor's position (the entry
// taken, or the empty position).
//
// Reading descents throw ETreeChanged when the table changed under them (the
// callers restart, see RunTreeRead); the lookups of the writers and of the
// verification fetch without change detection.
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
  // With SearchPageBySequence to the Target-th key of the range.
  bool DescendBySequence(int64_t Target, TLeafSpot& Spot, bool& Found, bool& PastEnd);
  // Along the first / last entries.
  bool DescendFirst(TLeafSpot& Spot);
  bool DescendLast(TLeafSpot& Spot);
  // To the first key not below / the last key not above Key, counting.
  bool DescendLowBound(const uint8_t* Key, TLeafSpot& Spot);
  bool DescendHighBound(const uint8_t* Key, TLeafSpot& Spot);

  // ---- Lookups ------------------------------------------------------------------------

  // Positions on the key when the tree holds it (compared without the record
  // ID on non-unique indexes); the sequence number is left alone. An empty
  // tree empties the position.
  bool SeekExactKey(const uint8_t* Key);
  // Positions on the key with its sequence number when the tree holds it. An
  // empty view or tree empties the position. Throws ETreeChanged.
  bool DescendToKeyOrRestart(const uint8_t* Key);
  // The same, answering a detected change by Retry instead.
  bool DescendToKey(const uint8_t* Key, bool& Retry);
  // The whole key is in the tree.
  bool FindKeyInTree(const uint8_t* Key);
  // The key is in the tree, points to RecordNumber, and every separator on the
  // way equals the first key of its child.
  bool FindKeyForRecord(const uint8_t* Key, int32_t RecordNumber);

  // ---- Position -----------------------------------------------------------------------

  // The cursor stands on Spot's entry: the page copied, BOF cleared.
  void TakeEntry(const TLeafSpot& Spot, bool AtEOF);
  // No visible record: numbers and counts 0, BOF and EOF both set, the page
  // copy emptied for the active slot.
  void SetEmptyPosition();

  TPageSearch& PageSearch() { return FSearch; }

 private:
  // From the root to a leaf; Choose(page, sequence number, position) picks
  // the entry on each page and answers whether it is the one sought.
  template <class TChoose>
  bool Descend(bool Reading, TLeafSpot& Spot, bool& Found, TChoose&& Choose);

  TTreeContext& FContext;
  TPageSearch FSearch;
};

}  // namespace kelvor

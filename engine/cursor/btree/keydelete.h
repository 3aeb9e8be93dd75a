// Removing a key from the active index and restoring the tree's shape: the
// lower-key counts on the way down lose one, the leaf entry goes, a new first
// key is carried up, an emptied leaf leaves its level's chain and goes to the
// head of the free-page chain, internal pages below half their capacity
// borrow from or merge with a sibling under the same parent, and a root left
// with one child hands the root over to it (an emptied root empties the
// tree). Leaves are never merged or rebalanced.
//
// Keys of up to 4110 bytes leave two or three entries per page; there a root
// with one entry still collapses, and an internal page that empties with no
// sibling under its parent is removed with its parent's entry.
#pragma once

#include <cstdint>

#include "cursor/btree/treeedit.h"

namespace kelvor {

class TKeyRemover : public TTreeEditor {
 public:
  explicit TKeyRemover(TTreeContext& Context) : TTreeEditor(Context) {}

  // Removes the whole key; KELVOR_INDEXCORRUPT when the tree does not hold it.
  void RemoveIndexKey(const uint8_t* Key);
  // Descends to the key (keeping the path, lowering the counts) and deletes it.
  void RemoveKeyFromPage(const uint8_t* Key);
  // Deletes the entry at the current level's path position from Page and
  // repairs the tree from there upwards.
  void RebalanceIndexPage(TPinnedPage& Page);

  void BalanceWithLeftPage(TPage& Page, TPage& Left);
  void BalanceWithRightPage(TPage& Page, TPage& Right);
  void MergeIntoLeftPage(TPage& Page, TPage& Left);
  void MergeIntoRightPage(TPage& Page, TPage& Right);

 private:
  // Moves entries across the boundary of two neighbouring pages (Left
  // before Right) until Left holds LeftKeeps of them.
  static void Redistribute(TPage& Left, TPage& Right, int32_t LeftKeeps);
  // Debug builds: two neighbours under Parent (Left at LeftPos) after
  // entries moved between them are each in order and fit their separators.
  void AssertBalanced(const TPage& Parent, int32_t LeftPos, const TPage& Left, const TPage& Right) const;
  void CollapseRoot(TPage& Root);
  // Takes Page out of its level's chain (its neighbours link past it).
  void UnlinkFromLevel(TPage& Page);
  void RebalanceWithParent(TPinnedPage& Page);
  // Drops an emptied page: out of its level's chain, onto the free chain,
  // and its entry out of the parent (whose rebalance follows).
  void DropEmptyPage(TPinnedPage& Page);
};

}  // namespace kelvor

// Key delete and page merge.
#include "cursor/btree/keydelete.h"

#include "cursor/btree/treesearch.h"

namespace kelvor {

// Removes a key from an index tree and repairs the pages above it. After a search has confirmed
// the key, a second descent lowers the key counts along the path and RebalanceIndexPage deletes
// the leaf entry. An emptied page is dropped, and an underfilled internal page is evened out with
// a sibling or merged into it. When a page goes, RebalanceIndexPage runs again on its parent to
// delete the entry that led to it. The levels share the descent path in FContext, whose current
// position names the entry to delete.
void TKeyRemover::RemoveIndexKey(const uint8_t* Key) {
  TTreeSearch search(FContext);
  // The search has to come first: the descent in RemoveKeyFromPage lowers counts as it goes, and a
  // key found missing only at the leaf would leave them wrong.
  if (!search.FindKeyInTree(Key)) Corrupt();
  RemoveKeyFromPage(Key);
}

void TKeyRemover::RemoveKeyFromPage(const uint8_t* Key) {
  TPinnedPage leaf;
  DescendWithPath(
      leaf, [&](const TPage& Page) { return FSearch.SearchDeletePosition(Page, Key); },
      [&](TPage& Page, int32_t Pos) { Page.DecLowerKeyCount(Pos); });
  // RebalanceIndexPage deletes whatever stands at the path's position, so that entry must be this
  // very key.
  if (FSearch.CompareEntry(*leaf, FContext.Path.PathKeyPosition(), Key) != 0) Corrupt();
  RebalanceIndexPage(leaf);
}

void TKeyRemover::RebalanceIndexPage(TPinnedPage& Page) {
  TDescentPath& path = FContext.Path;
  TPage& page = *Page;
  int32_t pos = path.PathKeyPosition();
  page.AdjustCompressedSize(pos, TPage::scDeleting);
  page.DeleteKey(pos);
  path.SetPathKeyPosition(pos);
  const int32_t count = page.NumberOfKeys();
  if (count > 0) {
    UpdateParentKeys(page, page.GetKey(pos));
    AssertOrderAround(page, pos);
  }

  const uint8_t type = page.PageType();
  const bool root = type == ptRoot || type == ptRootLeaf;
  if (root && path.Level() != 1) Corrupt();
  // Leaves are not merged: one that still holds keys stays, however few they are.
  if (page.IsLeaf()) {
    if (count > 0) {
      // Only a new first or last entry can move the page against its parent.
      if (pos == 1 || pos >= count) AssertAgainstParent(page);
      return;
    }
    if (root) {
      page.SetLeftNumber(0);
      page.SetRightNumber(0);
      FContext.FreeChains.FreeIndexPage(page);
      // The index's last page is gone, so 0 is stored in place of a root page number.
      FContext.Access.StoreRootPage(FContext.Slot(), 0);
      return;
    }
    DropEmptyPage(Page);
    return;
  }
  if (root) {
    // A root with a single child only adds a level, so the child takes its place.
    if (count == 1) {
      CollapseRoot(page);
    } else if (count == 0) {
      FContext.FreeChains.FreeIndexPage(page);
      FContext.Access.StoreRootPage(FContext.Slot(), 0);
    }
    return;
  }
  // With a maximum of 9 the limit is 4: a page with 4 keys stays as it is, one with 3 is
  // rebalanced.
  if (count >= page.MaximumKeys() / 2) return;
  RebalanceWithParent(Page);
}

void TKeyRemover::DropEmptyPage(TPinnedPage& Page) {
  TPinnedPage parent;
  FetchParent(*Page, parent);
  // From here on the path's position is that of this page's entry in the parent, which is the
  // entry the closing RebalanceIndexPage call deletes.
  TPathLevelUp up(FContext.Path);
  // Works from the page's own links, so it comes before the page is freed.
  UnlinkFromLevel(*Page);
  FContext.FreeChains.FreeIndexPage(*Page);
  Page.Release();
  RebalanceIndexPage(parent);
}

void TKeyRemover::RebalanceWithParent(TPinnedPage& Page) {
  TPage& page = *Page;
  TPinnedPage parent;
  FetchParent(page, parent);
  TPathLevelUp up(FContext.Path);
  const int32_t q = FContext.Path.PathKeyPosition();
  const int32_t siblings = parent->NumberOfKeys();
  const int32_t count = page.NumberOfKeys();
  const int32_t capacity = page.MaximumKeys();

  if (siblings == 1) {
    // No sibling under this parent (only with very long keys): an empty page
    // goes, any other stays as the parent's only child.
    if (count == 0) {
      UnlinkFromLevel(page);
      FContext.FreeChains.FreeIndexPage(page);
      Page.Release();
      // Deletes the parent's only entry, so the parent is now empty and is dealt with in turn, if
      // need be up to the root.
      RebalanceIndexPage(parent);
    }
    return;
  }
  if (q > 1) {
    // The link on the page and the parent's entry must name the same neighbour, or the counts and
    // separators set below would describe another page.
    if (page.LeftNumber() != parent->GetRecordNumber(q - 1)) Corrupt();
    TPinnedPage left;
    FetchSibling(page, page.LeftNumber(), false, left);
    // With a capacity of 10, pages of 6 and 4 keys are evened out, while 5 and 4 are merged into
    // one page of 9.
    if (left->NumberOfKeys() + count >= capacity) {
      BalanceWithLeftPage(page, *left);
      // Entries crossed the boundary between the pages, so this page has a new first key and both
      // counts change. The left page keeps its first key, so its separator stands.
      parent->UpdateKey(page.GetKey(1), q);
      parent->SetLowerKeyCount(q, TotalOf(page));
      parent->SetLowerKeyCount(q - 1, TotalOf(*left));
      AssertBalanced(*parent, q - 1, *left, page);
      return;
    }
    MergeIntoLeftPage(page, *left);
    AssertPageOrder(*left);
    AssertSeparators(*parent, q - 1, *left, false);
    FContext.FreeChains.FreeIndexPage(page);
    // Only the left page's count is set here; the entry at q still names the freed page until
    // RebalanceIndexPage deletes it.
    parent->SetLowerKeyCount(q - 1, TotalOf(*left));
    left.Release();
    Page.Release();
    RebalanceIndexPage(parent);
    return;
  }
  if (page.RightNumber() != parent->GetRecordNumber(q + 1)) Corrupt();
  TPinnedPage right;
  FetchSibling(page, page.RightNumber(), true, right);
  if (count + right->NumberOfKeys() >= capacity) {
    BalanceWithRightPage(page, *right);
    parent->SetLowerKeyCount(q, TotalOf(page));
    parent->UpdateKey(right->GetKey(1), q + 1);
    parent->SetLowerKeyCount(q + 1, TotalOf(*right));
    // A page that had emptied took its new first key from its right sibling:
    // its separator (the parent's first) follows, and so on upwards.
    if (FSearch.CompareEntry(*parent, q, page.GetKey(1)) != 0) {
      parent->UpdateKey(page.GetKey(1), q);
      UpdateParentKeys(*parent, parent->GetKey(q));
    }
    AssertBalanced(*parent, q, page, *right);
    return;
  }
  MergeIntoRightPage(page, *right);
  FContext.FreeChains.FreeIndexPage(page);
  // Merged entries go to the front of the right page, so its separator and count must follow. This
  // is done while its entry is still at q + 1; deleting entry q moves it down.
  parent->UpdateKey(right->GetKey(1), q + 1);
  parent->SetLowerKeyCount(q + 1, TotalOf(*right));
  AssertPageOrder(*right);
  AssertSeparators(*parent, q + 1, *right, true);
  right.Release();
  Page.Release();
  RebalanceIndexPage(parent);
}

void TKeyRemover::AssertBalanced([[maybe_unused]] const TPage& Parent, [[maybe_unused]] int32_t LeftPos,
                                 [[maybe_unused]] const TPage& Left,
                                 [[maybe_unused]] const TPage& Right) const {
#ifndef NDEBUG
  AssertPageOrder(Left);
  AssertPageOrder(Right);
  AssertSeparators(Parent, LeftPos, Left, true);
  AssertSeparators(Parent, LeftPos + 1, Right, true);
#endif
}

void TKeyRemover::CollapseRoot(TPage& Root) {
  TPinnedPage child;
  FPages.Fetch(Root.GetRecordNumber(1), child);
  const uint8_t type = child->PageType();
  if ((type != ptInternal && type != ptLeaf) || child->NumberOfKeys() == 0) Corrupt();
  child->SetPageType(child->IsLeaf() ? ptRootLeaf : ptRoot);
  child->SetLeftNumber(0);
  child->SetRightNumber(0);
  // The child keeps its own page number instead of being copied into the old root, so the index's
  // stored root number has to change.
  FContext.Access.StoreRootPage(FContext.Slot(), child->Number());
  Root.SetLeftNumber(0);
  Root.SetRightNumber(0);
  FContext.FreeChains.FreeIndexPage(Root);
}

void TKeyRemover::UnlinkFromLevel(TPage& Page) {
  const int32_t left = Page.LeftNumber();
  const int32_t right = Page.RightNumber();
  // Each neighbour takes over the link to the far side: when 7 leaves the row 5, 7, 9, page 9 gets
  // 5 on its left and page 5 gets 9 on its right. A link of 0 means there is no neighbour to
  // update.
  if (right != 0) {
    TPinnedPage sibling;
    FetchSibling(Page, right, true, sibling);
    sibling->SetLeftNumber(left);
  }
  if (left != 0) {
    TPinnedPage sibling;
    FetchSibling(Page, left, false, sibling);
    sibling->SetRightNumber(right);
  }
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
}

// Moves entries one by one across the boundary until Left holds LeftKeeps, which preserves key
// order: Left's last goes to the front of Right, or Right's first to the end of Left. At most one
// of the loops does any work in a call. Parent separators and counts are left to the caller.
void TKeyRemover::Redistribute(TPage& Left, TPage& Right, int32_t LeftKeeps) {
  while (Left.NumberOfKeys() > LeftKeeps) {
    int32_t last = Left.NumberOfKeys();
    CopyEntry(Right, 0, Left, last);
    Left.DeleteKey(last);
  }
  while (Left.NumberOfKeys() < LeftKeeps && Right.NumberOfKeys() > 0) {
    int32_t first = 1;
    CopyEntry(Left, Left.NumberOfKeys(), Right, first);
    Right.DeleteKey(first);
  }
}

void TKeyRemover::BalanceWithLeftPage(TPage& Page, TPage& Left) {
  const int32_t total = Left.NumberOfKeys() + Page.NumberOfKeys();
  // The page that was short gets the smaller half: of 11 entries Left keeps 6 and Page has 5.
  Redistribute(Left, Page, total - total / 2);
}

void TKeyRemover::BalanceWithRightPage(TPage& Page, TPage& Right) {
  // Here the short page is the left one, so rounding down gives it 5 of 11 entries and Right 6.
  Redistribute(Page, Right, (Page.NumberOfKeys() + Right.NumberOfKeys()) / 2);
}

void TKeyRemover::MergeIntoLeftPage(TPage& Page, TPage& Left) {
  // Letting Left keep the whole total empties Page. It is then unlinked but not freed, and its
  // parent entry remains; the caller sees to both.
  Redistribute(Left, Page, Left.NumberOfKeys() + Page.NumberOfKeys());
  UnlinkFromLevel(Page);
}

void TKeyRemover::MergeIntoRightPage(TPage& Page, TPage& Right) {
  // Keeping 0 entries moves all of Page to the front of Right, last entry first.
  Redistribute(Page, Right, 0);
  UnlinkFromLevel(Page);
}

}  // namespace kelvor

// What inserting and deleting keys share: the descent that keeps its path
// (the entry taken and the parent page on every level), fetching a page's
// parent from that path, carrying a changed first key up the levels on
// which it is also the first key, and moving entries between pages.
//
// The caller holds the table's write lock (or the table alone), so pages are
// fetched without change detection. A failure half-way can leave the tree
// partly changed (the engine leaves all-or-nothing to transactions and
// rebuilds); every step that moves up the path puts the level back, so the
// path stays usable for the next call.
#pragma once

#include <cstdint>

#include "cursor/btree/pagesearch.h"
#include "cursor/btree/treepages.h"

namespace kelvor {

class TTreeEditor {
 public:
  explicit TTreeEditor(TTreeContext& Context) : FContext(Context), FPages(Context, false), FSearch(Context) {}

  // When the current level has a parent and Page's entry is its first, the
  // parent's entry for Page gets Key, and so on upwards.
  void UpdateParentKeys(const TPage& Page, const uint8_t* Key);

 protected:
  // Walks from the root to the leaf with Choose(page) giving each level's
  // position; on root and internal pages Adjust(page, position) runs before
  // the descent (the lower-key counts), and Passed(pinned page) once its
  // child is fetched: it may keep the pin, which is otherwise given back.
  // The leaf is left in Leaf.
  template <class TChoose, class TAdjust, class TPassed>
  void DescendWithPath(TPinnedPage& Leaf, TChoose&& Choose, TAdjust&& Adjust, TPassed&& Passed);
  template <class TChoose, class TAdjust>
  void DescendWithPath(TPinnedPage& Leaf, TChoose&& Choose, TAdjust&& Adjust) {
    DescendWithPath(Leaf, Choose, Adjust, [](TPinnedPage&) {});
  }
  // The parent of Page on the path (one level up), checked to name Page at
  // its path position; the caller moves up with TPathLevelUp afterwards.
  void FetchParent(const TPage& Page, TPinnedPage& Parent);
  // A sibling of Page on its level, linking back to it.
  void FetchSibling(const TPage& Page, int32_t Number, bool Right, TPinnedPage& Sibling);
  // All keys below the page, as a count that fits an entry.
  int32_t TotalOf(const TPage& Page) const;
  // Entry From[Pos] inserted into To after position At (0: at the front),
  // with its record or child number and its lower-key count.
  static void CopyEntry(TPage& To, int32_t At, const TPage& From, int32_t Pos);
  [[noreturn]] void Corrupt() const { FContext.Access.RaiseIndexCorrupt(); }

  // Debug-build checks of the order an edit must leave (release builds do
  // nothing). Each costs a few key comparisons, a whole page's worth only
  // where a split or merge rewrote the page anyway:
  // - the entries beside Pos are in key order (equal keys may follow each
  //   other);
  void AssertOrderAround(const TPage& Page, int32_t Pos) const;
  // - every entry of the page is;
  void AssertPageOrder(const TPage& Page) const;
  // - Child's first key is Parent's entry Pos and, with UpperBound, its last
  //   key does not pass the parent's next entry;
  void AssertSeparators(const TPage& Parent, int32_t Pos, const TPage& Child, bool UpperBound) const;
  // - the same against the parent on the path (nothing for the root).
  void AssertAgainstParent(const TPage& Page);

  TTreeContext& FContext;
  TTreePages FPages;
  TPageSearch FSearch;
  // The level of the leaf the last descent reached (the tree's depth).
  int32_t FLeafLevel = 0;
};

template <class TChoose, class TAdjust, class TPassed>
void TTreeEditor::DescendWithPath(TPinnedPage& Leaf, TChoose&& Choose, TAdjust&& Adjust, TPassed&& Passed) {
  TDescentPath& path = FContext.Path;
  path.Start();
  TVisitedPages visited;
  TPinnedPage page;
  if (!FPages.Root(page, visited)) Corrupt();
  for (;;) {
    const int32_t pos = Choose(*page);
    path.SetPathKeyPosition(pos);
    if (page->IsLeaf()) break;
    Adjust(*page, pos);
    TPinnedPage child;
    FPages.Child(*page, pos, child, visited);
    if (!path.DescendLevel()) Corrupt();
    path.SetPathPageNumber(page->Number());
    Passed(page);
    page = std::move(child);
  }
  FLeafLevel = path.Level();
  Leaf = std::move(page);
}

}  // namespace kelvor

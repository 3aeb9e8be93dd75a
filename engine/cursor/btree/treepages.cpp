// Checked page fetches of the B-tree walks.
#include "cursor/btree/treepages.h"

#include <algorithm>

namespace kelvor {

// Every page comes in through Get, which turns a refused fetch into ETreeChanged. A descent calls
// Root once with an empty TVisitedPages and then Child for each level; both enter the page number
// there, so a link to a page already on the path, or a path longer than kMaxTreeDepth, ends in
// Corrupt instead of an endless walk. Sibling keeps no such list and relies on the back link.
bool TVisitedPages::Enter(int32_t PageNumber) {
  if (FCount >= static_cast<int32_t>(FPages.size())) return false;
  if (std::find(FPages.begin(), FPages.begin() + FCount, PageNumber) != FPages.begin() + FCount) return false;
  FPages[static_cast<size_t>(FCount++)] = PageNumber;
  return true;
}

void TTreePages::Get(int32_t PageNumber, TPinnedPage& Page) {
  if (!FContext.Access.FetchPage(FContext.Slot(), PageNumber, Page, FReading)) throw ETreeChanged{};
}

bool TTreePages::Root(TPinnedPage& Page, TVisitedPages& Visited) {
  bool changed = false;
  if (!FContext.Access.FetchRootPage(FContext.Slot(), Page, changed, FReading)) {
    // Without changed, a failed fetch means an empty tree and is no error.
    if (changed) throw ETreeChanged{};
    return false;
  }
  if (!Visited.Enter(Page->Number())) Corrupt();
  return true;
}

void TTreePages::Child(const TPage& Parent, int32_t Pos, TPinnedPage& Page, TVisitedPages& Visited) {
  if (Parent.IsLeaf()) Corrupt();
  const int32_t number = Parent.GetRecordNumber(Pos);
  // Entered before the fetch, so a repeated page is refused without being read.
  if (!Visited.Enter(number)) Corrupt();
  Get(number, Page);
  const uint8_t type = Page->PageType();
  if ((type != ptInternal && type != ptLeaf) || Page->NumberOfKeys() == 0) Corrupt();
}

void TTreePages::Fetch(int32_t PageNumber, TPinnedPage& Page) { Get(PageNumber, Page); }

bool TTreePages::Sibling(const TPage& From, bool Forward, TPinnedPage& Page) {
  const int32_t number = Forward ? From.RightNumber() : From.LeftNumber();
  if (number == 0) return false;
  // A page naming itself on both sides would pass the back link check below, and the walk would
  // never advance.
  if (number == From.Number() || From.PageType() == ptRoot || From.PageType() == ptRootLeaf) Corrupt();
  Get(number, Page);
  // Siblings share their level's kind and link back to each other; a root
  // has no siblings.
  const bool leaf = From.IsLeaf();
  const uint8_t type = Page->PageType();
  if ((leaf ? type != ptLeaf : type != ptInternal) ||
      (Forward ? Page->LeftNumber() : Page->RightNumber()) != From.Number()) {
    Corrupt();
  }
  if (Page->NumberOfKeys() == 0) {
    if (FReading) throw ETreeChanged{};
    Corrupt();
  }
  return true;
}

}  // namespace kelvor

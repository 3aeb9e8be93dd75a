// Shared steps of key insert and delete.
#include "cursor/btree/treeedit.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace kelvor {

// Gives key insert and delete their checked access to parent and sibling pages, the upkeep of
// separator keys and debug checks of key order. The descent path ties these together: it must
// stand at the level of the page passed in, because the parent is found through it.
// UpdateParentKeys climbs by fetching the parent, moving the path up and repeating. Links, types
// or counts that disagree raise index corruption.
void TTreeEditor::FetchParent(const TPage& Page, TPinnedPage& Parent) {
  TDescentPath& path = FContext.Path;
  // DescendWithPath stores the parent's number after going down a level but its position before,
  // so the number is read here and the position only once the path is up.
  const int32_t number = path.PathPageNumber();
  if (path.Level() <= 1 || number == 0) Corrupt();
  FPages.Fetch(number, Parent);
  // The parent's entry on the path must be the one that names Page.
  TPathLevelUp up(path);
  const int32_t pos = path.PathKeyPosition();
  if (Parent->IsLeaf() || pos < 1 || pos > Parent->NumberOfKeys() || Parent->GetRecordNumber(pos) != Page.Number()) {
    Corrupt();
  }
}

void TTreeEditor::FetchSibling(const TPage& Page, int32_t Number, bool Right, TPinnedPage& Sibling) {
  if (Number == 0 || Number == Page.Number()) Corrupt();
  FPages.Fetch(Number, Sibling);
  const bool leaf = Page.IsLeaf();
  const uint8_t type = Sibling->PageType();
  // Root types fail here too, since a root has no siblings.
  if ((leaf ? type != ptLeaf : type != ptInternal) ||
      (Right ? Sibling->LeftNumber() : Sibling->RightNumber()) != Page.Number()) {
    Corrupt();
  }
}

void TTreeEditor::UpdateParentKeys(const TPage& Page, const uint8_t* Key) {
  TDescentPath& path = FContext.Path;
  if (path.Level() <= 1 || path.PathKeyPosition() != 1 || path.PathPageNumber() == 0) return;
  TPinnedPage parent;
  FetchParent(Page, parent);
  TPathLevelUp up(path);
  const int32_t pos = path.PathKeyPosition() == 0 ? 1 : path.PathKeyPosition();
  parent->UpdateKey(Key, pos);
  // Runs while the path is still one level up. If the parent's position is 3, its entry 3 gets Key
  // and this call returns at once, as 3 is not a first entry.
  UpdateParentKeys(*parent, Key);
}

void TTreeEditor::AssertOrderAround([[maybe_unused]] const TPage& Page, [[maybe_unused]] int32_t Pos) const {
#ifndef NDEBUG
  const int32_t count = Page.NumberOfKeys();
  // Pos 5 checks the pairs 4-5 and 5-6; Pos 1 checks only 1-2.
  for (int32_t pos = std::max(Pos, 2); pos <= std::min(Pos + 1, count); ++pos)
    assert(FSearch.CompareEntry(Page, pos - 1, Page.GetKey(pos)) <= 0 && "index page keys out of order");
#endif
}

void TTreeEditor::AssertPageOrder([[maybe_unused]] const TPage& Page) const {
#ifndef NDEBUG
  for (int32_t pos = 2; pos <= Page.NumberOfKeys(); ++pos)
    assert(FSearch.CompareEntry(Page, pos - 1, Page.GetKey(pos)) <= 0 && "index page keys out of order");
#endif
}

void TTreeEditor::AssertSeparators([[maybe_unused]] const TPage& Parent, [[maybe_unused]] int32_t Pos,
                                   [[maybe_unused]] const TPage& Child,
                                   [[maybe_unused]] bool UpperBound) const {
#ifndef NDEBUG
  const int32_t count = Child.NumberOfKeys();
  if (count == 0) return;
  assert(Pos >= 1 && Pos <= Parent.NumberOfKeys() && Parent.GetRecordNumber(Pos) == Child.Number() &&
         "a parent entry names another page");
  assert(FSearch.CompareEntry(Parent, Pos, Child.GetKey(1)) == 0 &&
         "a separator differs from its page's first key");
  if (UpperBound && Pos < Parent.NumberOfKeys())
    assert(FSearch.CompareEntry(Child, count, Parent.GetKey(Pos + 1)) <= 0 &&
           "a page's keys pass the next separator");
#endif
}

void TTreeEditor::AssertAgainstParent([[maybe_unused]] const TPage& Page) {
#ifndef NDEBUG
  TDescentPath& path = FContext.Path;
  if (path.Level() <= 1 || path.PathPageNumber() == 0) return;
  TPinnedPage parent;
  FPages.Fetch(path.PathPageNumber(), parent);
  TPathLevelUp up(path);
  AssertSeparators(*parent, path.PathKeyPosition(), Page, true);
#endif
}

int32_t TTreeEditor::TotalOf(const TPage& Page) const {
  // Summed in 64 bits: two entries of 1,500,000,000 keys each would overflow an int32_t.
  const int64_t total = Page.TotalLowerKeyCount();
  if (total < 0 || total > std::numeric_limits<int32_t>::max()) Corrupt();
  return static_cast<int32_t>(total);
}

void TTreeEditor::CopyEntry(TPage& To, int32_t At, const TPage& From, int32_t Pos) {
  To.InsertKey(From.GetKey(Pos), At);
  To.SetRecordNumber(At, From.GetRecordNumber(Pos));
  To.SetLowerKeyCount(At, From.GetLowerKeyCount(Pos));
}

}  // namespace kelvor

// Key insert and page split.
#include "cursor/btree/keyinsert.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "cursor/base/keybuffer.h"

namespace kelvor {

void TKeyInserter::StartTree(const uint8_t* Key, int32_t RecordNumber) {
  TTreeContext& context = FContext;
  TPinnedPage root;
  context.FreeChains.NewIndexPage(context.Slot(), root);
  root->SetPageType(ptRootLeaf);
  int32_t pos = 0;
  root->InsertKey(Key, pos);
  root->SetRecordNumber(pos, RecordNumber);
  root->AdjustCompressedSize(pos, TPage::scInserted);
  context.Access.StoreRootPage(context.Slot(), root->Number());
}

int32_t TKeyInserter::InsertPosition(const TPage& Page, const uint8_t* Key) {
  // A slot beyond the definitions (no key goes into one) takes the last flag.
  bool& probeEnds = FProbeEnds[std::min<size_t>(FContext.Slot(), kIndexSlotCount - 1)];
  const int32_t pos = FSearch.SearchInsertPosition(Page, Key, probeEnds);
  if (Page.IsLeaf()) probeEnds = pos == 0 || pos >= Page.NumberOfKeys();
  return pos;
}

void TKeyInserter::AddIndexKey(const uint8_t* Key, int32_t RecordNumber) {
  if (FContext.Access.RootPage(FContext.Slot()) == 0) {
    StartTree(Key, RecordNumber);
    return;
  }
  TPinnedPage leaf;
  DescendWithPath(
      leaf, [&](const TPage& Page) { return InsertPosition(Page, Key); },
      [&](TPage& Page, int32_t Pos) { Page.IncLowerKeyCount(Pos); });
  AddKeyToPage(leaf, Key, 0, RecordNumber);
}

bool TKeyInserter::AddUniqueKey(const uint8_t* Key, int32_t RecordNumber) {
  if (FContext.Access.RootPage(FContext.Slot()) == 0) {
    StartTree(Key, RecordNumber);
    return true;
  }
  // The descent is the one AddIndexKey takes (and FindKeyInTree: both stop
  // on an equal key and otherwise take the last entry below), so an equal
  // key, if the tree holds one, is in the leaf it reaches. The lower-key
  // counts on the way are raised only once the leaf has none: the pages of
  // the upper levels stay pinned until then, with their positions.
  size_t depth = 0;
  struct TGiveBack {
    std::array<TPinnedPage, kMaxTreeDepth>& Held;
    size_t& Depth;
    ~TGiveBack() {
      for (size_t i = 0; i < Depth; ++i) Held[i].Release();
    }
  } giveBack{FHeld, depth};
  bool duplicate = false;
  TPinnedPage leaf;
  DescendWithPath(
      leaf,
      [&](const TPage& Page) {
        const int32_t pos = InsertPosition(Page, Key);
        if (Page.IsLeaf()) duplicate = pos >= 1 && FSearch.CompareEntry(Page, pos, Key) == 0;
        return pos;
      },
      [&](TPage&, int32_t Pos) {
        if (depth < FHeld.size()) FHeldPos[depth] = Pos;
      },
      [&](TPinnedPage& Page) {
        // The descent refuses a path deeper than the array before this.
        if (depth >= FHeld.size()) Corrupt();
        FHeld[depth++] = std::move(Page);
      });
  if (duplicate) return false;
  for (size_t i = 0; i < depth; ++i) FHeld[i]->IncLowerKeyCount(FHeldPos[i]);
  for (size_t i = 0; i < depth; ++i) FHeld[i].Release();
  depth = 0;
  AddKeyToPage(leaf, Key, 0, RecordNumber);
  return true;
}

void TKeyInserter::AddKeyToPage(TPinnedPage& Page, const uint8_t* Key, int32_t LowerKeyCount, int32_t Number,
                                bool KeyWentLeft) {
  TDescentPath& path = FContext.Path;
  TPage& page = *Page;
  int32_t pos = path.PathKeyPosition();
  page.InsertKey(Key, pos);
  path.SetPathKeyPosition(pos);
  page.SetRecordNumber(pos, Number);
  page.SetLowerKeyCount(pos, LowerKeyCount);
  page.AdjustCompressedSize(pos, TPage::scInserted);
  UpdateParentKeys(page, page.GetKey(pos));
  if (!page.PageDataOverflowed()) {
    AssertOrderAround(page, pos);
    // Only a new first or last entry can move the page against its parent.
    if (pos == 1 || pos == page.NumberOfKeys()) AssertAgainstParent(page);
    return;
  }

  TPinnedPage newPage;
  FContext.FreeChains.NewIndexPage(FContext.Slot(), newPage);
  const uint8_t type = page.PageType();
  // Where the next keys will most likely go: the new entry, or on a split
  // page's parent the half of it that took the key.
  const int32_t arrived = KeyWentLeft ? pos - 1 : pos;
  SplitIndexPage(page, *newPage, arrived);
  const bool wentLeft = arrived <= page.NumberOfKeys();
  if (type == ptRoot || type == ptRootLeaf) {
    if (path.Level() != 1) FContext.Access.RaiseError(KELVOR_TABLEFULL);
    // The depth every descent refuses to pass is never grown into.
    assert(FLeafLevel < kMaxTreeDepth && "the tree grows past its depth bound");
    GrowNewRoot(page, *newPage);
    path.SetPathKeyPosition(2);
    return;
  }
  TPinnedPage parent;
  FetchParent(page, parent);
  TPathLevelUp up(path);
  parent->SetLowerKeyCount(path.PathKeyPosition(), TotalOf(page));
  // The new page's entry goes right after the old page's in the parent.
  TKeyBuffer separator;
  std::memcpy(separator.data(), newPage->GetKey(1), FContext.KeySize());
  const int32_t total = TotalOf(*newPage);
  const int32_t number = newPage->Number();
  newPage.Release();
  Page.Release();
  AddKeyToPage(parent, separator.data(), total, number, wentLeft);
}

void TKeyInserter::GrowNewRoot(TPage& Page, TPage& NewPage) {
  TPinnedPage root;
  FContext.FreeChains.NewIndexPage(FContext.Slot(), root);
  root->SetPageType(ptRoot);
  int32_t at = 0;
  root->InsertKey(Page.GetKey(1), at);
  root->SetRecordNumber(at, Page.Number());
  root->SetLowerKeyCount(at, TotalOf(Page));
  root->InsertKey(NewPage.GetKey(1), at);
  root->SetRecordNumber(at, NewPage.Number());
  root->SetLowerKeyCount(at, TotalOf(NewPage));
  FContext.Access.StoreRootPage(FContext.Slot(), root->Number());
}

void TKeyInserter::SplitIndexPage(TPage& Page, TPage& NewPage, int32_t Arrived) {
  const int32_t count = Page.NumberOfKeys();
  const int32_t keep = Arrived <= count / 2 ? count / 2 : count - count / 2;
  const uint8_t type = Page.PageType();
  const uint8_t halves = type == ptRoot || type == ptInternal ? ptInternal : ptLeaf;
  Page.SetPageType(halves);
  NewPage.SetPageType(halves);
  NewPage.AppendEntries(Page, keep + 1);
  Page.SetNumberOfKeys(static_cast<uint16_t>(keep));

  const int32_t right = Page.RightNumber();
  if (right != 0) {
    TPinnedPage sibling;
    FetchSibling(Page, right, true, sibling);
    sibling->SetLeftNumber(NewPage.Number());
    NewPage.SetRightNumber(right);
  }
  Page.SetRightNumber(NewPage.Number());
  NewPage.SetLeftNumber(Page.Number());

  if (Page.Compressed()) {
    Page.CalcCompressedSize();
    NewPage.CalcCompressedSize();
    FitCompressedHalves(Page, NewPage);
  }
  AssertPageOrder(Page);
  AssertPageOrder(NewPage);
  assert(FSearch.CompareEntry(Page, Page.NumberOfKeys(), NewPage.GetKey(1)) <= 0 &&
         "a split's halves overlap");
}

void TKeyInserter::FitCompressedHalves(TPage& Page, TPage& NewPage) {
  const int32_t area = FContext.Access.IndexFile().BufferSize();
  const auto recount = [&] {
    Page.CalcCompressedSize();
    NewPage.CalcCompressedSize();
  };
  if (Page.CompressedSize() > area) {
    while (Page.CompressedSize() > area && Page.NumberOfKeys() > 1) {
      int32_t last = Page.NumberOfKeys();
      CopyEntry(NewPage, 0, Page, last);
      Page.DeleteKey(last);
      recount();
    }
  } else {
    while (NewPage.CompressedSize() > area && NewPage.NumberOfKeys() > 1) {
      int32_t first = 1;
      CopyEntry(Page, Page.NumberOfKeys(), NewPage, first);
      NewPage.DeleteKey(first);
      recount();
    }
  }
  if (Page.CompressedSize() > area || NewPage.CompressedSize() > area) Corrupt();
}

}  // namespace kelvor

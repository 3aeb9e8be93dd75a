// Bottom-up building of a B-tree from ascending keys.
#include "cursor/btree/treebuild.h"

#include <cstring>
#include <limits>

namespace kelvor {

TTreeBuilder::TTreeBuilder(TTreeContext& Context) : FContext(Context) {
  if (FContext.Access.RootPage(FContext.Slot()) != 0) FContext.Access.RaiseIndexCorrupt();
}

void TTreeBuilder::Add(const uint8_t* Key, int32_t RecordNumber) { Append(FLeaves, true, Key, RecordNumber, 0); }

void TTreeBuilder::Start(TLevel& Level, bool Leaf) {
  TPinnedPage page;
  FContext.FreeChains.NewIndexPage(FContext.Slot(), page);
  page->SetPageType(Leaf ? ptLeaf : ptInternal);
  if (Level.Open) {
    Level.Open->SetRightNumber(page->Number());
    page->SetLeftNumber(Level.Open->Number());
    Close(Level);
  }
  Level.Open = std::move(page);
}

void TTreeBuilder::Close(TLevel& Level) {
  if (!Level.Open) return;
  const size_t keySize = FContext.KeySize();
  const uint8_t* first = Level.Open->GetKey(1);
  Level.FirstKeys.insert(Level.FirstKeys.end(), first, first + keySize);
  Level.Entries.push_back({Level.Open->Number(), Level.OpenKeys});
  Level.Open.Release();
  Level.OpenKeys = 0;
}

void TTreeBuilder::Append(TLevel& Level, bool Leaf, const uint8_t* Key, int32_t Child, int64_t Keys) {
  if (!Level.Open) Start(Level, Leaf);
  // A count that does not fit an entry is a tree beyond the format.
  if (Keys < 0 || Keys > std::numeric_limits<int32_t>::max()) FContext.Access.RaiseIndexCorrupt();
  const auto put = [&](TPage& Page) {
    int32_t pos = Page.NumberOfKeys();
    Page.InsertKey(Key, pos);
    Page.SetRecordNumber(pos, Child);
    Page.SetLowerKeyCount(pos, static_cast<int32_t>(Keys));
    Page.AdjustCompressedSize(pos, TPage::scInserted);
    return pos;
  };
  TPage& page = *Level.Open;
  if (page.Compressed()) {
    // Whether a compressed entry fits shows only once it is in.
    int32_t pos = put(page);
    if (page.PageDataOverflowed() && pos > 1) {
      page.DeleteKey(pos);
      page.CalcCompressedSize();
      Start(Level, Leaf);
      put(*Level.Open);
    }
  } else {
    if (page.NumberOfKeys() >= page.MaximumKeys()) Start(Level, Leaf);
    put(*Level.Open);
  }
  Level.OpenKeys += Leaf ? 1 : Keys;
}

void TTreeBuilder::Finish() {
  Close(FLeaves);
  if (FLeaves.Entries.empty()) return;
  const size_t keySize = FContext.KeySize();
  TLevel below = std::move(FLeaves);
  bool leaf = true;
  while (below.Entries.size() > 1) {
    TLevel above;
    for (size_t i = 0; i < below.Entries.size(); ++i) {
      Append(above, false, below.FirstKeys.data() + i * keySize, below.Entries[i].Page, below.Entries[i].Keys);
    }
    Close(above);
    below = std::move(above);
    leaf = false;
  }
  TPinnedPage root;
  if (!FContext.Access.FetchPage(FContext.Slot(), below.Entries.front().Page, root, false))
    FContext.Access.RaiseIndexCorrupt();
  root->SetPageType(leaf ? ptRootLeaf : ptRoot);
  FContext.Access.StoreRootPage(FContext.Slot(), root->Number());
}

}  // namespace kelvor

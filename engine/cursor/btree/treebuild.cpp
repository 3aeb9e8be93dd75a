// Bottom-up building of a B-tree from ascending keys.
#include "cursor/btree/treebuild.h"

#include <algorithm>
#include <cassert>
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
  // A full page starts the next one, which takes any entry.
  if (!Level.Open->AppendEntry(Key, Child, static_cast<int32_t>(Keys))) {
    Start(Level, Leaf);
    Level.Open->AppendEntry(Key, Child, static_cast<int32_t>(Keys));
  }
  Level.OpenKeys += Leaf ? 1 : Keys;
}

void TTreeBuilder::Finish() {
  if (FLeaves.Entries.empty()) {
    // A single leaf (or none) is the whole tree: the root, still pinned.
    if (!FLeaves.Open) return;
    FLeaves.Open->SetPageType(ptRootLeaf);
    FContext.Access.StoreRootPage(FContext.Slot(), FLeaves.Open->Number());
    FLeaves.Open.Release();
    return;
  }
  Close(FLeaves);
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

void TBuildKeys::Sort() {
  const auto count = static_cast<uint32_t>(FNumbers.size());
  FOrder.resize(count);
  // Keys gathered in order need no sort, and keys gathered strictly
  // against it only their order turned: one look at each neighbour.
  bool ascending = true;
  bool descending = true;
  for (uint32_t i = 1; i < count && (ascending || descending); ++i) {
    const int32_t order = Order(i - 1, i);
    if (order > 0) ascending = false;
    if (order <= 0) descending = false;
  }
  for (uint32_t i = 0; i < count; ++i) FOrder[i] = ascending || !descending ? i : count - 1 - i;
  if (ascending || descending) return;
  if (FComparer.PlainBytes()) {
    SortByHeads();
    return;
  }
  // Records differ, so the order is total: equal keys come in record order.
  std::sort(FOrder.begin(), FOrder.end(), [this](uint32_t A, uint32_t B) { return Order(A, B) < 0; });
}

void TBuildKeys::SortByHeads() {
  // Keys that compare as bytes compare as their first eight bytes read as
  // one big-endian number first (shorter keys padded with zeros, which both
  // sides share): the sort moves these numbers beside the entries and
  // compares them in place, and only entries whose heads are equal reach
  // the keys themselves, which lie anywhere in the gathered bytes.
  struct THead {
    uint64_t Head;
    uint32_t Entry;
  };
  const size_t count = FOrder.size();
  const size_t headBytes = std::min<size_t>(FKeySize, 8);
  std::vector<THead> heads(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* key = KeyAt(static_cast<uint32_t>(i));
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b) head = (head << 8) | (b < headBytes ? key[b] : 0u);
    heads[i] = {head, static_cast<uint32_t>(i)};
  }
  std::sort(heads.begin(), heads.end(), [this](const THead& A, const THead& B) {
    if (A.Head != B.Head) return A.Head < B.Head;
    return Order(A.Entry, B.Entry) < 0;
  });
  for (size_t i = 0; i < count; ++i) FOrder[i] = heads[i].Entry;
}

void TBuildKeys::BuildTree(TTreeContext& Tree, bool SkipEqual) const {
  assert(FOrder.size() == FNumbers.size());
  TTreeBuilder builder(Tree);
  for (size_t i = 0; i < Count(); ++i) {
    if (!SkipEqual || !EqualsPrevious(i)) builder.Add(Key(i), Number(i));
  }
  builder.Finish();
}

}  // namespace kelvor

// Descents and key lookups.
#include "cursor/btree/treesearch.h"

namespace kelvor {

// Descend walks from the root to a leaf while a Choose callback picks the entry to follow in each
// page; the lookups differ mainly in that callback. One sequence counter starts at 1 and is handed
// by reference through the levels, so counting callbacks can build up the entry's number on the
// way down. The Descend* lookups read with change detection and can throw ETreeChanged, so they
// belong inside a restart loop such as RunTreeRead. FindKeyInTree and FindKeyForRecord fetch
// without it.
template <class TChoose>
bool TTreeSearch::Descend(bool Reading, TLeafSpot& Spot, bool& Found, TChoose&& Choose) {
  TTreePages pages(FContext, Reading);
  TVisitedPages visited;
  TPinnedPage page;
  Found = false;
  if (!pages.Root(page, visited)) return false;
  int64_t sequence = 1;
  for (;;) {
    int32_t pos = 0;
    // Overwritten on every level, so the leaf's answer is the one that counts. Spot is filled only
    // at the leaf and stays untouched when the tree is empty.
    Found = Choose(*page, sequence, pos);
    if (page->IsLeaf()) {
      Spot.Page = std::move(page);
      Spot.Pos = pos;
      Spot.SequenceNumber = sequence;
      return true;
    }
    // The parent stays held in page until the child has been fetched and checked; the move then
    // replaces it.
    TPinnedPage child;
    pages.Child(*page, pos, child, visited);
    page = std::move(child);
  }
}

bool TTreeSearch::DescendCounting(const uint8_t* Key, bool Nearest, TLeafSpot& Spot, bool& Found) {
  return Descend(true, Spot, Found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    return FSearch.SearchPageCounting(Page, Key, Nearest, Pos, Sequence);
  });
}

bool TTreeSearch::DescendForSeek(const uint8_t* Key, bool Nearest, const uint8_t* EndKey, TLeafSpot& Spot,
                                 bool& Found) {
  return Descend(true, Spot, Found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    return FSearch.SearchPageForSeek(Page, Key, Nearest, Pos, Sequence, EndKey);
  });
}

bool TTreeSearch::DescendBySequence(int64_t Target, int64_t RangeBegin, int64_t RangeEnd, TLeafSpot& Spot,
                                    bool& Found, bool& PastEnd) {
  PastEnd = false;
  return Descend(true, Spot, Found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    bool pastEnd = false;
    const bool found =
        FSearch.SearchPageBySequence(Page, Target, RangeBegin, RangeEnd, Pos, Sequence, pastEnd);
    // Unlike Found, this sticks: once an upper level reports true, a false from the leaf does not
    // clear it.
    PastEnd = PastEnd || pastEnd;
    return found;
  });
}

// The callback ignores the sequence, so Spot.SequenceNumber comes back as 1 wherever the entry
// lies.
bool TTreeSearch::DescendMatching(const uint8_t* Key, int32_t Length, TLeafSpot& Spot, bool& Found) {
  return Descend(true, Spot, Found, [&](const TPage& Page, int64_t&, int32_t& Pos) {
    return FSearch.SearchPage(Page, Key, Length, Pos);
  });
}

// The callback always reports a hit, so the result only tells whether the tree has a root to
// descend from.
bool TTreeSearch::DescendFirst(TLeafSpot& Spot) {
  bool found = false;
  return Descend(true, Spot, found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    FSearch.FirstEntryOfPage(Page, Sequence, Pos);
    return true;
  });
}

bool TTreeSearch::DescendLast(TLeafSpot& Spot) {
  bool found = false;
  return Descend(true, Spot, found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    FSearch.LastEntryOfPage(Page, Sequence, Pos);
    return true;
  });
}

bool TTreeSearch::DescendLowBound(const uint8_t* Key, TLeafSpot& Spot) {
  bool found = false;
  return Descend(true, Spot, found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    FSearch.LowBoundWithCount(Page, Sequence, Key, Pos);
    return true;
  });
}

bool TTreeSearch::DescendHighBound(const uint8_t* Key, TLeafSpot& Spot) {
  bool found = false;
  return Descend(true, Spot, found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    FSearch.HighBoundWithCount(Page, Sequence, Key, Pos);
    return true;
  });
}

bool TTreeSearch::FindKeyInTree(const uint8_t* Key) {
  TLeafSpot spot;
  bool found = false;
  // The result can be ignored: for an empty tree Descend has already set found to false.
  Descend(false, spot, found, [&](const TPage& Page, int64_t&, int32_t& Pos) {
    return FSearch.SearchPage(Page, Key, FContext.KeySize(), Pos);
  });
  return found;
}

bool TTreeSearch::FindKeyForRecord(const uint8_t* Key, int32_t RecordNumber) {
  TTreePages pages(FContext, false);
  TVisitedPages visited;
  TPinnedPage page;
  if (!pages.Root(page, visited)) return false;
  for (;;) {
    int32_t pos = 0;
    const bool found = FSearch.SearchPage(*page, Key, FContext.KeySize(), pos);
    if (page->IsLeaf()) return found && page->GetRecordNumber(pos) == RecordNumber;
    TPinnedPage child;
    pages.Child(*page, pos, child, visited);
    // Goes on only while the followed entry's key equals the child's first key (entries count from
    // 1). Both pages are needed for this, so it comes before the move.
    if (FContext.Comparer.CompareKeys(page->GetKey(pos), child->GetKey(1)) != 0) return false;
    page = std::move(child);
  }
}

}  // namespace kelvor

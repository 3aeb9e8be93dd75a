// Descents and key lookups.
#include "cursor/btree/treesearch.h"

#include <algorithm>
#include <limits>

namespace kelvor {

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
    Found = Choose(*page, sequence, pos);
    if (page->IsLeaf()) {
      Spot.Page = std::move(page);
      Spot.Pos = pos;
      Spot.SequenceNumber = sequence;
      return true;
    }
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

bool TTreeSearch::DescendBySequence(int64_t Target, TLeafSpot& Spot, bool& Found, bool& PastEnd) {
  PastEnd = false;
  return Descend(true, Spot, Found, [&](const TPage& Page, int64_t& Sequence, int32_t& Pos) {
    bool pastEnd = false;
    const bool found = FSearch.SearchPageBySequence(Page, Target, Pos, Sequence, pastEnd);
    PastEnd = PastEnd || pastEnd;
    return found;
  });
}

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

bool TTreeSearch::SeekExactKey(const uint8_t* Key) {
  return RunTreeRead(FContext, [&] {
    const int32_t length = FContext.Key.KeyUnique ? FContext.KeySize() : FContext.KeySize() - 4;
    TLeafSpot spot;
    bool found = false;
    const bool tree = Descend(true, spot, found, [&](const TPage& APage, int64_t&, int32_t& APos) {
      return FSearch.SearchPage(APage, Key, length, APos);
    });
    if (!tree) {
      SetEmptyPosition();
      return false;
    }
    if (!found) return false;
    TCursorPosition& position = FContext.Position;
    position.CurrentPage->Copy(*spot.Page);
    position.CurKeyCounter = spot.Pos;
    position.AtBOF = false;
    position.AtEOF = false;
    return true;
  });
}

bool TTreeSearch::DescendToKeyOrRestart(const uint8_t* Key) {
  TLeafSpot spot;
  bool found = false;
  if (FContext.VisibleRecordCount() == 0 || !DescendCounting(Key, false, spot, found)) {
    SetEmptyPosition();
    return false;
  }
  if (found) TakeEntry(spot, false);
  return found;
}

bool TTreeSearch::DescendToKey(const uint8_t* Key, bool& Retry) {
  Retry = false;
  try {
    return DescendToKeyOrRestart(Key);
  } catch (const ETreeChanged&) {
    Retry = true;
    return false;
  }
}

bool TTreeSearch::FindKeyInTree(const uint8_t* Key) {
  TLeafSpot spot;
  bool found = false;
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
    if (FContext.Comparer.CompareKeys(page->GetKey(pos), child->GetKey(1)) != 0) return false;
    page = std::move(child);
  }
}

void TTreeSearch::TakeEntry(const TLeafSpot& Spot, bool AtEOF) {
  TCursorPosition& position = FContext.Position;
  position.CurrentPage->Copy(*Spot.Page);
  position.CurKeyCounter = Spot.Pos;
  // Without key statistics the numbers count only what the walk saw and may
  // run below 1; they are kept within 32 bits.
  position.SequenceNumber = static_cast<int32_t>(std::clamp<int64_t>(
      Spot.SequenceNumber, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  position.AtBOF = false;
  position.AtEOF = AtEOF;
}

void TTreeSearch::SetEmptyPosition() {
  TCursorPosition& position = FContext.Position;
  position.SequenceNumber = 0;
  position.CurKeyCounter = 0;
  position.CurRecordNumber = 0;
  position.AtBOF = true;
  position.AtEOF = true;
  if (position.CurrentPage) position.CurrentPage->Empty(FContext.Slot());
  FContext.Range.BeginSequenceNumber = 0;
  FContext.Range.EndSequenceNumber = 0;
  FContext.Filter.RecordCount = 0;
  FContext.Filter.KeyPos = 0;
}

}  // namespace kelvor

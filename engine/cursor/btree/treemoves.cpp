// Moving over the active index and the filter bitmap.
#include "cursor/btree/treemoves.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kelvor {

namespace {

constexpr int kMaxRepositions = 64;
// While the live records are pending, moves of at most this many records
// ask the records themselves, and give up for the whole set after this many
// records that are not live in a row.
constexpr int32_t kMaxLiveSteps = 64;
constexpr int32_t kMaxDeadProbes = 256;
// A seek through the tree while the filter key list is pending passes at
// most this many entries per visible record, and this many more, before it
// reads the list instead.
constexpr int32_t kSeekEntriesPerListKey = 4;
constexpr int32_t kMinimumSeekEntries = 64;

// Without key statistics the sequence numbers count only what the walk saw
// and may run below 1; a position keeps them within 32 bits.
int32_t PositionSequence(int64_t SequenceNumber) {
  return static_cast<int32_t>(std::clamp<int64_t>(SequenceNumber, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

template <class TWalk>
auto TTreeMoves::RunOverFilterKeys(TWalk&& Walk) -> decltype(Walk()) {
  return RunTreeRead(FTree, [&] {
    try {
      return Walk();
    } catch (const ETreeChanged&) {
      if (FView.UsesFilterKeyList() && FView.RebuildFilterKeyList) FView.RebuildFilterKeyList();
      throw;
    }
  });
}

void TTreeMoves::CurrentKey(TKeyBuffer& Key) const {
  Key.fill(0);
  const TCursorPosition& position = FView.Position;
  const TPage& page = *position.CurrentPage;
  if (position.CurKeyCounter >= 1 && position.CurKeyCounter <= page.NumberOfKeys() &&
      page.KeySize() == FTree.KeySize()) {
    std::memcpy(Key.data(), page.GetKey(position.CurKeyCounter), FTree.KeySize());
  }
}

// ---- First and last ---------------------------------------------------------------------

bool TTreeMoves::StepLive(int32_t& Number, bool Forward, bool& GaveUp) {
  GaveUp = false;
  const int32_t used = FTree.Access.PhysicalRecordsUsed();
  int32_t dead = 0;
  for (int64_t n = int64_t{Number} + (Forward ? 1 : -1); Forward ? n <= used : n >= 1; n += Forward ? 1 : -1) {
    if (FView.RecordIsLive(static_cast<int32_t>(n), Forward)) {
      Number = static_cast<int32_t>(n);
      return true;
    }
    if (++dead >= kMaxDeadProbes) {
      GaveUp = true;
      return false;
    }
  }
  return false;
}

bool TTreeMoves::FindPhysicalEdge(bool First, int32_t& Number) {
  const int32_t outside = First ? 0 : FTree.Access.PhysicalRecordsUsed() + 1;
  Number = outside;
  bool gaveUp = true;
  // Pending live records: the edge record is found by asking the records.
  if (FView.Filter.LivePending && FView.RecordIsLive && StepLive(Number, First, gaveUp)) return true;
  if (!gaveUp) return false;
  const TDataBitmap& visible = FView.VisibleRecords();
  Number = outside;
  return First ? visible.NextBitSet(Number) : visible.PriorBitSet(Number);
}

void TTreeMoves::GotoPhysicalEdge(bool First) {
  TCursorPosition& position = FView.Position;
  int32_t number = 0;
  if (!FindPhysicalEdge(First, number)) {
    SetEmptyPosition();
    return;
  }
  position.AtBOF = false;
  position.AtEOF = false;
  position.SequenceNumber = 0;
  position.CurRecordNumber = number;
}

bool TTreeMoves::MoveIntoRange(TLeafSpot& Spot) {
  if (FSteps.BeforeRangeBegin(Spot)) {
    if (!FSteps.NextLeafPage(Spot)) return false;
    return !FSteps.BeforeRangeBegin(Spot) && !FSteps.AfterRangeEnd(Spot);
  }
  if (FSteps.AfterRangeEnd(Spot)) {
    if (!FSteps.PriorLeafPage(Spot)) return false;
    return !FSteps.AfterRangeEnd(Spot) && !FSteps.BeforeRangeBegin(Spot);
  }
  return true;
}

void TTreeMoves::GotoEdge(bool First) {
  if (FTree.PhysicalOrder()) {
    GotoPhysicalEdge(First);
    return;
  }
  RunOverFilterKeys([&] {
    TCursorPosition& position = FView.Position;
    if (FView.UsesFilterKeyList()) {
      if (StandOnListedKey(First ? 0 : FView.Filter.Keys.Count() - 1)) {
        position.AtBOF = false;
        position.AtEOF = false;
        return;
      }
      if (!FilterKeyListDropped()) {
        SetEmptyPosition();
        return;
      }
    }
    if (FView.VisibleRecordCount() == 0) {
      SetEmptyPosition();
      return;
    }
    TLeafSpot spot;
    const bool range = FView.Range.InEffect;
    bool tree;
    if (range) {
      tree = First ? FSearch.DescendLowBound(FView.Range.BeginBuffer().data(), spot)
                   : FSearch.DescendHighBound(FView.Range.EndBuffer().data(), spot);
    } else {
      tree = First ? FSearch.DescendFirst(spot) : FSearch.DescendLast(spot);
    }
    if (!tree || (range && !MoveIntoRange(spot))) {
      SetEmptyPosition();
      return;
    }
    if (FView.Filter.InEffect && !FSteps.FilteredIn(spot)) {
      bool moved = false;
      if (!FSteps.Step(spot, First, StepKind(), moved)) {
        SetEmptyPosition();
        return;
      }
    }
    TakeEntry(spot, false);
  });
}

void TTreeMoves::GotoFirstRecord() { GotoEdge(true); }
void TTreeMoves::GotoLastRecord() { GotoEdge(false); }

// ---- Moving by a number of records -----------------------------------------------------------

bool TTreeMoves::MovePendingLive(int32_t Count) {
  TCursorPosition& position = FView.Position;
  const bool forward = Count > 0;
  const int32_t steps = forward ? Count : -Count;
  int32_t number = position.CurRecordNumber;
  for (int32_t moved = 0; moved < steps; ++moved) {
    bool gaveUp = false;
    if (StepLive(number, forward, gaveUp)) continue;
    if (gaveUp) return false;
    // Fewer live records remain: the cursor stands on the last (first) one,
    // past it; none at all: the empty position.
    GotoPhysicalEdge(!forward);
    if (position.AtBOF && position.AtEOF) return true;
    position.AtBOF = !forward;
    position.AtEOF = forward;
    return true;
  }
  position.CurRecordNumber = number;
  position.AtBOF = false;
  position.AtEOF = false;
  return true;
}

void TTreeMoves::MovePhysical(int32_t Count) {
  TCursorPosition& position = FView.Position;
  if (FView.Filter.LivePending && FView.RecordIsLive && Count != 0 && Count >= -kMaxLiveSteps &&
      Count <= kMaxLiveSteps && MovePendingLive(Count))
    return;
  const TDataBitmap& visible = FView.VisibleRecords();
  int32_t probe = 0;
  if (!visible.NextBitSet(probe)) {
    SetEmptyPosition();
    return;
  }
  int32_t number = position.CurRecordNumber;
  const bool forward = Count > 0;
  const int32_t steps = forward ? Count : (Count == INT32_MIN ? INT32_MAX : -Count);
  if (forward ? visible.NextBitsSet(number, steps) : visible.PriorBitsSet(number, steps)) {
    position.CurRecordNumber = number;
    position.AtBOF = false;
    position.AtEOF = false;
    return;
  }
  // Fewer visible records remain: the cursor stands on the last (first) one,
  // past it.
  GotoPhysicalEdge(!forward);
  position.AtBOF = !forward;
  position.AtEOF = forward;
}

bool TTreeMoves::StandOnListedKey(int32_t At) {
  if (DescendToKeyOrRestart(FView.Filter.Keys.Key(At))) {
    FView.Filter.KeyPos = At;
    return true;
  }
  // An empty view emptied the position; a key the tree no longer holds
  // leaves it alone.
  if (FView.VisibleRecordCount() > 0) FView.Filter.DropKeyList();
  return false;
}

bool TTreeMoves::FilterKeyListDropped() const { return FView.Filter.KeyIndexPos < 0; }

bool TTreeMoves::MoveByFilterKeys(int32_t Count) {
  TCursorPosition& position = FView.Position;
  const int32_t last = FView.Filter.Keys.Count() - 1;
  int64_t target = static_cast<int64_t>(FView.Filter.KeyPos) + Count;
  bool atBOF = false;
  bool atEOF = false;
  if (target < 0) {
    target = 0;
    atBOF = true;
  }
  if (target > last) {
    target = last;
    atEOF = true;
  }
  if (!StandOnListedKey(static_cast<int32_t>(target))) {
    if (FilterKeyListDropped()) return false;
    SetEmptyPosition();
    return true;
  }
  position.AtBOF = atBOF;
  position.AtEOF = atEOF;
  return true;
}

bool TTreeMoves::StepWithinCopy(bool Forward) {
  TCursorPosition& position = FView.Position;
  const TPage* page = position.CurrentPage.get();
  if (page == nullptr || position.CurrentPageStamp == 0 ||
      position.CurrentPageStamp != FTree.Access.IndexFile().CacheStamp())
    return false;
  const int32_t count = page->NumberOfKeys();
  const int32_t to = position.CurKeyCounter + (Forward ? 1 : -1);
  if (position.CurKeyCounter < 1 || position.CurKeyCounter > count || to < 1 || to > count || !page->IsLeaf() ||
      page->KeySize() != FTree.KeySize() || page->Number() < 1 || page->Number() > FTree.Access.PhysicalPagesUsed())
    return false;
  const TStepKind kind = StepKind();
  if (kind.InRange) {
    // The same bounds TVisibleSteps::Step keeps: past the end going
    // forward, before the begin going backward.
    const uint8_t* key = page->GetKey(to);
    if (Forward ? FSteps.AfterRangeEnd(key) : FSteps.BeforeRangeBegin(key)) return false;
  }
  if (kind.Filtered && !FView.VisibleRecords().BitSet(page->GetRecordNumber(to))) return false;
  position.CurKeyCounter = to;
  position.SequenceNumber = PositionSequence(int64_t{position.SequenceNumber} + (Forward ? 1 : -1));
  position.AtBOF = false;
  position.AtEOF = false;
  return true;
}

void TTreeMoves::MoveRecords(int32_t Count) {
  if (Count == 0) return;
  if (FTree.PhysicalOrder()) {
    MovePhysical(Count);
    return;
  }
  TCursorPosition& position = FView.Position;
  const bool forward = Count > 0;
  const int64_t steps = std::llabs(static_cast<int64_t>(Count));
  for (int attempt = 0;; ++attempt) {
    if (attempt >= kMaxRepositions) FTree.Access.RaiseIndexCorrupt();
    if (FView.UsesFilterKeyList()) {
      if (RunOverFilterKeys([&] { return MoveByFilterKeys(Count); })) return;
      continue;  // the list was dropped: through the tree from here
    }
    if (FView.VisibleRecordCount() == 0 || position.CurKeyCounter == 0) {
      SetEmptyPosition();
      return;
    }
    // A walk's usual step: the next entry of an unchanged leaf.
    if (attempt == 0 && steps == 1 && StepWithinCopy(forward)) return;
    try {
      // The current page as the tree holds it now.
      TLeafSpot spot;
      const int32_t number = position.CurrentPage->Number();
      bool usable = number >= 1 && number <= FTree.Access.PhysicalPagesUsed();
      if (usable) {
        TTreePages pages(FTree, true);
        pages.Fetch(number, spot.Page);
        usable = spot.Page->IsLeaf() && spot.Page->NumberOfKeys() > 0;
      }
      if (usable) {
        spot.Pos = std::clamp<int32_t>(position.CurKeyCounter, 1, spot.Page->NumberOfKeys());
        spot.SequenceNumber = position.SequenceNumber;
        const TStepKind kind = StepKind();
        for (int64_t i = 0; i < steps; ++i) {
          bool moved = false;
          if (FSteps.Step(spot, forward, kind, moved)) continue;
          const bool stay = kind.Filtered ? !moved && FSteps.FilteredIn(spot) : !moved;
          bool back = false;
          if (!stay && !FSteps.Step(spot, !forward, kind, back)) {
            SetEmptyPosition();
            return;
          }
          TakeEntry(spot, forward);
          position.AtBOF = !forward;
          return;
        }
        TakeEntry(spot, false);
        return;
      }
    } catch (const ETreeChanged&) {
    }
    // The page went away or the table changed: find the current key again
    // and move from there.
    TKeyBuffer key;
    CurrentKey(key);
    SeekKey(key.data(), true, false);
    if (position.AtBOF && position.AtEOF) return;
  }
}

// ---- Seeking a key ----------------------------------------------------------------------------

bool TTreeMoves::SettleForward(TLeafSpot& Spot, bool& AtEOF, int32_t* Budget) {
  const TStepKind kind = StepKind();
  bool moved = false;
  AtEOF = false;
  if (FSteps.Step(Spot, true, kind, moved, Budget)) return true;
  if (Budget != nullptr && *Budget < 0) return false;
  AtEOF = true;
  if (moved || (kind.Filtered && !FSteps.FilteredIn(Spot))) {
    bool back = false;
    return FSteps.Step(Spot, false, kind, back, Budget);
  }
  return true;
}

bool TTreeMoves::StandBesideRange(const uint8_t* Key) {
  if (!FView.Range.InEffect) return false;
  if (FTree.Comparer.CompareKeys(Key, FView.Range.BeginBuffer().data()) < 0) {
    GotoFirstRecord();
    return true;
  }
  if (FTree.Comparer.CompareKeys(Key, FView.Range.EndBuffer().data()) > 0) {
    GotoLastRecord();
    return true;
  }
  return false;
}

bool TTreeMoves::SeekByFilterKeys(const uint8_t* Key, bool Nearest) {
  const TFilterKeyList& keys = FView.Filter.Keys;
  TCursorPosition& position = FView.Position;
  // The list holds only keys inside the range.
  if (StandBesideRange(Key)) return false;
  int32_t at = 0;
  const bool found = keys.Find(
      Key, [&](const uint8_t* A, const uint8_t* B) { return FTree.Comparer.CompareKeys(A, B); }, at);
  if (!found && !Nearest) return false;
  const bool pastEnd = at >= keys.Count();
  if (pastEnd) at = keys.Count() - 1;
  if (!StandOnListedKey(at)) {
    bool settled = true;
    if (FilterKeyListDropped()) return SeekInTree(Key, Nearest, nullptr, settled);
    SetEmptyPosition();
    return false;
  }
  position.AtBOF = false;
  position.AtEOF = !found && pastEnd;
  return found;
}

bool TTreeMoves::SeekInTree(const uint8_t* Key, bool Nearest, int32_t* Budget, bool& Settled) {
  Settled = true;
  const bool range = FView.Range.InEffect;
  TLeafSpot spot;
  bool hit = false;
  if (range) {
    if (StandBesideRange(Key)) return false;
    if (!FSearch.DescendForSeek(Key, Nearest, FView.Range.EndBuffer().data(), spot, hit)) {
      SetEmptyPosition();
      return false;
    }
  } else if (!FSearch.DescendCounting(Key, Nearest, spot, hit)) {
    SetEmptyPosition();
    return false;
  }
  const bool filtered = FView.Filter.InEffect;
  if (hit && (!filtered || FSteps.FilteredIn(spot))) {
    TakeEntry(spot, false);
    return true;
  }
  if (!Nearest) return false;
  bool atEOF = false;
  if (FTree.Comparer.CompareKeys(spot.Key(), Key) < 0 || (filtered && !FSteps.FilteredIn(spot))) {
    if (!SettleForward(spot, atEOF, Budget)) {
      if (Budget != nullptr && *Budget < 0) {
        Settled = false;
        return false;
      }
      SetEmptyPosition();
      return false;
    }
  }
  // A range whose bounds were counted before the tree changed may hold no
  // key near the one sought.
  if (range && (FSteps.BeforeRangeBegin(spot) || FSteps.AfterRangeEnd(spot))) {
    SetEmptyPosition();
    return false;
  }
  TakeEntry(spot, atEOF);
  return false;
}

bool TTreeMoves::SeekKey(const uint8_t* Key, bool Nearest, bool RestoreCrack) {
  TCursorPosition& position = FView.Position;
  const bool wasBOF = position.AtBOF && !position.AtEOF;
  const bool wasEOF = position.AtEOF && !position.AtBOF;
  const bool found = RunOverFilterKeys([&]() -> bool {
    if (FView.VisibleRecordCount() == 0) {
      SetEmptyPosition();
      return false;
    }
    bool settled = true;
    // A key list not read yet (a filter just set, maybe only to count its
    // records) is read only when the tree does not reach a visible record
    // within a few entries per record the list would hold: reading the list
    // costs far more per record than passing an entry. The list, when read
    // later, goes on from the record found here.
    if (FView.FilterKeyListPending()) {
      auto budget = static_cast<int32_t>(std::min<int64_t>(
          int64_t{kSeekEntriesPerListKey} * std::max(FView.Filter.RecordCount, 1) + kMinimumSeekEntries,
          std::numeric_limits<int32_t>::max()));
      const bool hit = SeekInTree(Key, Nearest, &budget, settled);
      if (settled) return hit;
    }
    if (FView.UsesFilterKeyList()) return SeekByFilterKeys(Key, Nearest);
    return SeekInTree(Key, Nearest, nullptr, settled);
  });
  if (RestoreCrack && !(position.AtBOF && position.AtEOF)) {
    if (wasBOF) {
      MoveRecords(-1);
      if (!position.AtBOF) MoveRecords(1);
    } else if (wasEOF) {
      MoveRecords(1);
      if (!position.AtEOF) MoveRecords(-1);
    }
  }
  return found;
}

// ---- Seeking a record number --------------------------------------------------------------------

bool TTreeMoves::SeekSequenceByFilterKeys(int32_t Target) {
  const TFilterKeyList& keys = FView.Filter.Keys;
  int32_t low = 0;
  int32_t high = keys.Count() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    if (!StandOnListedKey(middle)) {
      if (FilterKeyListDropped()) return false;
      SetEmptyPosition();
      return true;
    }
    const int32_t number = FView.Position.SequenceNumber;
    if (number < Target)
      low = middle + 1;
    else if (number > Target)
      high = middle - 1;
    else
      return true;
  }
  return true;
}

void TTreeMoves::SeekSequenceNumber(int32_t Target) {
  TCursorPosition& position = FView.Position;
  if (FTree.PhysicalOrder()) {
    int32_t probe = 0;
    if (!FView.VisibleRecords().NextBitSet(probe)) {
      SetEmptyPosition();
      return;
    }
    position.AtBOF = false;
    position.AtEOF = false;
    position.SequenceNumber = 0;
    position.CurRecordNumber = 0;
    int32_t number = 0;
    if (Target >= 1 && FView.VisibleRecords().NextBitsSet(number, Target)) {
      position.CurRecordNumber = number;
      return;
    }
    GotoPhysicalEdge(Target >= 1 ? false : true);
    position.AtBOF = Target < 1;
    position.AtEOF = Target >= 1;
    return;
  }
  RunOverFilterKeys([&] {
    if (FView.UsesFilterKeyList() && SeekSequenceByFilterKeys(Target)) return;
    if (FView.VisibleRecordCount() == 0) {
      SetEmptyPosition();
      return;
    }
    const auto recordNumber = [&] {
      return static_cast<int64_t>(position.SequenceNumber) - FView.Range.BeginSequenceNumber + 1;
    };
    GotoFirstRecord();
    if (position.AtBOF && position.AtEOF) return;
    if (Target < recordNumber()) {
      position.AtBOF = true;
      position.AtEOF = false;
      return;
    }
    GotoLastRecord();
    if (position.AtBOF && position.AtEOF) return;
    if (Target > recordNumber()) {
      position.AtBOF = false;
      position.AtEOF = true;
      return;
    }
    TLeafSpot spot;
    bool found = false;
    bool pastEnd = false;
    if (!FSearch.DescendBySequence(Target, FView.Range.BeginSequenceNumber, FView.Range.EndSequenceNumber,
                                   spot, found, pastEnd)) {
      SetEmptyPosition();
      return;
    }
    const bool filtered = FView.Filter.InEffect;
    if (found && (!filtered || FSteps.FilteredIn(spot))) {
      TakeEntry(spot, false);
      return;
    }
    bool atEOF = pastEnd;
    const int64_t reached = spot.SequenceNumber - FView.Range.BeginSequenceNumber + 1;
    if (reached < Target || (filtered && !FSteps.FilteredIn(spot))) {
      if (!SettleForward(spot, atEOF)) {
        SetEmptyPosition();
        return;
      }
    }
    TakeEntry(spot, atEOF);
  });
}

// ---- Physical positions ---------------------------------------------------------------------------

void TTreeMoves::RepositionPhysical() {
  TCursorPosition& position = FView.Position;
  // The visible records are the live ones, not yet found: a record of the
  // table keeps its place (every caller checks the record it lands on next
  // and steps off one that is gone).
  if (FView.Filter.LivePending) {
    if (position.CurRecordNumber >= 1 && position.CurRecordNumber <= FTree.Access.PhysicalRecordsUsed()) return;
    // Off the records (before the first, past the last): the nearest live
    // record is the edge one on that side, found by stepping in from the
    // edge; listing every live record would read the whole primary index
    // whenever the table changed since the last list.
    int32_t number = 0;
    if (FindPhysicalEdge(position.CurRecordNumber < 1, number))
      position.CurRecordNumber = number;
    else
      SetEmptyPosition();
    return;
  }
  const TDataBitmap& visible = FView.VisibleRecords();
  int32_t number = position.CurRecordNumber;
  if (visible.BitSet(number)) return;
  if (visible.NextBitSet(number) || (number = position.CurRecordNumber, visible.PriorBitSet(number))) {
    position.CurRecordNumber = number;
    return;
  }
  SetEmptyPosition();
}

void TTreeMoves::SetPhysicalPosition(int32_t RecordNumber) {
  if (!FTree.PhysicalOrder() || RecordNumber == 0) return;
  TCursorPosition& position = FView.Position;
  position.AtBOF = false;
  position.AtEOF = false;
  position.SequenceNumber = 0;
  const int32_t used = FTree.Access.PhysicalRecordsUsed();
  position.CurRecordNumber = std::clamp(RecordNumber, 1, std::max(used, 1));
  RepositionPhysical();
}

// ---- Position --------------------------------------------------------------------------

bool TTreeMoves::SeekExactKey(const uint8_t* Key) {
  return RunTreeRead(FTree, [&] {
    const int32_t length = FTree.Key.KeyUnique ? FTree.KeySize() : FTree.KeySize() - 4;
    TLeafSpot spot;
    bool found = false;
    const bool tree = FSearch.DescendMatching(Key, length, spot, found);
    if (!tree) {
      SetEmptyPosition();
      return false;
    }
    if (!found) return false;
    TakePage(*spot.Page);
    TCursorPosition& position = FView.Position;
    position.CurKeyCounter = spot.Pos;
    position.AtBOF = false;
    position.AtEOF = false;
    return true;
  });
}

bool TTreeMoves::DescendToKeyOrRestart(const uint8_t* Key) {
  TLeafSpot spot;
  bool found = false;
  if (FView.VisibleRecordCount() == 0 || !FSearch.DescendCounting(Key, false, spot, found)) {
    SetEmptyPosition();
    return false;
  }
  if (found) TakeEntry(spot, false);
  return found;
}

bool TTreeMoves::DescendToKey(const uint8_t* Key, bool& Retry) {
  Retry = false;
  try {
    return DescendToKeyOrRestart(Key);
  } catch (const ETreeChanged&) {
    Retry = true;
    return false;
  }
}

void TTreeMoves::TakePage(const TPage& Page) {
  TCursorPosition& position = FView.Position;
  // Every change to a cached page moves the stamp when the page is given
  // back, as do reads, evictions and a dropped cache; stamps are unique
  // among all files, so another file's page never passes for this one.
  const uint64_t stamp = FTree.Access.IndexFile().CacheStamp();
  if (position.CurrentPageStamp != 0 && position.CurrentPageStamp == stamp &&
      position.CurrentPage->Number() == Page.Number()) {
    return;
  }
  position.CurrentPage->CopyPage(Page);
  position.CurrentPageStamp = stamp;
}

void TTreeMoves::TakeEntry(const TLeafSpot& Spot, bool AtEOF) {
  TCursorPosition& position = FView.Position;
  TakePage(*Spot.Page);
  position.CurKeyCounter = Spot.Pos;
  position.SequenceNumber = PositionSequence(Spot.SequenceNumber);
  position.AtBOF = false;
  position.AtEOF = AtEOF;
}

void TTreeMoves::SetEmptyPosition() {
  TCursorPosition& position = FView.Position;
  position.SequenceNumber = 0;
  position.CurKeyCounter = 0;
  position.CurRecordNumber = 0;
  position.AtBOF = true;
  position.AtEOF = true;
  if (position.CurrentPage) position.CurrentPage->Empty(FTree.Slot());
  position.CurrentPageStamp = 0;
  FView.Range.BeginSequenceNumber = 0;
  FView.Range.EndSequenceNumber = 0;
  FView.Filter.RecordCount = 0;
  FView.Filter.KeyPos = 0;
}

}  // namespace kelvor

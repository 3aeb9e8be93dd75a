// Moving the cursor record by record: the beginning and the end, the next and
// the prior record, a logical record number, bookmarks, and the check that
// the record the cursor lands on is still there and still visible.
#include "cursor/facade/navigation/cursornavigation.h"

#include <cstring>
#include <utility>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/keys/activekey.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor {

namespace {

constexpr int32_t kPhysicalBookmarkSize = TActiveKey::kPhysicalBookmarkSize;

}  // namespace

// ---- Verifying the current record ------------------------------------------------------------

bool TCursorNavigation::RecordPassesFilters(bool Forward) {
  const int32_t number = FCursor.PhysicalRecordNumber();
  if (number == 0 || FAccess.PhysicalRecordsUsed() == 0) return false;
  const uint8_t* record = FCursor.FCurrentRecord->Buffer();
  const bool live = IsLiveRecordStatus(GetRecordStatus(record));
  // Physical order walks the visible records' bits (or, while they are left
  // pending, the live records) and tests nothing more; a record deleted since
  // then is gone all the same.
  if (FCursor.IsPhysicalNavigation() && live) return true;
  if (!FFilter.InEffect) {
    if (!live) return false;
    if (!FRange.InEffect) return true;
    TKeyBuffer key{};
    FCursor.GetKeyValues(record, key.data());
    return FView.KeyInRange(key.data());
  }
  // The record as it is now, range and filters asked again; one that no
  // longer qualifies (or is gone) leaves the filter state, so the moves
  // that follow step over it.
  if (live && FFilters.VerifyRecord(number, record)) return true;
  if (!live) FFilters.RemoveRecord(number, nullptr);
  if (FView.UsesFilterKeyList()) {
    int32_t at = 0;
    const uint8_t* key = FCursor.CurrentKey();
    if (key != nullptr && FCursor.FindFilterKey(key, at)) {
      FFilter.Keys.Delete(at);
      // The cursor stands where the key was: the step that follows goes on
      // to the neighbour on that side, not past it.
      FFilter.KeyPos = Forward ? at - 1 : at;
    }
  }
  return false;
}

bool TCursorNavigation::RecordIsLive(int32_t Number, bool Forward) {
  TPinnedRecord record;
  FCursor.FetchRecordOrRaise(Number, Forward ? rdForward : rdBackward, record, false);
  return IsLiveRecordStatus(record->Status());
}

bool TCursorNavigation::VerifyTowards(bool Forward) {
  const uint8_t direction = Forward ? rdForward : rdBackward;
  while (!(Forward ? FPosition.AtEOF : FPosition.AtBOF)) {
    if (RecordPassesFilters(Forward)) return true;
    FMoves.MoveRecords(Forward ? 1 : -1);
    RefreshCurrentRecord(direction);
  }
  return false;
}

void TCursorNavigation::VerifyCurrentRecord(uint8_t Direction) {
  if (FPosition.AtBOF && FPosition.AtEOF) return;
  const bool forward = Direction != rdBackward;
  if (VerifyTowards(forward)) return;
  // The end was reached: the nearest visible record the other way is the
  // last (first) one, and nothing visible lies beyond it.
  if (VerifyTowards(!forward)) {
    FPosition.AtBOF = !forward;
    FPosition.AtEOF = forward;
    return;
  }
  FCursor.SetEmptyPosition();
  RefreshCurrentRecord(rdNone);
}

// ---- Beginning, end and record numbers -------------------------------------------------------------

void TCursorNavigation::SetToBegin() {
  TLocalCursor::TReadScope read(FCursor);
  FMoves.GotoFirstRecord();
  RefreshCurrentRecord(rdForward);
  VerifyCurrentRecord(rdForward);
  // On the first visible record: a step back from it stays there and only
  // raises the BOF flag, and reading it again and checking it backward
  // leave the record and the position as they are.
  FCrackAtEdge = true;
  if (!FPosition.AtBOF && !FPosition.AtEOF) {
    FPosition.AtBOF = true;
    return;
  }
  FMoves.MoveRecords(-1);
  RefreshCurrentRecord(rdBackward);
  VerifyCurrentRecord(rdBackward);
}

void TCursorNavigation::SetToEnd() {
  TLocalCursor::TReadScope read(FCursor);
  FMoves.GotoLastRecord();
  RefreshCurrentRecord(rdBackward);
  VerifyCurrentRecord(rdBackward);
  FMoves.MoveRecords(1);
  RefreshCurrentRecord(rdForward);
  VerifyCurrentRecord(rdForward);
  FCrackAtEdge = true;
}

void TCursorNavigation::SetToEdgeUnread(bool /*Begin*/) {
  // Both flags: ReadStep goes to the edge record even when the refresh for a
  // change by others found the stale position again (a lone BOF flag would
  // be lost there and the read go on from that position).
  FPosition.AtBOF = true;
  FPosition.AtEOF = true;
}

bool TCursorNavigation::SetToRecordNumber(int32_t Value) {
  TLocalCursor::TReadScope read(FCursor);
  FMoves.SeekSequenceNumber(Value);
  RefreshCurrentRecord(rdForward);
  VerifyCurrentRecord(rdForward);
  return FCursor.RecordNumber() == Value;
}

// ---- Next and prior ----------------------------------------------------------------------------------

void TCursorNavigation::MarkBeforeRefresh() {
  if (FRefreshMark != nullptr) *std::exchange(FRefreshMark, nullptr) = MarkPosition();
}

TCursorNavigation::TPositionMark TCursorNavigation::MarkPosition() const {
  TPositionMark mark;
  // Only a table others may change can move the position under the read
  // scope (its change detection); an exclusive or read-only one never does,
  // so it needs no mark.
  if (!FCursor.LocksApply() || (FPosition.AtBOF && FPosition.AtEOF)) return mark;
  if (FCursor.IsPhysicalNavigation()) {
    mark.Valid = FPosition.CurRecordNumber != 0;
    mark.RecordNumber = FPosition.CurRecordNumber;
  } else if (const uint8_t* key = FCursor.CurrentKey(); key != nullptr) {
    mark.Valid = true;
    std::memcpy(mark.Key.data(), key, FKey.KeySize);
  }
  return mark;
}

int TCursorNavigation::CompareWithMark(const TPositionMark& Mark) const {
  if (FCursor.IsPhysicalNavigation()) {
    const int32_t now = FPosition.CurRecordNumber;
    return now < Mark.RecordNumber ? -1 : (now > Mark.RecordNumber ? 1 : 0);
  }
  const uint8_t* key = FCursor.CurrentKey();
  return key == nullptr ? 0 : FComparer.Compare(key, Mark.Key.data(), FKey.KeySize);
}

bool TCursorNavigation::EdgeCrackCurrent() const {
  // The crack's record was the edge one when the crack was found, and the
  // refresh of this read found no change by others (it clears the flag).
  // The cursor's own writes and those of other cursors sharing the cache
  // move the index file's cache stamp: the position's copy of its leaf
  // still being the cached page says the index is as it was. Physical
  // order, a filter key list and a callback filter find their edge anew.
  if (!FCrackAtEdge || FPosition.AtBOF == FPosition.AtEOF || FCursor.IsPhysicalNavigation() ||
      FCursor.FDataTable == nullptr || !FKey.Active() ||
      (FFilter.InEffect && FFilter.KeyIndexPos == static_cast<int32_t>(FCursor.FIndexPos)) ||
      FFilters.NeedRefresh())
    return false;
  if (FCursor.LocksApply() && FCursor.PerformChangeDetection()) return false;
  return FPosition.CurrentPageStamp != 0 && FPosition.CurrentPageStamp == FAccess.IndexFile().CacheStamp();
}

uint16_t TCursorNavigation::ReadStep(uint8_t* RecordBuffer, bool Forward) {
  // Where the cursor stood before the read looks for changes by others: when
  // its record went away, finding it again lands on its neighbour, which is
  // then already the record the step is after.
  // A cursor that saw no record starts from the end it moves away from, as
  // from the crack there.
  const bool wasEmpty = FPosition.AtBOF && FPosition.AtEOF;
  TPositionMark before;
  struct TMarkOnRefresh {
    TCursorNavigation& Navigation;
    ~TMarkOnRefresh() { Navigation.FRefreshMark = nullptr; }
  } markOnRefresh{*this};
  FRefreshMark = &before;
  TLocalCursor::TReadScope read(FCursor);
  FRefreshMark = nullptr;
  // Away from the crack at either end: the edge record as it is now, which
  // is the crack's own while nothing changed since it was found there.
  if (wasEmpty || (Forward ? FPosition.AtBOF : FPosition.AtEOF)) {
    if (!wasEmpty && EdgeCrackCurrent()) {
      FPosition.AtBOF = false;
      FPosition.AtEOF = false;
    } else if (Forward) {
      FMoves.GotoFirstRecord();
    } else {
      FMoves.GotoLastRecord();
    }
  } else if (before.Valid && !(FPosition.AtBOF && FPosition.AtEOF) &&
             CompareWithMark(before) == (Forward ? 1 : -1)) {
    FPosition.AtBOF = false;
    FPosition.AtEOF = false;
  } else {
    FMoves.MoveRecords(Forward ? 1 : -1);
  }
  const uint8_t direction = Forward ? rdForward : rdBackward;
  // A table nobody else changes, shown whole (no filter, no range): a live
  // record where the step landed is the visible one, made current and
  // copied in one fetch, as the refresh and the check below would leave it.
  // No read lock is taken there, so a fetch never finds the table changed
  // under it; anything else goes the general way.
  if (!FCursor.LocksApply() && FCursor.FCurrentRecord && !FFilter.InEffect && !FRange.InEffect &&
      !FPosition.AtBOF && !FPosition.AtEOF) {
    const int32_t number = FCursor.StandingRecordNumber();
    if (number != 0 && number <= FAccess.PhysicalRecordsUsed()) {
      TPinnedRecord record;
      if (FCursor.FetchRecord(number, true, direction, record, true) &&
          IsLiveRecordStatus(record->Status())) {
        FCursor.FCurrentRecord->Copy(*record);
        record.Release();
        FCursor.PrefetchRecordsAhead(direction);
        if (RecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(RecordBuffer);
        return 0;
      }
    }
  }
  RefreshCurrentRecord(direction);
  VerifyCurrentRecord(direction);
  if (Forward ? FPosition.AtEOF : FPosition.AtBOF) {
    FCrackAtEdge = true;
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FCursor.FFields.RecordSize());
    return Forward ? KELVOR_EOF : KELVOR_BOF;
  }
  if (RecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(RecordBuffer);
  return 0;
}

// ---- A record by its physical number -------------------------------------------------------------------

void TCursorNavigation::SetCurrentRecord(int32_t RecNumber) {
  if (!FCursor.FCurrentRecord) return;
  if (RecNumber < 1 || RecNumber > FAccess.PhysicalRecordsUsed()) {
    std::memset(FCursor.FCurrentRecord->Buffer(), 0, FCursor.StoredRecordSize());
    return;
  }
  // The fetch's read lock goes at the end unless it was held before.
  TScopedRelease unlock([this] { FCursor.ReadUnlockTable(); }, !FCursor.HoldsReadLock());
  FPosition.CurRecordNumber = RecNumber;
  {
    TPinnedRecord record;
    FCursor.FetchRecordOrRaise(RecNumber, rdForward, record, true);
    FCursor.FCurrentRecord->Copy(*record);
  }
  FPosition.AtBOF = false;
  FPosition.AtEOF = false;
  unlock.Release();
}

const uint8_t* TCursorNavigation::CurrentRecordBuffer() const {
  return FCursor.FCurrentRecord ? FCursor.FCurrentRecord->Buffer() : nullptr;
}

// ---- Physical order for a whole-table walk ----------------------------------------------------------------

TCursorNavigation::TOrderMark TCursorNavigation::EnterPhysicalOrder() {
  TOrderMark mark{FCursor.FIndexPos, FRange};
  FCursor.SwitchIndexPos(kNoIndexSlot);
  FRange = TRangeState{};
  // The records to visit in physical order: every live one.
  FCursor.RebuildRangeAndFilters();
  return mark;
}

void TCursorNavigation::LeavePhysicalOrder(const TOrderMark& Mark) {
  FCursor.SwitchIndexPos(Mark.IndexPos);
  FRange = Mark.Range;
  FCursor.UpdateFiltersInEffect();
  FCursor.RebuildRangeAndFilters();
  RepositionCurrentRecord();
}

// ---- Bookmarks ---------------------------------------------------------------------------------------------

uint16_t TCursorNavigation::BookmarkSize() const {
  return TActiveKey::BookmarkSizeOf(FCursor.IsPhysicalNavigation(), FKey);
}

void TCursorNavigation::GetBookmark(uint8_t* BookmarkBuffer) const {
  ClearBookmark(BookmarkBuffer);
  if (FCursor.IsPhysicalNavigation()) {
    std::memcpy(BookmarkBuffer, &FPosition.CurRecordNumber, kPhysicalBookmarkSize);
  } else if (const uint8_t* key = FCursor.CurrentKey(); key != nullptr) {
    std::memcpy(BookmarkBuffer, key, FKey.KeySize);
  }
}

void TCursorNavigation::ClearBookmark(uint8_t* BookmarkBuffer) const {
  std::memset(BookmarkBuffer, 0, FCursor.BookmarkSize());
}

int TCursorNavigation::CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const {
  return TActiveKey::CompareBookmarksOf(FCursor.IsPhysicalNavigation(), FComparer, FKey, FirstBuffer, SecondBuffer);
}

bool TCursorNavigation::SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet,
                                      bool SuppressChangeDetection) {
  TLocalCursor::TReadScope read(FCursor, !SuppressChangeDetection);
  if (FCursor.IsPhysicalNavigation()) {
    int32_t number = 0;
    std::memcpy(&number, BookmarkBuffer, kPhysicalBookmarkSize);
    FMoves.SetPhysicalPosition(number);
  } else {
    FMoves.SeekKey(BookmarkBuffer, NearSet, false);
  }
  RefreshCurrentRecord(rdForward);
  VerifyCurrentRecord(rdForward);
  if (NearSet) return true;
  TKeyBuffer now{};
  FCursor.GetBookmark(now.data());
  return std::memcmp(now.data(), BookmarkBuffer, FCursor.BookmarkSize()) == 0;
}

}  // namespace kelvor

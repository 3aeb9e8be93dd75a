// The record buffer ring and navigation: filling the ring from the cursor,
// scrolling, resynchronising, bookmarks and record numbers.
#include <algorithm>
#include <cassert>

#include "platform/data/core/texts.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/datasource.h"

namespace kelvor::platform {

// With an empty dataset this still returns buffer 0, which then holds no record. Null comes back
// only when no buffer exists at that index.
TRecordBuffer TDataSet::ActiveBuffer() const {
  return FActiveRecord < static_cast<int>(FBuffers.size()) ? FBuffers[static_cast<size_t>(FActiveRecord)] : nullptr;
}

// The ring has one buffer more than FBufferCount, so the slot just past the filled rows is spare.
// Fetches read into it before the row count changes.
TRecordBuffer TDataSet::TempBuffer() const {
  return FRecordCount < static_cast<int>(FBuffers.size()) ? FBuffers[static_cast<size_t>(FRecordCount)] : nullptr;
}

TRecordBuffer TDataSet::Buffers(int Index) const {
  assert(Index >= 0 && Index < static_cast<int>(FBuffers.size()));
  return FBuffers[static_cast<size_t>(Index)];
}

// Only the bookkeeping is reset and the buffers stay allocated. Both end flags set together mark
// an empty dataset, and -1 means that the cursor matches no buffer.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// The caller must already have the record in buffer 0. Both end flags are cleared, so First and
// Last set theirs again afterwards.
void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Moves the pointer and not the record's contents; the buffers between shift by one. With
// FCurrentRecord at 2, MoveBuffer(0, 3) leaves it at 1. FActiveRecord is not adjusted, so callers
// must do that themselves.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TRecordBuffer buffer = FBuffers[static_cast<size_t>(CurIndex)];
  FBuffers.erase(FBuffers.begin() + CurIndex);
  FBuffers.insert(FBuffers.begin() + NewIndex, buffer);
  // The cursor stays with its record's buffer.
  if (FCurrentRecord == CurIndex) FCurrentRecord = NewIndex;
  else if (CurIndex < NewIndex && FCurrentRecord > CurIndex && FCurrentRecord <= NewIndex) --FCurrentRecord;
  else if (NewIndex < CurIndex && FCurrentRecord >= NewIndex && FCurrentRecord < CurIndex) ++FCurrentRecord;
}

// One ring serves every attached link, so its size follows the link that wants the most rows, and
// is at least 1.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int wanted = 1;
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->FDataLinks) wanted = std::max(wanted, link->FBufferCount);
  SetBufferCount(wanted);
}

// Shrinking keeps the active record. With 10 rows, row 5 active and Value 3, first is 3: three
// front buffers rotate to the back, the active row becomes 2 and 3 rows remain. The surplus is
// then freed from the back, where the dropped rows now lie.
void TDataSet::SetBufferCount(int Value) {
  constexpr int kMaxBufferCount = 1024;
  Value = std::clamp(Value, 0, kMaxBufferCount);
  if (Value == FBufferCount && static_cast<int>(FBuffers.size()) == (Value > 0 ? Value + 1 : 0)) return;
  if (Value == 0) {
    ClearBuffers();
  } else if (Value < FRecordCount) {
    // Keep the active record in the window: drop records from the front first.
    const int first = std::clamp(FActiveRecord - Value + 1, 0, FRecordCount - Value);
    for (int i = 0; i < first; ++i) MoveBuffer(0, static_cast<int>(FBuffers.size()) - 1);
    FActiveRecord -= first;
    FRecordCount = Value;
    // The cursor's own row was dropped, so the next SetCurrentRecord must position the cursor
    // again.
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
  }
  const size_t count = Value > 0 ? static_cast<size_t>(Value) + 1 : 0;
  while (FBuffers.size() > count) {
    TRecordBuffer buffer = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (FBuffers.size() < count) FBuffers.push_back(AllocRecordBuffer());
  FBufferCount = Value;
  if (FRecordCount == 0) FActiveRecord = 0;
  // More buffers are filled while opening or browsing; an edit keeps the cursor where it is.
  const bool browsing = FState == TDataSetState::dsBrowse || FState == TDataSetState::dsInactive;
  if (Value > 0 && IsCursorOpen() && FInternalOpenComplete && browsing) {
    GetNextRecords();
    if (FRecordCount < FBufferCount) {
      const int before = FRecordCount;
      GetPriorRecords();
      if (FRecordCount != before) FBOF = false;
    }
  }
}

// A buffer flagged as lying at an end has no record to go to, so the cursor goes to that end
// instead. FCurrentRecord changes only after the move succeeds.
void TDataSet::SetCurrentRecord(int Index) {
  if (FCurrentRecord == Index) return;
  TRecordBuffer buffer = FBuffers[static_cast<size_t>(Index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted: InternalSetToRecord(buffer); break;
    case TBookmarkFlag::bfBOF: InternalFirst(); break;
    case TBookmarkFlag::bfEOF: InternalLast(); break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Reads into the spare buffer. While there is room the row count grows; in a full ring the front
// row becomes the new spare and the rest slide forward. FActiveRecord then keeps its index but
// names the following record, which MoveBy relies on.
bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // The cursor stands on a record just inserted before the buffer: that
    // record itself comes next.
    if (FState == TDataSetState::dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
      mode = TGetMode::gmCurrent;
  }
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    MoveBuffer(0, FRecordCount);
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// Mirror of GetNextRecord: the spare goes to the front. With room left, FActiveRecord grows too
// and stays on its record; in a full ring the last row drops out and the same index names the
// record before.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

// Stops once the ring is full, so unlike a single GetNextRecord it cannot push a row out at the
// front.
int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// The buffers are cleared first so that GetNextRecord reads from the cursor's new place and does
// not return to an old row. FEOF stays false even if only one record is found; MoveBy sets it when
// a fetch fails.
void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  FBOF = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

// Each earlier record loaded in front raises FActiveRecord, so the last record stays active.
void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  FEOF = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records moved, which falls short of Distance when an end is
// reached. With 3 full rows and row 1 active, MoveBy(3) goes to row 2, then rotates the ring
// twice: it returns 3 and sends a scroll of 2.
int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF))) return 0;
  FBOF = false;
  FEOF = false;
  const int oldRecordCount = FRecordCount;
  int moved = 0;
  int rotated = 0;  // how far the records moved toward the front of the ring
  // A changed row count means that more than a shift took place, so a full change is sent instead
  // of a scroll.
  auto notify = [&] {
    if (FRecordCount != oldRecordCount) DataEvent(TDataEvent::deDataSetChange, 0);
    else DataEvent(TDataEvent::deDataSetScroll, rotated);
  };
  try {
    while (moved < Distance) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else {
        const bool full = FRecordCount >= FBufferCount;
        if (!GetNextRecord()) {
          FEOF = true;
          break;
        }
        if (full) ++rotated;
        else ++FActiveRecord;
      }
      ++moved;
    }
    while (moved > Distance) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else {
        // Must be read before the fetch, which may raise FRecordCount. If there was room,
        // GetPriorRecord has pushed the active index to 1, and it is set back to 0 to step onto
        // the new record.
        const bool full = FRecordCount >= FBufferCount;
        if (!GetPriorRecord()) {
          FBOF = true;
          break;
        }
        if (full) --rotated;
        else FActiveRecord = 0;
      }
      --moved;
    }
  } catch (...) {
    notify();
    throw;
  }
  notify();
  DoAfterScroll();
  return moved;
}

// Rebuilds the ring around the cursor's record, so callers position the cursor first. Without
// rmExact a vanished record gives way to the next one, then to the prior one, as after a delete.
void TDataSet::Resync(TResyncMode Mode) {
  TRecordBuffer temp = FBuffers[static_cast<size_t>(FRecordCount)];
  if (Mode.Contains(TResyncModeFlag::rmExact)) {
    CursorPosChanged();
    if (GetRecord(temp, TGetMode::gmCurrent, true) != TGetResult::grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(temp, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(temp, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(temp, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // Taken before ActivateBuffers resets FActiveRecord. It is the number of rows wanted above the
  // record, so that it keeps its row, or with rmCenter and 10 buffers lands on row 4.
  int count = Mode.Contains(TResyncModeFlag::rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  FCurrentRecord = 0;
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// Navigation calls this first, so a pending edit is settled before the cursor moves. UpdateRecord
// comes before the FModified test because links may still hand over changes; an exception from
// Post stops the caller's move.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      UpdateRecord();
      if (FModified) Post();
      else Cancel();
      break;
    case TDataSetState::dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(FState)) DatabaseError(SNotEditing, this);
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

// The cursor is put on the active record first, so that Resync starts looking from there.
void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync(TResyncMode{});
  DoAfterRefresh();
}

void TDataSet::SetRecNo(int) {}

// --- Bookmarks ------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
  // A row still being inserted is flagged otherwise and so yields no bookmark, which is why Insert
  // takes its bookmark before it sets up the new buffer.
  return (FState == TDataSetState::dsBrowse || FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) &&
         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark bookmark(FBookmarkSize, '\0');
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

// An empty bookmark returns before a pending edit is touched. A wrong size raises an error before
// the cursor moves, and rmExact makes a missing record an error instead of landing on a neighbour.
void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.isEmpty()) return;
  CheckBrowseMode();
  if (Bookmark.size() != FBookmarkSize) DatabaseError(SRecordNotFound, this);
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.constData());
  Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

}  // namespace kelvor::platform

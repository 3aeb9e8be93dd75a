// Where the cursor stands: its record numbers, the beginning and the end,
// the copy of the current record, finding it again after changes, and the
// range and visible-record bookkeeping those need.
#include <cstring>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/navigation/cursornavigation.h"

namespace kelvor {

int32_t TCursorNavigation::RecordNumber() const {
  if (FCursor.RecordCount() == 0 || FPosition.SequenceNumber == 0) return 0;
  return FPosition.SequenceNumber - FRange.BeginSequenceNumber + 1;
}

void TCursorNavigation::RefreshCurrentRecord(uint8_t Direction) {
  if (!FCursor.FCurrentRecord) return;
  const int32_t number = FCursor.PhysicalRecordNumber();
  if (number != 0 && number <= FAccess.PhysicalRecordsUsed()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      TPinnedRecord record;
      if (!FCursor.FetchRecord(number, Direction != rdNone, Direction, record, true)) continue;
      FCursor.FCurrentRecord->Copy(*record);
      FCursor.PrefetchRecordsAhead(Direction);
      return;
    }
  }
  std::memset(FCursor.FCurrentRecord->Buffer(), 0, static_cast<size_t>(FCursor.FCurrentRecord->Size()));
}

void TCursorNavigation::RepositionCurrentRecord() {
  if (!FCursor.FIsOpen || (!FKey.Active() && !FCursor.IsPhysicalNavigation())) return;
  if (FCursor.IsPhysicalNavigation()) {
    FPosition.SequenceNumber = 0;
    const int32_t number = FCursor.FCurrentRecord ? GetRecordNo(FCursor.FCurrentRecord->Buffer()) : 0;
    if (number > 0) FPosition.CurRecordNumber = number;
    FMoves.RepositionPhysical();
  } else if (FCursor.RecordCount() == 0) {
    FCursor.SetEmptyPosition();
  } else {
    TKeyBuffer key{};
    if (FCursor.FCurrentRecord) FCursor.GetKeyValues(FCursor.FCurrentRecord->Buffer(), key.data());
    FMoves.SeekKey(key.data(), true, true);
  }
  RefreshCurrentRecord(rdNone);
  VerifyCurrentRecord(rdNone);
}

void TCursorNavigation::RepositionKeepingCrack() {
  const bool before = FPosition.AtBOF && !FPosition.AtEOF;
  const bool after = FPosition.AtEOF && !FPosition.AtBOF;
  if (!FCursor.FIsOpen || !FKey.Active() || FCursor.IsPhysicalNavigation() || !(before || after) ||
      FCursor.RecordCount() == 0) {
    RepositionCurrentRecord();
    return;
  }
  // The key of the record beside the crack: the visible record at or after
  // it is found again (or the last one, with EOF, when none is).
  TKeyBuffer key{};
  if (FCursor.FCurrentRecord) FCursor.GetKeyValues(FCursor.FCurrentRecord->Buffer(), key.data());
  // A crack never changes sides: when no record is left on its far side
  // (every one from the crack's record on went, others came only on the
  // near side), the crack before the first record stands before the first
  // there is now, the crack after the last after the last.
  const auto standAtEdge = [&] {
    if (before) {
      FMoves.GotoFirstRecord();
      RefreshCurrentRecord(rdForward);
      VerifyCurrentRecord(rdForward);
    } else {
      FMoves.GotoLastRecord();
      RefreshCurrentRecord(rdBackward);
      VerifyCurrentRecord(rdBackward);
    }
    if (FPosition.AtBOF && FPosition.AtEOF) return;  // none visible
    FPosition.AtBOF = before;
    FPosition.AtEOF = after;
  };
  FMoves.SeekKey(key.data(), true, false);
  RefreshCurrentRecord(rdNone);
  VerifyCurrentRecord(rdNone);
  if (FPosition.AtBOF && FPosition.AtEOF) return;  // none visible
  if (before && FPosition.AtEOF) {
    standAtEdge();
    return;
  }
  if (FPosition.AtBOF || FPosition.AtEOF) return;
  const uint8_t* now = FCursor.CurrentKey();
  if (now != nullptr && FComparer.Compare(now, key.data(), FKey.KeySize) == 0) {
    // Its record is still there: the same crack beside it, also where
    // others put records beyond it. A write at the crack goes over that
    // record, and a read from the crack finds the edge as it is now.
    FPosition.AtBOF = before;
    FPosition.AtEOF = after;
    return;
  }
  // The record went (or left the visible records): the crack where it was
  // lies before the record now found, which is after the one before it.
  if (before) {
    FPosition.AtBOF = true;
    return;
  }
  FMoves.MoveRecords(-1);
  RefreshCurrentRecord(rdBackward);
  VerifyCurrentRecord(rdBackward);
  if (FPosition.AtBOF && FPosition.AtEOF) return;  // none visible
  if (FPosition.AtBOF) {
    standAtEdge();
    return;
  }
  if (FPosition.AtEOF) return;
  FPosition.AtEOF = true;
}

}  // namespace kelvor

// Change detection and the table's read and write locks as a cursor takes
// them: every local read starts with PrepareRead, and a lock that reports a
// change by another session refreshes the cursor (update stamps, range and
// filters, current record).
#include "cursor/facade/datacursor.h"

#include "foundation/base/scopedrelease.h"
#include "foundation/tables/lockfile.h"

namespace kelvor {

void TDataCursor::SynchLastUpdateStamps() {
  if (FDataTable == nullptr) return;
  FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

bool TDataCursor::PerformChangeDetection() const {
  if (FExclusive || FMarkedReadOnly || FDataTable == nullptr) return false;
  return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::RefreshAfterChange() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::RefreshAfterLock(bool TableChanged) {
  if (TableChanged || PerformChangeDetection()) RefreshAfterChange();
}

void TDataCursor::RefreshIfChanged() {
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  RefreshAfterChange();
}

void TDataCursor::PrepareRead() {
  if (IsRemote()) RaiseRemote();
  if (StrictChangeDetection())
    ReadLockTable();
  else
    RefreshIfChanged();
}

void TDataCursor::ForceRefresh() { RefreshAfterChange(); }

void TDataCursor::Refresh() {
  if (IsRemote()) RaiseRemote();
  const bool heldBefore = HoldsReadLock();
  ReadLockTable();
  if (!heldBefore) ReadUnlockTable();
}

TDataCursor::TReadScope::TReadScope(TDataCursor& Cursor) : FCursor(Cursor), FHeldBefore(Cursor.HoldsReadLock()) {
  try {
    FCursor.PrepareRead();
  } catch (...) {
    if (!FHeldBefore) FCursor.ReadUnlockTable();
    throw;
  }
  FOwnsLock = !FHeldBefore && FCursor.StrictChangeDetection() && FCursor.HoldsReadLock();
  if (FOwnsLock) FCursor.FReadScopeLock = true;
}

TDataCursor::TReadScope::~TReadScope() {
  if (FOwnsLock) FCursor.FReadScopeLock = false;
  if (FHeldBefore) return;
  try {
    FCursor.ReadUnlockTable();
  } catch (...) {
    // The read's own error, when there is one, is the one the caller sees.
  }
}

bool TDataCursor::StrictChangeDetection() const { return DataSession().StrictChangeDetection(); }

bool TDataCursor::HoldsReadLock() const {
  if (!LocksApply()) return false;
  const TDataTableLocks* entry = FDataTable->DataTableLocks();
  return entry != nullptr && (entry->LockStates() & lsReadLocked) != 0;
}

void TDataCursor::ReadLockTable() {
  if (!LocksApply()) return;
  // An active callback filter may answer differently at any time.
  RefreshAfterLock(FDataTable->Locks().ReadLockTable() || FFilters.NeedRefresh());
}

void TDataCursor::ReadUnlockTable() {
  if (!LocksApply()) return;
  FDataTable->Locks().ReadUnlockTable();
}

bool TDataCursor::ReadLockTableQuiet() {
  if (!LocksApply()) return false;
  return FDataTable->Locks().ReadLockTable();
}

void TDataCursor::WriteLockTable() {
  if (!LocksApply()) return;
  const TDataTableLocks* entry = FDataTable->DataTableLocks();
  const auto writeLocked = [entry] { return entry != nullptr && (entry->LockStates() & lsWriteLocked) != 0; };
  const bool heldBefore = writeLocked();
  const bool changed = FDataTable->Locks().WriteLockTable();
  // A refresh that fails gives back the write lock this call took.
  TScopedRelease writeLock([this] { WriteUnlockTable(); }, !heldBefore && writeLocked());
  RefreshAfterLock(changed);
  // A writer died during a flush of the table: what it left may not fit
  // together, so nothing is written before a repair (refused here, before a
  // change plans anything from the torn files).
  if (FDataTable->DataFile().FlushMarked()) FAccess.RaiseError(KELVOR_HEADERCORRUPT);
  writeLock.Keep();
}

void TDataCursor::WriteUnlockTable() {
  if (!LocksApply()) return;
  FDataTable->Locks().WriteUnlockTable();
}

}  // namespace kelvor

// Change detection and the table's read and write locks as a cursor takes
// them: every local read starts with PrepareRead, and a lock that reports a
// change by another session refreshes the cursor (update stamps, range and
// filters, current record).
#include "cursor/facade/datacursor.h"

#include "foundation/tables/lockfile.h"

namespace kelvor {

// Keeps a cursor in step with its table by comparing the cursor's copies of three update stamps
// (data, index, blob) with the table's own. A difference, or a lock that reports a change, leads
// to RefreshAfterChange, which copies the stamps and then rebuilds what depends on the table's
// content. Reads enter through PrepareRead, usually inside a TReadScope that gives back the lock
// strict detection takes. Where locks do not apply, the lock methods do nothing.
void TDataCursor::SynchLastUpdateStamps() {
  if (FDataTable == nullptr) return;
  FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

bool TDataCursor::PerformChangeDetection() const {
  if (FExclusive || FMarkedReadOnly || FDataTable == nullptr) return false;
  // Stamps are compared for inequality, not order, so a difference either way counts as a change.
  return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::RefreshAfterChange() {
  // With the stamps taken first, PerformChangeDetection no longer reports this same change while
  // the steps below run.
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::RefreshIfChanged() {
  // FNoCursorChangeDetection silences only this path; the lock methods refresh regardless of it.
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  RefreshAfterChange();
}

// Under strict detection the read lock is still held on return, and the caller has to release it.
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
  // A lock held before the call stays with its holder.
  if (!heldBefore) ReadUnlockTable();
}

TDataCursor::TReadScope::TReadScope(TDataCursor& Cursor) : FCursor(Cursor), FHeldBefore(Cursor.HoldsReadLock()) {
  try {
    FCursor.PrepareRead();
  } catch (...) {
    // The destructor does not run when a constructor throws, so a lock taken before the refresh
    // failed has to be released here.
    if (!FHeldBefore) FCursor.ReadUnlockTable();
    throw;
  }
}

TDataCursor::TReadScope::~TReadScope() {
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
  const bool changed = FDataTable->Locks().ReadLockTable();
  // Either sign is enough, and the refresh runs with the lock already held.
  if (changed || PerformChangeDetection()) RefreshAfterChange();
}

void TDataCursor::ReadUnlockTable() {
  if (!LocksApply()) return;
  FDataTable->Locks().ReadUnlockTable();
}

// Hands the change report to the caller and leaves the cursor unrefreshed; false can also mean
// that no locks apply.
bool TDataCursor::ReadLockTableQuiet() {
  if (!LocksApply()) return false;
  return FDataTable->Locks().ReadLockTable();
}

void TDataCursor::WriteLockTable() {
  if (!LocksApply()) return;
  const bool changed = FDataTable->Locks().WriteLockTable();
  if (changed || PerformChangeDetection()) RefreshAfterChange();
}

void TDataCursor::WriteUnlockTable() {
  if (!LocksApply()) return;
  FDataTable->Locks().WriteUnlockTable();
}

void TDataCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                               bool ForceBlobHeader) {
  if (IsRemote()) RaiseRemote();
  if (FDataTable == nullptr) return;
  // An exclusive cursor skips the flush unless forced and only updates the header stamps.
  if (ForceFlush || !FExclusive)
    FDataTable->FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
  else
    FDataTable->UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
  // Keeps the cursor from taking its own write for another session's change.
  SynchLastUpdateStamps();
}

}  // namespace kelvor

// Change detection and the table's read and write locks as a cursor takes
// them: every local read starts with a read scope, and a lock that reports a
// change by another session refreshes the cursor (update stamps, range and
// filters, current record).
#include <cassert>
#include <exception>

#include "cursor/facade/localcursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/tables/lockfile.h"

namespace kelvor {

namespace {

// Whether Table's refresh may skip its read lock: the lock would be taken
// now (no lock of the table held, no table lock), the data file lies on a
// file system of this machine, and its header reads without the lock as the
// table last read or wrote it, so the locked read would find no change.
//
// Only a local file: there one page cache serves every process, and a read
// without the lock is as fresh as one under it. On a network share taking
// the lock is what makes the client's cached bytes valid again; a read
// without it could show a header another workstation has long replaced.
//
// Every commit to a shared table on disk goes through the commit journal,
// whose first write to the table is a data header that moves its stamp and
// carries the journal's mark, and a writer killed part-way leaves that mark
// (the flush without the journal serves only temporary and in-memory
// tables, which no other process opens). So a header read without
// the lock that equals the last one byte for byte, without a mark, is read
// before any such writer wrote to the table, also when the read overlapped
// a header write and took some of its bytes (they would differ, unless they
// are those of the header before): the refresh counts as one made just
// before the writer began, as the reads after a refresh, which hold no lock,
// may anyway. Any other header (a commit or flush under way or cut short,
// a torn read that took bytes of a new header) goes the locked way, which
// waits for the writer and takes over or puts back what it wrote.
bool UnchangedWithoutLock(TDataTable& Table) {
  const TDataTableLocks* entry = Table.DataTableLocks();
  if (entry == nullptr || Table.Locks().TableIsLocked() || Table.Locks().TransactionTableLock() ||
      (entry->LockStates() & (lsReadLocked | lsWriteLocked | lsTransLocked)) != 0)
    return false;
  TDataFile& data = Table.DataFile();
  return data.IsOpen() && data.IsLocal() && data.HeaderStandsOnDisk();
}

}  // namespace

void TLocalCursor::SynchLastUpdateStamps() {
  if (FDataTable == nullptr) return;
  FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

bool TLocalCursor::PerformChangeDetection() const {
  if (FExclusive || FMarkedReadOnly || FDataTable == nullptr) return false;
  return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

bool TLocalCursor::AtEndUnchanged() const {
  if (!FIsOpen || !FPosition.AtEOF || FPosition.AtBOF || !LocksApply()) return false;
  return !FNoCursorChangeDetection && !StrictChangeDetection() && !PerformChangeDetection() &&
         !FFilters.NeedRefresh();
}

void TLocalCursor::RefreshAfterChange() {
  FNavigation.MarkBeforeRefresh();
  // The record beside a crack may no longer be the edge one.
  FNavigation.ForgetEdgeCrack();
  SynchLastUpdateStamps();
  RebuildRangeAndFilters();
  RepositionKeepingCrack();
}

void TLocalCursor::RefreshAfterLock(bool TableChanged) {
  if (TableChanged || PerformChangeDetection()) RefreshAfterChange();
}

void TLocalCursor::RefreshAfterLookWithoutLock(bool TableChanged) {
  // A block the refresh reads past the cache takes the read lock for its
  // change detection (TBufferedFile's miss). It goes back with the refresh,
  // as at the end of every read: kept, it would count as held before at
  // every later read and never be given back, holding writers elsewhere off.
  const bool heldBefore = HoldsReadLock();
  TScopedRelease giveBack([this] { ReadUnlockTable(); }, !heldBefore);
  RefreshAfterLock(TableChanged);
  giveBack.Release();
}

void TLocalCursor::RefreshIfChanged() {
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  RefreshAfterChange();
}

void TLocalCursor::ForceRefresh() { RefreshAfterChange(); }

// An active callback filter may answer differently at any time: a refresh
// asks it again.
void TLocalCursor::Refresh() { RefreshFromStore(FFilters.NeedRefresh()); }

void TLocalCursor::RefreshIfStoredChanged() {
  if (!FNoCursorChangeDetection) RefreshFromStore(false);
}

void TLocalCursor::RefreshFromStore(bool Anyway) {
  // One header read in place of lock, read and unlock while nobody changed
  // a table on a local file system; what the lock would do once it finds no
  // change follows.
  if (LocksApply() && UnchangedWithoutLock(*FDataTable)) {
    RefreshAfterLookWithoutLock(Anyway);
    return;
  }
  const bool heldBefore = HoldsReadLock();
  ReadLockTableRefreshing(Anyway);
  if (!heldBefore) ReadUnlockTable();
}

void TLocalCursor::RefreshBeside(const TDataCursor& Refreshed) {
  const auto* local = dynamic_cast<const TLocalCursor*>(&Refreshed);
  if (local == nullptr || local->FDataTable != FDataTable || !LocksApply() ||
      !local->LocksApply()) {
    Refresh();
    return;
  }
  // What Refresh does once the lock finds no change of its own to report:
  // the stamps Refreshed's detection left on the table are compared.
  RefreshAfterLookWithoutLock(FFilters.NeedRefresh());
}

TLocalCursor::TBlockBalance::TBlockBalance(TLocalCursor& Cursor) : FTable(Cursor.FDataTable) {
  FPins = Pins();
}

TLocalCursor::TBlockBalance::~TBlockBalance() {
  assert(Pins() == FPins && "a call returns holding a block of its table");
}

int64_t TLocalCursor::TBlockBalance::Pins() const {
  int64_t pins = 0;
#ifndef NDEBUG
  if (FTable == nullptr) return pins;
  for (TBufferedFile* file : {FTable->DataCache(), FTable->IndexCache(), FTable->BlobCache()})
    if (file != nullptr) pins += file->Pins();
#endif
  return pins;
}

TLocalCursor::TReadScope::TReadScope(TLocalCursor& Cursor, bool Take)
    : FBlocks(Cursor),
      FCursor(Cursor),
      FHeldBefore(!Take || Cursor.HoldsReadLock()),
      FUncaught(std::uncaught_exceptions()) {
  if (!Take) return;
  // No lock to take and no change to find on a table nobody else may change.
  if (!Cursor.LocksApply()) return;
  const bool strict = Cursor.StrictChangeDetection();
  TUndoOnError undo([&] {
    if (!FHeldBefore) FCursor.ReadUnlockTable();
  });
  if (strict)
    Cursor.ReadLockTable();
  else
    Cursor.RefreshIfChanged();
  undo.Done();
  FOwnsLock = strict && !FHeldBefore && Cursor.HoldsReadLock();
  if (FOwnsLock) Cursor.FReadScopeLock = true;
}

TLocalCursor::TReadScope::~TReadScope() noexcept(false) {
  if (FOwnsLock) FCursor.FReadScopeLock = false;
  // Nothing to give back when no read lock is held now (ReadUnlockTable
  // would find none).
  if (FHeldBefore || !FCursor.HoldsReadLock()) return;
  if (std::uncaught_exceptions() == FUncaught) {
    // The read succeeded: a failing unlock is its error.
    FCursor.ReadUnlockTable();
    return;
  }
  try {
    FCursor.ReadUnlockTable();
  } catch (...) {
    // The read's own error is the one the caller sees.
  }
}

bool TLocalCursor::StrictChangeDetection() const { return DataSession().StrictChangeDetection(); }

bool TLocalCursor::HoldsReadLock() const {
  if (!LocksApply()) return false;
  const TDataTableLocks* entry = FDataTable->DataTableLocks();
  return entry != nullptr && (entry->LockStates() & lsReadLocked) != 0;
}

bool TLocalCursor::HoldsWriteLock() const {
  if (!LocksApply()) return false;
  const TDataTableLocks* entry = FDataTable->DataTableLocks();
  return entry != nullptr && (entry->LockStates() & lsWriteLocked) != 0;
}

void TLocalCursor::AssertMayChangeTree() const {
  assert((!LocksApply() || InTransaction() || HoldsWriteLock()) &&
         "an index tree changes without the table's write lock");
}

// An active callback filter may answer differently at any time.
void TLocalCursor::ReadLockTable() { ReadLockTableRefreshing(FFilters.NeedRefresh()); }

void TLocalCursor::ReadLockTableRefreshing(bool Anyway) {
  if (!LocksApply()) return;
  const bool heldBefore = HoldsReadLock();
  const bool changed = FDataTable->Locks().ReadLockTable();
  // A refresh that fails gives back the read lock this call took: kept, it
  // would count as held before at every later read and never be given back,
  // holding writers elsewhere off until the table closes.
  TScopedRelease readLock([this] { ReadUnlockTable(); }, !heldBefore && HoldsReadLock());
  RefreshAfterLock(changed || Anyway);
  readLock.Keep();
}

void TLocalCursor::ReadUnlockTable() {
  if (!LocksApply()) return;
  FDataTable->Locks().ReadUnlockTable();
}

bool TLocalCursor::ReadLockTableQuiet() {
  if (!LocksApply()) return false;
  return FDataTable->Locks().ReadLockTable();
}

void TLocalCursor::WriteLockTable() {
  if (!LocksApply()) return;
  const bool heldBefore = HoldsWriteLock();
  const bool changed = FDataTable->Locks().WriteLockTable();
  // A refresh that fails gives back the write lock this call took.
  TScopedRelease writeLock([this] { WriteUnlockTable(); }, !heldBefore && HoldsWriteLock());
  RefreshAfterLock(changed);
  // A writer died during a flush of the table: what it left may not fit
  // together, so nothing is written before a repair (refused here, before a
  // change plans anything from the torn files).
  if (FDataTable->DataFile().FlushMarked()) FAccess.RaiseError(KELVOR_HEADERCORRUPT);
  writeLock.Keep();
}

void TLocalCursor::WriteUnlockTable() {
  if (!LocksApply()) return;
  TScopedRelease writeLock([this] { FDataTable->Locks().WriteUnlockTable(); });
  // What was written under the lock reaches the files before the next
  // writer may come: the next lock takes the header from the disk, and one
  // that counts fewer records than the cache holds unwritten would hand out
  // a slot still waiting to be written (KELVOR_FILECORRUPT) and lose what it
  // held. Every change flushes before it lets go, so this writes nothing
  // unless a writer left its blocks queued.
  if (HoldsWriteLock() && !InTransaction()) FlushBuffers({.ForceFlush = false});
  writeLock.Release();
}

}  // namespace kelvor

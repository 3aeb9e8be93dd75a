// Record, table and semaphore locks as a cursor takes them, the flushing of
// the table's buffers and the sizes of its files. The locks themselves live
// in the shared table (its lock bookkeeping and the byte locks of its files);
// the cursor adds three things: nothing is locked for an exclusive cursor or
// a read-only table, a lock that finds the table changed by another session
// refreshes the cursor, and what a call took is given back when its refresh
// fails, so no lock outlives a failed call.
#include <cstdint>

#include "cursor/facade/localcursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/tables/lockfile.h"

namespace kelvor {

namespace {

// The physical number of the record the cursor stands on; 0 before the
// first or after the last record.
int32_t CurrentPhysicalRecord(const TLocalCursor& Cursor) {
  if (Cursor.IsBOF() || Cursor.IsEOF()) return 0;
  return Cursor.PhysicalRecordNumber();
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

void TLocalCursor::LockRecord(int32_t RecordToLock, bool Wait) {
  if (!LocksApply()) return;
  const int32_t number = RecordToLock != 0 ? RecordToLock : CurrentPhysicalRecord(*this);
  const bool readHeldBefore = HoldsReadLock();
  TTableLocks& locks = FDataTable->Locks();
  const bool changed = locks.LockRecord(number, Wait);
  // The table keeps the read lock it took for the lock's change detection:
  // it is this call's to give back, after the refresh has read under it.
  TScopedRelease readLock([this] { ReadUnlockTable(); }, !readHeldBefore && HoldsReadLock());
  TScopedRelease recordLock([&locks, number] { locks.UnlockRecord(number); }, locks.CheckForRecordLock(number));
  RefreshAfterLock(changed);
  recordLock.Keep();
  readLock.Release();
}

void TLocalCursor::UnlockRecord(int32_t RecordToUnlock, bool /*NoRemoteCall*/) {
  if (!LocksApply()) return;
  FDataTable->Locks().UnlockRecord(RecordToUnlock);
}

bool TLocalCursor::RecordIsLocked() const {
  if (FDataTable == nullptr) return false;
  return FDataTable->Locks().RecordIsLocked(CurrentPhysicalRecord(*this));
}

bool TLocalCursor::TableIsLocked() const {
  return FDataTable != nullptr && FDataTable->Locks().TableIsLocked();
}

// ---- Whole table ------------------------------------------------------------------------------

void TLocalCursor::LockTable() {
  if (!LocksApply()) return;
  TTableLocks& locks = FDataTable->Locks();
  const bool changed = locks.LockTable();
  TScopedRelease tableLock([&locks] { locks.UnlockTable(); });
  RefreshAfterLock(changed);
  tableLock.Keep();
  FTookTableLock = true;
}

void TLocalCursor::UnlockTable() {
  if (!LocksApply()) return;
  FDataTable->Locks().UnlockTable();
  FTookTableLock = false;
}

// ---- Semaphores ---------------------------------------------------------------------------------

bool TLocalCursor::LockSemaphore(int32_t SemaphoreToLock) {
  return FDataTable != nullptr && FDataTable->Locks().LockSemaphore(SemaphoreToLock);
}

bool TLocalCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  return FDataTable != nullptr && FDataTable->Locks().UnlockSemaphore(SemaphoreToUnlock);
}

// ---- Flushing -------------------------------------------------------------------------------------

void TLocalCursor::FlushBuffers(const TCursorFlushOptions& Options) {
  if (FDataTable == nullptr) return;
  const TTableFlushOptions table{.AdjustBuffers = Options.AdjustBuffers,
                                 .ForceDataHeader = Options.ForceDataHeader,
                                 .ForceIndexHeader = Options.ForceIndexHeader,
                                 .ForceBlobHeader = Options.ForceBlobHeader};
  if (Options.ForceFlush || !FExclusive)
    FDataTable->FlushBuffers(table);
  else
    FDataTable->UpdateHeaderStamps(table);
  SynchLastUpdateStamps();
}

void TLocalCursor::FreeBuffers(const TFreeBuffersOptions& Options) {
  if (FDataTable == nullptr) return;
  FDataTable->FreeBuffers(Options);
}

void TLocalCursor::FlushOSBuffers() {
  if (FDataTable == nullptr) return;
  FDataTable->FlushOSBuffers();
}

// ---- File sizes -------------------------------------------------------------------------------------

int64_t TLocalCursor::DataFileSize() const { return FDataTable != nullptr ? FDataTable->DataFileSize() : 0; }

int64_t TLocalCursor::IndexFileSize() const {
  return FDataTable != nullptr ? FDataTable->IndexFileSize() : 0;
}

int64_t TLocalCursor::BlobFileSize() const { return FDataTable != nullptr ? FDataTable->BlobFileSize() : 0; }

int64_t TLocalCursor::TableSize() const {
  if (!FIsOpen) return 0;
  return DataFileSize() + IndexFileSize() + BlobFileSize();
}

}  // namespace kelvor

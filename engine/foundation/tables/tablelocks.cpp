// Record, table and semaphore locks of a shared table, with their retries and
// the locks deferred to the end of a transaction.
#include "foundation/tables/tablelocks.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"

namespace kelvor {

namespace {
constexpr int32_t InitialRecordBits = 8192;
}  // namespace

TTableLocks::TTableLocks(TTableLockSite& Site) : FSite(Site) {
  FRecordLocks.SetBitCount(InitialRecordBits);
  FTransactionRecordLocks.SetBitCount(InitialRecordBits);
  FSemaphoreLocks.SetBitCount(SemaphoreCount);
}

void TTableLocks::RaiseLockError(uint16_t ErrorCode) const {
  FSite.LockEngine().RaiseError(ErrorCode, FSite.LockErrorContext());
}

void TTableLocks::AddNumber(TDataBitmap& Set, int32_t Number) {
  if (Number > Set.BitCount()) {
    // Grow in steps so that a walk over rising numbers does not reallocate each time.
    int64_t count = Set.BitCount() > 0 ? Set.BitCount() : InitialRecordBits;
    while (count < Number) count *= 2;
    if (count > TDataBitmap::kMaxBitCount) count = TDataBitmap::kMaxBitCount;
    Set.SetBitCount(static_cast<int32_t>(count));
  }
  Set.SetBit(Number);
}

// ---- Lock-file read and write locks ------------------------------------------

bool TTableLocks::ReadLockTable() {
  TDataTableLocks* entry = FSite.DataTableLocks();
  if (entry == nullptr || FTableLock) return false;
  if (!entry->ReadLock()) return false;
  TScopedRelease readLock([entry] { entry->ReadUnlock(); });
  const bool changed = FSite.PerformChangeDetection();
  readLock.Keep();
  return changed;
}

void TTableLocks::ReadUnlockTable() {
  TDataTableLocks* entry = FSite.DataTableLocks();
  if (entry == nullptr || FTableLock) return;
  entry->ReadUnlock();
}

bool TTableLocks::WriteLockTable() {
  TDataTableLocks* entry = FSite.DataTableLocks();
  // Also under the table lock: it keeps other processes off every record,
  // but not out of the write lock. A writer there plans its record slot from
  // the header while it waits for its record lock; the table lock holder's
  // writes must wait for it, as every writer's do.
  if (entry == nullptr) return false;
  // Our own reader slot lies inside the write range: it goes first.
  if ((entry->LockStates() & lsReadLocked) != 0) entry->ReadUnlock();
  const bool outsideTransaction = !FSite.InTransaction();
  if (!entry->WriteLock(outsideTransaction)) return false;
  TScopedRelease writeLock([entry, outsideTransaction] { entry->WriteUnlock(outsideTransaction); });
  const bool changed = FSite.PerformChangeDetection();
  writeLock.Keep();
  return changed;
}

void TTableLocks::WriteUnlockTable() {
  TDataTableLocks* entry = FSite.DataTableLocks();
  if (entry == nullptr) return;
  entry->WriteUnlock(!FSite.InTransaction());
}

// ---- Records --------------------------------------------------------------------

bool TTableLocks::LockRecord(int32_t RecordToLock, bool Wait) {
  if (TableLockHeld()) return false;
  if (RecordToLock <= 0 || FRecordLocks.BitSet(RecordToLock)) RaiseLockError(KELVOR_RECLOCKFAILED);

  bool changed = false;
  // Released earlier in this transaction, or claimed ahead: the byte is
  // still ours.
  if (!FTransactionRecordLocks.BitSet(RecordToLock) && !Claimed(RecordToLock) &&
      !ClaimAhead(RecordToLock)) {
    TTableByteLocks* locks = FSite.ByteLocks();
    if (locks == nullptr) RaiseLockError(KELVOR_RECLOCKFAILED);
    // A read lock the caller already holds is the caller's: it must still be
    // held when this call gives up.
    const TDataTableLocks* entry = FSite.DataTableLocks();
    const bool readLockedByCaller =
        !FTableLock && entry != nullptr && (entry->LockStates() & lsReadLocked) != 0;
    if (!FSite.StrictChangeDetection()) changed = ReadLockTable();
    uint32_t failures = 0;
    while (!locks->LockRecord(RecordToLock)) {
      if (!Wait || ++failures > FSite.LockRetries()) {
        if (!readLockedByCaller) ReadUnlockTable();
        RaiseLockError(KELVOR_RECLOCKFAILED);
      }
      // Never sleep holding the table read lock: writers would wait on us.
      ReadUnlockTable();
      SleepMilliseconds(FSite.LockWait());
      if (ReadLockTable()) changed = true;
    }
    // The holder waited for may have changed the table. Under a read lock
    // taken again above, change detection has run; under the caller's write
    // lock no read lock is taken, so the header is read here, before the
    // caller uses a record slot it planned from the old one.
    if (failures > 0 && entry != nullptr && (entry->LockStates() & lsWriteLocked) != 0 &&
        !FSite.InTransaction() && FSite.PerformChangeDetection())
      changed = true;
  }
  AddNumber(FRecordLocks, RecordToLock);
  FTransactionRecordLocks.ClearBit(RecordToLock);
  return changed;
}

void TTableLocks::UnlockRecord(int32_t RecordToUnlock) {
  if (TableLockHeld()) return;
  if (RecordToUnlock <= 0 ||
      (!FRecordLocks.BitSet(RecordToUnlock) && !FTransactionRecordLocks.BitSet(RecordToUnlock)))
    RaiseLockError(KELVOR_UNLOCKFAILED);
  if (FSite.InTransaction()) {
    AddNumber(FTransactionRecordLocks, RecordToUnlock);
    FRecordLocks.ClearBit(RecordToUnlock);
    return;
  }
  const bool claimed = Claimed(RecordToUnlock);
  if (!claimed) {
    TTableByteLocks* locks = FSite.ByteLocks();
    if (locks == nullptr || !locks->UnlockRecord(RecordToUnlock)) RaiseLockError(KELVOR_UNLOCKFAILED);
  }
  FTransactionRecordLocks.ClearBit(RecordToUnlock);
  FRecordLocks.ClearBit(RecordToUnlock);
  // A claim outlives its transaction only while a record in it is held.
  if (claimed && !FBulkUnlock) ReleaseIdleClaims();
}

void TTableLocks::UnlockAll(bool TransactionLocks) {
  // Unlocking changes the set being walked: walk a snapshot of it.
  TDataBitmap& source = TransactionLocks ? FTransactionRecordLocks : FRecordLocks;
  // One pass over the set (counting it first would be a second, over a set
  // as large as the table for a commit that locked one record).
  std::vector<int32_t> numbers;
  for (int32_t number = 0; source.NextBitSet(number);) numbers.push_back(number);
  {
    // The claims go once, after the records in them.
    TScopedRelease bulk([this] { FBulkUnlock = false; });
    FBulkUnlock = true;
    for (const int32_t number : numbers) UnlockRecord(number);
    bulk.Release();
  }
  // A set that held many locks (a transaction's appends) is words over the
  // whole table; emptied, it goes back to a list, so that the walk of the
  // next commit, which locked a record or two, does not pass over the table.
  if (!numbers.empty() && !source.Sparse() && source.TotalBitsSet() == 0) source.ClearBits();
  if (!FSite.InTransaction() && !FClaims.empty()) ReleaseIdleClaims();
  if (TransactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

// ---- Record bytes claimed ahead --------------------------------------------------

bool TTableLocks::Claimed(int32_t RecordNum) const {
  for (auto claim = FClaims.rbegin(); claim != FClaims.rend(); ++claim) {
    if (RecordNum > claim->Last) return false;
    if (RecordNum >= claim->First) return true;
  }
  return false;
}

bool TTableLocks::ClaimAhead(int32_t RecordToLock) {
  if (!FSite.InTransaction()) return false;
  if (static_cast<int64_t>(RecordToLock) != static_cast<int64_t>(FSite.StoredRecords()) + 1) return false;
  // Claims grow with the transaction's appends; a lone append claims little.
  if (!FClaims.empty() && FClaims.back().Last >= RecordToLock) return false;
  TTableByteLocks* locks = FSite.ByteLocks();
  if (locks == nullptr) return false;
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(FNextClaim, int64_t{INT32_MAX} - RecordToLock + 1));
  if (!locks->LockRecords(RecordToLock, count)) return false;
  FClaims.push_back({RecordToLock, RecordToLock + count - 1});
  FNextClaim = std::min(FNextClaim * 2, kMaxClaim);
  return true;
}

void TTableLocks::ReleaseIdleClaims() {
  TTableByteLocks* locks = FSite.ByteLocks();
  const auto heldIn = [](const TDataBitmap& Set, const TClaim& Claim) {
    int32_t number = Claim.First - 1;
    return Set.NextBitSet(number) && number <= Claim.Last;
  };
  std::vector<TClaim> kept;
  bool failed = false;
  for (const TClaim& claim : FClaims) {
    if (heldIn(FRecordLocks, claim) || heldIn(FTransactionRecordLocks, claim)) {
      kept.push_back(claim);
    } else if (locks == nullptr || !locks->UnlockRecords(claim.First, int64_t{claim.Last} - claim.First + 1)) {
      kept.push_back(claim);
      failed = true;
    }
  }
  FClaims.swap(kept);
  if (FClaims.empty()) FNextClaim = kFirstClaim;
  if (failed) RaiseLockError(KELVOR_UNLOCKFAILED);
}

// ---- Whole table ---------------------------------------------------------------------

bool TTableLocks::LockTable() {
  if (FTableLock || FRecordLocks.TotalBitsSet() != 0 || FTransactionRecordLocks.TotalBitsSet() != 0)
    RaiseLockError(KELVOR_LOCKED);
  bool changed = false;
  if (!FTransactionTableLock) {
    TTableByteLocks* locks = FSite.ByteLocks();
    if (locks == nullptr) RaiseLockError(KELVOR_LOCKED);
    uint32_t failures = 0;
    while (!locks->LockTable()) {
      if (++failures > FSite.LockRetries()) RaiseLockError(KELVOR_LOCKED);
      SleepMilliseconds(FSite.LockWait());
    }
    TScopedRelease tableLock([locks] { locks->UnlockTable(); });
    TDataTableLocks* entry = FSite.DataTableLocks();
    if (entry != nullptr && entry->LockStates() == 0) {
      // The header is read under the read lock, so a writer's half-written
      // header is never taken for a change (or for no change).
      TScopedRelease readLock([entry] { entry->ReadUnlock(); }, entry->ReadLock());
      changed = FSite.PerformChangeDetection();
      readLock.Release();
    }
    tableLock.Keep();
  }
  FTableLock = true;
  // Held again: the byte belongs to this lock now, not to the transaction's end.
  FTransactionTableLock = false;
  return changed;
}

void TTableLocks::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseLockError(KELVOR_UNLOCKFAILED);
  if (FSite.InTransaction()) {
    FTransactionTableLock = true;
  } else {
    TTableByteLocks* locks = FSite.ByteLocks();
    if (locks == nullptr || !locks->UnlockTable()) RaiseLockError(KELVOR_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

// ---- Semaphores --------------------------------------------------------------------------

bool TTableLocks::LockSemaphore(int32_t SemaphoreToLock) {
  if (SemaphoreToLock < 1 || SemaphoreToLock > SemaphoreCount) return false;
  TTableByteLocks* locks = FSite.ByteLocks();
  if (locks == nullptr) return false;
  uint32_t failures = 0;
  while (!locks->LockSemaphore(SemaphoreToLock)) {
    if (++failures > FSite.LockRetries()) return false;
    SleepMilliseconds(FSite.LockWait());
  }
  FSemaphoreLocks.SetBit(SemaphoreToLock);
  return true;
}

bool TTableLocks::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > SemaphoreCount) return false;
  // Only a semaphore this table object holds: the byte locks of one process
  // are shared by its sessions, so unlocking another's would release theirs.
  if (!FSemaphoreLocks.BitSet(SemaphoreToUnlock)) return false;
  TTableByteLocks* locks = FSite.ByteLocks();
  if (locks == nullptr || !locks->UnlockSemaphore(SemaphoreToUnlock)) return false;
  FSemaphoreLocks.ClearBit(SemaphoreToUnlock);
  return true;
}

void TTableLocks::UnlockAllSemaphores() {
  std::vector<int32_t> held;
  for (int32_t number = 0; FSemaphoreLocks.NextBitSet(number);) held.push_back(number);
  for (const int32_t number : held) UnlockSemaphore(number);
}

void TTableLocks::ReleaseAll() {
  UnlockAll(false);
  if (!FSite.InTransaction()) UnlockAll(true);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();
}

}  // namespace kelvor

// The locks a shared table offers its cursors: record locks, the whole-table
// lock and semaphores (byte locks in the table's data file, tried a bounded
// number of times with a wait between tries), the table's read and write
// locks in the lock file, and the bookkeeping that keeps locks released
// inside a transaction held until the transaction ends.
//
// TTableLocks holds the state of one table object; it reaches the byte
// locks, the session's lock settings and change detection through
// TTableLockSite, which the shared table implements.
//
// Used by the table's session thread only; other processes are kept apart by
// the byte locks themselves.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/databitmap.h"
#include "foundation/engine/errors.h"

namespace kelvor {

class TDataEngine;
class TDataTableLocks;
class TTableByteLocks;

// What the table locks need of their table.
class TTableLockSite {
 public:
  virtual ~TTableLockSite() = default;

  virtual TDataEngine& LockEngine() const = 0;
  virtual bool InTransaction() const = 0;
  // The byte locks the table takes (those of its open data file); nullptr
  // while it has none.
  virtual TTableByteLocks* ByteLocks() = 0;
  // The table's lock-file entry; nullptr for exclusive and marked read-only tables.
  virtual TDataTableLocks* DataTableLocks() const = 0;
  // The session's settings: retries after the first try, milliseconds between.
  virtual uint8_t LockRetries() const = 0;
  virtual uint16_t LockWait() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  // Re-reads the data header; when another process changed the table, drops
  // the cached blocks and answers true.
  virtual bool PerformChangeDetection() = 0;
  // The table's and database's names for errors.
  virtual TErrorContext LockErrorContext() const = 0;
  // The records the data file holds (those still cached included); an
  // append takes the one after them. A site without a data file answers a
  // number no record reaches, and no record lock is claimed ahead there.
  virtual int32_t StoredRecords() { return INT32_MAX; }
};

class TTableLocks {
 public:
  // The largest semaphore number.
  static constexpr int32_t SemaphoreCount = 1024;

  explicit TTableLocks(TTableLockSite& Site);
  TTableLocks(const TTableLocks&) = delete;
  TTableLocks& operator=(const TTableLocks&) = delete;

  // ---- Lock-file read and write locks --------------------------------------

  // Takes the entry's read lock unless there is no entry or the table lock is
  // held; true when this call took it and change detection found a change.
  bool ReadLockTable();
  void ReadUnlockTable();
  // The write lock, with the table's transaction byte outside a transaction;
  // true when this call took the transaction byte and a change was found.
  // Taken also while this object holds the table lock: writes under a table
  // lock exclude other writers as every write does.
  bool WriteLockTable();
  void WriteUnlockTable();

  // ---- Records --------------------------------------------------------------

  // True when change detection on the way found a change (the caller drops
  // what it read, and plans a new record slot when it planned one from the
  // header). A lock that had to wait always checks for changes, also under
  // the caller's write lock. Record 0, a record this object holds, or retries
  // used up raise KELVOR_RECLOCKFAILED; without Wait a record another holds
  // raises it at the first try (a writer holding the table's write lock must
  // not wait for a record). The table read lock taken here stays held:
  // releasing it is the caller's.
  //
  // Inside a transaction, the lock of a record an append takes (the one
  // after the stored records) claims a run of record bytes ahead in one
  // call: the transaction's next appends lock theirs without a call, and
  // its end gives each run back in one call. Nobody else can append while
  // the transaction holds the table's transaction byte, and the records
  // past the end exist for nobody else, so the bytes claimed ahead keep no
  // one waiting. A run that cannot be had is not waited for: the record is
  // then locked by itself. A record of a run still locked when the
  // transaction ends keeps its run until it is unlocked (a byte range goes
  // back only whole).
  bool LockRecord(int32_t RecordToLock, bool Wait = true);
  // Inside a transaction the byte stays locked until the transaction ends.
  // Record 0 or one not held raises KELVOR_UNLOCKFAILED, as does a failing unlock.
  void UnlockRecord(int32_t RecordToUnlock);
  // Releases every record of the chosen set (the deferred transaction locks,
  // or the held ones) in ascending order, then the matching table lock.
  void UnlockAll(bool TransactionLocks);

  // ---- Whole table ------------------------------------------------------------

  // Raises KELVOR_LOCKED when held already, when any record is held, or when retries
  // are used up; true when change detection found a change.
  bool LockTable();
  void UnlockTable();

  // ---- Semaphores (1..1024; no errors, false when refused) ------------------
  // Unlocking one this object does not hold is refused.

  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);
  void UnlockAllSemaphores();

  // Closing: every record, table, transaction and semaphore lock, then the
  // lock-file read and write locks.
  void ReleaseAll();

  // ---- State ------------------------------------------------------------------

  bool CheckForRecordLock(int32_t RecordNum) const { return FRecordLocks.BitSet(RecordNum); }
  bool CheckForTransactionRecordLock(int32_t RecordNum) const {
    return FTransactionRecordLocks.BitSet(RecordNum);
  }
  bool RecordIsLocked(int32_t RecordNum) const { return RecordNum != 0 && CheckForRecordLock(RecordNum); }
  bool TableIsLocked() const { return FTableLock; }
  bool TransactionTableLock() const { return FTransactionTableLock; }
  bool SemaphoreIsLocked(int32_t Semaphore) const { return FSemaphoreLocks.BitSet(Semaphore); }
  int32_t RecordLockCount() const { return FRecordLocks.TotalBitsSet(); }
  int32_t TransactionRecordLockCount() const { return FTransactionRecordLocks.TotalBitsSet(); }

 private:
  [[noreturn]] void RaiseLockError(uint16_t ErrorCode) const;
  bool TableLockHeld() const { return FTableLock || FTransactionTableLock; }
  // Grows the set so that Number fits, then sets it.
  static void AddNumber(TDataBitmap& Set, int32_t Number);

  // A run of record bytes locked in one call, First to Last.
  struct TClaim {
    int32_t First;
    int32_t Last;
  };
  // Claims ahead from RecordToLock when it is the record an append takes
  // inside a transaction; false when none was made.
  bool ClaimAhead(int32_t RecordToLock);
  bool Claimed(int32_t RecordNum) const;
  // Gives back every claim none of whose records is held any more.
  void ReleaseIdleClaims();

  TTableLockSite& FSite;
  TDataBitmap FRecordLocks;
  TDataBitmap FTransactionRecordLocks;
  TDataBitmap FSemaphoreLocks;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  std::vector<TClaim> FClaims;  // ascending, disjoint
  bool FBulkUnlock = false;  // UnlockAll: the claims go after the records
  int32_t FNextClaim = kFirstClaim;
  static constexpr int32_t kFirstClaim = 16;
  static constexpr int32_t kMaxClaim = 4096;
};

}  // namespace kelvor

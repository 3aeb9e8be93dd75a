// The database lock file and the lock-file locks that coordinate processes
// sharing one data folder, with the byte-range layout of every lock the engine
// takes (lock file and data files).
//
// Each local database owns one TDataDirectoryLocks: it opens (or creates) the
// folder's lock file, keeps the list of tables that gives every table its id,
// and takes the database-wide transaction and write locks. Each table known to
// the lock file has a TDataTableLocks for its read, write and transaction
// locks. TDataFileLocks takes the record, whole-table and semaphore locks in a
// table's data file. No byte of any lock range holds data: only ownership of
// the bytes matters, and the ranges lie far beyond the end of the data.
//
// These classes depend only on the folder, the engine's lock layout and file
// registry, the table's name and id, and (for data-file locks) an open file;
// the database, the table and the data file use them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/files/enginefile.h"

namespace kelvor {

class TDataEngine;
class TDataDirectory;  // the owning database; only its address is kept here

// ---------------------------------------------------------------------------
// Lock layout
// ---------------------------------------------------------------------------

// One byte range: First and the Length bytes after it.
struct TLockRange {
  int64_t First = 0;
  int64_t Length = 0;
  bool operator==(const TLockRange&) const = default;
};

// Readers pick one byte out of 65534 slots; a writer takes all of them.
inline constexpr int32_t LockReadSlotCount = 65534;
// At most this many tables are entered in a lock file.
inline constexpr int32_t MaxLockFileTables = 4096;

// Where every lock lies, from the values the engine computes at Initialize
// from its LargeFileSupport setting (H the top byte, M the record limit,
// T = H - 65535 the transaction byte, R = T - 4096 the read/write byte):
//
//   lock                      file       first byte              length
//   table list, reader slot s lock file  T + s - 1               1
//   table list, writer        lock file  T                       65535
//   table N transaction       lock file  T - N                   1
//   database transaction      lock file  T - 4096                4096
//   table N reader slot s     lock file  R - 65535 N + s - 1     1
//   table N write             lock file  R - 65535 N             65535
//   database write            lock file  R - 4096 x 65535        268,431,360
//   record N                  data file  H - N                   1
//   whole table               data file  H - M                   M
//   semaphore S (1..1024)     data file  H - M - S               1
//
// Table ids run 1..4096, slots 1..65534, records 1..M. The routines take the
// caller's numbers as given: callers check them.
class TLockLayout {
 public:
  explicit TLockLayout(const TDataEngine& Engine);

  // The first byte of the table list's reader slots (slot s is byte + s - 1).
  int64_t TableListReaderArea() const;
  TLockRange TableListWrite() const;
  TLockRange TableTrans(int32_t TableID) const;
  TLockRange DatabaseTrans() const;
  // The first byte of table N's reader slots.
  int64_t TableReaderArea(int32_t TableID) const;
  TLockRange TableWrite(int32_t TableID) const;
  TLockRange DatabaseWrite() const;
  TLockRange Record(int64_t RecordNumber) const;
  TLockRange WholeTable() const;
  TLockRange Semaphore(int32_t SemaphoreNumber) const;
  // Slot s (1..65534) of a reader area.
  static TLockRange ReaderSlot(int64_t AreaStart, uint16_t Slot) {
    return {AreaStart + Slot - 1, 1};
  }

  int64_t FileLockByte() const { return FFileLockByte; }
  int64_t RecordLockByte() const { return FRecordLockByte; }
  int64_t RecordLockRange() const { return FRecordLockRange; }
  int64_t TransLockByte() const { return FTransLockByte; }
  int64_t ReadLockByte() const { return FReadLockByte; }
  int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
  int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

 private:
  int64_t FFileLockByte;
  int64_t FFileLockRange;
  int64_t FTransLockByte;
  int64_t FTransLockRange;
  int64_t FReadLockByte;
  int64_t FReadLockRange;
  int64_t FWriteLockByte;
  int64_t FWriteLockRange;
  int64_t FTransWriteLockByte;
  int64_t FTransWriteLockRange;
  int64_t FRecordLockByte;
  int64_t FRecordLockRange;
  int64_t FSemaphoreLockByte;
  int64_t FSemaphoreLockRange;
};

// ---------------------------------------------------------------------------
// Lock file format
// ---------------------------------------------------------------------------

// The lock file ("kelvor.lck" unless the engine names another), little-endian:
//
//   offset  size  field
//   0       4     int32 update count: +1 on every rewrite of the list; after
//                 2147483647 comes 1
//   4       4     int32 list size: 4 + the sum over the entries of (1 + name length)
//   8       ...   the entries in id order: a length byte (at most 255), then
//                 the table name's 8-bit characters
//
// A table's id is its 1-based position in the list. The list only grows. A
// file shorter than its 8-byte header has no list yet: the first opener fills
// it under the list's write lock.
#pragma pack(push, 1)
struct TLockFileHeader {
  int32_t UpdateCount;
  int32_t ListSize;
};
#pragma pack(pop)
static_assert(sizeof(TLockFileHeader) == 8);

// The update count that follows Count (2147483647 is followed by 1).
int32_t NextLockFileUpdateCount(int32_t Count);

// ---------------------------------------------------------------------------
// Test seams
// ---------------------------------------------------------------------------

// The fixed tries of the lock-file protocol and the random source of read
// slots. Production uses the defaults; tests install others (process-wide,
// through TLockFileHooksScope) so that retry paths run fast and slot choices
// are known. Sleeps go through SleepMilliseconds, whose hook lives in os.h.
struct TLockFileHooks {
  // A number 0..65534 for a read slot (0 counts as slot 1); empty: random.
  std::function<uint32_t()> ReadSlot{};
  // The table-list locks: retries after the first try, and the wait between.
  uint32_t TableListRetries = 32768;
  uint32_t TableListWaitTime = 3;
  // Opening the lock file: attempts, and the pause after a failed one.
  uint32_t OpenAttempts = 11;
  uint32_t OpenRetryPause = 100;
};

void SetLockFileHooks(TLockFileHooks Hooks);
void ClearLockFileHooks();

class TLockFileHooksScope {
 public:
  explicit TLockFileHooksScope(TLockFileHooks Hooks) { SetLockFileHooks(std::move(Hooks)); }
  ~TLockFileHooksScope() { ClearLockFileHooks(); }
  TLockFileHooksScope(const TLockFileHooksScope&) = delete;
  TLockFileHooksScope& operator=(const TLockFileHooksScope&) = delete;
};

// ---------------------------------------------------------------------------
// Lock states
// ---------------------------------------------------------------------------

// Which lock-file locks this database object holds for a table, as bits of
// one byte (TLockStates).
enum TLockState : uint8_t {
  lsReadLocked = 1,
  lsWriteLocked = 2,
  lsTransLocked = 4,
};
using TLockStates = uint8_t;

class TDataDirectoryLocks;

// ---------------------------------------------------------------------------
// Table locks in the lock file
// ---------------------------------------------------------------------------

// The lock-file locks of one table, identified by its id in the list. Errors
// name the table and the database.
class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks& Owner, int32_t TableID, const AnsiString& TableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  // False (taking nothing) when any lock is held already; else takes a reader
  // slot with the engine's read retries (KELVOR_READLOCK on failure) and returns true.
  bool ReadLock();
  // Only while read locked (KELVOR_READUNLOCK on failure).
  void ReadUnlock();
  // Takes back a reader slot given up for a while (to resolve the table's
  // journal under its write lock) also while the transaction byte is held;
  // nothing when read locked already. KELVOR_READLOCK on failure.
  void ReadLockBack();
  // False when write locked already. With TransLock, also takes the table's
  // transaction byte unless it is held; true only when this call took it.
  // KELVOR_WRITELOCK on failure, after releasing what this call took. While this
  // database holds the transaction byte of this table or of a table with a
  // higher id, the byte is tried once only (see TransLock).
  bool WriteLock(bool TransLock);
  // Only while write locked; with TransUnlock also the transaction byte when
  // held (KELVOR_WRITEUNLOCK on failure).
  void WriteUnlock(bool TransUnlock);
  // False when the transaction byte is held; else takes it with the engine's
  // transaction retries (KELVOR_TRANSLOCK on failure) and returns true. Transaction
  // bytes are waited for in ascending table id only: while this database
  // holds the byte of a table with a higher id, waiting could close a circle
  // with another process that waits for one of ours, so the byte is tried
  // once and the failure raised at once.
  bool TransLock();
  // Only while held (KELVOR_TRANSUNLOCK on failure).
  void TransUnlock();

  TDataDirectoryLocks& DataDirectoryLocks() const { return FDataDirectoryLocks; }
  int32_t TableID() const { return FTableID; }
  const AnsiString& TableName() const { return FTableName; }
  TLockStates LockStates() const { return FLockStates; }
  const AnsiString& ProperDataDirectoryName() const;

 private:
  friend class TDataDirectoryLocks;

  [[noreturn]] void RaiseTableError(uint16_t ErrorCode) const;
  // The retries for this table's transaction byte: Retries, or none while a
  // byte of a higher table id is held.
  uint32_t TransByteRetries(uint32_t Retries) const;

  TDataDirectoryLocks& FDataDirectoryLocks;
  int32_t FTableID;
  AnsiString FTableName;
  TLockStates FLockStates = 0;
  uint16_t FReadLockSlot = 0;
};

// ---------------------------------------------------------------------------
// The database's lock file
// ---------------------------------------------------------------------------

// Fills the list with the names of the folder's tables (the database's
// ListTableNames); called when a lock file gets its first list.
using TTableNamesSource = std::function<void(std::vector<AnsiString>& TableNames)>;

class TDataDirectoryLocks {
 public:
  // Directory: the database folder, ending in '/' (may be empty for the
  // in-memory database); InMemory: the lock file is a memory file;
  // ProperDataDirectoryName: the database's name in error messages.
  TDataDirectoryLocks(TDataEngine& Engine, TDataDirectory* Owner, const AnsiString& Directory,
                      bool InMemory, const AnsiString& ProperDataDirectoryName);
  // Releases every lock this object holds and closes the lock file (never deleted).
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the folder's lock file, creating it when missing (exclusively: a
  // file another process created first is opened, never replaced), and reads
  // its list; a new or empty lock file gets its list from ListTableNames. A
  // damaged list (one that does not fit its file) is made again from
  // ListTableNames when nobody else has the file open, else
  // KELVOR_LOCKFILECORRUPT. KELVOR_LOCKREADLOCK when the lock file cannot be
  // opened after the tries. A lock file that can only be opened read-only makes ReadOnly true: then no lock is
  // taken and every lock call succeeds.
  void Open(const TTableNamesSource& ListTableNames);

  // The list index of the table (names compared ignoring case), or -1.
  int32_t FindDataTable(const AnsiString& TableName) const;
  // The table's entry, entering it in the lock file when it is not there yet
  // (KELVOR_DATABASEFULL with 4096 tables listed). Entries stay valid while this object lives.
  TDataTableLocks& AddDataTable(const AnsiString& TableName);
  // KELVOR_DATABASEFULL when the list is full.
  void CheckTableLimit() const;

  // True while this object holds the transaction byte of a table whose id is
  // TableID or higher.
  bool HoldsTransByteFrom(int32_t TableID) const;

  // The whole-database transaction lock (KELVOR_TRANSLOCK/KELVOR_TRANSUNLOCK); sets or clears
  // lsTransLocked on every entry.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  // The whole-database write lock (KELVOR_TRANSLOCK/KELVOR_TRANSUNLOCK); sets or clears lsWriteLocked
  // on every entry.
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();

  TDataDirectory* DataDirectory() const { return FDataDirectory; }
  TEngineFile& LockFile() { return FLockFile; }
  // Entry k has id k + 1.
  const std::vector<std::unique_ptr<TDataTableLocks>>& DataTableLocksList() const {
    return FDataTableLocksList;
  }
  bool ReadOnly() const { return FReadOnly; }
  const AnsiString& ProperDataDirectoryName() const { return FProperDataDirectoryName; }
  // The update count last read or written.
  int32_t UpdateCount() const { return FUpdateCount; }
  const TLockLayout& LockLayout() const { return FLayout; }
  TDataEngine& DataEngine() const { return FDataEngine; }

 private:
  friend class TDataTableLocks;

  void CreateLockFileIfMissing();
  bool TryOpenLockFile();
  // Reads the list under its read lock; a file without a list yet gets one.
  void LoadTableList(const TTableNamesSource& ListTableNames);
  // Writes a new list from the folder over a damaged one, holding the file
  // exclusively; false (nothing written) when others have it open.
  bool RebuildTableList(const TTableNamesSource& ListTableNames);
  void InitializeTableList(const TTableNamesSource& ListTableNames);
  void ReadLockTableList();
  void ReadUnlockTableList();
  void WriteLockTableList();
  void WriteUnlockTableList();
  // False when the file has no list yet (shorter than its header); KELVOR_LOCKFILECORRUPT for
  // a list that does not fit its file or lost entries this object knows.
  bool ReadTableList();
  void WriteTableList();
  void ClearTableList();
  TDataTableLocks& AppendEntry(const AnsiString& TableName);

  // The primitives; on a read-only lock file they succeed at once.
  bool LockRange(uint32_t Retries, uint32_t Wait, const TLockRange& Range);
  bool UnlockRange(const TLockRange& Range);
  bool LockReadSlot(uint16_t& Slot, uint32_t Retries, uint32_t Wait, int64_t AreaStart);
  bool UnlockReadSlot(uint16_t Slot, int64_t AreaStart);

  [[noreturn]] void RaiseDatabaseError(uint16_t ErrorCode) const;

  TDataEngine& FDataEngine;
  TDataDirectory* FDataDirectory;
  AnsiString FProperDataDirectoryName;
  TLockLayout FLayout;
  TEngineFile FLockFile;
  std::vector<uint8_t> FLockFileBuffer;
  int32_t FUpdateCount = 0;
  bool FListRead = false;  // FUpdateCount holds what the file said
  uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
  bool FReadOnly = false;
  bool FTransLocked = false;       // the whole transaction area is held
  bool FTransWriteLocked = false;  // the whole write area is held
};

// ---------------------------------------------------------------------------
// Locks in a table's data file
// ---------------------------------------------------------------------------

// The byte locks a table's record, whole-table and semaphore locks are taken
// with (TTableLocks adds the retries and the bookkeeping). Each call is one
// attempt; false when refused.
class TTableByteLocks {
 public:
  virtual bool LockRecord(int64_t RecordNumber) = 0;
  virtual bool UnlockRecord(int64_t RecordNumber) = 0;
  // Records First to First + Count - 1 as one range (one call each way; the
  // unlock must name the range the lock took).
  virtual bool LockRecords(int64_t First, int64_t Count) = 0;
  virtual bool UnlockRecords(int64_t First, int64_t Count) = 0;
  virtual bool LockTable() = 0;
  virtual bool UnlockTable() = 0;
  virtual bool LockSemaphore(int32_t SemaphoreNumber) = 0;
  virtual bool UnlockSemaphore(int32_t SemaphoreNumber) = 0;

 protected:
  ~TTableByteLocks() = default;
};

// The record, whole-table and semaphore locks of one data file. A number out
// of range fails without locking anything.
class TDataFileLocks final : public TTableByteLocks {
 public:
  TDataFileLocks(TEngineFile& DataFile, const TLockLayout& Layout);

  bool LockRecord(int64_t RecordNumber) override;
  bool UnlockRecord(int64_t RecordNumber) override;
  bool LockRecords(int64_t First, int64_t Count) override;
  bool UnlockRecords(int64_t First, int64_t Count) override;
  bool LockTable() override;
  bool UnlockTable() override;
  bool LockSemaphore(int32_t SemaphoreNumber) override;
  bool UnlockSemaphore(int32_t SemaphoreNumber) override;

 private:
  bool ValidRecord(int64_t RecordNumber) const;
  bool ValidSemaphore(int32_t SemaphoreNumber) const;

  TEngineFile& FDataFile;
  TLockLayout FLayout;
};

}  // namespace kelvor

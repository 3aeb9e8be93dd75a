// The database lock file: its table list, the lock-file locks of databases and
// tables, and the locks in a table's data file.
#include "foundation/tables/lockfile.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>

#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/os.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---------------------------------------------------------------------------
// Lock layout
// ---------------------------------------------------------------------------

TLockLayout::TLockLayout(const TDataEngine& Engine)
    : FFileLockByte(Engine.FileLockByte()),
      FFileLockRange(Engine.FileLockRange()),
      FTransLockByte(Engine.TransLockByte()),
      FTransLockRange(Engine.TransLockRange()),
      FReadLockByte(Engine.ReadLockByte()),
      FReadLockRange(Engine.ReadLockRange()),
      FWriteLockByte(Engine.WriteLockByte()),
      FWriteLockRange(Engine.WriteLockRange()),
      FTransWriteLockByte(Engine.TransWriteLockByte()),
      FTransWriteLockRange(Engine.TransWriteLockRange()),
      FRecordLockByte(Engine.RecordLockByte()),
      FRecordLockRange(Engine.RecordLockRange()),
      FSemaphoreLockByte(Engine.SemaphoreLockByte()),
      FSemaphoreLockRange(Engine.SemaphoreLockRange()) {}

// Only the start of the area: LockReadSlot combines it with a slot number to get the bytes to
// lock. It is the same byte at which the list's write range starts.
int64_t TLockLayout::TableListReaderArea() const { return FTransLockByte; }

// Starts at the transaction byte but takes its length from the file lock range, so the two engine
// settings must be chosen together.
TLockRange TLockLayout::TableListWrite() const { return {FTransLockByte, FFileLockRange}; }

// Ids start at 1 and run downwards from the base: table 1 has the byte just below FTransLockByte,
// table 3 the byte three below it.
TLockRange TLockLayout::TableTrans(int32_t TableID) const { return {FTransLockByte - TableID, 1}; }

// Covers the bytes TableTrans gives to ids 1 up to FTransLockRange. With a range of 10 that is
// base - 10 to base - 1, so one lock here collides with the transaction lock of any of those
// tables.
TLockRange TLockLayout::DatabaseTrans() const {
  return {FTransLockByte - FTransLockRange, FTransLockRange};
}

// Each table has an area of its own, FReadLockRange bytes below that of the table before it, so
// readers of different tables do not meet.
int64_t TLockLayout::TableReaderArea(int32_t TableID) const {
  return FReadLockByte - FReadLockRange * TableID;
}

// Neighbouring tables touch but do not overlap: with a range of 100, table 1 has base - 100 to
// base - 1 and table 2 has base - 200 to base - 101.
TLockRange TLockLayout::TableWrite(int32_t TableID) const {
  return {FWriteLockByte - FWriteLockRange * TableID, FWriteLockRange};
}

// This range has its own base and length. TransWriteLockDataDirectory marks every table
// write-locked once it is held, which relies on the engine's settings making it span the
// TableWrite ranges.
TLockRange TLockLayout::DatabaseWrite() const {
  return {FTransWriteLockByte - FTransWriteLockRange, FTransWriteLockRange};
}

// Consecutive records lie on consecutive bytes in falling order, which is what lets LockRecords
// take a run of them as one region.
TLockRange TLockLayout::Record(int64_t RecordNumber) const {
  return {FRecordLockByte - RecordNumber, 1};
}

// Spans exactly the bytes of records 1 to FRecordLockRange, the same numbers ValidRecord accepts,
// so a table lock and a lock on any one record exclude each other.
TLockRange TLockLayout::WholeTable() const {
  return {FRecordLockByte - FRecordLockRange, FRecordLockRange};
}

TLockRange TLockLayout::Semaphore(int32_t SemaphoreNumber) const {
  return {FSemaphoreLockByte - SemaphoreNumber, 1};
}

// ---------------------------------------------------------------------------
// Lock file format and seams
// ---------------------------------------------------------------------------

int32_t NextLockFileUpdateCount(int32_t Count) {
  // Wraps to 1, as adding to INT32_MAX would overflow. Readers compare the count for equality
  // only, so a smaller number after the wrap still counts as a change.
  return Count == INT32_MAX ? 1 : Count + 1;
}

namespace {

// Guards gLockFileHooks (the pointer; the hooks are never changed).
std::mutex gLockFileHooksMutex;
// Null while no hooks are installed; CurrentHooks then hands out the defaults.
std::shared_ptr<const TLockFileHooks> gLockFileHooks;

// The returned pointer shares ownership, so a caller may go on using its hooks for a whole
// operation while another thread installs or clears others.
std::shared_ptr<const TLockFileHooks> CurrentHooks() {
  static const auto defaults = std::make_shared<const TLockFileHooks>();
  std::lock_guard<std::mutex> lock(gLockFileHooksMutex);
  return gLockFileHooks ? gLockFileHooks : defaults;
}

// A read slot 1..65534: the larger of 1 and a number 0..65534.
uint16_t PickReadSlot(const TLockFileHooks& Hooks) {
  uint32_t value;
  if (Hooks.ReadSlot) {
    // The remainder keeps a hook's number within the slots, and 0 becomes 1 below. With 65534
    // slots a hook value of 65535 gives 0 and so slot 1, and 65536 gives 1, also slot 1.
    value = Hooks.ReadSlot() % (LockReadSlotCount + 1);
  } else {
    // One generator for each thread needs no lock, and mixing in the thread id keeps threads apart
    // even if the random device repeats itself.
    thread_local std::mt19937 generator{std::random_device{}() ^ CurrentThreadID()};
    value = std::uniform_int_distribution<uint32_t>(0, LockReadSlotCount)(generator);
  }
  return static_cast<uint16_t>(std::max<uint32_t>(1, value));
}

// Runs Try until it succeeds: after each failure, gives up (false) when Retries
// failures have already occurred, else sleeps Wait ms. So at most Retries + 1 tries.
template <typename TTry>
bool TryLock(uint32_t Retries, uint32_t Wait, TTry&& Try) {
  for (uint32_t failures = 0;; ++failures) {
    if (Try()) return true;
    // Tested before the sleep, so no time is lost after the last failure: Retries 3 means four
    // tries and three sleeps, Retries 0 one try and no sleep.
    if (failures >= Retries) return false;
    SleepMilliseconds(Wait);
  }
}

// The stored form of a name: at most 255 characters.
AnsiString EntryName(const AnsiString& TableName) { return TableName.substr(0, 255); }

}  // namespace

// The set is replaced as a whole. An operation already running keeps the set it fetched; the next
// call of CurrentHooks sees the new one.
void SetLockFileHooks(TLockFileHooks Hooks) {
  auto installed = std::make_shared<const TLockFileHooks>(std::move(Hooks));
  std::lock_guard<std::mutex> lock(gLockFileHooksMutex);
  gLockFileHooks = std::move(installed);
}

void ClearLockFileHooks() {
  std::lock_guard<std::mutex> lock(gLockFileHooksMutex);
  gLockFileHooks.reset();
}

// ---------------------------------------------------------------------------
// TDataTableLocks
// ---------------------------------------------------------------------------

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& Owner, int32_t TableID,
                                 const AnsiString& TableName)
    : FDataDirectoryLocks(Owner), FTableID(TableID), FTableName(TableName) {}

const AnsiString& TDataTableLocks::ProperDataDirectoryName() const {
  return FDataDirectoryLocks.ProperDataDirectoryName();
}

// True only when this call took a slot. False means that a lock already held serves instead and
// nothing new has to be given back; a lock that cannot be had raises.
bool TDataTableLocks::ReadLock() {
  if ((FLockStates & (lsReadLocked | lsWriteLocked | lsTransLocked)) != 0) return false;
  TDataDirectoryLocks& owner = FDataDirectoryLocks;
  const TDataEngine& engine = owner.DataEngine();
  if (!owner.LockReadSlot(FReadLockSlot, engine.ReadLockRetries(), engine.ReadLockWaitTime(),
                          owner.LockLayout().TableReaderArea(FTableID)))
    RaiseTableError(KELVOR_READLOCK);
  // Set only once the lock is held: the error above leaves the states as they were.
  FLockStates |= lsReadLocked;
  return true;
}

// Takes a reader slot also while the table is transaction-locked, where ReadLock alone would
// return without one. It does nothing when a slot is held already.
void TDataTableLocks::ReadLockBack() {
  if ((FLockStates & lsReadLocked) != 0) return;
  assert((FLockStates & lsWriteLocked) == 0 && "a reader slot lies inside the write range");
  const TLockStates others = FLockStates;
  // With the states hidden, ReadLock finds no lock that would serve instead and really takes a
  // slot. If it raises, the undo puts the hidden states back; otherwise they are joined to the new
  // read state below.
  FLockStates = 0;
  TUndoOnError restore([this, others] { FLockStates = others; });
  ReadLock();
  restore.Done();
  FLockStates |= others;
}

void TDataTableLocks::ReadUnlock() {
  if ((FLockStates & lsReadLocked) == 0) return;
  TDataDirectoryLocks& owner = FDataDirectoryLocks;
  // The slot must be the one ReadLock stored, as each lock picks a random one. When the unlock
  // fails the state stays set, so the destructor tries once more.
  if (!owner.UnlockReadSlot(FReadLockSlot, owner.LockLayout().TableReaderArea(FTableID)))
    RaiseTableError(KELVOR_READUNLOCK);
  FLockStates &= ~lsReadLocked;
}

// The result tells whether this call took the transaction byte, not whether it took the write
// lock: a write lock taken alone returns false, as does one held before. A caller can pass the
// result on as TransUnlock to give back just what it got.
bool TDataTableLocks::WriteLock(bool TransLock) {
  if ((FLockStates & lsWriteLocked) != 0) return false;
  TDataDirectoryLocks& owner = FDataDirectoryLocks;
  const TDataEngine& engine = owner.DataEngine();
  const TLockLayout& layout = owner.LockLayout();
  bool tookTrans = false;
  // The transaction byte comes first and the write range second; WriteUnlock gives them back the
  // other way round. A byte already held is used as it is.
  if (TransLock && (FLockStates & lsTransLocked) == 0) {
    if (!owner.LockRange(TransByteRetries(engine.WriteLockRetries()), engine.WriteLockWaitTime(),
                         layout.TableTrans(FTableID)))
      RaiseTableError(KELVOR_WRITELOCK);
    FLockStates |= lsTransLocked;
    tookTrans = true;
  }
  if (owner.LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(),
                      layout.TableWrite(FTableID))) {
    FLockStates |= lsWriteLocked;
    return tookTrans;
  }
  // Give back only what this call took: a transaction byte held before (by a
  // running transaction) stays held.
  if (tookTrans && owner.UnlockRange(layout.TableTrans(FTableID))) FLockStates &= ~lsTransLocked;
  RaiseTableError(KELVOR_WRITELOCK);
}

void TDataTableLocks::WriteUnlock(bool TransUnlock) {
  if ((FLockStates & lsWriteLocked) == 0) return;
  TDataDirectoryLocks& owner = FDataDirectoryLocks;
  const TLockLayout& layout = owner.LockLayout();
  // If this raises, the transaction byte is still held and both states still say so.
  if (!owner.UnlockRange(layout.TableWrite(FTableID))) RaiseTableError(KELVOR_WRITEUNLOCK);
  FLockStates &= ~lsWriteLocked;
  // With TransUnlock false the byte outlives the write lock, as a running transaction needs.
  if (TransUnlock && (FLockStates & lsTransLocked) != 0) {
    if (!owner.UnlockRange(layout.TableTrans(FTableID))) RaiseTableError(KELVOR_WRITEUNLOCK);
    FLockStates &= ~lsTransLocked;
  }
}

// Takes the same byte as WriteLock does, but waits by the engine's transaction settings and raises
// the transaction error.
bool TDataTableLocks::TransLock() {
  if ((FLockStates & lsTransLocked) != 0) return false;
  TDataDirectoryLocks& owner = FDataDirectoryLocks;
  const TDataEngine& engine = owner.DataEngine();
  if (!owner.LockRange(TransByteRetries(engine.TransLockRetries()), engine.TransLockWaitTime(),
                       owner.LockLayout().TableTrans(FTableID)))
    RaiseTableError(KELVOR_TRANSLOCK);
  FLockStates |= lsTransLocked;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if ((FLockStates & lsTransLocked) == 0) return;
  TDataDirectoryLocks& owner = FDataDirectoryLocks;
  if (!owner.UnlockRange(owner.LockLayout().TableTrans(FTableID)))
    RaiseTableError(KELVOR_TRANSUNLOCK);
  FLockStates &= ~lsTransLocked;
}

// Waiting is allowed only when bytes are asked for in rising order of id. If one process holds
// table 5 and asks for 3 while another holds 3 and waits for 5, the first gets a single try and
// fails at once instead of both waiting for each other.
uint32_t TDataTableLocks::TransByteRetries(uint32_t Retries) const {
  return FDataDirectoryLocks.HoldsTransByteFrom(FTableID) ? 0 : Retries;
}

void TDataTableLocks::RaiseTableError(uint16_t ErrorCode) const {
  FDataDirectoryLocks.DataEngine().RaiseError(
      ErrorCode, TErrorContext().WithTable(FTableName).WithDatabase(ProperDataDirectoryName()));
}

// ---------------------------------------------------------------------------
// TDataDirectoryLocks
// ---------------------------------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& Engine, TDataDirectory* Owner,
                                         const AnsiString& Directory, bool InMemory,
                                         const AnsiString& ProperDataDirectoryName)
    : FDataEngine(Engine),
      FDataDirectory(Owner),
      FProperDataDirectoryName(ProperDataDirectoryName),
      FLayout(Engine),
      FLockFile(Engine) {
  // The constructor only names the file and sets its modes. Open must have succeeded before any
  // lock is asked for.
  FLockFile.SetFileName(AppendBackslash(Directory) + Engine.LockFileName());
  FLockFile.SetInMemory(InMemory);
  FLockFile.SetHidden(true);
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // Other database objects of this process may keep the shared lock file open:
  // give back every lock this object still holds before closing it.
  if (FLockFile.IsOpen() && !FReadOnly) {
    // A database lock is one range, though it marks every entry as locked. The entries' own write
    // and transaction ranges are therefore skipped below when the whole one is held, and that one
    // is released once at the end.
    const bool wholeTrans = FTransLocked;
    const bool wholeWrite = FTransWriteLocked;
    for (const auto& entry : FDataTableLocksList) {
      const TLockStates states = entry->FLockStates;
      // Reader slots are given back one by one in any case, since no database lock stands in for
      // them. The unlock results are ignored here, as a destructor has nobody to report to.
      if ((states & lsReadLocked) != 0)
        UnlockReadSlot(entry->FReadLockSlot, FLayout.TableReaderArea(entry->FTableID));
      if ((states & lsWriteLocked) != 0 && !wholeWrite)
        UnlockRange(FLayout.TableWrite(entry->FTableID));
      if ((states & lsTransLocked) != 0 && !wholeTrans)
        UnlockRange(FLayout.TableTrans(entry->FTableID));
    }
    if (wholeWrite) UnlockRange(FLayout.DatabaseWrite());
    if (wholeTrans) UnlockRange(FLayout.DatabaseTrans());
  }
  FDataTableLocksList.clear();
  FLockFile.CloseFile();
}

void TDataDirectoryLocks::RaiseDatabaseError(uint16_t ErrorCode) const {
  FDataEngine.RaiseError(ErrorCode, TErrorContext().WithDatabase(FProperDataDirectoryName));
}

// ---- Opening --------------------------------------------------------------------

void TDataDirectoryLocks::CreateLockFileIfMissing() {
  const AnsiString& name = FLockFile.FileName();
  TFileRegistry& registry = FileRegistryOf(FDataEngine);
  if (FLockFile.InMemory()) {
    // Memory files live in this process only: the registry's section makes the
    // test and the creation one step.
    TFileList& list = registry.List(true);
    std::lock_guard guard(list.Section());
    size_t position = 0;
    // Another database object of this process already made the file, and its list must be kept.
    if (registry.FindFile(name, true, position)) return;
    TBaseFile* file = nullptr;
    const int32_t handle = registry.CreateFile(name, file, {.IsMemory = true, .IsHidden = true});
    // The creation leaves the file open; this handle is closed because Open takes one of its own.
    if (handle > 0) registry.CloseFile(file, true, handle);
    return;
  }
  // Never replaces a lock file another process made first: the creation fails
  // as "exists" and the open that follows takes that file. The new file stays
  // empty; its first opener fills the list under the list's write lock.
  TFile created(CreateNewFileHandle(name));
}

// Each attempt creates the file if need be, opens it and loads the table list. A failed open is
// simply tried again; a failed load is remembered, undone and tried again, with one rebuild if the
// list is damaged. Returning normally means the locks can be used.
void TDataDirectoryLocks::Open(const TTableNamesSource& ListTableNames) {
  const auto hooks = CurrentHooks();
  // At least one attempt is made, even when the hooks ask for none.
  uint32_t attempts = std::max<uint32_t>(1, hooks->OpenAttempts);
  std::exception_ptr listFailure;
  bool rebuilt = false;
  for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) SleepMilliseconds(hooks->OpenRetryPause);
    CreateLockFileIfMissing();
    // Every attempt asks for shared writing afresh. What the open really got is read back into
    // FReadOnly below.
    FLockFile.SetReadOnly(false);
    FLockFile.SetExclusive(false);
    try {
      FLockFile.OpenFile();
    } catch (const EKELVOREngineError&) {
      continue;
    }
    FReadOnly = FLockFile.ReadOnly();
    // A read-only lock file needs no list, since the lock primitives then report success without
    // locking. A list kept from an earlier open stays too: tables in use refer to its entries and
    // ids.
    if (FReadOnly || !FDataTableLocksList.empty()) return;
    try {
      LoadTableList(ListTableNames);
      return;
    } catch (const EKELVOREngineError& e) {
      listFailure = std::current_exception();
      // The load may have stopped half-way, so the next attempt must start from nothing. Were
      // FListRead left set, a file with an unchanged count would be taken as already read while
      // the list here is empty.
      ClearTableList();
      FUpdateCount = 0;
      FListRead = false;
      FReadOnly = false;
      FLockFile.CloseFile();
      // A damaged list is made again from the folder (once), unless others
      // have the file open: they know the ids of the old list. The new list
      // is read by one more attempt.
      if (e.ErrorCode() == KELVOR_LOCKFILECORRUPT) {
        // The list made by the rebuild is damaged as well, and another rebuild would not help.
        if (rebuilt) throw;
        // Raised afresh: the refused exclusive open noted an error of its own.
        if (!RebuildTableList(ListTableNames)) RaiseDatabaseError(KELVOR_LOCKFILECORRUPT);
        rebuilt = true;
        // The rebuild used up this attempt. Without one more, a limit of 1 would end the loop
        // before the new list was ever read.
        ++attempts;
      }
    }
  }
  // A failure to load the list says more than a failed open, so it is raised even if a later
  // attempt could not open the file.
  if (listFailure) std::rethrow_exception(listFailure);
  // The file could be neither created nor opened: going on without locks would
  // let this process write under other processes' feet.
  FDataEngine.OSError();
  RaiseDatabaseError(KELVOR_LOCKREADLOCK);
}

// False when the file cannot be had exclusively or for writing; it is then left unchanged. On
// every way out the file is closed and shared again, and after success the next attempt of Open
// reads the new list like any other.
bool TDataDirectoryLocks::RebuildTableList(const TTableNamesSource& ListTableNames) {
  // Held exclusively, the file is open nowhere else: no process (nor another
  // database of this one) holds a lock in it or an id from the old list.
  struct TExclusiveOpen {
    TEngineFile& File;
    // Runs on each return and on an exception. Exclusive mode must go, or the next open would shut
    // out the other processes.
    ~TExclusiveOpen() {
      File.CloseFile();
      File.SetExclusive(false);
    }
  } exclusive{FLockFile};
  FLockFile.SetExclusive(true);
  try {
    FLockFile.OpenFile();
  } catch (const EKELVOREngineError&) {
    return false;
  }
  if (FLockFile.ReadOnly()) return false;
  // Counting starts again: the list written below gets update count 1.
  FUpdateCount = 0;
  FListRead = false;
  InitializeTableList(ListTableNames);
  WriteTableList();
  {
    // The damaged list's tail goes with it.
    TEngineFileLock section(FLockFile);
    // WriteTableList left the whole image, header included, in the buffer, so its size is where
    // the valid file ends.
    const int64_t end = static_cast<int64_t>(FLockFileBuffer.size());
    if (FLockFile.Seek(end, SeekFromStart) != end) FLockFile.RaiseFileError(KELVOR_WRITEERR);
    const uint8_t none = 0;
    // Writing no bytes at this position is what cuts the file off here.
    FLockFile.Write(&none, 0);
  }
  ClearTableList();
  FUpdateCount = 0;
  FListRead = false;
  return true;
}

// ---- Table list -----------------------------------------------------------------

void TDataDirectoryLocks::LoadTableList(const TTableNamesSource& ListTableNames) {
  {
    // Most opens find a filled list, for which a shared reader slot is enough and does not hold up
    // others.
    ReadLockTableList();
    TScopedRelease readLock([this] { ReadUnlockTableList(); });
    const bool listed = ReadTableList();
    readLock.Release();
    if (listed) return;
  }
  // A new lock file: the first owner to get the write lock fills it.
  WriteLockTableList();
  TScopedRelease writeLock([this] { WriteUnlockTableList(); });
  // Read again under the write lock: another process may have filled the file since the read lock
  // was given up, and writing over its list could give its ids to other tables.
  if (!ReadTableList()) {
    InitializeTableList(ListTableNames);
    WriteTableList();
  }
  writeLock.Release();
}

// The wait comes from the hooks, not from the engine's settings for table locks. The slot is kept
// in FLockSlot for the unlock.
void TDataDirectoryLocks::ReadLockTableList() {
  const auto hooks = CurrentHooks();
  if (!LockReadSlot(FLockSlot, hooks->TableListRetries, hooks->TableListWaitTime,
                    FLayout.TableListReaderArea()))
    RaiseDatabaseError(KELVOR_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockTableList() {
  if (!UnlockReadSlot(FLockSlot, FLayout.TableListReaderArea()))
    RaiseDatabaseError(KELVOR_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockTableList() {
  const auto hooks = CurrentHooks();
  if (!LockRange(hooks->TableListRetries, hooks->TableListWaitTime, FLayout.TableListWrite()))
    RaiseDatabaseError(KELVOR_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockTableList() {
  if (!UnlockRange(FLayout.TableListWrite())) RaiseDatabaseError(KELVOR_LOCKWRITEUNLOCK);
}

// Brings the entries up to date with the file; the caller holds the list's read or write lock.
// False means only that the file is too short for a header, so a new one; a damaged list raises.
bool TDataDirectoryLocks::ReadTableList() {
  if (FReadOnly) return true;
  TEngineFileLock section(FLockFile);
  const int64_t fileSize = FLockFile.GetSize();
  if (fileSize < static_cast<int64_t>(sizeof(TLockFileHeader))) return false;
  TLockFileHeader header{};
  if (FLockFile.Seek(0, SeekFromStart) != 0) FLockFile.RaiseFileError(KELVOR_READERR);
  // The count is read by itself first: when it is the one already known, nothing else has to be
  // read.
  FLockFile.Read(&header.UpdateCount, sizeof header.UpdateCount, false);
  const int32_t updateCount = header.UpdateCount;
  if (FListRead && updateCount == FUpdateCount) return true;
  FLockFile.Read(&header.ListSize, sizeof header.ListSize, false);
  // Stay within the list and the file: a list that does not fit is unusable.
  const int32_t listSize = header.ListSize;
  // ListSize includes its own four bytes. The names AB and CDE take 3 + 4 bytes with their length
  // bytes, so ListSize is 11 and 7 bytes of entries must follow the header. Bytes beyond them are
  // ignored.
  if (listSize < 4 || listSize - 4 > fileSize - static_cast<int64_t>(sizeof header))
    RaiseDatabaseError(KELVOR_LOCKFILECORRUPT);
  const size_t entryBytes = static_cast<size_t>(listSize - 4);
  FLockFileBuffer.assign(entryBytes, 0);
  if (entryBytes > 0)
    FLockFile.Read(FLockFileBuffer.data(), static_cast<int32_t>(entryBytes), false);
  std::vector<AnsiString> names;
  for (size_t position = 0; position < entryBytes;) {
    const size_t length = FLockFileBuffer[position];
    // The subtraction cannot go below zero, as position is less than entryBytes. With 7 bytes and
    // an entry at position 3, a length of 3 just fits and 4 is refused.
    if (length > entryBytes - position - 1 ||
        names.size() >= static_cast<size_t>(MaxLockFileTables))
      RaiseDatabaseError(KELVOR_LOCKFILECORRUPT);
    names.emplace_back(reinterpret_cast<const char*>(&FLockFileBuffer[position + 1]), length);
    position += 1 + length;
  }
  // The list only grows, so the entries known here are the first ones on file.
  // A list that lost or reordered them was replaced under this process: its ids
  // would name other tables' locks.
  const size_t known = FDataTableLocksList.size();
  if (names.size() < known) RaiseDatabaseError(KELVOR_LOCKFILECORRUPT);
  // The names must agree exactly, while FindDataTable looks them up with CompareTextAnsi.
  for (size_t k = 0; k < known; ++k)
    if (names[k] != FDataTableLocksList[k]->FTableName) RaiseDatabaseError(KELVOR_LOCKFILECORRUPT);
  // Entries already known keep their objects; the ones beyond are new.
  for (size_t k = known; k < names.size(); ++k) AppendEntry(names[k]);
  // Remembered only after every check has passed, so a list that raised is read in full again next
  // time.
  FUpdateCount = updateCount;
  FListRead = true;
  return true;
}

// Writes all entries in id order with the next update count; the caller holds the list's write
// lock. The count makes other processes read the list again.
void TDataDirectoryLocks::WriteTableList() {
  if (FReadOnly) return;
  size_t listSize = 4;
  for (const auto& entry : FDataTableLocksList) listSize += 1 + entry->FTableName.size();
  const int32_t updateCount = NextLockFileUpdateCount(FUpdateCount);
  const TLockFileHeader header{updateCount, static_cast<int32_t>(listSize)};
  // The header's size already contains the four bytes of ListSize, so they are taken off once. For
  // the names AB and CDE that is 8 - 4 + 11 = 15 bytes.
  FLockFileBuffer.assign(sizeof header - 4 + listSize, 0);
  std::memcpy(FLockFileBuffer.data(), &header, sizeof header);
  size_t position = sizeof header;
  for (const auto& entry : FDataTableLocksList) {
    const AnsiString& name = entry->FTableName;
    // One byte is enough, as EntryName cuts names to 255 characters.
    FLockFileBuffer[position++] = static_cast<uint8_t>(name.size());
    std::memcpy(&FLockFileBuffer[position], name.data(), name.size());
    position += name.size();
  }
  {
    TEngineFileLock section(FLockFile);
    if (FLockFile.Seek(0, SeekFromStart) != 0) FLockFile.RaiseFileError(KELVOR_WRITEERR);
    FLockFile.Write(FLockFileBuffer.data(), static_cast<int32_t>(FLockFileBuffer.size()));
    FLockFile.Flush();
  }
  // Follows the write, so this object does not read back its own list; after a failed write the
  // old count stays.
  FUpdateCount = updateCount;
  FListRead = true;
}

void TDataDirectoryLocks::InitializeTableList(const TTableNamesSource& ListTableNames) {
  ClearTableList();
  std::vector<AnsiString> names;
  if (ListTableNames) ListTableNames(names);
  for (const AnsiString& name : names) {
    // Names beyond the limit are left out without an error; a table that needs an entry later
    // meets CheckTableLimit in AddDataTable.
    if (FDataTableLocksList.size() >= static_cast<size_t>(MaxLockFileTables)) break;
    // FindDataTable compares the shortened names, so two long names alike in their first 255
    // characters get one entry between them.
    if (name.empty() || FindDataTable(name) >= 0) continue;
    AppendEntry(name);
  }
}

void TDataDirectoryLocks::ClearTableList() { FDataTableLocksList.clear(); }

TDataTableLocks& TDataDirectoryLocks::AppendEntry(const AnsiString& TableName) {
  // The id is the position in the list plus 1 and fixes the table's lock bytes, so entries must
  // never be reordered or removed from the middle.
  const auto id = static_cast<int32_t>(FDataTableLocksList.size() + 1);
  auto entry = std::make_unique<TDataTableLocks>(*this, id, EntryName(TableName));
  // A table entered while the whole database is locked is covered by that lock.
  if (FTransLocked) entry->FLockStates |= lsTransLocked;
  if (FTransWriteLocked) entry->FLockStates |= lsWriteLocked;
  // The list holds pointers, so references handed out by AddDataTable stay valid when the vector
  // grows.
  FDataTableLocksList.push_back(std::move(entry));
  return *FDataTableLocksList.back();
}

// Returns the index in the list, which is one less than the table's id, or -1.
int32_t TDataDirectoryLocks::FindDataTable(const AnsiString& TableName) const {
  const AnsiString name = EntryName(TableName);
  for (size_t k = 0; k < FDataTableLocksList.size(); ++k)
    if (CompareTextAnsi(FDataTableLocksList[k]->FTableName, name) == 0)
      return static_cast<int32_t>(k);
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (FDataTableLocksList.size() >= static_cast<size_t>(MaxLockFileTables))
    RaiseDatabaseError(KELVOR_DATABASEFULL);
}

// Finds or makes the entry of a table. The list's write lock is held throughout, so no other
// process can give out the same id in the meantime.
TDataTableLocks& TDataDirectoryLocks::AddDataTable(const AnsiString& TableName) {
  WriteLockTableList();
  TScopedRelease writeLock([this] { WriteUnlockTableList(); });
  // Entries added by other processes must be known first, or the new table would get an id already
  // in use.
  ReadTableList();
  TDataTableLocks* entry = nullptr;
  const int32_t found = FindDataTable(TableName);
  if (found >= 0) {
    entry = FDataTableLocksList[static_cast<size_t>(found)].get();
  } else {
    CheckTableLimit();
    entry = &AppendEntry(TableName);
    // If the write fails, the entry goes again: its id is not in the file, and another process
    // could give it to a different table.
    TUndoOnError drop([this] { FDataTableLocksList.pop_back(); });
    WriteTableList();
    drop.Done();
  }
  writeLock.Release();
  return *entry;
}

bool TDataDirectoryLocks::HoldsTransByteFrom(int32_t TableID) const {
  // Entry k has id k + 1.
  for (size_t k = static_cast<size_t>(std::max(TableID, 1) - 1); k < FDataTableLocksList.size(); ++k)
    if ((FDataTableLocksList[k]->FLockStates & lsTransLocked) != 0) return true;
  return false;
}

// ---- Database locks ---------------------------------------------------------------

void TDataDirectoryLocks::TransLockDataDirectory() {
  // One lock covers all tables. Marking the entries makes their own TransLock and ReadLock return
  // false without touching the file.
  if (!LockRange(FDataEngine.TransLockRetries(), FDataEngine.TransLockWaitTime(),
                 FLayout.DatabaseTrans()))
    RaiseDatabaseError(KELVOR_TRANSLOCK);
  FTransLocked = true;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates |= lsTransLocked;
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  if (!UnlockRange(FLayout.DatabaseTrans())) RaiseDatabaseError(KELVOR_TRANSUNLOCK);
  FTransLocked = false;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates &= ~lsTransLocked;
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  if (!LockRange(FDataEngine.WriteLockRetries(), FDataEngine.WriteLockWaitTime(),
                 FLayout.DatabaseWrite()))
    RaiseDatabaseError(KELVOR_TRANSLOCK);
  FTransWriteLocked = true;
  // From here WriteLock on any table returns at once, and AppendEntry marks tables added later in
  // the same way.
  for (const auto& entry : FDataTableLocksList) entry->FLockStates |= lsWriteLocked;
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  if (!UnlockRange(FLayout.DatabaseWrite())) RaiseDatabaseError(KELVOR_TRANSUNLOCK);
  FTransWriteLocked = false;
  for (const auto& entry : FDataTableLocksList) entry->FLockStates &= ~lsWriteLocked;
}

// ---- Primitives ---------------------------------------------------------------------

bool TDataDirectoryLocks::LockRange(uint32_t Retries, uint32_t Wait, const TLockRange& Range) {
  // With a read-only lock file no lock can be placed; reporting success lets the callers run
  // unchanged, with only their states kept.
  if (FReadOnly) return true;
  return TryLock(Retries, Wait, [&] { return FLockFile.LockRegion(Range.First, Range.Length, true); });
}

bool TDataDirectoryLocks::UnlockRange(const TLockRange& Range) {
  if (FReadOnly) return true;
  return FLockFile.LockRegion(Range.First, Range.Length, false);
}

bool TDataDirectoryLocks::LockReadSlot(uint16_t& Slot, uint32_t Retries, uint32_t Wait,
                                       int64_t AreaStart) {
  if (FReadOnly) return true;
  const auto hooks = CurrentHooks();
  // Every try picks a new slot: a reader that picked a taken one moves on.
  return TryLock(Retries, Wait, [&] {
    const uint16_t slot = PickReadSlot(*hooks);
    const TLockRange range = TLockLayout::ReaderSlot(AreaStart, slot);
    if (!FLockFile.LockRegion(range.First, range.Length, true)) return false;
    // Stored only after the lock is held, so a failed call leaves the caller's former slot number
    // alone.
    Slot = slot;
    return true;
  });
}

// Slot and AreaStart must be those of the lock: together they give the byte range again.
bool TDataDirectoryLocks::UnlockReadSlot(uint16_t Slot, int64_t AreaStart) {
  if (FReadOnly) return true;
  const TLockRange range = TLockLayout::ReaderSlot(AreaStart, Slot);
  return FLockFile.LockRegion(range.First, range.Length, false);
}

// ---------------------------------------------------------------------------
// TDataFileLocks
// ---------------------------------------------------------------------------

TDataFileLocks::TDataFileLocks(TEngineFile& DataFile, const TLockLayout& Layout)
    : FDataFile(DataFile), FLayout(Layout) {}

bool TDataFileLocks::ValidRecord(int64_t RecordNumber) const {
  // Number 0 would fall on the base byte and a number above the range below the last byte, both
  // outside what WholeTable covers, so a table lock would not see them.
  return RecordNumber >= 1 && RecordNumber <= FLayout.RecordLockRange();
}

bool TDataFileLocks::ValidSemaphore(int32_t SemaphoreNumber) const {
  return SemaphoreNumber >= 1 && SemaphoreNumber <= FLayout.SemaphoreLockRange();
}

// A single try without waiting; repeating it is up to the caller. False stands both for a number
// out of range and for a lock that was refused.
bool TDataFileLocks::LockRecord(int64_t RecordNumber) {
  if (!ValidRecord(RecordNumber)) return false;
  const TLockRange range = FLayout.Record(RecordNumber);
  return FDataFile.LockRegion(range.First, range.Length, true);
}

bool TDataFileLocks::UnlockRecord(int64_t RecordNumber) {
  if (!ValidRecord(RecordNumber)) return false;
  const TLockRange range = FLayout.Record(RecordNumber);
  return FDataFile.LockRegion(range.First, range.Length, false);
}

bool TDataFileLocks::LockRecords(int64_t First, int64_t Count) {
  // Checking the two ends is enough, as every record between them is then in range too.
  if (Count < 1 || !ValidRecord(First) || !ValidRecord(First + Count - 1)) return false;
  // Record N lies at H - N: the range runs down from the first record.
  const TLockRange last = FLayout.Record(First + Count - 1);
  // For First 10 and Count 3 the records 10 to 12 lie at base - 12 to base - 10, so the region
  // starts at the byte of record 12. It is asked for in one call, not record by record.
  return FDataFile.LockRegion(last.First, Count, true);
}

bool TDataFileLocks::UnlockRecords(int64_t First, int64_t Count) {
  if (Count < 1 || !ValidRecord(First) || !ValidRecord(First + Count - 1)) return false;
  // The same arguments as for LockRecords give the same region here.
  const TLockRange last = FLayout.Record(First + Count - 1);
  return FDataFile.LockRegion(last.First, Count, false);
}

// Tried once, like a record lock; it is refused while another holder has any record of the table
// locked.
bool TDataFileLocks::LockTable() {
  const TLockRange range = FLayout.WholeTable();
  return FDataFile.LockRegion(range.First, range.Length, true);
}

bool TDataFileLocks::UnlockTable() {
  const TLockRange range = FLayout.WholeTable();
  return FDataFile.LockRegion(range.First, range.Length, false);
}

bool TDataFileLocks::LockSemaphore(int32_t SemaphoreNumber) {
  // Semaphore numbers start at 1, like records, and each has one byte of its own in the data file.
  if (!ValidSemaphore(SemaphoreNumber)) return false;
  const TLockRange range = FLayout.Semaphore(SemaphoreNumber);
  return FDataFile.LockRegion(range.First, range.Length, true);
}

bool TDataFileLocks::UnlockSemaphore(int32_t SemaphoreNumber) {
  if (!ValidSemaphore(SemaphoreNumber)) return false;
  const TLockRange range = FLayout.Semaphore(SemaphoreNumber);
  return FDataFile.LockRegion(range.First, range.Length, false);
}

}  // namespace kelvor

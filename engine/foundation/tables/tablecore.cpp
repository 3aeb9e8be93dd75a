// Buffers, change detection and transactions of a shared table.
#include "foundation/tables/tablecore.h"

#include <exception>

#include "foundation/base/scopedrelease.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/tables/lockfile.h"

namespace kelvor {

TTableCore::TTableCore() : FLocks(*this) {}

// ---- Buffers ----------------------------------------------------------------------

bool TTableCore::FlushFile(TBufferedFile& File, bool ForceHeader, bool IsData, bool IsIndex, bool ForceOSFlush,
                           bool AdjustBuffers) {
  const bool blocksWritten = File.FlushBuffers();
  const bool headerWritten = File.WriteHeader(ForceHeader || blocksWritten);
  bool definitionsWritten = false;
  if (IsData) definitionsWritten = WriteFieldDefinitions(false);
  if (IsIndex) definitionsWritten = WriteIndexDefinitions(false);
  if ((blocksWritten || headerWritten || definitionsWritten) && (ForceOSFlush || SessionForceBufferFlush()))
    File.Flush();
  if (AdjustBuffers) File.AdjustBuffers();
  return headerWritten;
}

void TTableCore::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                              bool ForceOSFlush) {
  if (TableReadOnly()) return;
  if (FInTransaction) {
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  TBufferedFile* data = DataCache();
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (data != nullptr) dataHeaderWritten = FlushFile(*data, ForceDataHeader, true, false, ForceOSFlush, AdjustBuffers);
  if (TBufferedFile* index = IndexCache())
    otherHeaderWritten |= FlushFile(*index, ForceIndexHeader, false, true, ForceOSFlush, AdjustBuffers);
  if (TBufferedFile* blob = BlobCache())
    otherHeaderWritten |= FlushFile(*blob, ForceBlobHeader, false, false, ForceOSFlush, AdjustBuffers);
  // Other processes watch the data header's stamp only: it moves with every change.
  if (data != nullptr && otherHeaderWritten && !dataHeaderWritten) {
    data->WriteHeader(true);
    if (ForceOSFlush || SessionForceBufferFlush()) data->Flush();
  }
}

void TTableCore::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader) {
  if (TBufferedFile* data = DataCache(); data != nullptr && UpdateDataHeader) data->UpdateHeaderStamp();
  if (TBufferedFile* index = IndexCache(); index != nullptr && UpdateIndexHeader) index->UpdateHeaderStamp();
  if (TBufferedFile* blob = BlobCache(); blob != nullptr && UpdateBlobHeader) blob->UpdateHeaderStamp();
}

void TTableCore::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  // Every file's blocks go before any header is read: a failing read must not
  // leave changed blocks behind for a later flush to write.
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()}) {
    if (file == nullptr) continue;
    file->FreeBuffers();
    if (AdjustBuffers) file->AdjustBuffers();
  }
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()}) {
    if (file == nullptr) continue;
    if (ReadHeaders) file->ReadHeader();
    if (ReadIndexes && file == IndexCache()) ReadIndexDefinitions();
  }
}

void TTableCore::FlushOSBuffers() {
  if (TableReadOnly() || SessionForceBufferFlush()) return;
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()})
    if (file != nullptr) file->Flush();
}

void TTableCore::ReadHeaders() {
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()})
    if (file != nullptr) file->ReadHeader();
}

// ---- Change detection ---------------------------------------------------------------

bool TTableCore::PerformChangeDetection() {
  TBufferedFile* data = DataCache();
  if (data == nullptr || !data->CheckForChanges()) return false;
  // Every cache goes before another header is read: once the data stamp is
  // taken, a failing read must not leave blocks of the old table cached.
  for (TBufferedFile* file : {data, IndexCache(), BlobCache()})
    if (file != nullptr) file->FreeBuffers();
  if (TBufferedFile* index = IndexCache()) index->ReadHeader();
  if (TBufferedFile* blob = BlobCache()) blob->ReadHeader();
  return true;
}

// ---- Transactions -----------------------------------------------------------------------

void TTableCore::StartTransaction() {
  if (TableReadOnly() || FInTransaction) return;
  if (!IsRemote()) {
    // Start from a written state: a rollback goes back to what is on disk.
    if (TableExclusive()) FlushBuffers(false, false, false, false, false);
    TDataTableLocks* entry = DataTableLocks();
    if (RestrictedTransaction()) {
      if (entry != nullptr && entry->TransLock()) {
        // Should the change detection fail, no transaction began: the byte
        // taken for it goes again.
        TScopedRelease transLock([entry] { entry->TransUnlock(); });
        PerformChangeDetection();
        transLock.Keep();
      }
    } else {
      // The database's whole transaction area covers the entry (it marked it).
      PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

void TTableCore::LockForCommit() {
  if (TableReadOnly() || !FInTransaction || IsRemote() || !RestrictedTransaction() || FCommitLocked) return;
  TDataTableLocks* entry = DataTableLocks();
  if (entry == nullptr || (entry->LockStates() & lsWriteLocked) != 0) return;
  // Our own reader slot lies inside the write range: it goes first.
  if ((entry->LockStates() & lsReadLocked) != 0) entry->ReadUnlock();
  entry->WriteLock(false);
  FCommitLocked = true;
}

void TTableCore::UnlockAfterCommit() {
  if (!FCommitLocked) return;
  FCommitLocked = false;
  TDataTableLocks* entry = DataTableLocks();
  entry->WriteUnlock(false);
  if (!FInTransaction) entry->TransUnlock();
}

void TTableCore::CommitWrite(bool ForceFlush, bool ReleaseLocks) {
  if (FCommitLocked) {
    // The database holds the write locks of the whole list and gives them back.
    FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
    return;
  }
  TDataTableLocks* entry = RestrictedTransaction() ? DataTableLocks() : nullptr;
  // A restricted transaction writes under the table's write lock (its
  // transaction byte is held already); a full one under the database's.
  bool tookWriteLock = false;
  if (entry != nullptr && (entry->LockStates() & lsWriteLocked) == 0) {
    // Our own reader slot lies inside the write range: it goes first.
    if ((entry->LockStates() & lsReadLocked) != 0) entry->ReadUnlock();
    entry->WriteLock(false);
    tookWriteLock = true;
  }
  // Readers must not wait on a failed commit either; the transaction byte
  // stays then, so nobody writes over the changes that are still cached.
  TScopedRelease writeLock([entry] { entry->WriteUnlock(false); }, tookWriteLock);
  FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
  writeLock.Release();
  if (ReleaseLocks && entry != nullptr) entry->TransUnlock();
}

void TTableCore::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (TableReadOnly() || !FInTransaction) return;
  // Out of the transaction for the writing, so that the flush writes.
  FInTransaction = false;
  if (!IsRemote()) {
    try {
      CommitWrite(ForceFlush, ReleaseLocks);
    } catch (...) {
      FInTransaction = true;
      throw;
    }
  }
  if (!ReleaseLocks) FInTransaction = true;
  FLocks.UnlockAll(true);
}

void TTableCore::RollbackTransaction() {
  if (TableReadOnly() || !FInTransaction) return;
  FInTransaction = false;
  // The deferred locks and the transaction byte go even when the headers
  // cannot be read again; the first failure is raised afterwards.
  std::exception_ptr failure;
  try {
    if (!IsRemote()) FreeBuffers(true, true, false);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    FLocks.UnlockAll(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    if (!IsRemote() && RestrictedTransaction())
      if (TDataTableLocks* entry = DataTableLocks()) entry->TransUnlock();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kelvor

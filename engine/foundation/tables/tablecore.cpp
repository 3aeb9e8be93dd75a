// Buffers, change detection and transactions of a shared table.
#include "foundation/tables/tablecore.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "foundation/base/scopedrelease.h"
#include "foundation/engine/errors.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/tables/journaledcommit.h"
#include "foundation/tables/lockfile.h"

namespace kelvor {

TTableCore::TTableCore() : FLocks(*this) {}

// ---- Buffers ----------------------------------------------------------------------

bool TTableCore::FlushFile(TBufferedFile& File, const TFileFlush& How) {
  const bool blocksWritten = File.FlushBuffers();
  // The blocks reach the disk before the header that counts them.
  if (blocksWritten && How.ForceOSFlush) File.Flush();
  const bool headerWritten = File.WriteHeader(How.ForceHeader || blocksWritten);
  const bool definitionsWritten = &File == IndexCache() && WriteIndexDefinitions(false);
  if ((headerWritten || definitionsWritten) && How.ForceOSFlush) File.Flush();
  if (How.AdjustBuffers) File.AdjustBuffers();
  return headerWritten;
}

void TTableCore::FlushBuffers(const TTableFlushOptions& Options) {
  if (TableReadOnly()) return;
  if (FInTransaction) {
    UpdateHeaderStamps(Options);
    return;
  }
  TBufferedFile* data = DataCache();
  TBufferedFile* index = IndexCache();
  TBufferedFile* blob = BlobCache();
#ifndef NDEBUG
  // The flush point of the table: every operation has given its blocks back.
  for (const TBufferedFile* file : {data, index, blob})
    assert((file == nullptr || file->HeldBlocks() == 0) && "a block is held across the table's flush");
#endif
  const bool forceOS = Options.ForceOSFlush || SessionForceBufferFlush();
  if (JournalSite().Data != nullptr) {
    TJournaledCommit commit(forceOS);
    commit.Add(*this, Options);
    commit.Run();
    return;
  }
  bool blocksQueued = false;
  for (TBufferedFile* file : {data, index, blob})
    if (file != nullptr && file->WriteQueueLength() > 0) blocksQueued = true;
  if (data != nullptr) {
    // A writer died part-way through a flush: what it left may not fit
    // together, so nothing is written before a repair.
    if (data->FlushMarked() &&
        (blocksQueued || Options.ForceDataHeader || Options.ForceIndexHeader || Options.ForceBlobHeader))
      data->RaiseTableError(KELVOR_HEADERCORRUPT);
    if (blocksQueued) {
      data->WriteFlushMark();
      if (forceOS) data->Flush();
    }
  }
  // What is pointed to goes before what points to it: BLOB blocks (records
  // name their first blocks), then records, then index pages (entries name
  // records), and the data header last.
  bool otherHeaderWritten = false;
  if (blob != nullptr)
    otherHeaderWritten |= FlushFile(*blob, {.ForceHeader = Options.ForceBlobHeader,
                                            .ForceOSFlush = forceOS,
                                            .AdjustBuffers = Options.AdjustBuffers});
  bool dataBlocksWritten = false;
  if (data != nullptr) {
    dataBlocksWritten = data->FlushBuffers();
    if (dataBlocksWritten && forceOS) data->Flush();
  }
  if (index != nullptr)
    otherHeaderWritten |= FlushFile(*index, {.ForceHeader = Options.ForceIndexHeader,
                                             .ForceOSFlush = forceOS,
                                             .AdjustBuffers = Options.AdjustBuffers});
  if (data == nullptr) return;
  const bool definitionsWritten = WriteFieldDefinitions(false);
  // Other processes watch the data header's stamp only: it moves with every
  // change, and its write ends the flush (taking the flush mark away).
  const bool headerWritten =
      data->WriteHeader(Options.ForceDataHeader || blocksQueued || dataBlocksWritten || otherHeaderWritten);
  if ((headerWritten || definitionsWritten) && forceOS) data->Flush();
  if (Options.AdjustBuffers) data->AdjustBuffers();
}

void TTableCore::UpdateHeaderStamps(const TTableFlushOptions& Options) {
  if (TBufferedFile* data = DataCache(); data != nullptr && Options.ForceDataHeader)
    data->UpdateHeaderStamp();
  if (TBufferedFile* index = IndexCache(); index != nullptr && Options.ForceIndexHeader)
    index->UpdateHeaderStamp();
  if (TBufferedFile* blob = BlobCache(); blob != nullptr && Options.ForceBlobHeader)
    blob->UpdateHeaderStamp();
}

void TTableCore::FreeBuffers(const TFreeBuffersOptions& Options) {
  // Every file's blocks go before any header is read: a failing read must not
  // leave changed blocks behind for a later flush to write.
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()}) {
    if (file == nullptr) continue;
    file->FreeBuffers();
    if (Options.AdjustBuffers) file->AdjustBuffers();
  }
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()}) {
    if (file == nullptr) continue;
    if (Options.ReadHeaders) file->ReadHeader();
    if (Options.ReadIndexes && file == IndexCache()) ReadIndexDefinitions();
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
  if (data == nullptr) return false;
  bool changed = data->CheckForChanges();
  if (data->JournalMarked()) {
    // A commit that did not end: the table is put back (or the mark of one
    // that ended is taken away) before anything of it is read.
    ResolveJournal();
    data->ReadHeader();
    changed = true;
  }
  if (!changed) return false;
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
  // Start from a written state: a rollback goes back to what is on disk.
  if (TableExclusive()) FlushBuffers();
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
  if (const TBufferedFile* data = DataCache()) FTransactionStamp = data->LastUpdateStamp();
  FInTransaction = true;
}

void TTableCore::LockForCommit() {
  if (TableReadOnly() || !FInTransaction || !RestrictedTransaction() || FCommitLocked) return;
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
    FlushBuffers({.AdjustBuffers = ReleaseLocks, .ForceOSFlush = ForceFlush});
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
  FlushBuffers({.AdjustBuffers = ReleaseLocks, .ForceOSFlush = ForceFlush});
  writeLock.Release();
  if (ReleaseLocks && entry != nullptr) entry->TransUnlock();
}

int32_t TTableCore::StoredRecords() {
  const TBufferedFile* data = DataCache();
  return data != nullptr ? data->IOBlocksUsed() : TTableLockSite::StoredRecords();
}

void TTableCore::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (TableReadOnly() || !FInTransaction) return;
  // Out of the transaction for the writing, so that the flush writes.
  FInTransaction = false;
  TUndoOnError stayIn([this] { FInTransaction = true; });
  CommitWrite(ForceFlush, ReleaseLocks);
  stayIn.Done();
  if (!ReleaseLocks) FInTransaction = true;
  FLocks.UnlockAll(true);
}

void TTableCore::JoinCommit(TJournaledCommit& Commit, bool AdjustBuffers) {
  Commit.Add(*this, {.AdjustBuffers = AdjustBuffers});
}

void TTableCore::EndCommit(bool ReleaseLocks) {
  if (ReleaseLocks) FInTransaction = false;
  FLocks.UnlockAll(true);
}

void TTableCore::DropTransactionChanges() {
  TBufferedFile* files[] = {DataCache(), IndexCache(), BlobCache()};
  // A transaction that changed nothing of a shared table (no block queued or
  // held, no header or definition changed) leaves it as it began: nothing
  // is dropped and no header read again. Should another process have
  // written meanwhile, the next access's change detection sees its stamp.
  if (!TableExclusive() && std::none_of(std::begin(files), std::end(files), [](const TBufferedFile* File) {
        // Only a shared file's write queue names every changed block.
        return File != nullptr &&
               (File->Exclusive() || File->WriteQueueLength() > 0 || File->Pins() > 0 || File->HeaderChanged());
      }))
    return;
  // The changed blocks go from every file before any header is read: a
  // failing read must not leave them behind for a later flush to write.
  for (TBufferedFile* file : files) {
    if (file == nullptr) continue;
    file->FreeChangedBuffers();
    file->AdjustBuffers();
  }
  // The unchanged blocks are still the table's when its stamp has not moved
  // since the transaction began: nobody else wrote, so the next transaction
  // reads nothing again. Otherwise, or when a header cannot be read, every
  // cached block goes as well.
  TBufferedFile* data = DataCache();
  bool kept = false;
  try {
    ReadHeaders();
    kept = data == nullptr || (data->LastUpdateStamp() == FTransactionStamp && !data->JournalMarked());
  } catch (...) {
    for (TBufferedFile* file : files)
      if (file != nullptr) file->FreeBuffers();
    throw;
  }
  if (!kept) FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
}

void TTableCore::RollbackTransaction() {
  if (TableReadOnly() || !FInTransaction) return;
  FInTransaction = false;
  // The deferred locks and the transaction byte go even when the headers
  // cannot be read again; the first failure is raised afterwards.
  std::exception_ptr failure;
  try {
    DropTransactionChanges();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    FLocks.UnlockAll(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    if (RestrictedTransaction())
      if (TDataTableLocks* entry = DataTableLocks()) entry->TransUnlock();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kelvor

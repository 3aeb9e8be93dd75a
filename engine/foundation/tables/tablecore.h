// The buffer, change-detection and transaction logic of a shared table over
// its three block-cached files (data, index, BLOB), apart from how the files
// are named, opened and created.
//
// Outside a transaction every flush writes the changed blocks, then the
// headers that changed, and the data header whenever another header was
// written: the data header's update stamp alone tells other processes that
// the table changed. A process may die between any two writes, so a table
// on disk (JournalSite names its files) flushes as a journaled commit
// (journaledcommit.h): whole or not at all, and a data header that carries
// the journal mark makes whoever reads it put the table back first
// (ResolveJournal). A table without a journal (temporary files, the
// in-memory database) writes what is pointed to before what points to it
// (BLOB file, records, index file, data header last) and first marks the
// data header as being written: the next writer finds the mark of one that
// died part-way and refuses to write until a repair. Inside a transaction
// nothing is written: changed blocks stay in the caches until the commit,
// which is one journaled commit of all the transaction's tables, and a
// rollback drops the caches and reads the headers again.
//
// A table object is used by its session's thread only.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/tables/flushoptions.h"
#include "foundation/tables/journaledtable.h"
#include "foundation/tables/tablelocks.h"

namespace kelvor {

class TBufferedFile;
class TJournaledCommit;

// Besides what it supplies below, a table supplies what its commits need
// (TJournaledTable: definitions, journal site, journal resolution).
class TTableCore : public TJournaledTable {
 public:
  TTableCore();
  ~TTableCore() override = default;
  TTableCore(const TTableCore&) = delete;
  TTableCore& operator=(const TTableCore&) = delete;

  // ---- What the table supplies -----------------------------------------------

  // The open files; nullptr when closed (the BLOB file also without BLOB fields).
  virtual TBufferedFile* DataCache() = 0;
  virtual TBufferedFile* IndexCache() = 0;
  virtual TBufferedFile* BlobCache() = 0;
  virtual void ReadIndexDefinitions() = 0;
  virtual bool TableReadOnly() const = 0;
  virtual bool TableExclusive() const = 0;
  // The database runs a transaction restricted to a list of tables.
  virtual bool RestrictedTransaction() const = 0;
  // The session asks the system to flush after every write.
  virtual bool SessionForceBufferFlush() const = 0;

  // ---- Buffers --------------------------------------------------------------------

  // Writes the changes of the open files (nothing for a read-only table;
  // inside a transaction only the stamps of the forced headers are raised).
  void FlushBuffers(const TTableFlushOptions& Options = {});
  // Raises the stamps of the headers Options forces, writing nothing.
  void UpdateHeaderStamps(const TTableFlushOptions& Options);
  // Drops every cached block, changed or not.
  void FreeBuffers(const TFreeBuffersOptions& Options = {});
  void FlushOSBuffers();
  void ReadHeaders();

  // ---- Change detection (TTableLockSite) ---------------------------------------------

  bool PerformChangeDetection() override;
  bool InTransaction() const override { return FInTransaction; }
  int32_t StoredRecords() override;

  // ---- Transactions ------------------------------------------------------------------

  void StartTransaction();
  // Writes the transaction's changes. With ReleaseLocks the table leaves the
  // transaction and its deferred locks go; without, the transaction and every
  // lock go on. A failure raises and leaves the table in the transaction with
  // its changes still cached (a rollback or another commit follows).
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  // Drops the transaction's changes and releases its deferred locks. The
  // unchanged cached blocks stay when nobody else wrote the table meanwhile.
  void RollbackTransaction();

  // ---- Commit of several tables at once --------------------------------------------
  // The database adds each journaled table of a transaction to one commit
  // (JoinCommit), runs it, and then ends each table's part (EndCommit: with
  // ReleaseLocks the table leaves the transaction and its deferred locks
  // go). A commit that fails leaves every table in the transaction with its
  // changes. The write locks are the database's to take around it.
  void JoinCommit(TJournaledCommit& Commit, bool AdjustBuffers);
  void EndCommit(bool ReleaseLocks);

  // ---- Commit of a transaction restricted to a table list -----------------------------
  // The database takes the write lock of every table of the list before it
  // writes any (LockForCommit, in ascending table id), commits them all, then
  // gives the write locks back (UnlockAfterCommit): other processes see the
  // tables change together, and a lock that cannot be had leaves every table
  // unwritten and in the transaction. A commit without LockForCommit takes
  // and gives back the table's write lock itself.

  // Takes the table's write lock (its transaction byte is held already); KELVOR_WRITELOCK
  // when it cannot, nothing else changed.
  void LockForCommit();
  // Gives back the write lock LockForCommit took, and the transaction byte
  // once the table has left the transaction; a table that failed its commit
  // keeps the byte, so nobody writes over the changes a rollback must undo.
  void UnlockAfterCommit();

  TTableLocks& Locks() { return FLocks; }
  const TTableLocks& Locks() const { return FLocks; }

 protected:
  void SetInTransaction(bool Value) { FInTransaction = Value; }

 private:
  // How FlushFile writes one file.
  struct TFileFlush {
    // The header is written even when no block of the file changed.
    bool ForceHeader = false;
    // The system writes the blocks to the disk before the header, and the
    // header after it.
    bool ForceOSFlush = false;
    // The file's cache shrinks to its set size afterwards.
    bool AdjustBuffers = false;
  };
  // Flushes the index or BLOB file: blocks, header, definitions; true when
  // its header was written.
  bool FlushFile(TBufferedFile& File, const TFileFlush& How);
  // Commit's write under the locks the transaction kind needs.
  void CommitWrite(bool ForceFlush, bool ReleaseLocks);
  // A rollback's part in the caches: the changed blocks go, the headers are
  // read again, and the unchanged blocks stay when the data stamp is still
  // the one the transaction began with.
  void DropTransactionChanges();

  bool FInTransaction = false;
  // The data header's update stamp when the transaction began.
  int32_t FTransactionStamp = 0;
  // The write lock was taken by LockForCommit: the commit leaves it (and the
  // transaction byte) to UnlockAfterCommit.
  bool FCommitLocked = false;
  TTableLocks FLocks;
};

}  // namespace kelvor

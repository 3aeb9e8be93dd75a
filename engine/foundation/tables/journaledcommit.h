// The commit of one or more tables' changes under a rollback journal
// (rollbackjournal.h), whole or not at all: a table's flush outside a
// transaction is the commit of that one table, a transaction's commit is
// one commit of all its tables.
//
// The steps, while the caller holds the write locks of every table:
//   1. The old images of everything the commit will overwrite (each table's
//      data header, the definitions and headers it writes, every changed
//      block inside the old file) and the files' sizes go into the journal;
//      the journal and its entry in the folder reach the disk.
//   2. Each table's new data header is written with the journal mark: from
//      now on whoever reads it knows a commit is writing the table.
//   3. The changed blocks, headers and definitions of every table; every
//      table file written reaches the disk.
//   4. The commit point: the journal is emptied and deleted (one kept is void).
//   5. Each data header is written once more without the mark.
// A process killed before step 4 leaves the journal and the marks: the next
// process to take a lock on one of the tables puts every touched table back
// (the table's ResolveJournal). A failure before step 4 puts the tables back
// at once and raises; the changes stay in the tables' caches as before the
// commit (a transaction can commit again or roll back). A failure in step 5
// is not raised: the commit has taken effect, and a mark without a journal
// is taken away by the next writer.
//
// What must reach the disk before what, for every commit: a power cut keeps
// only what was flushed, in any order the system chose. So
//   - the journal (with its name in the folder) before the first byte of a
//     table changes (step 1 before step 2): else a cut may keep overwritten
//     blocks with no journal to put them back;
//   - every table file written before the journal is emptied (step 3 before
//     step 4): else a cut may keep the empty journal and lose blocks of the
//     commit, or keep some of them only;
//   - when a failure puts the tables back, the old images on disk before the
//     journal is emptied, for the same reason.
// Durable (the caller's ForceFlush or the session's ForceBufferFlush) adds
// the empty (void) journal reaching the disk before the commit returns: one
// without it is whole after a power cut but may be rolled back by it (the
// journal comes back whole, and the tables it owns are put back). A commit
// of several tables is always durable: step 5 (and the next commit of
// another process) could otherwise leave one table's later header on disk
// beside the whole journal, which then owns and puts back the others alone.
// A commit of one table cannot be torn that way, and saves the flush.
#pragma once

#include <vector>

#include "foundation/files/rollbackjournal.h"
#include "foundation/tables/blobfile.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/flushoptions.h"
#include "foundation/tables/indexfile.h"
#include "foundation/tables/journaledtable.h"

namespace kelvor {

class TJournaledCommit {
 public:
  explicit TJournaledCommit(bool Durable) : FDurable(Durable) {}
  TJournaledCommit(const TJournaledCommit&) = delete;
  TJournaledCommit& operator=(const TJournaledCommit&) = delete;

  // Adds a table (its JournalSite must name a data file); the forced headers
  // are written also when nothing of their file changed; AdjustBuffers
  // shrinks its caches after the commit. Whether the files reach the disk is
  // the commit's (Durable), not the table's ForceOSFlush.
  void Add(TJournaledTable& Table, const TTableFlushOptions& Options);
  // Writes every table's changes (nothing at all when none has any).
  void Run();

 private:
  struct TFilePlan {
    TBufferedFile* File = nullptr;
    std::vector<TCacheBuffer*> Queue;  // in the order they are written
    bool Header = false;
    bool Definitions = false;
    int64_t OldSize = 0;
    // Written under the journal (old images and size in it); false for an
    // index file whose held copy puts it back (TJournalSite::IndexCopyHeld).
    bool Journaled = true;
    uint16_t Ordinal = 0;  // in the journal, when journaled
  };
  struct TPart {
    TJournaledTable* Table = nullptr;
    bool ForceDataHeader = false;
    bool ForceIndexHeader = false;
    bool ForceBlobHeader = false;
    bool AdjustBuffers = false;
    TDataFile* Data = nullptr;
    TIndexFile* Index = nullptr;
    TBlobFile* Blob = nullptr;
    // Data, BLOB, index: the order blocks and headers are written in.
    TFilePlan Files[3];
    TDataFile::TCommitState DataState{};
    TIndexFile::TCommitState IndexState{};
    TBlobHeader BlobState{};
    TJournalTable Journal;
  };

  // Plans one table's part; false when it has nothing to write.
  bool Plan(TPart& Part);
  void WriteJournal(TJournalWriter& Journal);
  void WriteTables();
  // After a failure: the files put back from the journal; false when that
  // fails too and the journal is left for the next process.
  bool PutBack(TJournalWriter& Journal) noexcept;
  // The caches and headers in memory as before the commit.
  void RestoreMemory() noexcept;

  bool FDurable;
  std::vector<TPart> FParts;
};

}  // namespace kelvor

// The cursor's window on its shared table. The cursor never touches the data,
// index or BLOB file itself: it gets records, index pages and BLOB blocks
// from the table's block caches through this class, reads and sets the header
// counters it needs, and names the table in the errors of its storage.
//
// Every fetch hands the block over held (TPinned), so it goes back to the
// cache whatever happens. A reading fetch runs under the cursor's change
// detection: when the cache finds on the way that another process changed
// the table, it has dropped its blocks and the fetch answers false; the
// caller starts its operation again. Writers hold the table's write lock (or
// the table alone) and fetch without change detection.
//
// Numbers taken from the files are checked before a fetch: a page, record or
// block number outside the file is the file's corruption error, never a
// block appended by accident.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

#include "cursor/storage/pinned.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/errors.h"

namespace kelvor {

class TTableAccess {
 public:
  explicit TTableAccess(TBlockCacheCursor& Cursor) : FCursor(Cursor) {}
  TTableAccess(const TTableAccess&) = delete;
  TTableAccess& operator=(const TTableAccess&) = delete;

  // The open table (nullptr while the cursor is closed).
  void Attach(TDataTable* Table) { FTable = Table; }
  bool Attached() const { return FTable != nullptr; }
  TDataTable& Table() const {
    assert(FTable != nullptr);
    return *FTable;
  }
  TDataFile& DataFile() const { return Table().DataFile(); }
  TIndexFile& IndexFile() const { return Table().IndexFile(); }
  TBlobFile& BlobFile() const { return Table().BlobFile(); }

  // ---- Index pages --------------------------------------------------------------

  int32_t PhysicalPagesUsed() const { return IndexFile().IOBlocksUsed(); }
  // Head of the free-page chain; the page the file would grow by when empty.
  int32_t FreePageHead() const { return IndexFile().GetNextFreePageNumber(); }
  void SetFreePageHead(int32_t Number) { IndexFile().SetNextFreePageNumber(Number); }
  // Root page of a slot (0: empty tree).
  int32_t RootPage(uint8_t Slot) const { return IndexFile().GetRootPageNumber(Slot); }
  void StoreRootPage(uint8_t Slot, int32_t Number) { IndexFile().SetRootPageNumber(Slot, Number); }
  // First page of the full-text parameter chain (0: none).
  int32_t TextParamRootPage() const { return IndexFile().GetDataRootPageNumber(kTextIndexSlot); }
  void StoreTextParamRootPage(int32_t Number) { IndexFile().SetDataRootPageNumber(kTextIndexSlot, Number); }

  // Page PageNum of slot Slot. A page number outside the file, or a keyed page
  // whose key settings are not the slot's, raises KELVOR_INDEXCORRUPT.
  [[nodiscard]] bool FetchPage(uint8_t Slot, int32_t PageNum, TPinnedPage& Page, bool Reading);
  // The root of Slot: false with Changed false for an empty tree, false with
  // Changed true after a detected change. A root that is not of type 0 or 3
  // or holds no keys raises KELVOR_INDEXCORRUPT.
  [[nodiscard]] bool FetchRootPage(uint8_t Slot, TPinnedPage& Page, bool& Changed, bool Reading);
  [[nodiscard]] bool FetchRawPage(int32_t PageNum, TPinnedPage& Page, bool Reading);
  // The first page of the full-text parameter chain (fetched again after a
  // detected change); false when the chain is empty. A page of any type but
  // raw raises KELVOR_INDEXCORRUPT.
  [[nodiscard]] bool FetchTextParamPage(TPinnedPage& Page);
  // A free-standing page for slot Slot (the cursor's copy of its leaf).
  std::unique_ptr<TPage> NewPageBuffer(uint8_t Slot) const { return Table().CreatePage(Slot); }

  // ---- Records ------------------------------------------------------------------

  int32_t PhysicalRecordsUsed() const { return DataFile().IOBlocksUsed(); }
  std::unique_ptr<TRecord> NewRecordBuffer() const { return Table().CreateRecord(); }
  // How FetchRecord reads a record.
  struct TRecordFetch {
    // A miss reads the planned run in Direction (rdForward, rdBackward).
    bool ReadAhead = false;
    uint8_t Direction = rdNone;
    // A live record's number is stamped into its bytes 1 to 4 (not when the
    // cursor keeps cached updates, whose slots carry other numbers).
    bool KeepOriginalNumber = false;
    bool CachedUpdates = false;
    // The read goes through the cursor's own reading of the cache; false for
    // maintenance walks that read outside it.
    bool Reading = true;
  };
  // Record RecordNum (1 to the records used, else KELVOR_FILECORRUPT).
  [[nodiscard]] bool FetchRecord(int32_t RecordNum, TPinnedRecord& Record, const TRecordFetch& How);

  // Header counters.
  int32_t LastRecordID() const { return DataFile().GetLastRecordID(); }
  void SetLastRecordID(int32_t Value) { DataFile().SetLastRecordID(Value); }
  int32_t NextRecordID() { return DataFile().GetNextRecordID(); }
  int32_t LastAutoIncID() const { return DataFile().GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t Value) { DataFile().SetLastAutoIncID(Value); }
  int32_t LastBlobSignature() const { return DataFile().GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t Value) { DataFile().SetLastBlobSignature(Value); }
  int32_t NextBlobSignature() { return DataFile().GetNextBlobSignature(); }
  // Head of the deleted-record chain; the first never-used slot when empty.
  int32_t NextFreeRecordNumber() const { return DataFile().GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t Value) { DataFile().SetNextFreeRecordNumber(Value); }
  // The header's live record count.
  int32_t TotalRecordCount() const { return DataFile().RecordCount(); }
  void SetTotalRecordCount(int32_t Value) { DataFile().SetRecordCount(Value); }
  void IncTableRecordCount() { DataFile().IncRecordCount(); }
  void DecTableRecordCount() { DataFile().DecRecordCount(); }

  // ---- BLOB blocks ----------------------------------------------------------------

  bool HasBlobFile() const { return Table().BlobCache() != nullptr; }
  int32_t PhysicalBlocksUsed() const { return Table().PhysicalBlocksUsed(); }
  int32_t FreeBlockHead() const { return BlobFile().GetNextFreeBlockNumber(); }
  void SetFreeBlockHead(int32_t Number) { BlobFile().SetNextFreeBlockNumber(Number); }
  // Block BlockNum (1 to the blocks used, else KELVOR_MEMOCORRUPT), read forward; a miss
  // reads up to BlocksToRead blocks at once. A writer (Reading false) fetches
  // without change detection.
  [[nodiscard]] bool FetchBlock(int32_t BlockNum, bool ReadAhead, int32_t BlocksToRead, TPinnedBlock& Block,
                                bool Reading = true);
  // BLOB blocks still wanted by the BLOB read in progress (read-ahead plan).
  int32_t ReadAheadBlocks() const { return FReadAheadBlocks; }
  void SetReadAheadBlocks(int32_t Value) { FReadAheadBlocks = Value; }

  // ---- Errors ---------------------------------------------------------------------

  // The storage errors, naming the table and its database.
  [[noreturn]] void RaiseIndexCorrupt() const;
  [[noreturn]] void RaiseError(uint16_t ErrorCode) const;

 private:
  TBlockCacheCursor* ReadingCursor(bool Reading) const { return Reading ? &FCursor : nullptr; }

  TBlockCacheCursor& FCursor;
  TDataTable* FTable = nullptr;
  int32_t FReadAheadBlocks = 0;
};

}  // namespace kelvor

// TCursorStructure: the local cursor's part that changes the structure of
// its table: indexes added and filled from the records behind a backup of
// the index file, dropped one by one or all at once with their pages, the
// primary index rebuilt or built after appends that deferred it, the
// alteration of a closed table (cursorrestructure.cpp), and the dump and
// space reports of an index tree (cursorindexbuild.cpp).
//
// It works through the cursor's storage, key and tree; it owns the keys
// appends keep while the primary keys wait for their build.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cursor/btree/treebuild.h"
#include "cursor/facade/cursoroptions.h"
#include "cursor/restructure/alterrequest.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

class TLocalCursor;

class TCursorStructure {
 public:
  explicit TCursorStructure(TLocalCursor& Cursor) : FCursor(Cursor) {}
  TCursorStructure(const TCursorStructure&) = delete;
  TCursorStructure& operator=(const TCursorStructure&) = delete;

  // ---- Indexes (see TLocalCursor for what each promises) ---------------------------------------

  void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options);
  void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options);
  void DeleteIndex(const AnsiString& DeleteIndexName);
  void DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
  void DeleteAllIndexes();
  void FreeIndexTree(int32_t PageNumber);
  void BuildIndexKeys();

  // ---- The primary index after the records -----------------------------------------------------

  void DeferPrimaryKeys();
  void KeepDeferredKey(const uint8_t* Key, int32_t Number);
  void FinishDeferredPrimaryKeys();

  // ---- Alteration and reports --------------------------------------------------------------------

  void AlterTable(const TAlterTableRequest& Request);
  AnsiString DumpIndex(uint8_t IndexPosToDump);
  void GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                          int32_t& ExternalCount, int32_t& ExternalSpace, int32_t& KeyCount);
  void GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                              int32_t& ExternalCount, int32_t& ExternalSpace);

 private:
  // The shared add; the fill of the new slot (records left out of it in
  // Discarded; false when stopped); the removal of such a record.
  void AddIndex(bool Primary, TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation);
  bool FillNewIndex(uint8_t Slot, bool SuppressKeyViolation, std::vector<int32_t>& Discarded);
  void DiscardRecord(int32_t RecordNumber);

  TLocalCursor& FCursor;
  // The keys the appends wrote while the primary keys wait (made at the
  // first deferral, its memory kept for the next run).
  std::unique_ptr<TBuildKeys> FDeferredKeys;
};

}  // namespace kelvor

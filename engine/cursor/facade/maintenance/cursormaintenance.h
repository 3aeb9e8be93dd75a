// TCursorMaintenance: the local cursor's part for whole-table operations:
// create (and the open of a kept result table), delete, rename, empty, the
// file moves around rebuilds and the BLOB space report
// (cursormaintenance.cpp), optimising and copying into a new table
// (cursorcopy.cpp), verify and repair (cursorrepair.cpp) and the upgrade of
// an older table (cursorupgrade.cpp).
//
// It works through the cursor's open and close, its storage and its record
// interface; it owns whether a repair runs on the cursor's table.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cursor/maintenance/createrequest.h"
#include "cursor/repair/repairstate.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

class TCopyProgress;
class TDataCursor;
class TDataDirectory;
class TDataTable;
class TLocalCursor;

class TCursorMaintenance {
 public:
  explicit TCursorMaintenance(TLocalCursor& Cursor) : FCursor(Cursor) {}
  TCursorMaintenance(const TCursorMaintenance&) = delete;
  TCursorMaintenance& operator=(const TCursorMaintenance&) = delete;

  // ---- Create, delete, rename, empty (see TLocalCursor for what each promises) --------------------

  void CreateTable(const TCreateTableRequest& Request);
  void OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request);
  void RenewKeptTable(const TCreateTableRequest& Request);
  void DeleteTable();
  void RenameTable(const AnsiString& NewTableName);
  void EmptyTable();
  void EmptyIndex();

  // ---- Rebuilds and their file moves ------------------------------------------------------------

  int32_t OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress);
  void CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes,
                 bool SendProgress);
  void InternalBackupTable();
  void InternalRestoreTable(TDataDirectory& ActualDataDirectory, const AnsiString& ActualTableName);
  void InternalBackupIndex(TDataDirectory& TempDataDirectory);
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup);
  // The table of Target created as asked and opened for copied records
  // (record IDs kept, no triggers, physical order); a BLOB value of this
  // cursor's field From read whole into a new value of Target's field To.
  static void CreateForCopy(TLocalCursor& Target, const TCreateTableRequest& Request);
  void CopyBlobValue(TLocalCursor& Target, uint8_t* SourceBuffer, uint16_t From, uint8_t* TargetBuffer,
                     uint16_t To);

  // ---- Queries, repair and upgrade ---------------------------------------------------------------

  bool IndexExists(const AnsiString& NewName) const;
  int64_t GetBlobSpaceUsed();
  bool RepairTable(const TRepairOptions& Options);
  bool RepairUnfinishedFlush();
  bool Repairing() const { return FRepairing; }
  void UpgradeTable(bool SendProgress, bool SendLog);

 private:
  // The part of CreateTable after the files exist (the cursor's table set):
  // the open on them and the full-text parameters; a failure closes the
  // table again.
  void OpenCreatedTable(const TCreateTableRequest& Request);
  // The full-text parameters a create gives its new table: the request's,
  // else the engine's defaults.
  void TakeRequestTextParams(const TCreateTableRequest& Request);
  // Delete and rename: the guards and the closed table's header read.
  void CheckClosedTable();
  // The new table under Target's name made like this one (Fields and
  // Indexes as given, header values and full-text parameters this table's);
  // one record of this cursor (SourceBuffer, whose BLOB values are read
  // whole) appended to Target with its record ID and hash, field i of Target
  // taken from this cursor's logical field SourcePositions[i - 1]; the walk
  // over every record of the active order.
  void CreateLike(TLocalCursor& Target, std::span<const TFieldDefinition> Fields, int32_t IndexCount,
                  std::span<const TIndexDefinition, kIndexSlotCount> Indexes);
  void AppendCopy(TLocalCursor& Target, uint8_t* SourceBuffer, std::span<const uint16_t> SourcePositions);
  int32_t CopyRecords(TLocalCursor& Target, std::span<const uint16_t> SourcePositions, bool SkipDeleted,
                      TCopyProgress& Progress);

  TLocalCursor& FCursor;
  // A verify or repair runs on the table (its open skips the header checks
  // and the repair of an unfinished flush).
  bool FRepairing = false;
};

}  // namespace kelvor

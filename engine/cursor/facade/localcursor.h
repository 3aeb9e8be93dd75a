// TLocalCursor: the cursor of a local database (see datacursor.h for the
// interface and the calling order), working on the engine's table files.
//
// It keeps the cursor's state and hands the work to small classes, each in
// its own file below this layer (storage access and free chains, key
// definition, comparison, building and filling, field values, the B-tree
// walks, inserts and deletes, header values, report callbacks). Its own .cpp
// files are grouped by subject: the object with open and close in
// localcursor.cpp beside this header, the rest in sub-folders: table
// (storage, header, locks, change detection), navigation, records,
// structure (definitions, index builds), maintenance and transfer.
//
// Eight subjects are parts of their own that the cursor owns, each with its
// state and its interface methods forwarding to it: the moves record by
// record and the position (TCursorNavigation), the searches, Locate and the
// range (TCursorSearch), the record blocks a server reads and writes for its
// client (TCursorBlocks), the BLOB values of the record buffers
// (TCursorBlobValues), the record changes with their undo steps and index
// upkeep (TCursorRecordChanges), the transfer of whole tables through
// streams, text files and the cached-updates copy (TCursorTransfer), index
// builds and drops and the alteration of a table (TCursorStructure), and the
// whole-table operations: create, delete, empty, optimise, copy, repair and
// upgrade (TCursorMaintenance). The parts share the cursor's position,
// range, filters and active key through references given when the cursor
// is made.
//
// Made on a local database (NewDataCursor decides); registers with the
// database, which lists it, and is freed by whoever made it. What every kind
// of cursor keeps alike (the database, names, open flags, callbacks) is its
// base's, TCursorBase.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cursor/base/cursorstate.h"
#include "cursor/base/descentpath.h"
#include "cursor/base/recordbytes.h"
#include "cursor/base/reportcallbacks.h"
#include "cursor/blobs/blobbuffers.h"
#include "cursor/blobs/blobchain.h"
#include "cursor/btree/keydelete.h"
#include "cursor/btree/keyinsert.h"
#include "cursor/btree/rangebounds.h"
#include "cursor/btree/slottree.h"
#include "cursor/btree/treebuild.h"
#include "cursor/btree/treecontext.h"
#include "cursor/btree/treemoves.h"
#include "cursor/facade/cursorbase.h"
#include "cursor/facade/cursoroptions.h"
#include "cursor/facade/datacursor.h"
#include "cursor/facade/maintenance/cursormaintenance.h"
#include "cursor/facade/navigation/cursorblocks.h"
#include "cursor/facade/navigation/cursornavigation.h"
#include "cursor/facade/navigation/cursorsearch.h"
#include "cursor/facade/records/cursorblobvalues.h"
#include "cursor/facade/records/cursorrecordchanges.h"
#include "cursor/facade/structure/cursorstructure.h"
#include "cursor/facade/transfer/cursortransfer.h"
#include "cursor/filters/compoundrange.h"
#include "cursor/filters/cursorfilters.h"
#include "cursor/filters/filterhost.h"
#include "cursor/fulltext/textparamchain.h"
#include "cursor/keys/definitioncheck.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/records/fieldbuilder.h"
#include "cursor/records/recordfields.h"
#include "cursor/records/recordvalues.h"
#include "cursor/repair/repairstate.h"
#include "cursor/restructure/alterrequest.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"
#include "expressions/evaluate.h"
#include "expressions/exptoken.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/text/locales.h"

namespace kelvor {

class TRangeRows;

class TLocalCursor : public TCursorBase,
                    public TBlockCacheCursor,
                    private TFilterHost,
                    private TRecordValueSite {
 public:
  // Registers the cursor with its database, which lists it; whoever makes
  // the cursor owns it. A remote database raises KELVOR_REMOTECONNECT: its
  // cursors are TRemoteCursor (NewDataCursor decides).
  explicit TLocalCursor(TDataDirectory& Owner);
  // Unregisters (unless the database went first), then resets.
  ~TLocalCursor() override;
  TLocalCursor(const TLocalCursor&) = delete;
  TLocalCursor& operator=(const TLocalCursor&) = delete;

  void Reset() override;
  // The database goes first: the cursor is reset and never reaches it again;
  // only freeing it is left to its owner.
  void DataDirectoryClosed() noexcept override;

  // ---- Open and close -------------------------------------------------------------------

  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false) override;
  void CloseCursor(bool FreeIfTemporary = true) override;
  TDataTable* CloseKeepingTable() override;
  bool CanStayOpenKept() const override;
  // The kept cursor lets go of its table without reaching the database,
  // which frees the table itself; the cursor is closed.
  void LetGoOfKeptTable() noexcept override;

  // ---- Change detection -------------------------------------------------------------------

  void SynchLastUpdateStamps() override;
  // The table's stamps differ from the cursor's (never for an exclusive cursor
  // or a read-only table).
  bool PerformChangeDetection() const;
  bool AtEndUnchanged() const override;
  // Unless NoCursorChangeDetection: takes over changed stamps, recounts the
  // range and filters, and finds the current record again.
  void RefreshIfChanged();
  void ForceRefresh() override;
  void Refresh() override;
  void RefreshBeside(const TDataCursor& Refreshed) override;
  void RefreshIfStoredChanged() override;

  // Debug builds assert that a call gives back every block of the table's
  // files it took: the blocks held when the scope began are the ones held
  // when it ends, on the normal way out and on an error's alike (release
  // builds do nothing). Reads and record changes run under one.
  class TBlockBalance {
   public:
    explicit TBlockBalance(TLocalCursor& Cursor);
    ~TBlockBalance();
    TBlockBalance(const TBlockBalance&) = delete;
    TBlockBalance& operator=(const TBlockBalance&) = delete;

   private:
    int64_t Pins() const;

    TDataTable* FTable;
    int64_t FPins = 0;
  };

  // The start of every local read, for the length of a scope: the table's
  // read lock under strict change detection, else RefreshIfChanged; at its
  // end the read lock is given back unless it was held before the scope
  // began. A scope made with Take false does nothing (a read that needs no
  // scope this time). An unlock that fails at the end raises, as every
  // other failure of the read would; when an error is already leaving the
  // scope, that one is reported and the unlock's own stays quiet.
  class TReadScope {
   public:
    explicit TReadScope(TLocalCursor& Cursor, bool Take = true);
    ~TReadScope() noexcept(false);
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

   private:
    TBlockBalance FBlocks;
    TLocalCursor& FCursor;
    bool FHeldBefore;
    // This scope took the read lock (strict change detection).
    bool FOwnsLock = false;
    // The errors already leaving when the scope began.
    int FUncaught;
  };

  // Opens a closed cursor for the length of a whole-table operation and closes
  // it again at the end (a cursor open before stays open).
  class TOpenScope {
   public:
    explicit TOpenScope(TLocalCursor& Cursor);
    ~TOpenScope();
    TOpenScope(const TOpenScope&) = delete;
    TOpenScope& operator=(const TOpenScope&) = delete;
    // Closes now when this scope opened the cursor; a failure is raised.
    void Close();
    bool Opened() const { return FOpened; }

   private:
    TLocalCursor& FCursor;
    bool FOpened;
  };

  // ---- Table read and write locks (for reads and tree changes) ------------------------------

  // The table's read lock; refreshes when the lock or the stamps report a
  // change. Nothing for an exclusive cursor or a read-only table.
  void ReadLockTable();
  // Gives the read lock back (nothing when none is held).
  void ReadUnlockTable();
  // The read lock without refreshing; true when the table changed (its cached
  // blocks are gone then). False, without locking, for an exclusive cursor or
  // a read-only table.
  bool ReadLockTableQuiet() override;
  // The table's write lock; refreshes when the lock or the stamps report a change.
  void WriteLockTable();
  void WriteUnlockTable();
  // This database object holds the table's read lock.
  bool HoldsReadLock() const;
  // This database object holds the table's write lock.
  bool HoldsWriteLock() const;

  // ---- Record, table and semaphore locks (cursorlocks.cpp) ----------------------------------
  // The lock and unlock calls do nothing for an exclusive cursor or a
  // read-only table; the table's errors (KELVOR_LOCKED, KELVOR_UNLOCKFAILED,
  // KELVOR_RECLOCKFAILED and those of the lock file) reach the caller
  // unchanged. A lock that finds the table
  // changed by another session refreshes the cursor; when that refresh
  // fails, the lock this call took is given back before the error goes on.

  // Locks a record (0: the record the cursor stands on). A table read lock
  // the table takes on the way is given back before returning. Without Wait
  // a record another holds is refused at the first try (KELVOR_RECLOCKFAILED).
  void LockRecord(int32_t RecordToLock = 0, bool Wait = true);
  void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false) override;
  bool RecordIsLocked() const override;
  bool TableIsLocked() const override;
  void LockTable() override;
  void UnlockTable() override;
  bool LockSemaphore(int32_t SemaphoreToLock) override;
  bool UnlockSemaphore(int32_t SemaphoreToUnlock) override;

  // ---- Flushing and file sizes (cursorlocks.cpp) --------------------------------------------

  void FlushBuffers(const TCursorFlushOptions& Options = {}) override;
  // Drops the table's cached blocks, reading the headers (and the index
  // definitions) again when asked.
  void FreeBuffers(const TFreeBuffersOptions& Options = {});
  void FlushOSBuffers() override;
  // Header plus used records, pages or blocks, in bytes (0 while closed; the
  // BLOB file 0 without BLOB fields). TableSize is the sum of the three.
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  int64_t TableSize() const override;

  // ---- State ------------------------------------------------------------------------------

  // The database, names, open flags and callbacks: TCursorBase.
  TDataTable* DataTable() const override { return FDataTable; }
  bool InTransaction() const override { return FDataTable != nullptr && FDataTable->InTransaction(); }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  bool Repairing() const { return FMaintenance.Repairing(); }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) override { FSuppressRecordIDs = Value; }
  bool SuppressTriggers() const override { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) override { FSuppressTriggers = Value; }
  bool NoCursorChangeDetection() const override { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) override { FNoCursorChangeDetection = Value; }

  bool IsBOF() const override { return FPosition.AtBOF; }
  bool IsEOF() const override { return FPosition.AtEOF; }
  bool RangeInEffect() const override { return FRange.InEffect; }
  bool FiltersInEffect() const override { return FFilter.InEffect; }
  uint8_t CurIndexLevel() const { return FPath.Level(); }
  bool IsPhysicalNavigation() const { return FIndexPos == kNoIndexSlot; }

  // Copies of the current record, the record as an edit found it, and two
  // work buffers (nullptr while closed; the work buffers also before their
  // first use).
  TRecord* CurrentRecord() const { return FCurrentRecord.get(); }
  TRecord* LastRecord() const { return FLastRecord.get(); }
  TRecord* ScratchRecord() const { return FScratchRecord.get(); }
  // The cursor's copy of the leaf page it stands on.
  TPage* CurrentPage() const { return FPosition.CurrentPage.get(); }

  // ---- Field definitions (the interface's lookups are TCursorBase's, on FValues) -----------------

  // The logical field definitions, position p at index p - 1.
  std::span<const TFieldDefinition> FieldDefinitions() const { return FFields.Definitions(); }
  // The logical fields and the record buffers they describe.
  const TRecordFields& Fields() const { return FFields; }
  bool HasValidityChecks() const { return FFields.HasValidityChecks(); }
  bool HasDefaultValues() const { return FFields.HasDefaultValues(); }
  bool HasExpressionFields() const override { return FFields.HasExpressionFields(); }
  bool HasAutoIncFields() const { return FFields.HasAutoIncFields(); }

  const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t FieldNum) const {
    return FValues.GetFieldDefinitionByNumber(FieldNum);
  }
  // Replaces the logical definition at a position (all of it).
  void UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer);
  // The table's definitions, with KELVOR_OUTOFRANGE when there is none.
  const TFieldDefinition& GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const {
    return FValues.GetPhysicalFieldDefinitionByNumber(FieldNum);
  }
  // The table's position of a field (-1 RecordID, -2 RecordHash, 0 none).
  int32_t GetPhysicalFieldNumber(std::string_view NameOfField) const {
    return FValues.GetPhysicalFieldNumber(NameOfField);
  }
  void UpdatePhysicalFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer);
  // The table's definition of a field number or position (KELVOR_OUTOFRANGE
  // when none).
  const TFieldDefinition& PhysicalField(uint16_t FieldNum) const { return FValues.PhysicalField(FieldNum); }
  const TIndexDefinition& GetIndexDefinition(uint8_t CurIndexPos) const override;

  // ---- New records, checks and the record hash ------------------------------------------------------

  // KELVOR_REQDERR for a required field left blank, KELVOR_MINVALERR / KELVOR_MAXVALERR for a value below its
  // minimum / above its maximum (a blank string field is compared too).
  void CheckRecordValidity(const uint8_t* RecordBuffer) const;
  // Increment false: each blank auto-increment field gets the table's last
  // value + 1 (after 2147483647 comes 1). Increment true: the table's last
  // value takes over a larger one of the record, the session's last value
  // the record's.
  void SetAutoIncFields(uint8_t* RecordBuffer, bool Increment);
  // Increment false: the record gets the table's last record ID + 1 (unless
  // SuppressRecordIDs); true: the table's last ID takes over a larger one.
  void SetRecordID(uint8_t* RecordBuffer, bool Increment);
  void SetRowHashesDeferred(bool Value) override;
  bool RowHashesDeferred() const override { return FRowHashes == TRowHashes::Deferred; }

  // ---- The current record for a caller --------------------------------------------------------------

  uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) override;
  uint16_t CloneCurrentRecord(uint8_t* RecordBuffer) override;

  // ---- Computed fields ---------------------------------------------------------------------------------

  // Bytes of the stored record (a field mapping's computed fields follow them
  // in the cursor's record buffers).
  size_t StoredRecordSize() const;
  // The current record into a buffer of RecordSize bytes, computed fields
  // computed.
  void CopyCurrentRecordTo(uint8_t* RecordBuffer);

  // ---- Header values (open: the table's; closed: read from its data file) ---------------------

  AnsiString Description() const override;
  double LastUpdated() const override;
  bool Encrypted() const override;
  AnsiString Password() const override;
  int32_t BlobBlockSize() const override;
  int32_t BlobBlockBufferSize() const { return BlobBlockSize() - BlockHeaderSize; }
  int32_t IndexPageSize() const override;
  int32_t IndexPageBufferSize() const { return IndexPageSize() - kPageHeaderSize; }
  int32_t LocaleID() const override;
  uint16_t UserMajorVersion() const override;
  uint16_t UserMinorVersion() const override;
  AnsiString VersionNum() const override;
  int32_t LastAutoIncID() const override;
  void SetLastAutoIncID(int32_t Value);
  int32_t PhysicalRecordsUsed() const override;
  int32_t PhysicalPagesUsed() const;
  int32_t PhysicalBlocksUsed() const;
  void GetDataHeader(TDataHeader& Header, AnsiString& Password) const override;
  void GetIndexHeader(TIndexHeader& Header) const override;
  void GetBlobHeader(TBlobHeader& Header) const override;

  // ---- Table and index definitions (cursordefinitions.cpp) -----------------------------------
  // Checks and completion of the definitions of a table to be made or
  // restructured (see TDefinitionCheck); errors name this cursor's table and
  // database.

  void ValidateDefinitions(int32_t LocaleID, bool Encrypted, const AnsiString& Password,
                           int32_t IndexPageSize, int32_t BlobBlockSize,
                           std::span<TFieldDefinition> FieldDefinitions, int32_t IndexCount,
                           TIndexDefinitionSlots IndexDefinitions, bool AllowExpressionFields) const;
  void ValidateFieldDefinitions(bool AssignOffsets, std::span<TFieldDefinition> FieldDefinitions,
                                bool AllowExpressionFields) const;
  void ValidateIndexDefinitions(int32_t IndexPageSize, TIndexDefinitionSlots IndexDefinitions,
                                int32_t IndexCount, std::span<const TFieldDefinition> FieldDefinitions) const;
  static int32_t GetMaxPageSize(std::span<const TFieldDefinition> FieldDefinitions, int32_t IndexCount,
                                TConstIndexDefinitionSlots IndexDefinitions) {
    return TDefinitionCheck::GetMaxPageSize(FieldDefinitions, IndexCount, IndexDefinitions);
  }
  void SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) override;
  void SetDefaultFieldMapping() override;

  // Guards of the structural operations: KELVOR_NEEDEXCLACCESS unless exclusive, KELVOR_OSEACCES when
  // read-only, KELVOR_TABLEOPEN when open. CheckTransaction commits the database's
  // running transaction first (not for a result set of its own).
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;
  void CheckTransaction();

  // ---- Report callbacks -----------------------------------------------------------------------

  // (The report callbacks themselves are TCursorBase's.)
  // Every set report callback, and every callback filter, gets NewClientData
  // as its client object (cursormaintenance.cpp).
  void CheckCallbacks(void* NewClientData) override;

  void UpgradeTable(bool SendProgress, bool SendLog) override {
    FMaintenance.UpgradeTable(SendProgress, SendLog);
  }

  // ---- Table creation and maintenance (TCursorMaintenance) ------------------------------------
  // Structural operations first commit a running transaction of the database.

  void CreateTable(const TCreateTableRequest& Request) override { FMaintenance.CreateTable(Request); }
  void OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) override {
    FMaintenance.OpenKeptTable(Table, Request);
  }
  void RenewKeptTable(const TCreateTableRequest& Request) override { FMaintenance.RenewKeptTable(Request); }
  void DeleteTable() override { FMaintenance.DeleteTable(); }
  void RenameTable(const AnsiString& NewTableName) override { FMaintenance.RenameTable(NewTableName); }
  void EmptyTable() override { FMaintenance.EmptyTable(); }
  // Every index tree of the open table goes (repair rebuilds them).
  void EmptyIndex() { FMaintenance.EmptyIndex(); }
  // SendProgress matters only to a remote cursor: the local path always reports.
  int32_t OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups,
                        bool SendProgress) override {
    return FMaintenance.OptimizeTable(OptimizeIndexName, SuppressBackups, SendProgress);
  }
  void CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes,
                 bool SendProgress) override {
    FMaintenance.CopyTable(NewDataDirectoryName, NewTableName, CopyIndexes, SendProgress);
  }
  // The closed table's files to the backup extensions, and this cursor's
  // (temporary) table's files to another table's name.
  void InternalBackupTable() { FMaintenance.InternalBackupTable(); }
  void InternalRestoreTable(TDataDirectory& ActualDataDirectory, const AnsiString& ActualTableName) {
    FMaintenance.InternalRestoreTable(ActualDataDirectory, ActualTableName);
  }
  void InternalBackupIndex(TDataDirectory& TempDataDirectory) {
    FMaintenance.InternalBackupIndex(TempDataDirectory);
  }
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup) {
    FMaintenance.InternalRestoreIndex(TempDataDirectory, RemoveOnly, RemoveBackup);
  }
  bool IndexExists(const AnsiString& NewName) const override { return FMaintenance.IndexExists(NewName); }
  // Bytes the BLOB file holds in blocks: the values of every record (deleted
  // ones too) and the free chain.
  int64_t GetBlobSpaceUsed() { return FMaintenance.GetBlobSpaceUsed(); }
  void SetToDataCursor(TDataCursor& Source) override;
  void AlterTable(const TAlterTableRequest& Request) override { FStructure.AlterTable(Request); }
  // Sets or updates the definition of a slot; the active slot's key follows.
  void StoreIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition);
  void ReplaceIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition);

  bool RepairTable(const TRepairOptions& Options = {}) override { return FMaintenance.RepairTable(Options); }

  // ---- Storage: records, pages and blocks through the table ------------------------------------

  TTableAccess& Access() { return FAccess; }
  TFreeChains& FreeChains() { return FFreeChains; }
  std::unique_ptr<TRecord> NewRecordBuffer() const { return FAccess.NewRecordBuffer(); }
  std::unique_ptr<TPage> NewPageBuffer() const { return FAccess.NewPageBuffer(FIndexPos); }
  // Record RecordNum; false when the table changed under the cursor (the
  // caller positions again).
  [[nodiscard]] bool FetchRecord(int32_t RecordNum, bool ReadAhead, uint8_t Direction, TPinnedRecord& Record,
                                 bool KeepOriginalNumber) {
    return FAccess.FetchRecord(RecordNum, Record,
                               {.ReadAhead = ReadAhead,
                                .Direction = Direction,
                                .KeepOriginalNumber = KeepOriginalNumber,
                                .CachedUpdates = FCachedUpdates});
  }
  // Record RecordNum read ahead in Direction, asked twice: the table may
  // change under the first try; a second failure means the file is corrupt.
  void FetchRecordOrRaise(int32_t RecordNum, uint8_t Direction, TPinnedRecord& Record,
                          bool KeepOriginalNumber);
  [[nodiscard]] bool FetchPage(int32_t PageNum, TPinnedPage& Page) {
    return FAccess.FetchPage(FIndexPos, PageNum, Page, true);
  }
  [[nodiscard]] bool FetchBlock(int32_t BlockNum, bool ReadAhead, int32_t BlocksToRead, TPinnedBlock& Block) {
    return FAccess.FetchBlock(BlockNum, ReadAhead, BlocksToRead, Block);
  }
  void NewRecordSlot(TPinnedRecord& Record) { FFreeChains.NewRecordSlot(Record); }
  void FreeRecordSlot(TRecord& Record) { FFreeChains.FreeRecordSlot(Record, FCachedUpdates); }
  void NewIndexPage(TPinnedPage& Page) { FFreeChains.NewIndexPage(FIndexPos, Page); }
  void NewRawPage(TPinnedPage& Page) { FFreeChains.NewRawPage(Page); }
  void FreeIndexPage(TPage& Page) { FFreeChains.FreeIndexPage(Page); }
  void NewBlobBlock(TPinnedBlock& Block) { FFreeChains.NewBlobBlock(Block); }
  int32_t ActiveRootPage() const { return FAccess.RootPage(FIndexPos); }
  void StoreRootPage(int32_t Number) { FAccess.StoreRootPage(FIndexPos, Number); }
  // Header counters of the open table.
  int32_t LastRecordID() const { return FAccess.LastRecordID(); }
  void SetLastRecordID(int32_t Value) { FAccess.SetLastRecordID(Value); }
  int32_t NextRecordID() { return FAccess.NextRecordID(); }
  int32_t LastBlobSignature() const { return FAccess.LastBlobSignature(); }
  void SetLastBlobSignature(int32_t Value) { FAccess.SetLastBlobSignature(Value); }
  int32_t NextBlobSignature() { return FAccess.NextBlobSignature(); }
  int32_t NextFreeRecordNumber() const { return FAccess.NextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t Value) { FAccess.SetNextFreeRecordNumber(Value); }
  // 0 while closed, as the table's other counters and sizes answer.
  int32_t TotalRecordCount() const override { return FAccess.Attached() ? FAccess.TotalRecordCount() : 0; }
  void SetTotalRecordCount(int32_t Value) { FAccess.SetTotalRecordCount(Value); }
  void IncTableRecordCount() { FAccess.IncTableRecordCount(); }
  void DecTableRecordCount() { FAccess.DecTableRecordCount(); }

  // ---- Read-ahead plans the table files ask for (TBlockCacheCursor) ---------------------------

  bool StrictChangeDetection() const override;
  // Data file: records worth reading with the current one in Direction.
  int32_t PlanReadAhead(int32_t Count, uint8_t Direction) override;
  int32_t PlanPhysicalReadAhead(int32_t Count, uint8_t Direction);
  // A walk in key order asks the data file's cache early for the records
  // the next steps in Direction will read, as the current leaf names them.
  void PrefetchRecordsAhead(uint8_t Direction) const;
  // BLOB file: the blocks the current BLOB read still needs, at most Count.
  int32_t BlobReadAheadCount(int32_t Count) override;
  int32_t TotalReadAheads() const { return FTotalReadAheads; }
  int32_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // ---- Active index and keys ------------------------------------------------------------------

  uint8_t IndexPos() const override { return FIndexPos; }
  void SetIndexPos(uint8_t Value) override;
  const AnsiString& IndexName() const { return FKey.IndexName; }
  void SetIndexName(const AnsiString& Value) override;
  int32_t IndexCount() const override;
  void SetIndexCount(int32_t Value);
  bool AutoPrimaryIndex() const override;
  // Makes a slot active without moving (callers position again); physical
  // order puts the filter bitmap in charge.
  void SwitchIndexPos(uint8_t Value);
  // The active slot's definition copied into the key fields.
  void LoadKeyDefinition();
  // Slot's definition copied into Key.
  void LoadSlotKey(uint8_t Slot, TKeyDefinition& Key);
  const TKeyDefinition& KeyDefinition() const override { return FKey; }
  uint16_t KeySize() const override { return FKey.KeySize; }
  uint8_t KeyFieldCount() const override { return FKey.KeyFieldCount; }
  bool KeyUnique() const { return FKey.KeyUnique; }
  bool KeyDescending() const { return FKey.KeyDescending; }
  bool KeyCaseInsensitive() const { return FKey.KeyCaseInsensitive; }
  uint8_t CompressionType() const { return FKey.KeyCompressionType; }
  bool NoKeyStatistics() const override { return FKey.NoKeyStatistics; }
  bool IndexIsUnique(uint8_t Slot) const;

  // The key of a record buffer for the active index (KeySize bytes).
  void GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;
  // -1, 0 or 1 over the first Length bytes, in the active index's order.
  int CompareKeyBuffers(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const {
    return FComparer.Compare(Key1, Key2, Length);
  }
  // The key of the entry the cursor stands on (nullptr when none).
  const uint8_t* CurrentKey() const;

  // ---- The B-tree of the active index ---------------------------------------------------------

  // The tree's parts, for the operations built on them.
  TTreeContext& TreeContext() { return FTree; }
  TCursorView& CursorView() { return FView; }
  TTreeMoves& TreeMoves() { return FMoves; }
  TRangeBounds& RangeBounds() { return FRangeBounds; }

  bool SeekKey(const uint8_t* Key, bool Nearest, bool RestoreCrack) {
    return FMoves.SeekKey(Key, Nearest, RestoreCrack);
  }
  bool SeekExactKey(const uint8_t* Key) { return FMoves.SeekExactKey(Key); }
  bool DescendToKey(const uint8_t* Key, bool& Retry) { return FMoves.DescendToKey(Key, Retry); }
  bool FindKeyInTree(const uint8_t* Key) { return FMoves.Search().FindKeyInTree(Key); }
  bool FindKeyForRecord(const uint8_t* Key, int32_t RecordNumber) {
    return FMoves.Search().FindKeyForRecord(Key, RecordNumber);
  }
  void SeekSequenceNumber(int32_t Target) { FMoves.SeekSequenceNumber(Target); }
  void SetPhysicalPosition(int32_t RecordNumber) { FMoves.SetPhysicalPosition(RecordNumber); }
  void GotoFirstRecord() { FMoves.GotoFirstRecord(); }
  void GotoLastRecord() { FMoves.GotoLastRecord(); }
  void MoveRecords(int32_t Count) { FMoves.MoveRecords(Count); }
  void SetEmptyPosition() { FMoves.SetEmptyPosition(); }
  // The whole tree under PageNumber is consistent (see TTreeVerifier).
  bool VerifyIndexPage(int32_t PageNumber, const uint8_t* FirstKey, int64_t ExpectedCount);

  void StoreRangeBegin(const uint8_t* Key) { FRangeBounds.StoreRangeBegin(Key); }
  void StoreRangeEnd(const uint8_t* Key) { FRangeBounds.StoreRangeEnd(Key); }
  void MarkRangeInEffect() { FRangeBounds.MarkRangeInEffect(); }
  void ClearRange() { FRangeBounds.ClearRange(); }
  void RefreshRangeBounds() { FRangeBounds.RefreshRangeBounds(); }

  // Adds a key for RecordNumber to the active index (duplicates are the
  // caller's to refuse, see IndexKeyExists and RaiseKeyViolation).
  void InsertKey(const uint8_t* Key, int32_t RecordNumber) { AddIndexKey(Key, RecordNumber); }
  void AddIndexKey(const uint8_t* Key, int32_t RecordNumber) {
    AssertMayChangeTree();
    FInserter.AddIndexKey(Key, RecordNumber);
  }
  bool IndexKeyExists(const uint8_t* Key) { return FindKeyInTree(Key); }
  // InsertKey for a unique index: false, and nothing added, when the index
  // holds the key already (one descent for the check and the insert).
  [[nodiscard]] bool InsertUniqueKey(const uint8_t* Key, int32_t RecordNumber) {
    AssertMayChangeTree();
    return FInserter.AddUniqueKey(Key, RecordNumber);
  }
  // KELVOR_KEYVIOL naming the active index ("Primary" for the unnamed primary index).
  [[noreturn]] void RaiseKeyViolation() const { RaiseKeyViolation(FKey); }
  // KELVOR_KEYVIOL naming Key's index.
  [[noreturn]] void RaiseKeyViolation(const TKeyDefinition& Key) const;
  // Replaces a record's key; KELVOR_INDEXCORRUPT when OldKey is not in the tree.
  void ChangeIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber);
  // Removes the whole key; KELVOR_INDEXCORRUPT when the tree does not hold it.
  void RemoveIndexKey(const uint8_t* Key) {
    AssertMayChangeTree();
    FRemover.RemoveIndexKey(Key);
  }

  // ---- Index builds and drops (TCursorStructure) -------------------------------------------------

  void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition,
                       const TIndexBuildOptions& Options = {}) override {
    FStructure.AddPrimaryIndex(NewIndexDefinition, Options);
  }
  void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                         const TIndexBuildOptions& Options = {}) override {
    FStructure.AddSecondaryIndex(NewIndexDefinition, Options);
  }
  void DeleteIndex(const AnsiString& DeleteIndexName) override { FStructure.DeleteIndex(DeleteIndexName); }
  // Frees the slot's tree and removes its definition (AdjustIndexDefinitions:
  // later secondary slots move down); a declared primary index dropped is
  // replaced by the automatic one, rebuilt when AddPrimaryIfNeeded.
  void DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions) {
    FStructure.DeleteIndexByPos(CurIndexPos, AddPrimaryIfNeeded, AdjustIndexDefinitions);
  }
  void DeleteAllIndexes() override { FStructure.DeleteAllIndexes(); }
  // Every page of the active slot's subtree under PageNumber onto the free
  // chain, children before their parents.
  void FreeIndexTree(int32_t PageNumber) { FStructure.FreeIndexTree(PageNumber); }
  // Slot 0 filled from every live record, the table's record count recounted.
  void BuildIndexKeys() { FStructure.BuildIndexKeys(); }
  void DeferPrimaryKeys() override { FStructure.DeferPrimaryKeys(); }
  void FinishDeferredPrimaryKeys() override { FStructure.FinishDeferredPrimaryKeys(); }
  bool PrimaryKeysDeferred() const { return FPrimaryKeysDeferred; }
  // The text dump of a slot's tree (empty for an empty tree).
  AnsiString DumpIndex(uint8_t IndexPosToDump) { return FStructure.DumpIndex(IndexPosToDump); }
  // Pages and bytes of a slot's tree: used, and free.
  void GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                          int32_t& ExternalCount, int32_t& ExternalSpace, int32_t& KeyCount) {
    FStructure.GetIndexSpaceStats(IndexPosToCheck, InternalCount, InternalSpace, ExternalCount, ExternalSpace,
                                  KeyCount);
  }
  void GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                              int32_t& ExternalCount, int32_t& ExternalSpace) {
    FStructure.GetIndexFreeSpaceStats(IndexPosToCheck, InternalCount, InternalSpace, ExternalCount,
                                      ExternalSpace);
  }

  // ---- Full-text index (cursortext.cpp) ---------------------------------------------------------
  // Slot 31 holds one key per distinct word of each text-indexed field
  // (string and memo fields) of each record; the parameters (stop words,
  // space and include characters) are loaded once per cursor and written
  // back when the cursor closes after SetTextIndexParams.

  void GetTextIndexParams() override;
  void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars) override;
  void ReadTextIndexParams();
  void WriteTextIndexParams();
  bool FieldIsTextIndexed(uint16_t FieldNum) const;
  // The words of Text by the table's parameters (see BuildWordList).
  void BuildTextWordList(const AnsiString& FieldName, std::string_view Text, TLocaleStringList& WordList,
                         bool Occurrences, bool PartialWords);
  // The keys of one field value (after the text filter hook) in the text
  // slot's tree Text, skipping stop words: added, removed when present,
  // changed from Old to New (true when any key changed), checked (false at
  // the first one missing).
  void AddFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName, int32_t RecordNumber,
                        int32_t RecordID, std::string_view Value);
  void RemoveFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName, int32_t RecordID,
                           std::string_view Value);
  bool ChangeFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName,
                           std::string_view OldValue, std::string_view NewValue, int32_t RecordNumber,
                           int32_t OldRecordID, int32_t NewRecordID);
  bool CheckFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName,
                          int32_t RecordNumber, int32_t RecordID, std::string_view Value);
  // The keys of every text-indexed field of a record, physical number
  // RecordNumber. Memo values come from the cursor's changed BLOB buffers
  // (new content on add, old against new on update, old on remove); verify
  // and rebuild read the stored memos. The caller holds the write lock.
  void AddRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber);
  bool UpdateRecordTextWords(const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
                             int32_t RecordNumber);
  void RemoveRecordTextWords(const uint8_t* RecordBuffer);
  bool VerifyRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber);
  void RebuildRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber);
  // Every word of SearchText occurs in Value (a word ending in '*': some
  // word of Value starts with it; stop words are skipped); and how often.
  bool TextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                  std::string_view Value);
  int32_t TextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                     std::string_view Value);

  // ---- BLOB values (TCursorBlobValues, see there for the errors) ---------------------------

  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                const TBlobOpenOptions& Options = {}) override {
    FBlobs.OpenBlob(FieldNum, RecordBuffer, Mode, NewSize, Options);
  }
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options = {}) override {
    FBlobs.FreeBlob(FieldNum, RecordBuffer, Options);
  }
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
               int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) override {
    FBlobs.GetBlob(FieldNum, RecordBuffer, Offset, Buffer, ReadBytes, ActualBytes, UsePhysicalFields);
  }
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
               int32_t WriteBytes, bool UsePhysicalFields) override {
    FBlobs.PutBlob(FieldNum, RecordBuffer, Offset, Buffer, WriteBytes, UsePhysicalFields);
  }
  void PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes) override {
    FBlobs.PutNewBlob(FieldNum, RecordBuffer, Buffer, WriteBytes);
  }
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                    bool UsePhysicalFields) override {
    FBlobs.TruncateBlob(FieldNum, RecordBuffer, NewBytes, UsePhysicalFields);
  }
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size,
                   bool UsePhysicalFields) override {
    FBlobs.GetBlobSize(FieldNum, RecordBuffer, Size, UsePhysicalFields);
  }
  void ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                     bool UsePhysicalFields) override {
    FBlobs.ReadBlobValue(FieldNum, RecordBuffer, Value, UsePhysicalFields);
  }
  void TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields) override {
    FBlobs.TakeStoredBlobField(FieldNum, RecordBuffer, UsePhysicalFields);
  }
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                       bool UsePhysicalFields) const override {
    return FBlobs.ValidBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  }
  bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t& BlobBufferPos) const {
    return FBlobs.ValidBlobBufferHandle(BlobHandle, BlobBufferPos);
  }
  const TBlobBuffers& BlobBuffers() const { return FBlobs.Buffers(); }
  [[noreturn]] void RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field = nullptr) const {
    FBlobs.RaiseBlobError(ErrorCode, Field);
  }
  void DeleteAllBlobs(uint8_t* RecordBuffer) { FBlobs.DeleteAllBlobs(RecordBuffer); }
  void CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer, bool UsePhysicalFields) {
    FBlobs.CopyBlobBlocks(SourceRecordBuffer, DestRecordBuffer, UsePhysicalFields);
  }
  void CancelAllBlobs(uint8_t* RecordBuffer) override { FBlobs.CancelAllBlobs(RecordBuffer); }
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false) override;
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) override {
    FBlobs.CreateBlobCopies(RecordBuffer, UsePhysicalFields);
  }
  void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept override {
    FBlobs.ReleaseRecordBlobs(RecordBuffer, UsePhysicalFields);
  }
  bool WriteChangedBlobs();
  // The BLOB steps of a record write, between placing the record (after
  // CopyBlobBlocks for a reused slot) and writing it: chains reused, new
  // signatures, changed values stored, first blocks into the record's fields.
  // The caller frees the engine's values (FreeAllBlobs) once the record is
  // written. True when any value was stored.
  bool WriteRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields);

  // ---- Transfer: streams, cached updates, text files (TCursorTransfer) ------------------------
  // Text files: one line per record, values separated by the low byte of
  // Delimiter; FieldDefinitions name the file's columns in order (by field
  // name). Dates and times use the given formats, floats and BCD values the
  // low byte of DecSeparator. Errors: KELVOR_EXPORTERROR for the export,
  // KELVOR_IMPORTERROR for the import. The file is never one of the engine's
  // own (a table file of any kind, a journal, the lock file): refused before
  // it is touched, on a server with KELVOR_REMOTENOTAUTH. SendProgress and
  // SendErrors matter only to a remote cursor: a server passes cache errors
  // back to its client by its own road.

  void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) override {
    FTransfer.SaveToStream(DestBuffer, Mode, SendProgress);
  }
  void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress,
                      bool /*SendErrors*/) override {
    FTransfer.LoadFromStream(Source, Mode, SendProgress);
  }
  TLocalCursor& GetCachedUpdatesCursor() override { return FTransfer.GetCachedUpdatesCursor(); }
  TLocalCursor* CacheDataCursor() const override { return FTransfer.CacheDataCursor(); }
  void PopulateCachedUpdates() override { FTransfer.PopulateCachedUpdates(); }
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool /*SendErrors*/) override {
    FTransfer.ApplyCachedUpdatesToCursor(DestCursor);
  }
  void FreeCachedUpdatesCursor() noexcept override { FTransfer.FreeCachedUpdatesCursor(); }
  void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine) override {
    FTransfer.SetCacheErrorCallback(ClientData, Routine);
  }
  void CacheError(int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                  const std::exception& E, uint8_t OperationType, bool Retrying, uint8_t& Response) {
    FTransfer.CacheError(RecordNumber, RecordBuffer, OldRecordBuffer, E, OperationType, Retrying, Response);
  }
  int32_t ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders,
                      bool /*SendProgress*/) override {
    return FTransfer.ExportTable(ExportToFile, Delimiter, FieldDefinitions, DateFormat, TimeFormat,
                                 DecSeparator, WriteHeaders);
  }
  int32_t ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders,
                      bool /*SendProgress*/) override {
    return FTransfer.ImportTable(FileToImport, Delimiter, FieldDefinitions, DateFormat, TimeFormat,
                                 DecSeparator, ReadHeaders);
  }
  // The logical position of one of this cursor's field definitions.
  int32_t FieldPosition(const TFieldDefinition& Field) const;
  // ---- Record insert, update and delete (cursorrecords.cpp) ---------------------------------
  // Each change runs the engine's before and after triggers and, when its
  // write fails, the error notification (fail: the error goes on; abort:
  // EKELVORAbort; retry: the change again, triggers included); neither with
  // SuppressTriggers. It works under the table's write lock (inside the
  // table's transaction under the transaction's locks), with the record
  // locked, keeps every index, the full-text words and the BLOB values in
  // step (AddRecordTextWords and its kin), and flushes. A change that fails
  // before its write has returned
  // takes back what it did (keys, record slot and bytes, the record count,
  // words, BLOB buffers) before the error goes on; a failure after that
  // (refresh, reposition, after-trigger) is raised on its own, never
  // retried, and every unlock still runs. A read-only cursor raises KELVOR_OSEACCES.

  void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options = {}) override {
    FChanges.AppendRecord(RecordBuffer, Options);
  }
  void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options = {}) override {
    FChanges.ModifyRecord(RecordBuffer, Options);
  }
  void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) override {
    FChanges.DeleteRecord(RecordBuffer, RefreshFilter);
  }
  void CancelRecord() override { FChanges.CancelRecord(); }

  // ---- Key searches, Locate and ranges -------------------------------------------------------

  bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
            int32_t PartialLength, uint8_t* NewRecordBuffer) override {
    return FSearch.Find(KeyProvided, Buffer, SearchFieldCount, IsSoftSeek, PartialLength, NewRecordBuffer);
  }
  // The whole key of the record in Buffer, without change detection, range
  // or filters (for joins on local cursors).
  bool ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer) {
    return FSearch.ExactFind(Buffer, NewRecordBuffer);
  }
  // Positions at or after the key of the record in Buffer (over the first
  // SearchFieldCount fields when fewer than all): true when that key is
  // equal, or the search key lies above every key.
  bool CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount) {
    return FSearch.CompareFind(Buffer, SearchFieldCount);
  }
  // The current record's key equals KeyBuffer over CompareLength bytes.
  bool CompareCurrentRecordToKey(const uint8_t* KeyBuffer, int32_t CompareLength) {
    return FSearch.CompareCurrentRecordToKey(KeyBuffer, CompareLength);
  }
  bool Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
              bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer) override {
    return FSearch.Locate(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength,
                          NewRecordBuffer);
  }
  bool IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields, bool IsCaseInsensitive,
                               bool MatchDescending, uint8_t& AvailableIndexPos) const override {
    return FSearch.IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, MatchDescending,
                                           AvailableIndexPos);
  }
  bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch) const override {
    return FSearch.CompareIndexDefinitions(First, Second, PartialFieldsMatch, DescendingFieldsMatch);
  }
  void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                const uint8_t* EndBuffer, int32_t EndFieldCount) override {
    FSearch.SetRange(KeysProvided, BeginBuffer, BeginFieldCount, EndBuffer, EndFieldCount);
  }
  void ResetRange() override { FSearch.ResetRange(); }
  // After the cursor's own change of a record: the range recounted, and a
  // deleted record out of the visible records.
  void RefreshRangeAndFilterUpdate(bool RecordUpdated, const uint8_t* RecordBuffer,
                                   const uint8_t* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(bool RecordDeleted, const uint8_t* RecordBuffer);

  // ---- Position -------------------------------------------------------------------------------

  int32_t RecordCount() const override { return FView.VisibleRecordCount(); }
  int32_t RecordNumber() const override { return FNavigation.RecordNumber(); }
  int32_t PhysicalRecordNumber() const override { return StandingRecordNumber(); }
  int32_t SequenceNumber() const { return FPosition.SequenceNumber; }
  void SetToBegin() override { FNavigation.SetToBegin(); }
  void SetToEnd() override { FNavigation.SetToEnd(); }
  void SetToEdgeUnread(bool Begin) override { FNavigation.SetToEdgeUnread(Begin); }
  bool SetToRecordNumber(int32_t Value) override { return FNavigation.SetToRecordNumber(Value); }
  uint16_t GetNextRecord(uint8_t* RecordBuffer) override { return FNavigation.GetNextRecord(RecordBuffer); }
  uint16_t GetPriorRecord(uint8_t* RecordBuffer) override { return FNavigation.GetPriorRecord(RecordBuffer); }
  // The record the cursor stands on must be live and pass the filters; else
  // the cursor moves on in Direction (rdBackward, else forward) to the
  // nearest one that does, then the other way (setting the crack it came
  // from); none at all leaves the empty position.
  void VerifyCurrentRecord(uint8_t Direction) { FNavigation.VerifyCurrentRecord(Direction); }
  // Physical record RecNumber becomes the current record (cleared when the
  // number is outside the records used); for streams in physical order.
  void SetCurrentRecord(int32_t RecNumber) { FNavigation.SetCurrentRecord(RecNumber); }
  // A walk in physical order without a range (a stream's apply mode), then
  // the order and range as they were.
  using TOrderMark = TCursorNavigation::TOrderMark;
  TOrderMark EnterPhysicalOrder() { return FNavigation.EnterPhysicalOrder(); }
  void LeavePhysicalOrder(const TOrderMark& Mark) { FNavigation.LeavePhysicalOrder(Mark); }
  const uint8_t* CurrentRecordBuffer() const override { return FNavigation.CurrentRecordBuffer(); }

  // ---- Bookmarks ------------------------------------------------------------------------------

  uint16_t BookmarkSize() const override { return FNavigation.BookmarkSize(); }
  void GetBookmark(uint8_t* BookmarkBuffer) const override { FNavigation.GetBookmark(BookmarkBuffer); }
  void ClearBookmark(uint8_t* BookmarkBuffer) const { FNavigation.ClearBookmark(BookmarkBuffer); }
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const override {
    return FNavigation.CompareBookmarks(FirstBuffer, SecondBuffer);
  }
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) override {
    return FNavigation.SetToBookmark(BookmarkBuffer, NearSet, SuppressChangeDetection);
  }

  // ---- Record blocks (TCursorBlocks) -----------------------------------------------------------

  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                uint8_t* BookmarksBuffer) override {
    return FBlocks.ReadFirstRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                               uint8_t* BookmarksBuffer) override {
    return FBlocks.ReadNextRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                uint8_t* BookmarksBuffer) override {
    return FBlocks.ReadPriorRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                               uint8_t* BookmarksBuffer) override {
    return FBlocks.ReadLastRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                   uint8_t* BookmarksBuffer) override {
    return FBlocks.ReadAbsoluteRecordBlock(ReadOffset, NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                   int32_t& NumRecords, uint8_t* RecordsBuffer,
                                   uint8_t* BookmarksBuffer) override {
    return FBlocks.ReadBookmarkRecordBlock(ReadOffset, BookmarkBuffer, ResetPosition, NumRecords,
                                           RecordsBuffer, BookmarksBuffer);
  }
  void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override {
    FBlocks.RefreshRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  }
  void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                      uint8_t* BookmarkBuffer) override {
    FBlocks.AddRecordBlock(RecordsAdded, Values, RecordBuffer, BookmarkBuffer);
  }
  void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                         uint8_t* BookmarkBuffer) override {
    FBlocks.UpdateRecordBlock(RecordsUpdated, Values, RecordBuffer, BookmarkBuffer);
  }
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                         uint8_t* BookmarksBuffer) override {
    FBlocks.DeleteRecordBlock(NumRecords, RecordsDeleted, RecordsBuffer, BookmarksBuffer);
  }

  // Copies the record the cursor stands on into CurrentRecord (cleared without one).
  void RefreshCurrentRecord(uint8_t Direction) { FNavigation.RefreshCurrentRecord(Direction); }
  // Finds the current record again after the table, range or index changed.
  // A cursor on the crack before the first record (after the last) keeps it
  // only while its record still is the first (last) one.
  void RepositionCurrentRecord() { FNavigation.RepositionCurrentRecord(); }
  // The same after changes by others: a cursor on a crack stays on the
  // crack beside its record as it stood (or, when the record went, on the
  // crack where it was), wherever the edge is now.
  void RepositionKeepingCrack() { FNavigation.RepositionKeepingCrack(); }
  // Recounts the range and rebuilds the visible-record bitmap from what is
  // stored now, as one read of the table.
  void RefreshRangeAndFilters();
  void UpdateFiltersInEffect();
  // Slot 0 back to the automatic primary index built from the records, and
  // the empty full-text definition in slot 31 (after a lost index file).
  void CreateDefaultIndexes();
  // The filter key list: the position of Key (found), else where it belongs.
  bool FindFilterKey(const uint8_t* Key, int32_t& Position) const;
  void ClearFilterKeyList() { FFilter.Keys.Clear(); }

  // ---- Filters (cursorfilters.cpp) ------------------------------------------------------------
  // At most 64 filters, each made inactive; only active ones change what the
  // cursor shows. Handles are the cursor's own numbers (0: every filter); a
  // handle of no filter of this cursor raises KELVOR_NOSUCHFILTER.

  TFilterHandle AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr, TExpToken* NextToken,
                          pFilterFunction FilterCallBack, const TAddFilterOptions& Options = {}) override;
  void DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall = false) override;
  void ActivateFilter(TFilterHandle FilterHandle) override;
  void DeactivateFilter(TFilterHandle FilterHandle) override;
  bool RecordPassesFilter(TFilterHandle FilterHandle, const uint8_t* RecordBuffer) override;
  void ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback,
                   uint32_t LocaleID, bool Reposition = true) override;
  bool ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) override;
  void CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const override;
  void ParkRangeRows(TRangeRows& Rows) noexcept override;
  bool CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept = nullptr) override;
  const TCursorFilters& Filters() const override { return FFilters; }
  TOptimizeLevel FilterOptimizeLevel() const override { return FFilters.OptimizeLevel(); }
  double FilterExecutionTime() const override { return FFilters.ExecutionTime(); }
  bool FiltersNeedRefresh() const { return FFilters.NeedRefresh(); }
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken& NextToken, bool CalculateCosts,
                                            TFilterKeyCounts* Counts = nullptr) override;
  bool RewriteExpression(TExpToken& NextToken, bool UseCosts) override;
  bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);

 private:
  // Takes over the table FDataTable names (opened, its headers and
  // definitions in place): flags, locale, fields and record buffers.
  void AttachOpenedTable();
  // AttachOpenedTable without the buffers: flags, locale, fields, stamps,
  // position, range and filter state from the table.
  void TakeOverTable();
  // The locale, record size and fields from the table's header and
  // definitions as they stand (TakeOverTable calls it; so does a repair once
  // its header repair mended them).
  void TakeTableDefinitions();
  // The logical fields from the opened table's definitions (TakeTableDefinitions
  // calls it); whose fields they are and the origin rule (see TFieldBuilder).
  void BuildFieldDefinitions();
  // The engine's default full-text parameters, built once (every statement's
  // result table takes them).
  static const TTextIndexParams& EngineDefaultTextParams();

  // ReadRangeRows and CountRangeRecords may read the filter Own's records
  // from a key range: the cursor shows the stored records of Own alone.
  bool RangeRowsServe(TFilterHandle Own) const;
  // The chain range Filter's weighing kept (taken from it), when it is
  // Tree's and the index definitions still are the ones it was found
  // under; nullptr otherwise. Inside a read scope.
  std::unique_ptr<TKeptChainRange> TakeWeighedChain(TFilter& Filter, const TExpToken& Tree);
  // What the field values ask of the cursor (cursorfields.cpp).
  TDataFile* ValueDefinitions() const override {
    return FDataTable != nullptr ? &FDataTable->DataFile() : nullptr;
  }
  bool ValueFieldsByNumber() const override { return FAlteringStructure; }
  bool ValueHashesStored() const override { return FRowHashes == TRowHashes::Stored; }
  bool ValueResultSet() const override { return FResultSet; }
  uint32_t ValueLocaleID() const override { return static_cast<uint32_t>(FLocaleID); }
  [[noreturn]] void RaiseValueField(std::string_view FieldContext) const override {
    RaiseInvalidField(FieldContext);
  }
  void ReadValueBlob(uint16_t FieldNum, const uint8_t* Record, std::vector<uint8_t>& Value) override;
  // What the filters use of the cursor (cursorfilters.cpp).
  int32_t FilterRecordsUsed() override;
  int32_t FilterLiveRecords() override;
  uint16_t FilterRecordSize() override;
  bool FilterFetchRecord(int32_t Number, TPinnedRecord& Record) override;
  void FilterReadUnlock() override;
  bool FilterYieldReadLock() override;
  bool FilterHoldsReadLock() override;
  void FilterPassProgress(uint16_t PercentDone) override;
  uint32_t FilterLocaleID() override;
  const TLocaleCharMap& FilterCharMap() override;
  const TFieldDefinition* FilterFieldByName(std::string_view Name) override;
  const TFieldDefinition* FilterFieldByNumber(uint16_t FieldNum) override;
  void FilterReadBlob(const TFieldDefinition& Field, const uint8_t* Record,
                      std::vector<uint8_t>& Value) override;
  bool FilterRecordHashesStored() override { return FRowHashes == TRowHashes::Stored; }
  TMD5Digest FilterRecordHash(const uint8_t* Record) override { return RecordHash(Record); }
  bool FilterTextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                        std::string_view Value) override {
    return TextSearch(FieldNum, FieldName, SearchText, Value);
  }
  int32_t FilterTextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                           std::string_view Value) override {
    return TextOccurs(FieldNum, FieldName, SearchText, Value);
  }
  int32_t FilterLastAutoIncID() override { return LastAutoIncID(); }
  bool FilterFieldIsTextIndexed(uint16_t FieldNum) override { return FieldIsTextIndexed(FieldNum); }
  bool FilterSearchWords(std::string_view FieldName, std::string_view SearchText,
                         std::vector<AnsiString>& Words) override;
  TCursorView& FilterView() override { return FView; }
  uint8_t FilterIndexPos() override { return FIndexPos; }
  void FilterSwitchIndex(uint8_t Slot) override { SwitchIndexPos(Slot); }
  int32_t FilterIndexCount() override { return IndexCount(); }
  const TIndexDefinition& FilterIndexDefinition(uint8_t Slot) override { return GetIndexDefinition(Slot); }
  void FilterRecordKey(const uint8_t* Record, uint8_t* Key) override { GetKeyValues(Record, Key); }
  TTableLookups* FilterTableLookups() override;
  uint8_t FilterIndexThreshold() override;
  uint16_t FilterMaxReadLockCount() override;
  AnsiString FilterTableName() override { return ProperTableName(); }
  AnsiString FilterDatabaseName() override { return ProperDataDirectoryName(); }
  [[noreturn]] void FilterRaise(uint16_t Code, std::string_view Message) override;
  // The cursor's records and key list after its filters changed.
  void ShowFilteredRecords();
  // One filter (0: all) in or out of play; KELVOR_NOSUCHFILTER for an unknown handle.
  TFilter* SetFiltersActive(TFilterHandle FilterHandle, bool Active);

  // The scratch record, made at its first use.
  TRecord& ScratchBuffer() {
    if (FScratchRecord == nullptr) FScratchRecord = FAccess.NewRecordBuffer();
    return *FScratchRecord;
  }
  // Action(position) for each of Positions (found with the definitions), or
  // for every field while a restructure maps fields by number, when those
  // positions do not hold.
  template <class TAction>
  void ForFieldPositions(const std::vector<uint16_t>& Positions, TAction&& Action) const {
    if (FAlteringStructure) {
      for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) Action(position);
      return;
    }
    for (const uint16_t position : Positions) Action(position);
  }
  TDefinitionCheck DefinitionCheck() const;
  // The data file's index of a field number (-1, -2 for the pseudo-fields).
  static int32_t PseudoIndex(uint16_t FieldNum) { return TRecordValues::PseudoIndex(FieldNum); }
  // The current record: KELVOR_NOCURRREC, KELVOR_BOF, KELVOR_EOF or 0 by the crack flags; whether a
  // caller's copy differs from it; the record lock an edit takes.
  uint16_t CrackResult() const;
  bool ChangedSince(const uint8_t* RecordBuffer) const;
  // Answers the record number locked (0: no locks apply).
  int32_t LockCurrentRecordForEdit();
  void UnlockRecordForEdit(int32_t RecordNumber);
  // PhysicalRecordNumber of this (local) cursor, without the virtual calls:
  // the walks ask for it at every step.
  int32_t StandingRecordNumber() const {
    if ((FPosition.AtBOF && FPosition.AtEOF) || FView.VisibleRecordCount() == 0) return 0;
    if (IsPhysicalNavigation()) return FPosition.CurRecordNumber;
    // The copy of a leaf: a position outside its entries names no record.
    const TPage* page = FPosition.CurrentPage.get();
    return page == nullptr ? 0 : page->RecordNumberIfAny(FPosition.CurKeyCounter);
  }
  // Index upkeep, kept by the record changes part (see there).
  TSlotTree& UpkeepTree(uint8_t Slot) { return FChanges.UpkeepTree(Slot); }
  void ForgetUpkeepKeys() { FChanges.ForgetUpkeepKeys(); }
  void DropUpkeepKeys() { FChanges.DropUpkeepKeys(); }
  TSlotTree& TextUpkeepTree() { return FChanges.TextUpkeepTree(); }
  // Copy differs from Stored: deleted, another hash, or a BLOB field whose
  // first block or signature moved (a handle in Copy is the caller's own).
  bool RecordDiffers(const uint8_t* Copy, const uint8_t* Stored) const;
  void CloseLocal();
  // CloseCursor; with Kept, the table's use goes to *Kept instead of the
  // database (unless an earlier step failed).
  void CloseOpenCursor(bool FreeIfTemporary, TDataTable** Kept);
  // The refresh after a lock or a detected change.
  void RefreshAfterChange();
  // The refresh after a lock, when the lock or the stamps report a change.
  void RefreshAfterLock(bool TableChanged);
  // RefreshAfterLock where the header was looked at without the read lock:
  // a read lock the refresh's own reads take goes back at its end.
  void RefreshAfterLookWithoutLock(bool TableChanged);
  // Refresh and RefreshIfStoredChanged: the table's header compared with the
  // one last read (without the read lock where UnchangedWithoutLock allows),
  // and the refresh when it or the stamps show a change, or always with
  // Anyway.
  void RefreshFromStore(bool Anyway);
  // ReadLockTable, refreshing also with Anyway.
  void ReadLockTableRefreshing(bool Anyway);
  bool LocksApply() const { return !FExclusive && !FMarkedReadOnly && FDataTable != nullptr; }
  // Debug builds: whoever changes an index tree of a shared table holds its
  // write lock (an exclusive cursor has the table alone; a transaction's
  // changes stay in memory until its commit takes the lock).
  void AssertMayChangeTree() const;
  // Makes a slot active for a scope and the one before it again at its end
  // (the active slot's definition was loaded before, so going back holds).
  class TSlotScope {
   public:
    TSlotScope(TLocalCursor& Cursor, uint8_t Slot) : FCursor(Cursor), FPrevious(Cursor.FIndexPos) {
      Cursor.SwitchIndexPos(Slot);
    }
    ~TSlotScope() {
      try {
        FCursor.SwitchIndexPos(FPrevious);
      } catch (...) {
      }
    }
    TSlotScope(const TSlotScope&) = delete;
    TSlotScope& operator=(const TSlotScope&) = delete;

   private:
    TLocalCursor& FCursor;
    uint8_t FPrevious;
  };
  // An append's primary key while the primary keys wait, for their build.
  void KeepDeferredKey(const uint8_t* Key, int32_t Number) { FStructure.KeepDeferredKey(Key, Number); }
  // The stored value of a memo; the words of a value after the text filter
  // hook.
  AnsiString StoredMemoText(const TFieldDefinition& Field, const uint8_t* RecordBuffer);
  void FieldWordList(const AnsiString& FieldName, std::string_view Value, TLocaleStringList& WordList);
  // The field number a full-text key of a new record carries.
  uint16_t KeyFieldNumber(uint16_t FieldNum) const;
  // The table has text-indexed fields (slot 31 lists any).
  bool HasTextIndexFields() const;
  // Every value of the record's text-indexed fields, memos from the changed
  // BLOB buffers (new or old content) or from the file.
  enum class TMemoSource : uint8_t { NewBuffers, OldBuffers, Stored };
  // Work(key) for the key of each word (stop words skipped when asked) until
  // it answers false; false then.
  template <class TWork>
  bool ForEachWordKey(uint16_t FieldNum, const TLocaleStringList& Words, int32_t RecordID, bool SkipStopWords,
                      TWork&& Work);
  template <class TWork>
  void ForEachTextValue(const TKeyDefinition& TextKey, const uint8_t* RecordBuffer, TMemoSource Memos,
                        TWork&& Work);
  // The full-text keys of a stored record removed (memos read from the file).
  void RemoveStoredRecordTextWords(const uint8_t* RecordBuffer);
  // The work of AlterTable.
  friend class TTableAlteration;
  // RefreshRangeAndFilters for a caller already inside a read of the table
  // (a read scope, or the lock its step holds). KeepSetsBuiltOverAll: only
  // the index or the range changed and the table did not, so the filters'
  // sets built over every record still hold.
  void RebuildRangeAndFilters(bool KeepSetsBuiltOverAll = false);
  // The same after a change of the active index or the range alone: the
  // filters' sets built over every record still hold while the table is
  // unchanged (see TCursorFilters::RebuildFilterBitmapsForView).
  void RebuildRangeAndFiltersForView();
  // The record changes, navigation, search, block, structure and maintenance
  // parts work on the cursor's buffers, position and locks as the cursor's
  // own code does.
  friend class TCursorRecordChanges;
  friend class TCursorNavigation;
  friend class TCursorSearch;
  friend class TCursorBlocks;
  friend class TCursorStructure;
  friend class TCursorMaintenance;

  TDataTable* FDataTable = nullptr;
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;
  // Whether the rows' stored hashes are kept: Stored, as appends and updates
  // compute them; Deferred, not computed (readers compute them); Filled,
  // computed for every stored row once something needed them stored (an
  // index on the hash), while buffers read before carry none.
  enum class TRowHashes : uint8_t { Stored, Deferred, Filled };
  TRowHashes FRowHashes = TRowHashes::Stored;
  // The stored rows of a Deferred table get their hashes; the table becomes Filled.
  void StoreDeferredRowHashes();
  bool FCachedUpdates = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  // The primary keys wait for their build (TCursorStructure, which keeps
  // the keys); while they wait, whether the appends still keep the key of
  // every record of the table (InsertBody reads both).
  bool FPrimaryKeysDeferred = false;
  bool FDeferredKeysKept = false;
  bool FSuppressTriggers = false;
  bool FNoCursorChangeDetection = false;
  // This cursor took the table lock and has not given it back.
  bool FTookTableLock = false;
  // The read lock held is the one a read scope of this cursor took for its
  // operation: long passes inside it may give it back and take it again.
  bool FReadScopeLock = false;

  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  // Made at its first use (a reading cursor needs none).
  std::unique_ptr<TRecord> FScratchRecord;

  // The logical field definitions (a list shared with the table's other
  // cursors that built the same one, BuildFieldDefinitions, or the cursor's
  // own after it changed its fields), the record size and the computed
  // fields' trees.
  TRecordFields FFields;
  TFieldBuilder FFieldBuilder{FFields, FDataDirectory.DataEngine()};
  // The field values in record buffers, on FFields.
  TRecordValues FValues{FFields, *this};
  int32_t FLocaleID = 0;
  const TLocaleCharMap* FCharMap = nullptr;
  const TFieldPositions& FieldPositions() const { return FFields.Positions(); }

  // Storage, keys and the tree; the state the tree works on.
  TTableAccess FAccess;
  TFreeChains FFreeChains;
  uint8_t FIndexPos = kNoIndexChosen;
  TKeyDefinition FKey;
  TKeyComparer FComparer;
  TCursorPosition FPosition;
  TRangeState FRange;
  TFilterState FFilter;
  TDescentPath FPath;
  TTreeContext FTree;
  TCursorView FView;
  TTreeMoves FMoves;
  TRangeBounds FRangeBounds;
  TKeyInserter FInserter;
  TKeyRemover FRemover;
  // The full-text parameters (the base's) are loaded once and written on
  // close when changed.
  bool FTextParamsDirty = false;
  // FTextParams hold the engine's defaults as SetTextIndexParams sets them
  // under the locale they carry: a kept result cursor renewed for the same
  // request keeps them instead of copying every stop word again.
  bool FTextParamsDefault = false;
  TCursorFilters FFilters{*this};
  int32_t FTotalReadAheads = 0;
  int32_t FTotalSizeReadAheads = 0;
  // The parts, each with its own state over the table.
  TCursorBlobValues FBlobs{*this, FAccess, FFreeChains};
  TCursorTransfer FTransfer{*this};
  TCursorRecordChanges FChanges{*this, FAccess, FFreeChains};
  TCursorNavigation FNavigation{
      *this, {FAccess, FKey, FComparer, FPosition, FRange, FFilter, FView, FMoves, FFilters}};
  TCursorSearch FSearch{*this, {FKey, FComparer, FPosition, FRange, FMoves, FRangeBounds, FFilters}};
  TCursorBlocks FBlocks{*this, FPosition};
  TCursorStructure FStructure{*this};
  TCursorMaintenance FMaintenance{*this};
};

}  // namespace kelvor

// TDataCursor: one handle on one open table of one database of one session,
// and the only way the SQL engine, the components, the server and the
// expression evaluator read or change a table. Several cursors of a database
// share one TDataTable; each keeps its own position, active index, range,
// filters, record buffers and callbacks.
//
// The cursor is a facade: it keeps the cursor's state and hands the work to
// small classes, each in its own file below this layer (storage access and
// free chains, key definition, comparison and building, the B-tree walks,
// inserts and deletes, header values, report callbacks). Its own .cpp files
// are grouped by subject: the object with open and close (datacursor.cpp),
// change detection and read locks, header values, storage, index and tree,
// positions.
//
// Local sessions only for now: every remote branch raises 11280 as the
// session does, until the remote cursor requests exist.
//
// Calling order: construct with the database, set TableName and the open
// flags, OpenCursor, set callbacks (closing clears them), work, CloseCursor,
// destroy (or Reset before a free by other means). The database takes over
// the object when it is made and frees it when the database goes first.
//
// Used by one thread at a time; table state shared with other cursors and
// processes is guarded by the table's locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cursor/base/cursorstate.h"
#include "cursor/base/descentpath.h"
#include "cursor/base/reportcallbacks.h"
#include "cursor/blobs/blobbuffers.h"
#include "cursor/blobs/blobchain.h"
#include "cursor/btree/keydelete.h"
#include "cursor/btree/keyinsert.h"
#include "cursor/btree/rangebounds.h"
#include "cursor/btree/treecontext.h"
#include "cursor/btree/treemoves.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/storage/freechains.h"
#include "cursor/storage/tableaccess.h"
#include "foundation/base/safeobject.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/text/locales.h"

namespace kelvor {

class TDataCursor : public TSafeObject, public TDirectoryCursor, public TBlockCacheCursor {
 public:
  // Registers the cursor with its database (which takes it over). A remote
  // session raises 11280 unless NoRemoteCall.
  explicit TDataCursor(TDataDirectory& Owner, bool NoRemoteCall = false);
  // Unregisters, then resets.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Closes the cursor and frees what it holds.
  void Reset() override;

  // ---- Table names ------------------------------------------------------------------

  const AnsiString& TableName() const { return FTableName; }
  // Folder and data-file extension dropped, at most 60 characters; 10031
  // while open.
  void SetTableName(const AnsiString& Value);
  // The name errors use instead of the table name when not empty.
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const AnsiString& Value);
  const AnsiString& ProperTableName() const { return FErrorTableName.empty() ? FTableName : FErrorTableName; }

  // ---- Open and close -------------------------------------------------------------------

  // Opens the table through the database (nothing when open already): takes
  // the table's flags, locale and field definitions, makes the record and
  // page buffers, and stands at the beginning of slot 0 (physical order for a
  // source-table cursor; no slot for a repairing one). InitializeOnly opens
  // on the table the caller attached with SetDataTable. A failure closes the
  // cursor again.
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  // Frees the cursor's buffers, filters and range, gives its use of the table
  // back to the database and clears the callbacks (nothing when closed).
  void CloseCursor(bool FreeIfTemporary = true);
  // The table an InitializeOnly open works on.
  void SetDataTable(TDataTable* Table) { FDataTable = Table; }

  // ---- Change detection -------------------------------------------------------------------

  // The table's update stamps become the cursor's.
  void SynchLastUpdateStamps();
  // The table's stamps differ from the cursor's (never for an exclusive cursor
  // or a read-only table).
  bool PerformChangeDetection() const;
  // Unless NoCursorChangeDetection: takes over changed stamps, recounts the
  // range and filters, and finds the current record again.
  void RefreshIfChanged();
  // The start of every local read: the table's read lock under strict change
  // detection, else RefreshIfChanged. The read ends with ReadUnlockTable; the
  // scope below pairs the two.
  void PrepareRead();
  // Takes over the stamps and refreshes unconditionally.
  void ForceRefresh();
  // A read lock taken and given back, so its change detection refreshes.
  void Refresh();

  // PrepareRead for the length of a scope; at its end the read lock is given
  // back unless it was held before the scope began.
  class TReadScope {
   public:
    explicit TReadScope(TDataCursor& Cursor);
    ~TReadScope();
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

   private:
    TDataCursor& FCursor;
    bool FHeldBefore;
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

  // ---- Flushing -----------------------------------------------------------------------------

  // Writes the table's changed blocks and the asked headers (an exclusive
  // cursor without ForceFlush only stamps the headers, keeping the blocks
  // cached), then takes over the new stamps so that its own change is not
  // seen as another's.
  void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader);

  // ---- State ------------------------------------------------------------------------------

  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataSession& DataSession() const { return FDataDirectory.DataSession(); }
  TDataTable* DataTable() const { return FDataTable; }
  bool IsRemote() const { return FDataDirectory.IsRemote(); }
  bool IsEncrypted() const { return FDataDirectory.IsEncrypted(); }
  bool Connected() const { return FDataDirectory.Connected(); }
  uint16_t ProgressPercent() const { return FDataDirectory.ProgressPercent(); }
  AnsiString ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }
  int64_t RemoteEngineVersion() const { return FDataDirectory.RemoteEngineVersion(); }
  int32_t RemoteEngineBuildNumber() const { return FDataDirectory.RemoteEngineBuildNumber(); }
  bool InTransaction() const { return FDataTable != nullptr && FDataTable->InTransaction(); }
  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t Value) { FRemoteID = Value; }

  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  bool Repairing() const { return FRepairing; }
  void SetRepairing(bool Value) { FRepairing = Value; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  bool ServerSynched() const { return FServerSynched; }
  void SetServerSynched(bool Value) { FServerSynched = Value; }
  int32_t RecordsToRead() const { return FRecordsToRead; }
  void SetRecordsToRead(int32_t Value) { FRecordsToRead = Value; }
  // Objects the component layer attaches for its callbacks; they go when the
  // cursor closes.
  TCallbackObject* CallbackRecordObject() const { return FCallbackRecordObject.get(); }
  void SetCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) { FCallbackRecordObject = std::move(Value); }
  TCallbackObject* CacheCallbackRecordObject() const { return FCacheCallbackRecordObject.get(); }
  void SetCacheCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) {
    FCacheCallbackRecordObject = std::move(Value);
  }

  bool IsBOF() const { return FPosition.AtBOF; }
  bool IsEOF() const { return FPosition.AtEOF; }
  bool RangeInEffect() const { return FRange.InEffect; }
  bool FiltersInEffect() const { return FFilter.InEffect; }
  uint8_t CurIndexLevel() const { return FPath.Level(); }
  bool IsPhysicalNavigation() const { return FIndexPos == kNoIndexSlot; }

  // Copies of the current record, the record as an edit found it, and two
  // work buffers (nullptr while closed).
  TRecord* CurrentRecord() const { return FCurrentRecord.get(); }
  TRecord* LastRecord() const { return FLastRecord.get(); }
  TRecord* ScratchRecord() const { return FScratchRecord.get(); }
  TRecord* HashRecord() const { return FHashRecord.get(); }
  // The cursor's copy of the leaf page it stands on.
  TPage* CurrentPage() const { return FPosition.CurrentPage.get(); }

  // ---- Field definitions --------------------------------------------------------------------

  // Logical fields 1 to FieldCount (copies of the table's, with their origins).
  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  const TFieldDefinition* LogicalFieldDefinition(int32_t Position) const;
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  uint16_t PhysicalFieldCount() const;
  uint16_t PhysicalRecordSize() const;
  // The table's definition of a field by position (by number while the
  // structure is altered); 65535 and 65534 are the pseudo-fields RecordID and
  // RecordHash. nullptr when there is none.
  const TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum) const;

  // ---- Header values (open: the table's; closed: read from its data file) ---------------------

  AnsiString Description() const;
  // The local day count of the last write (day 0 is 30 December 1899).
  double LastUpdated() const;
  bool Encrypted() const;
  // The open table's password text; closed: the session password that opens
  // its header (empty when not encrypted).
  AnsiString Password() const;
  int32_t BlobBlockSize() const;
  int32_t BlobBlockBufferSize() const { return BlobBlockSize() - BlockHeaderSize; }
  int32_t IndexPageSize() const;
  int32_t IndexPageBufferSize() const { return IndexPageSize() - kPageHeaderSize; }
  int32_t LocaleID() const;
  uint16_t UserMajorVersion() const;
  uint16_t UserMinorVersion() const;
  AnsiString VersionNum() const;
  int32_t LastAutoIncID() const;
  void SetLastAutoIncID(int32_t Value);
  // Open table only (0 while closed).
  int32_t PhysicalRecordsUsed() const;
  int32_t PhysicalPagesUsed() const;
  int32_t PhysicalBlocksUsed() const;
  // The data header and the session password that opens it: from the open
  // table, or read from the closed table's data file.
  void GetDataHeader(TDataHeader& Header, AnsiString& Password) const;
  // Copies of the open table's index and BLOB headers; nothing while closed.
  void GetIndexHeader(TIndexHeader& Header) const;
  void GetBlobHeader(TBlobHeader& Header) const;

  // ---- Report callbacks -----------------------------------------------------------------------

  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Routine) {
    FCallbacks.SetSteppedProgressCallback(ClientData, Routine);
  }
  void SetLogCallback(void* ClientData, pLogCallback Routine) { FCallbacks.SetLogCallback(ClientData, Routine); }
  void SetProgressCallback(void* ClientData, pProgressCallback Routine) {
    FCallbacks.SetProgressCallback(ClientData, Routine);
  }
  void SetDataLostCallback(void* ClientData, pDataLostCallback Routine) {
    FCallbacks.SetDataLostCallback(ClientData, Routine);
  }
  void DoSteppedProgress(const AnsiString& Step, uint16_t PercentDone) const {
    FCallbacks.DoSteppedProgress(Step, PercentDone);
  }
  void DoLog(const AnsiString& LogMessage) const { FCallbacks.DoLog(LogMessage); }
  void DoProgress(uint16_t PercentDone) const { FCallbacks.DoProgress(PercentDone); }
  void DoDataLost(uint8_t Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) const {
    FCallbacks.DoDataLost(Cause, ContextInfo, Continue, StopAsking);
  }
  // Every set callback gets NewClientData as its client object.
  void CheckCallbacks(void* NewClientData) override { FCallbacks.CheckCallbacks(NewClientData); }

  // ---- Storage: records, pages and blocks through the table ------------------------------------

  TTableAccess& Access() { return FAccess; }
  TFreeChains& FreeChains() { return FFreeChains; }
  std::unique_ptr<TRecord> NewRecordBuffer() const { return FAccess.NewRecordBuffer(); }
  std::unique_ptr<TPage> NewPageBuffer() const { return FAccess.NewPageBuffer(FIndexPos); }
  // Record RecordNum; false when the table changed under the cursor (the
  // caller positions again).
  [[nodiscard]] bool FetchRecord(int32_t RecordNum, bool ReadAhead, uint8_t Direction, TPinnedRecord& Record,
                                 bool KeepOriginalNumber);
  [[nodiscard]] bool FetchPage(int32_t PageNum, TPinnedPage& Page) { return FAccess.FetchPage(FIndexPos, PageNum, Page, true); }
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
  int32_t TotalRecordCount() const { return FAccess.TotalRecordCount(); }
  void SetTotalRecordCount(int32_t Value) { FAccess.SetTotalRecordCount(Value); }
  void IncTableRecordCount() { FAccess.IncTableRecordCount(); }
  void DecTableRecordCount() { FAccess.DecTableRecordCount(); }

  // ---- Read-ahead plans the table files ask for (TBlockCacheCursor) ---------------------------

  bool StrictChangeDetection() const override;
  // Data file: records worth reading with the current one in Direction.
  int32_t PlanReadAhead(int32_t Count, uint8_t Direction) override;
  int32_t PlanPhysicalReadAhead(int32_t Count, uint8_t Direction);
  // BLOB file: the blocks the current BLOB read still needs, at most Count.
  int32_t BlobReadAheadCount(int32_t Count) override;
  int32_t TotalReadAheads() const { return FTotalReadAheads; }
  int32_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // ---- Active index and keys ------------------------------------------------------------------

  uint8_t IndexPos() const { return FIndexPos; }
  // Makes another slot active, keeping the current record.
  void SetIndexPos(uint8_t Value);
  const AnsiString& IndexName() const { return FKey.IndexName; }
  // By name (case ignored; empty: the primary index); 10022 for a name no
  // slot 0 to IndexCount carries.
  void SetIndexName(const AnsiString& Value);
  // The table's secondary index count; setting it changes the index header.
  int32_t IndexCount() const;
  void SetIndexCount(int32_t Value);
  bool AutoPrimaryIndex() const;
  // Makes a slot active without moving (callers position again); physical
  // order puts the filter bitmap in charge.
  void SwitchIndexPos(uint8_t Value);
  // The active slot's definition copied into the key fields.
  void LoadKeyDefinition();
  const TKeyDefinition& KeyDefinition() const { return FKey; }
  uint16_t KeySize() const { return FKey.KeySize; }
  uint8_t KeyFieldCount() const { return FKey.KeyFieldCount; }
  bool KeyUnique() const { return FKey.KeyUnique; }
  bool KeyDescending() const { return FKey.KeyDescending; }
  bool KeyCaseInsensitive() const { return FKey.KeyCaseInsensitive; }
  uint8_t CompressionType() const { return FKey.KeyCompressionType; }
  bool NoKeyStatistics() const { return FKey.NoKeyStatistics; }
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
  TTreeMoves& TreeMoves() { return FMoves; }
  TRangeBounds& RangeBounds() { return FRangeBounds; }

  bool SeekKey(const uint8_t* Key, bool Nearest, bool RestoreCrack) { return FMoves.SeekKey(Key, Nearest, RestoreCrack); }
  bool SeekExactKey(const uint8_t* Key) { return FMoves.Search().SeekExactKey(Key); }
  bool DescendToKey(const uint8_t* Key, bool& Retry) { return FMoves.Search().DescendToKey(Key, Retry); }
  bool FindKeyInTree(const uint8_t* Key) { return FMoves.Search().FindKeyInTree(Key); }
  bool FindKeyForRecord(const uint8_t* Key, int32_t RecordNumber) {
    return FMoves.Search().FindKeyForRecord(Key, RecordNumber);
  }
  void SeekSequenceNumber(int32_t Target) { FMoves.SeekSequenceNumber(Target); }
  void SetPhysicalPosition(int32_t RecordNumber) { FMoves.SetPhysicalPosition(RecordNumber); }
  void GotoFirstRecord() { FMoves.GotoFirstRecord(); }
  void GotoLastRecord() { FMoves.GotoLastRecord(); }
  void MoveRecords(int32_t Count) { FMoves.MoveRecords(Count); }
  void SetEmptyPosition() { FMoves.Search().SetEmptyPosition(); }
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
  void AddIndexKey(const uint8_t* Key, int32_t RecordNumber) { FInserter.AddIndexKey(Key, RecordNumber); }
  bool IndexKeyExists(const uint8_t* Key) { return FindKeyInTree(Key); }
  // 9729 naming the active index ("Primary" for the unnamed primary index).
  [[noreturn]] void RaiseKeyViolation() const;
  // Replaces a record's key; 8965 when OldKey is not in the tree.
  void ChangeIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber);
  // Removes the whole key; 8965 when the tree does not hold it.
  void RemoveIndexKey(const uint8_t* Key) { FRemover.RemoveIndexKey(Key); }

  // ---- BLOB values (cursorblobs.cpp) ------------------------------------------------------------
  //
  // FieldNum counts logical fields, or physical ones with UsePhysicalFields.
  // While a value is open its field in RecordBuffer holds the value's handle
  // (a negative number) instead of its first block; the value's bytes are read
  // and changed in memory and stored when the record is written
  // (WriteRecordBlobs). A field that is no BLOB field raises 10753, one that
  // does not exist 9985; a negative offset 9998, a negative or too large
  // count 10029; a field without a handle of this cursor 10030.

  // Opens the field's value in Mode (TBlobOpenMode) and answers its size; the
  // field then holds the handle. A field that already holds a handle opens
  // that value once more (a caller asking to write takes over a value the
  // engine opened for itself). At most 128 values are open (9494).
  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, bool UsePhysicalFields, bool SystemBlob,
                int32_t& NewSize, bool NoRemoteCall = false);
  // Closes one open; the last gives the field its first block number back.
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields, bool SystemBlob);
  // Copies up to ReadBytes bytes from Offset; ActualBytes: those there were.
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer, int32_t ReadBytes,
               int32_t& ActualBytes, bool UsePhysicalFields);
  // Writes WriteBytes bytes at Offset, growing the value (gap zero). A value
  // not opened for writing raises 10030.
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer, int32_t WriteBytes,
               bool UsePhysicalFields);
  // Sets the value's size exactly (new bytes zero); 10030 as PutBlob.
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields);
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields);
  // The field holds a handle of this cursor.
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const;
  // BlobHandle (positive) names an open value: its list position, else -1.
  bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t& BlobBufferPos) const;
  // The open values, in the order they were opened.
  const TBlobBuffers& BlobBuffers() const { return FBlobBuffers; }

  // Empties every BLOB field of the record (values opened by the engine).
  void DeleteAllBlobs(uint8_t* RecordBuffer);
  // Each BLOB field's first block (or handle) and signature from Source to
  // Dest; a copied handle clears Dest's presence byte.
  void CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer, bool UsePhysicalFields);
  // Exchanges first block numbers between the open values of the record and
  // the record: with ReuseBlockNumbers a changed value without a chain takes
  // over the chain the record's field names; otherwise each value's first
  // block goes into its field.
  void UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields);
  // A new signature of the table for every changed value, also into its field.
  void UpdateBlobSignatures(uint8_t* RecordBuffer, bool UsePhysicalFields);
  // Closes the record's values that are unchanged or were opened by the engine.
  void CancelAllBlobs(uint8_t* RecordBuffer);
  // Frees the values the engine opened, or every value with ForceFree.
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
  // Opens a private copy of every BLOB value of the record.
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields);
  // Closes every value the record's fields hold handles of, without errors.
  void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept;
  // Stores every changed value (all of one record, else 8963; every chain is
  // checked and every value compressed before anything is written); true
  // when any was written. The caller holds the write lock.
  bool WriteChangedBlobs();
  // The BLOB steps of a record write, between placing the record (after
  // CopyBlobBlocks for a reused slot) and writing it: chains reused, new
  // signatures, changed values stored, first blocks into the record's fields.
  // The caller frees the engine's values (FreeAllBlobs) once the record is
  // written. True when any value was stored.
  bool WriteRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields);

  // ---- Position -------------------------------------------------------------------------------

  // Visible records: the filter count with filters, else the range's extent.
  int32_t RecordCount() const { return FTree.VisibleRecordCount(); }
  // The current record's number in the view (0 without one and in physical order).
  int32_t RecordNumber() const;
  // The physical record the cursor stands on (0 without one).
  int32_t PhysicalRecordNumber() const;
  int32_t SequenceNumber() const { return FPosition.SequenceNumber; }
  // Before the first visible record (BOF) / after the last (EOF).
  void SetToBegin();
  void SetToEnd();
  // Copies the record the cursor stands on into CurrentRecord (cleared without one).
  void RefreshCurrentRecord(uint8_t Direction);
  // Finds the current record again after the table, range or index changed.
  void RepositionCurrentRecord();
  // Recounts the range and rebuilds the visible-record bitmap.
  void RefreshRangeAndFilters();
  void UpdateFiltersInEffect();
  // Slot 0 back to the automatic primary index built from the records, and
  // the empty full-text definition in slot 31 (after a lost index file).
  void CreateDefaultIndexes();
  // The filter key list: the position of Key (found), else where it belongs.
  bool FindFilterKey(const uint8_t* Key, int32_t& Position) const;
  void ClearFilterKeyList() { FFilter.Keys.Clear(); }

 private:
  void BuildFieldDefinitions();
  void FreeFieldDefinitions();
  void CloseLocal();
  // The refresh after a lock or a detected change.
  void RefreshAfterChange();
  bool LocksApply() const { return !FExclusive && !FMarkedReadOnly && FDataTable != nullptr; }
  [[noreturn]] void RaiseRemote() const;
  TErrorContext ErrorContext() const;
  // BLOB values: the field's definition (9985, 10753), its open value (10030).
  const TFieldDefinition& BlobFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const;
  TBlobBuffer& CheckBlobHandle(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const;
  // The value's bytes from its chain; a chain that no longer matches is read
  // again from the stored record (8708 when that is gone, 8963 when it still
  // does not match).
  void ReadBlobChain(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint8_t* RecordBuffer);
  // The field is a key field of the full-text index.
  bool BlobFieldIsTextIndexed(uint16_t FieldNum) const;
  [[noreturn]] void RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field = nullptr) const;
  // The changed values all belong to one record (8963 otherwise).
  void CheckChangedBlobsOfOneRecord() const;

  TDataDirectory& FDataDirectory;
  TDataTable* FDataTable = nullptr;
  int32_t FRemoteID = 0;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FSuppressTriggers = false;
  bool FNoCursorChangeDetection = false;
  bool FServerSynched = true;
  int32_t FRecordsToRead = 1;

  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  std::unique_ptr<TRecord> FScratchRecord;
  std::unique_ptr<TRecord> FHashRecord;
  TReportCallbacks FCallbacks;
  std::unique_ptr<TCallbackObject> FCallbackRecordObject;
  std::unique_ptr<TCallbackObject> FCacheCallbackRecordObject;

  // Logical field definitions, position p at index p - 1.
  std::vector<TFieldDefinition> FFieldDefinitions;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  int32_t FLocaleID = 0;
  const TLocaleCharMap* FCharMap = nullptr;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;

  // Storage, keys and the tree; the state the tree works on.
  TTableAccess FAccess;
  TFreeChains FFreeChains;
  TBlobBuffers FBlobBuffers;
  TBlobChains FBlobChains{FAccess, FFreeChains, *this};
  uint8_t FIndexPos = kNoIndexChosen;
  TKeyDefinition FKey;
  TKeyComparer FComparer;
  TCursorPosition FPosition;
  TRangeState FRange;
  TFilterState FFilter;
  TDescentPath FPath;
  TTreeContext FTree;
  TTreeMoves FMoves;
  TRangeBounds FRangeBounds;
  TKeyInserter FInserter;
  TKeyRemover FRemover;
  int32_t FTotalReadAheads = 0;
  int32_t FTotalSizeReadAheads = 0;
};

}  // namespace kelvor

// TDataCursor: one handle on one open table of one database of one session,
// and the only way the SQL engine, the components, the server and the
// expression evaluator read or change a table. Several cursors of a database
// share one TDataTable; each keeps its own position, active index, range,
// filters, record buffers and callbacks.
//
// The cursor is a facade: it keeps the cursor's state and hands the work to
// small classes, each in its own file below this layer (storage access and
// free chains, key definition, comparison, building and filling, field
// values, the B-tree walks, inserts and deletes, header values, report
// callbacks). Its own .cpp files are grouped by subject: the object with open
// and close in datacursor.cpp beside this header, the rest in sub-folders:
// table (storage, header, locks, change detection), navigation, records,
// structure (definitions, index builds), maintenance and transfer.
//
// A cursor of a remote database is a TRemoteCursor (remote/remotecursor.h):
// the same interface, its operations sent to the server as requests. Make
// cursors with NewDataCursor, which picks the kind by the database; a plain
// TDataCursor refuses a remote database. Table operations that no request
// carries yet raise KELVOR_REMOTECONNECT through RaiseRemote.
//
// Calling order: construct with the database, set TableName and the open
// flags, OpenCursor, set callbacks (closing clears them), work, CloseCursor,
// destroy (or Reset before a free by other means). The database takes over
// the object when it is made and frees it when the database goes first.
//
// Used by one thread at a time; table state shared with other cursors and
// processes is guarded by the table's locks.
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
#include "cursor/facade/cursoroptions.h"
#include "cursor/filters/compoundrange.h"
#include "cursor/filters/cursorfilters.h"
#include "cursor/filters/filterhost.h"
#include "cursor/fulltext/textparamchain.h"
#include "cursor/keys/definitioncheck.h"
#include "cursor/keys/keycompare.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/records/changesteps.h"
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

class TCopyProgress;
class TTableStreamReader;
class TTableStreamWriter;
struct TStreamRecordHeader;
class TRangeRows;

// The operation a cache error names.
enum : uint8_t { cuInsert = 0, cuUpdate = 1, cuDelete = 2 };
// Decides about a record whose change failed while cached updates were
// applied: Response (erFail, erAbort, erRetry or erSkip) starts at erFail;
// the routine may change RecordBuffer for a retry.
// The cache error's fourth answer: the record is left out, the apply goes on.
inline constexpr uint8_t erSkip = 3;
using pCacheErrorCallback = void (*)(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                     uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer, const std::exception& E,
                                     uint8_t OperationType, bool Retrying, uint8_t& Response);

class TDataCursor : public TDirectoryCursor, public TBlockCacheCursor, private TFilterHost {
 public:
  // Registers the cursor with its database, which lists it; whoever makes
  // the cursor owns it. A remote database raises KELVOR_REMOTECONNECT unless
  // NoRemoteCall: it needs a TRemoteCursor.
  explicit TDataCursor(TDataDirectory& Owner, bool NoRemoteCall = false);
  // Unregisters (unless the database went first), then resets.
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Closes the cursor and frees what it holds.
  void Reset() override;
  // The database goes first: the cursor is reset and never reaches it again;
  // only freeing it is left to its owner.
  void DataDirectoryClosed() noexcept override;
  bool DataDirectoryGone() const { return FDataDirectoryGone; }

  // ---- Table names ------------------------------------------------------------------

  const AnsiString& TableName() const { return FTableName; }
  // Folder and data-file extension dropped, at most 60 characters; KELVOR_TABLEOPEN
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
  // cursor again. An exclusive, writable cursor that finds the mark of a
  // writer that died during a flush repairs the table first (RepairTable).
  virtual void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  // Frees the cursor's buffers, filters and range, gives its use of the table
  // back to the database and clears the callbacks (nothing when closed).
  virtual void CloseCursor(bool FreeIfTemporary = true);
  // Closes the open cursor of a temporary result set (exclusive, not a
  // source table's, without cached updates) as CloseCursor does, except that
  // its use of the table is handed to the caller: the table stays open and
  // registered with that one use (the in-memory database keeps it, see
  // TDataDirectory::KeepResultTable). nullptr, nothing done, for any other
  // cursor; on failure the table is closed as by CloseCursor and the error
  // passed on.
  TDataTable* CloseKeepingTable();
  // Whether the open cursor of a temporary result set may instead stay open
  // with its table (TDataDirectory::KeepResultTable) for RenewKeptTable:
  // an exclusive local result cursor with nothing under way (no lock it
  // took, deferred keys, refresh, expression or cached updates) and nothing
  // set that a close would keep (repair, restructure, system or source use).
  bool CanStayOpenKept() const;
  // The kept cursor lets go of its table without reaching the database,
  // which frees the table itself; the cursor is closed.
  void LetGoOfKeptTable() noexcept override;
  // The table an InitializeOnly open works on.
  void SetDataTable(TDataTable* Table) { FDataTable = Table; }

  // ---- Change detection -------------------------------------------------------------------

  // The table's update stamps become the cursor's.
  void SynchLastUpdateStamps();
  // The table's stamps differ from the cursor's (never for an exclusive cursor
  // or a read-only table).
  bool PerformChangeDetection() const;
  // Past the last visible record (EOF, not BOF) of a local table whose
  // stamps show no change since the cursor last looked, in a session
  // without strict change detection: SetToEnd would find this very place,
  // its read refreshing nothing first.
  bool AtEndUnchanged() const;
  // Unless NoCursorChangeDetection: takes over changed stamps, recounts the
  // range and filters, and finds the current record again.
  void RefreshIfChanged();
  // Takes over the stamps and refreshes unconditionally.
  void ForceRefresh();
  // A read lock taken and given back, so its change detection refreshes.
  virtual void Refresh();
  // Refresh for a cursor of the table object that Refreshed (a local cursor)
  // refreshed a moment ago: that read lock's change detection read the
  // table's header and took over another workstation's change, so this
  // cursor catches up with the table's stamps as they are now, without a
  // lock and a header read of its own. Refresh for any other cursor.
  void RefreshBeside(const TDataCursor& Refreshed);

  // Debug builds assert that a call gives back every block of the table's
  // files it took: the blocks held when the scope began are the ones held
  // when it ends, on the normal way out and on an error's alike (release
  // builds do nothing). Reads and record changes run under one.
  class TBlockBalance {
   public:
    explicit TBlockBalance(TDataCursor& Cursor);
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
    explicit TReadScope(TDataCursor& Cursor, bool Take = true);
    ~TReadScope() noexcept(false);
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

   private:
    TBlockBalance FBlocks;
    TDataCursor& FCursor;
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
    explicit TOpenScope(TDataCursor& Cursor);
    ~TOpenScope();
    TOpenScope(const TOpenScope&) = delete;
    TOpenScope& operator=(const TOpenScope&) = delete;
    // Closes now when this scope opened the cursor; a failure is raised.
    void Close();
    bool Opened() const { return FOpened; }

   private:
    TDataCursor& FCursor;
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
  // Inside a transaction the record stays locked for others until it ends.
  virtual void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false);
  // This table object holds the lock of the record the cursor stands on.
  bool RecordIsLocked() const;
  bool TableIsLocked() const;
  // The whole table: no other process locks or writes it while held. A
  // table lock this cursor took goes when the cursor closes.
  virtual void LockTable();
  virtual void UnlockTable();
  // Semaphores 1 to 1024 (also on exclusive cursors): false when the number
  // is out of range or another holds it after the session's retries.
  virtual bool LockSemaphore(int32_t SemaphoreToLock);
  virtual bool UnlockSemaphore(int32_t SemaphoreToUnlock);

  // ---- Flushing and file sizes (cursorlocks.cpp) --------------------------------------------

  // Writes the table's changed blocks and the forced headers (an exclusive
  // cursor without ForceFlush only stamps the headers, keeping the blocks
  // cached), then takes over the new stamps so that its own change is not
  // seen as another's.
  virtual void FlushBuffers(const TCursorFlushOptions& Options = {});
  // Drops the table's cached blocks, reading the headers (and the index
  // definitions) again when asked.
  void FreeBuffers(const TFreeBuffersOptions& Options = {});
  // Asks the system to write the table's files to the disk.
  virtual void FlushOSBuffers();
  // Header plus used records, pages or blocks, in bytes (0 while closed; the
  // BLOB file 0 without BLOB fields). TableSize is the sum of the three.
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  virtual int64_t TableSize() const;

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
  // work buffers (nullptr while closed; the work buffers also before their
  // first use).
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
  // The table's position of the first field named Name (case ignored, as
  // SameTextAnsi compares names); 0 when none is.
  uint16_t PhysicalFieldPosition(std::string_view Name) const;
  uint16_t PhysicalRecordSize() const;
  // The table's definition of a field by position (by number while the
  // structure is altered); 65535 and 65534 are the pseudo-fields RecordID and
  // RecordHash. nullptr when there is none.
  // Inline: every field of every record written or hashed comes here.
  const TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum) const {
    if (FDataTable == nullptr) return nullptr;
    TDataFile& data = FDataTable->DataFile();
    if (FieldNum == kRecordIDFieldNum) return data.GetFieldDefinitionByPos(-1);
    if (FieldNum == kRecordHashFieldNum) return data.GetFieldDefinitionByPos(-2);
    return FAlteringStructure ? data.GetFieldDefinitionByNumber(FieldNum) : data.GetFieldDefinitionByPos(FieldNum);
  }

  // The number of BLOB fields of the table.
  uint16_t BlobFieldCount() const;
  // Logical definitions: by position (by number while the structure is
  // altered; 65535 and 65534 are the pseudo-fields), by number, by position
  // and by name (case ignored). KELVOR_OUTOFRANGE naming the field when there is none.
  // Inline: a reader asks it for every field of every row. A position
  // within the logical fields is never a pseudo-field number.
  const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const {
    if (!FAlteringStructure && FieldNum >= 1 && FieldNum <= FFieldDefinitions.size())
      return FFieldDefinitions[FieldNum - 1u];
    return FindFieldDefinition(FieldNum);
  }
  const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t FieldNum) const;
  const TFieldDefinition& GetFieldDefinitionByPos(int32_t FieldIndex) const;
  const TFieldDefinition& GetFieldDefinitionByName(std::string_view NameOfField) const;
  bool FieldExists(std::string_view NameOfField) const;
  // GetFieldDefinition beyond the logical positions: pseudo-fields, numbers
  // while the structure is altered, and the error.
  const TFieldDefinition& FindFieldDefinition(uint16_t FieldNum) const;
  // Replaces the logical definition at a position (all of it).
  void UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer);
  // The table's definitions, with KELVOR_OUTOFRANGE when there is none.
  const TFieldDefinition& GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) const;
  const TFieldDefinition& GetPhysicalFieldDefinitionByName(std::string_view NameOfField) const;
  // The physical field behind a logical one (nullptr when it has no origin).
  const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField) const;
  // The table's position of a field (-1 RecordID, -2 RecordHash, 0 none).
  int32_t GetPhysicalFieldNumber(std::string_view NameOfField) const;
  void UpdatePhysicalFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition& Buffer);
  // The definition of an index slot (KELVOR_INDEXCORRUPT outside 0 to 31).
  const TIndexDefinition& GetIndexDefinition(uint8_t CurIndexPos) const;

  // ---- Field values in record buffers -----------------------------------------------------------

  // IsBlank := no value; FieldBuffer (when given) receives the value: 4 bytes
  // of a BLOB field, DataSize bytes otherwise. Pseudo-fields are never blank.
  void GetField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer, bool& IsBlank) const;
  void GetPhysicalField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer, bool& IsBlank) const;
  // Writes a value (FieldBuffer nullptr: NULL) by the rules of WriteFieldValue,
  // then computes the record's computed fields. A computed field is written
  // only WriteToExpressions; a pseudo-field never.
  void PutField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer, bool WriteToExpressions = false,
                bool BlobEmpty = false);
  void PutPhysicalField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer, bool BlobEmpty = false);

  // ---- New records, checks and the record hash ------------------------------------------------------

  // RecordSize zero bytes.
  void ClearRecord(uint8_t* RecordBuffer) const;
  // A cleared record with every field's default (BLOBs have none).
  void InitRecord(uint8_t* RecordBuffer);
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
  // MD5 of the record's field bytes (after the 25-byte header); BLOB fields,
  // and hidden fields of a result set, count as zeros.
  TMD5Digest CalcRecordHash(const uint8_t* RecordBuffer) const;
  // The record hash of a record of this table as a reader sees it: the
  // stored bytes 9-24, or CalcRecordHash of the record when the rows' hashes
  // are not stored (every reader of a hash goes through here).
  TMD5Digest RecordHash(const uint8_t* RecordBuffer) const {
    return FRowHashes == TRowHashes::Stored ? GetRecordHash(RecordBuffer) : CalcRecordHash(RecordBuffer);
  }
  // A statement's temporary result read only through this cursor leaves its
  // rows' hashes uncomputed until a reader asks (Value true): appends and
  // updates store none, RecordHash computes them. It stays off for a cursor
  // that is not an exclusive result set or whose table has an index on the
  // record hash. Set before the rows go in (a run's start): false makes
  // appends and updates store hashes again.
  void SetRowHashesDeferred(bool Value);
  bool RowHashesDeferred() const { return FRowHashes == TRowHashes::Deferred; }

  // ---- The current record for a caller --------------------------------------------------------------

  // Copies the current record into RecordBuffer: 0, or KELVOR_NOCURRREC,
  // KELVOR_BOF or KELVOR_EOF with the buffer cleared (before anything is
  // locked). LockIt starts an edit: the record is kept as LastRecord, locked
  // under the pessimistic protocol, and unless the cursor is exclusive KELVOR_KEYORRECDELETED
  // is raised when it is deleted or differs from the caller's copy (hash,
  // BLOB references).
  virtual uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt);
  // A new record made of the current one's values (0 or KELVOR_NOCURRREC):
  // auto-increment fields stay blank for a new value; each BLOB field gets a
  // new value (open in RecordBuffer) holding a copy of the bytes.
  virtual uint16_t CloneCurrentRecord(uint8_t* RecordBuffer);

  // ---- Computed fields ---------------------------------------------------------------------------------

  // The expression of a logical field marked ExpressionField (the cursor owns
  // it; nullptr drops it). Its value is computed after every field write.
  void SetFieldExpression(uint16_t Position, TExpTokenPtr Tree);
  // The expression of a computed field at Position; nullptr for any other.
  const TExpToken* FieldExpression(uint16_t Position) const;
  void CalculateExpressionFields(uint8_t* RecordBuffer);
  // Bytes of the stored record (a field mapping's computed fields follow them
  // in the cursor's record buffers).
  size_t StoredRecordSize() const;
  // The current record into a buffer of RecordSize bytes, computed fields
  // computed.
  void CopyCurrentRecordTo(uint8_t* RecordBuffer);
  // The evaluator's supply of a physical field's value (by the node's field
  // number, else its name) from the record being computed.
  TFieldValueRef ExpressionFieldValue(const void* RecordBuffer, const TExpToken& Token);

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
  virtual void GetDataHeader(TDataHeader& Header, AnsiString& Password) const;
  // Copies of the open table's index and BLOB headers; nothing while closed.
  void GetIndexHeader(TIndexHeader& Header) const;
  void GetBlobHeader(TBlobHeader& Header) const;

  // ---- Table and index definitions (cursordefinitions.cpp) -----------------------------------
  // Checks and completion of the definitions of a table to be made or
  // restructured (see TDefinitionCheck); errors name this cursor's table and
  // database.

  void ValidateDefinitions(int32_t LocaleID, bool Encrypted, const AnsiString& Password, int32_t IndexPageSize,
                           int32_t BlobBlockSize, std::span<TFieldDefinition> FieldDefinitions, int32_t IndexCount,
                           TIndexDefinitionSlots IndexDefinitions, bool AllowExpressionFields) const;
  void ValidateFieldDefinitions(bool AssignOffsets, std::span<TFieldDefinition> FieldDefinitions,
                                bool AllowExpressionFields) const;
  void ValidateIndexDefinitions(int32_t IndexPageSize, TIndexDefinitionSlots IndexDefinitions, int32_t IndexCount,
                                std::span<const TFieldDefinition> FieldDefinitions) const;
  static int32_t GetMaxPageSize(std::span<const TFieldDefinition> FieldDefinitions, int32_t IndexCount,
                                TConstIndexDefinitionSlots IndexDefinitions) {
    return TDefinitionCheck::GetMaxPageSize(FieldDefinitions, IndexCount, IndexDefinitions);
  }
  // A result set's own field list: the definitions are checked (no offsets;
  // expression fields allowed) and copied in; expression fields get record
  // space behind the cursor's record. More than 1024 fields is KELVOR_FLDLIMIT, a
  // record grown past 65534 bytes KELVOR_RECTOOBIG; either leaves the list as it was.
  void SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions);
  // The cursor's own list completed: record space for expression fields,
  // origins (table.field, the database) for every field.
  void SetDefaultFieldMapping();

  // Guards of the structural operations: KELVOR_NEEDEXCLACCESS unless exclusive, KELVOR_OSEACCES when
  // read-only, KELVOR_TABLEOPEN when open. CheckTransaction commits the database's
  // running transaction first (not for a result set of its own).
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;
  void CheckTransaction();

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
  // Every set report callback, and every callback filter, gets NewClientData
  // as its client object (cursormaintenance.cpp).
  void CheckCallbacks(void* NewClientData) override;

  // ---- Table upgrade (cursorupgrade.cpp) -------------------------------------------------
  // Upgrades the closed table from an older table version (0 to 5) to the
  // current one; the cursor must be exclusive and writable, a running
  // transaction is committed first. The new files are built whole under a
  // temporary name beside the table, repaired there (which builds the index
  // trees from the records), and swapped in together; the old files stay
  // under the upgrade extensions. A failure at any step leaves the old table
  // as it was. A table at the current or a later version is only logged.
  // Reports go to the log and stepped-progress callbacks, which are cleared
  // at the end.
  virtual void UpgradeTable(bool SendProgress, bool SendLog);

  // ---- Table creation and maintenance (cursormaintenance.cpp, cursorcopy.cpp) ----------------
  // Structural operations first commit a running transaction of the database.

  // Creates the table named TableName (the cursor must be exclusive and not
  // read-only; KELVOR_TABLEEXISTS when it exists and Overwrite is not set), with its
  // full-text parameters written (a temporary result set's when the cursor
  // closes); the cursor is left open on it with OpenAfterCreate, else
  // closed. A failure after the files exist closes the cursor and passes the
  // error on.
  virtual void CreateTable(const TCreateTableRequest& Request);
  // As CreateTable, on Table that a database kept from an earlier result
  // and took up for this cursor's table (same name, made from a request
  // equal to Request, emptied): the closed cursor takes over its one use.
  void OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request);
  // As OpenKeptTable on a new cursor, for the cursor the database kept open
  // with that table (CanStayOpenKept held): everything the last statement
  // and its callers set (options, callbacks, filters and their handles,
  // range, order, position, open BLOBs and their numbers, field mapping,
  // buffers' bytes, full-text parameters) goes back to what a new cursor
  // has, the allocations stay. A failure closes the cursor.
  void RenewKeptTable(const TCreateTableRequest& Request);
  // The closed cursor's table: its header is read first (a missing or
  // foreign file fails there); KELVOR_OSEACCES while another cursor has it open.
  virtual void DeleteTable();
  virtual void RenameTable(const AnsiString& NewTableName);
  // Every record, index key and BLOB of the open, exclusive table goes.
  virtual void EmptyTable();
  // Every index tree of the open table goes (repair rebuilds them).
  void EmptyIndex();
  // Rewrites the closed table in the order of an index into new files and
  // swaps them in (the old ones kept under the backup extensions unless
  // SuppressBackups); record IDs, hashes and counters are kept. Answers the
  // records written; the cursor is closed afterwards.
  virtual int32_t OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress);
  // Copies the visible records of the open table into NewTableName of
  // another database (empty: this one; "Memory"; else a folder), replacing a
  // table of that name; the table stays read-locked meanwhile. On a server
  // the database is named, and the user needs the create right on it, and
  // the drop right when a table is replaced.
  virtual void CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes,
                         bool SendProgress);
  // The closed table's files to the backup extensions, and this cursor's
  // (temporary) table's files to another table's name.
  void InternalBackupTable();
  void InternalRestoreTable(TDataDirectory& ActualDataDirectory, const AnsiString& ActualTableName);
  void InternalBackupIndex(TDataDirectory& TempDataDirectory);
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup);
  bool IndexExists(const AnsiString& NewName) const;
  // Bytes the BLOB file holds in blocks: the values of every record (deleted
  // ones too) and the free chain.
  int64_t GetBlobSpaceUsed();
  // The record current in Source (on the same table) becomes current here;
  // KELVOR_RECNOTFOUND when it is not found.
  virtual void SetToDataCursor(TDataCursor& Source);
  // Changes the closed table to the request's definitions and properties
  // (the cursor must be exclusive and writable; a running transaction is
  // committed first), doing the least that suffices: every record rewritten
  // into new files that are swapped in whole, only the changed indexes
  // rebuilt, or only the definitions and header written. Values and records
  // that cannot be carried over go to the data-lost callback (field deleted
  // or not converted, key violation, validity check); its Continue answered
  // false stops the alteration and leaves the table as it was. Without a
  // callback a record that cannot be kept raises its error instead, again
  // with the table unchanged. The cursor is closed afterwards
  // (cursorrestructure.cpp).
  virtual void AlterTable(const TAlterTableRequest& Request);
  // Sets or updates the definition of a slot; the active slot's key follows.
  void StoreIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition);
  void ReplaceIndexDefinition(uint8_t Slot, const TIndexDefinition& Definition);

  // ---- Verify and repair (cursorrepair.cpp, the run in cursor/repair) ------------------------
  // Checks the closed table (the cursor must be exclusive) from its headers
  // through every record, BLOB chain and index, logging each fault through
  // the log callback and the steps through the stepped-progress callback;
  // unless Options.VerifyOnly (KELVOR_OSEACCES for a read-only table) each fault
  // is fixed (TRepairOptions: what else a run is asked to do). True when
  // nothing was found. The cursor is closed afterwards.
  virtual bool RepairTable(const TRepairOptions& Options = {});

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
  void FetchRecordOrRaise(int32_t RecordNum, uint8_t Direction, TPinnedRecord& Record, bool KeepOriginalNumber);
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
  // A walk in key order asks the data file's cache early for the records
  // the next steps in Direction will read, as the current leaf names them.
  void PrefetchRecordsAhead(uint8_t Direction) const;
  // BLOB file: the blocks the current BLOB read still needs, at most Count.
  int32_t BlobReadAheadCount(int32_t Count) override;
  int32_t TotalReadAheads() const { return FTotalReadAheads; }
  int32_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // ---- Active index and keys ------------------------------------------------------------------

  uint8_t IndexPos() const { return FIndexPos; }
  // Makes another slot active, keeping the current record.
  virtual void SetIndexPos(uint8_t Value);
  const AnsiString& IndexName() const { return FKey.IndexName; }
  // By name (case ignored; empty: the primary index); KELVOR_INVALIDINDEXNAME for a name no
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
  // Slot's definition copied into Key.
  void LoadSlotKey(uint8_t Slot, TKeyDefinition& Key);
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
  TCursorView& CursorView() { return FView; }
  TTreeMoves& TreeMoves() { return FMoves; }
  TRangeBounds& RangeBounds() { return FRangeBounds; }

  bool SeekKey(const uint8_t* Key, bool Nearest, bool RestoreCrack) { return FMoves.SeekKey(Key, Nearest, RestoreCrack); }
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

  // ---- Index building and removal (cursorindexbuild.cpp) ------------------------------------
  // Exclusive, writable cursors only (KELVOR_NEEDEXCLACCESS, KELVOR_OSEACCES); a running transaction is
  // committed first. An add computes the definition's KeySize and
  // KeyFieldCount (KELVOR_INVALIDKEY for a key size out of bounds), stores it behind a
  // backup of the index file and fills the index from every live record. A
  // key violation goes to the data-lost callback (dlKeyViolation; Continue
  // removes the record once the index is complete, stop puts the backup back
  // and returns); with SuppressKeyViolation the record is removed silently.
  // Without either, a key violation raises KELVOR_KEYVIOL and any other failure its own
  // error, and the index file is put back as it was. Afterwards no range, the
  // slot active before (the primary after a delete), before the first record.
  virtual void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options = {});
  virtual void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                                 const TIndexBuildOptions& Options = {});
  // By trimmed name, case ignored (empty: the primary index); KELVOR_INVALIDINDEXNAME for none.
  virtual void DeleteIndex(const AnsiString& DeleteIndexName);
  // Frees the slot's tree and removes its definition (AdjustIndexDefinitions:
  // later secondary slots move down); a declared primary index dropped is
  // replaced by the automatic one, rebuilt when AddPrimaryIfNeeded.
  void DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
  // The primary index back to the automatic one and every secondary index
  // dropped; the full-text index stays.
  virtual void DeleteAllIndexes();
  // Every page of the active slot's subtree under PageNumber onto the free
  // chain, children before their parents.
  void FreeIndexTree(int32_t PageNumber);
  // Slot 0 filled from every live record, the table's record count recounted.
  void BuildIndexKeys();
  // Appends leave the primary index out until FinishDeferredPrimaryKeys fills
  // it in one bottom-up build from the sorted keys of every live record
  // (equal keys in record order): for an exclusive table whose primary order
  // nobody reads while the records go in, and whose keys differ (a result's
  // end with the record ID), so that the tree holds the entries appends one
  // by one would have put in it. The primary tree must be empty at the start; no record may be
  // changed or deleted until the build. Afterwards the range bounds follow
  // the filled tree.
  void DeferPrimaryKeys();
  void FinishDeferredPrimaryKeys();
  bool PrimaryKeysDeferred() const { return FPrimaryKeysDeferred; }
  // The text dump of a slot's tree (empty for an empty tree).
  AnsiString DumpIndex(uint8_t IndexPosToDump);
  // Pages and bytes of a slot's tree: used, and free.
  void GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                          int32_t& ExternalCount, int32_t& ExternalSpace, int32_t& KeyCount);
  void GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int32_t& InternalSpace,
                              int32_t& ExternalCount, int32_t& ExternalSpace);

  // ---- Full-text index (cursortext.cpp) ---------------------------------------------------------
  // Slot 31 holds one key per distinct word of each text-indexed field
  // (string and memo fields) of each record; the parameters (stop words,
  // space and include characters) are loaded once per cursor and written
  // back when the cursor closes after SetTextIndexParams.

  virtual void GetTextIndexParams();
  const TLocaleStringList& TextStopWords();
  TCharSet TextSpaceChars();
  TCharSet TextIncludeChars();
  // StopWords nullptr: no stop words.
  void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars);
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
  bool CheckFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName, int32_t RecordNumber,
                          int32_t RecordID, std::string_view Value);
  // The keys of every text-indexed field of a record, physical number
  // RecordNumber. Memo values come from the cursor's changed BLOB buffers
  // (new content on add, old against new on update, old on remove); verify
  // and rebuild read the stored memos. The caller holds the write lock.
  void AddRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber);
  bool UpdateRecordTextWords(const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer, int32_t RecordNumber);
  void RemoveRecordTextWords(const uint8_t* RecordBuffer);
  bool VerifyRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber);
  void RebuildRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber);
  // Every word of SearchText occurs in Value (a word ending in '*': some
  // word of Value starts with it; stop words are skipped); and how often.
  bool TextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                  std::string_view Value);
  int32_t TextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                     std::string_view Value);

  // ---- BLOB values (cursorblobs.cpp) ------------------------------------------------------------
  //
  // FieldNum counts logical fields, or physical ones with UsePhysicalFields.
  // While a value is open its field in RecordBuffer holds the value's handle
  // (a negative number) instead of its first block; the value's bytes are read
  // and changed in memory and stored when the record is written
  // (WriteRecordBlobs). A field that is no BLOB field raises KELVOR_NOTABLOB, one that
  // does not exist KELVOR_OUTOFRANGE; a negative offset KELVOR_INVALIDBLOBOFFSET, a negative or too large
  // count KELVOR_INVALIDBLOBLEN; a field without a handle of this cursor KELVOR_INVALIDBLOBHANDLE.

  // Opens the field's value in Mode (TBlobOpenMode) and answers its size; the
  // field then holds the handle. A field that already holds a handle opens
  // that value once more (a caller asking to write takes over a value the
  // engine opened for itself). At most 128 values are open (KELVOR_OPENBLOBLIMIT).
  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                const TBlobOpenOptions& Options = {});
  // Closes one open; the last gives the field its first block number back.
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options = {});
  // Copies up to ReadBytes bytes from Offset; ActualBytes: those there were.
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer, int32_t ReadBytes,
               int32_t& ActualBytes, bool UsePhysicalFields);
  // Writes WriteBytes bytes at Offset, growing the value (gap zero). A value
  // not opened for writing raises KELVOR_INVALIDBLOBHANDLE.
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer, int32_t WriteBytes,
               bool UsePhysicalFields);
  // A field without a value yet (no chain, not open) given the WriteBytes
  // bytes of Buffer, as OpenBlob with bmReadWrite and SystemBlob then PutBlob
  // at 0 leave it (the engine frees the value after the record write), in one
  // step: nothing stored is read for a value that has none. A field holding
  // a chain or a handle goes through OpenBlob and PutBlob.
  void PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes);
  // Sets the value's size exactly (new bytes zero); KELVOR_INVALIDBLOBHANDLE as PutBlob.
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields);
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields);
  // The whole value of the field into Value (empty for none), without opening
  // it for the caller: the stored value of the record read (as it is now when
  // another writer rewrote the record since), or the bytes of the value open
  // in the field. RecordBuffer is not changed.
  void ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                     bool UsePhysicalFields);
  // A record image from outside the engine (a server's client): the BLOB
  // field takes the presence byte, first block and signature of the stored
  // record of the image's number when that record is live and bears the
  // image's record ID, else none. An image so names no other record's BLOB.
  void TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields);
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
  // Stores every changed value (all of one record, else KELVOR_MEMOCORRUPT; every chain is
  // checked and every value compressed before anything is written); true
  // when any was written. The caller holds the write lock.
  bool WriteChangedBlobs();
  // The BLOB steps of a record write, between placing the record (after
  // CopyBlobBlocks for a reused slot) and writing it: chains reused, new
  // signatures, changed values stored, first blocks into the record's fields.
  // The caller frees the engine's values (FreeAllBlobs) once the record is
  // written. True when any value was stored.
  bool WriteRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields);

  // ---- Table streams (cursorstreams.cpp; layout in cursor/transfer/tablestream.h) -------------

  // The cursor's records as a stream in Mode (TStreamMode): the visible
  // records in the active order (populate: with number, ID, hash and
  // status), or in apply mode every record of a cached-updates table whose
  // status is not 0. Progress only with SendProgress.
  virtual void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress);
  // Plain mode: the stream's records are added as new records; populate:
  // with their number (as the original number), ID and hash; apply: the
  // changes of a cached-updates table are made here (updates and deletes
  // find their record by number and fail with KELVOR_KEYORRECDELETED when another changed it
  // since), a failing record going to CacheError. Every field the stream
  // names must be a field here (KELVOR_OUTOFRANGE before any record is added); values
  // are converted to the field's type. Stream faults: KELVOR_LOADSTREAMERROR; the records
  // added before a fault stay.
  virtual void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress, bool SendErrors);

  // ---- Cached updates (cursorcache.cpp) ---------------------------------------------------------

  // The cache cursor (made on the first call: a private session, its
  // in-memory database and a temporary table with this cursor's fields and
  // indexes), filled afresh with this cursor's visible records on every call.
  TDataCursor& GetCachedUpdatesCursor();
  TDataCursor* CacheDataCursor() const { return FCacheDataCursor.get(); }
  void PopulateCachedUpdates();
  // On the cache cursor: its changes applied to DestCursor's table.
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors);
  // Closes and frees the cache cursor, its database and its session.
  void FreeCachedUpdatesCursor() noexcept;
  void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine);
  // Asks the callback about a failed record (Response erFail without one),
  // then releases the BLOB values the old record holds.
  void CacheError(int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer, const std::exception& E,
                  uint8_t OperationType, bool Retrying, uint8_t& Response);

  // ---- Text export and import (cursortextfiles.cpp) -------------------------------------------
  // One line per record, values separated by the low byte of Delimiter;
  // FieldDefinitions name the file's columns in order (by field name).
  // Dates and times use the given formats, floats and BCD values the low
  // byte of DecSeparator. Errors: KELVOR_EXPORTERROR for the export, KELVOR_IMPORTERROR for the import.
  // The file is never one of the engine's own (a table file of any kind, a
  // journal, the lock file): refused before it is touched, on a server with
  // KELVOR_REMOTENOTAUTH.

  // Writes the visible records in the active order (first a line of the
  // field names with WriteHeaders); answers the number of records written.
  virtual int32_t ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders, bool SendProgress);
  // Adds a record for each line with values; an empty entry of
  // FieldDefinitions skips its column. With ReadHeaders the first line names
  // the columns instead. A BLOB column imports as NULL. Answers the number
  // of records added; those added before an error stay.
  virtual int32_t ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders, bool SendProgress);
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

  // Inserts the record in RecordBuffer; afterwards its bytes 1 to 4 hold the
  // new record's physical number and the cursor stands on it (see
  // TAppendOptions for what the options change).
  virtual void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options = {});
  // Writes RecordBuffer's values over the current record (edit started with
  // GetCurrentRecord(LockIt)). Optimistic protocol: KELVOR_KEYORRECDELETED when another
  // changed or deleted it since. Options.UnlockIt ends the edit's record lock.
  // The current record is also the one the cursor stands on at the crack
  // before the first or after the last record; only a cursor without any
  // record raises KELVOR_NOCURRREC (for updates and deletes alike).
  virtual void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options = {});
  // Deletes the current record; RecordBuffer is the record as the caller
  // read it (KELVOR_KEYORRECDELETED when the stored one differs).
  virtual void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter);
  // Ends an edit without writing (the pessimistic edit lock goes).
  virtual void CancelRecord();
  // Raises ErrorCode (nothing for 0) with ErrorMsg, the table and the database.
  void CheckError(uint16_t ErrorCode, const AnsiString& ErrorMsg) const;

  // ---- Key searches, Locate and ranges -------------------------------------------------------

  // Field numbers a Locate compares, in order.
  using TKeyFields = std::array<uint16_t, kMaxKeyFields>;

  // Searches the active index for the key of Buffer (a record, or the key
  // itself when KeyProvided). Over the first SearchFieldCount fields (and
  // PartialLength characters of the next string field) when fewer than all,
  // and on a non-unique index over every field without the record ID: the
  // first matching record. Else the whole key, or with IsSoftSeek the first
  // key at or above it. A search past the last key ends on the last record.
  // The current record goes to NewRecordBuffer when given.
  virtual bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
                    int32_t PartialLength, uint8_t* NewRecordBuffer);
  // The whole key of the record in Buffer, without change detection, range
  // or filters (for joins on local cursors).
  bool ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer);
  // Positions at or after the key of the record in Buffer (over the first
  // SearchFieldCount fields when fewer than all): true when that key is
  // equal, or the search key lies above every key.
  bool CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount);
  // The current record's key equals KeyBuffer over CompareLength bytes.
  bool CompareCurrentRecordToKey(const uint8_t* KeyBuffer, int32_t CompareLength);
  // The first record (in the active order) whose fields equal those of
  // RecordBuffer, strings ignoring case when asked and the last one over
  // LastPartialLength characters when that is not 0. Through an index
  // starting with those fields where one fits (not another one while a range
  // is in effect), else through a temporary filter of those fields, which
  // the optimiser answers from the indexes where it can. Finding nothing
  // returns to the record that was current.
  virtual bool Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                      bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer);
  // The first slot (0, then 1 to IndexCount) whose key starts with Fields.
  bool IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields, bool IsCaseInsensitive,
                               bool MatchDescending, uint8_t& AvailableIndexPos) const;
  // Second's key starts with First's fields (all of them unless
  // PartialFieldsMatch), with the same case handling when strings are
  // involved and, when DescendingFieldsMatch, the same descending flags.
  bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch) const;
  // Bounds the active index by the keys of BeginBuffer and EndBuffer (records,
  // or keys when KeysProvided), inclusive; over their first fields when the
  // counts are fewer than all (a non-unique index always leaves its record ID
  // open). A missing buffer leaves that end open.
  virtual void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                        const uint8_t* EndBuffer, int32_t EndFieldCount);
  virtual void ResetRange();
  // After the cursor's own change of a record: the range recounted, and a
  // deleted record out of the visible records.
  void RefreshRangeAndFilterUpdate(bool RecordUpdated, const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(bool RecordDeleted, const uint8_t* RecordBuffer);

  // ---- Position -------------------------------------------------------------------------------

  // Visible records: the filter count with filters, else the range's extent.
  virtual int32_t RecordCount() const { return FView.VisibleRecordCount(); }
  // The current record's number in the view (0 without one and in physical order).
  virtual int32_t RecordNumber() const;
  // The physical record the cursor stands on (0 without one).
  virtual int32_t PhysicalRecordNumber() const { return StandingRecordNumber(); }
  int32_t SequenceNumber() const { return FPosition.SequenceNumber; }
  // Before the first visible record (BOF) / after the last (EOF): the cursor
  // stands on that record with the flag set.
  virtual void SetToBegin();
  virtual void SetToEnd();
  // In the crack before the first and after the last visible record without
  // reading one, as an empty cursor stands: the next read forward (backward)
  // goes to the first (last) visible record, also when another session
  // changed the table meanwhile. For a reader that reads from the Begin
  // (else the end) at once; a remote cursor goes there as SetToBegin
  // (SetToEnd) does.
  void SetToEdgeUnread(bool Begin);
  // On the Value-th visible record; true when RecordNumber is Value then.
  virtual bool SetToRecordNumber(int32_t Value);
  // The next (prior) visible record, copied into RecordBuffer when given:
  // 0, or KELVOR_EOF (KELVOR_BOF) with the buffer cleared when none is left.
  // The ends are answers, never raised.
  virtual uint16_t GetNextRecord(uint8_t* RecordBuffer);
  virtual uint16_t GetPriorRecord(uint8_t* RecordBuffer);
  // The record the cursor stands on must be live and pass the filters; else
  // the cursor moves on in Direction (rdBackward, else forward) to the
  // nearest one that does, then the other way (setting the crack it came
  // from); none at all leaves the empty position.
  void VerifyCurrentRecord(uint8_t Direction);
  // Physical record RecNumber becomes the current record (cleared when the
  // number is outside the records used); for streams in physical order.
  void SetCurrentRecord(int32_t RecNumber);
  // The bytes of the current record (RecordSize; nullptr while closed).
  const uint8_t* CurrentRecordBuffer() const;

  // ---- Bookmarks ------------------------------------------------------------------------------

  // 4 bytes (the physical record number) in physical order, else the active
  // index's key size: the current key, which ends with the record ID on a
  // non-unique index and so names one record.
  uint16_t BookmarkSize() const;
  // The current position's bookmark (zeros without a current key).
  virtual void GetBookmark(uint8_t* BookmarkBuffer) const;
  void ClearBookmark(uint8_t* BookmarkBuffer) const;
  // -1, 0 or 1 in the order of the active index (physical: by number).
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const;
  // Goes to the bookmarked record (with NearSet: the nearest one when it is
  // gone); true with NearSet, else when the cursor stands on it.
  virtual bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection);

  // ---- Record blocks (cursorblocks.cpp) -------------------------------------------------
  // Many records in one call, for a server answering a remote client: up to
  // NumRecords records and their bookmarks back to back in the buffers
  // (RecordSize and BookmarkSize bytes each); NumRecords becomes the number
  // delivered and the result is 0, or the BOF or EOF result met on the way.
  // A prior or last block is delivered in table order at the buffers' start.
  virtual uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  virtual uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  virtual uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  virtual uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  // A block starting after the (ReadOffset - 1)-th visible record.
  virtual uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer);
  // A block starting ReadOffset - 1 records past the bookmarked one (0
  // records and KELVOR_EOF when it is gone); ResetPosition returns to the
  // bookmark afterwards.
  virtual uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                           int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  // The block operations below never raise for one record: each record
  // buffer's first byte says how it went (TBlockRecordStatus) and, unless it
  // is done, bytes 1 to 4 hold an engine error code (0 for a deleted record).
  enum TBlockRecordStatus : uint8_t { brDone = 0, brMissing = 1, brFailed = 2 };
  // Reads each bookmarked record again (brMissing with KELVOR_KEYORRECDELETED when it is gone).
  virtual void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  // A value for the add and update blocks, one per logical field in order:
  // NULL, or the field's DataSize bytes (a BLOB field: its whole value).
  struct TBlockFieldValue {
    bool IsNull = true;
    std::vector<uint8_t> Data;
  };
  using TBlockFieldValues = std::vector<TBlockFieldValue>;
  // Inserts RecordBuffer with Values written in; BookmarkBuffer receives
  // the new record's bookmark. RecordsAdded is 0 or 1.
  virtual void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                              uint8_t* BookmarkBuffer);
  // Changes the bookmarked record, read before as RecordBuffer (KELVOR_KEYORRECDELETED when
  // it changed since), to Values. RecordsUpdated is 0 or 1.
  virtual void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                                 uint8_t* BookmarkBuffer);
  // Deletes each bookmarked record (as its buffer holds it): brMissing with
  // 0 when deleted, with KELVOR_KEYORRECDELETED when it was gone.
  virtual void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                                 uint8_t* BookmarksBuffer);
  // On a server: puts the cursor where the client last saw it (its bookmark,
  // BOF and EOF) unless ServerSynched says it stands there already.
  void VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF);
  // Copies the record the cursor stands on into CurrentRecord (cleared without one).
  void RefreshCurrentRecord(uint8_t Direction);
  // Finds the current record again after the table, range or index changed.
  // A cursor on the crack before the first record (after the last) keeps it
  // only while its record still is the first (last) one.
  void RepositionCurrentRecord();
  // The same after changes by others: a cursor on a crack stays on the
  // crack beside its record as it stood (or, when the record went, on the
  // crack where it was), wherever the edge is now.
  void RepositionKeepingCrack();
  // Recounts the range and rebuilds the visible-record bitmap.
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

  // A filter from a text (parsed, type-checked and folded), else from the
  // tree NextToken, else the callback (TAddFilterOptions: how it is made).
  // KELVOR_INTERNALLIMIT past 64 filters; KELVOR_INVALIDFILTER for a faulty
  // text or with none of the three. Nothing changes on failure.
  virtual TFilterHandle AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr,
                                  TExpToken* NextToken, pFilterFunction FilterCallBack,
                                  const TAddFilterOptions& Options = {});
  virtual void DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall = false);
  // Activation builds the filter's records; the time it took in seconds.
  virtual void ActivateFilter(TFilterHandle FilterHandle);
  virtual void DeactivateFilter(TFilterHandle FilterHandle);
  // Computes the filter's parameter constants again (FieldCallback supplies
  // the columns they name) and rebuilds its records when one of them took
  // another value (a callback filter's always). Without Reposition the
  // cursor's position is left for the caller to set (a join's inner table
  // moves to an edge at once): the current record is not read again.
  void ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback, uint32_t LocaleID,
                   bool Reposition = true);
  // A join's inner rows for its current outer rows straight from one index
  // key range (see rangerows.h): Tree is the join filter's tree with its
  // constants' current values and Own the join filter (active or not); no
  // other filter, range or computed field may change what the cursor shows.
  // False, Rows empty, when the rows must come through the filter's bit set.
  bool ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows);
  // Row Index of Rows into RecordBuffer as GetNextRecord copies a record.
  void CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const;
  // Ends the reads of Rows (a join's of its target, as its join filter is
  // dropped): the rows read are freed where large, the checks parked
  // (TRangeRows::ParkChecks), and the lookups of whole keys handed to the
  // table for whoever reads it next (TRangeRows::GiveLookups).
  void ParkRangeRows(TRangeRows& Rows) noexcept;
  // The records the filter Own (active or not) holds, counted from its AND
  // chain's compound key range and its other terms record by record,
  // without building its bit set (TBitmapBuilder::CountChainRange); no other
  // filter or range may change what the cursor shows. False, nothing
  // counted, when the filter's bit set must count them. Kept: what an
  // earlier count found for the filter's tree (see TKeptChainRange), found
  // again here when the table's index definitions changed.
  bool CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept = nullptr);
  const TCursorFilters& Filters() const { return FFilters; }
  TOptimizeLevel FilterOptimizeLevel() const { return FFilters.OptimizeLevel(); }
  double FilterExecutionTime() const { return FFilters.ExecutionTime(); }
  bool FiltersNeedRefresh() const { return FFilters.NeedRefresh(); }
  // The optimiser for the SQL engine's own plans (the active index restored);
  // Counts: where the key counts go, for an AddFilter of the same tree.
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken& NextToken, bool CalculateCosts,
                                            TFilterKeyCounts* Counts = nullptr);
  bool RewriteExpression(TExpToken& NextToken, bool UseCosts);
  bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);

 protected:
  // The remote cursor's constructor: registers with a remote database.
  struct TRemoteKind {};
  TDataCursor(TDataDirectory& Owner, TRemoteKind);
  // Takes over the table FDataTable names (opened, its headers and
  // definitions in place): flags, locale, fields and record buffers.
  void AttachOpenedTable();
  // AttachOpenedTable without the buffers: flags, locale, fields, stamps,
  // position, range and filter state from the table.
  void TakeOverTable();
  // The table lock a server granted (Held) or gave back, kept in the table's
  // lock bookkeeping as a local lock is, so that TableIsLocked answers alike
  // and the cursor's close lets go of it.
  void NoteTableLock(bool Held);
  // The position a server reported.
  void SetReportedPosition(int32_t SequenceNumber, int32_t PhysicalNumber, bool AtBOF, bool AtEOF);
  // The bound of a range as SetRange makes it: the lowest (highest) key
  // without a buffer, partial keys filled.
  void MakeRangeKey(bool KeysProvided, const uint8_t* Buffer, int32_t FieldCount, bool High, TKeyBuffer& Key) const;
  // A filter text parsed, checked and folded for this cursor's fields.
  TExpTokenPtr ParseFilterText(std::string_view Text, bool CaseInsensitive, bool NoPartialMatch);
  // The full-text parameters as a server reported them.
  bool TextIndexParamsRead() const { return FTextParamsRead; }
  void TakeTextIndexParams(TTextIndexParams&& Params);
  // The engine's default full-text parameters, built once (every statement's
  // result table takes them).
  static const TTextIndexParams& EngineDefaultTextParams();
  // The bytes of a value stored on the server into Buffer, unchanged (a
  // remote cursor's; others raise the remote error).
  virtual void ReadServerBlob(TBlobBuffer& Buffer, uint16_t FieldNum, const uint8_t* RecordBuffer,
                              bool UsePhysicalFields);
  // Frees the server cursor's values as FreeAllBlobs does here (a remote
  // cursor's; others raise the remote error).
  virtual void FreeServerBlobs(bool ForceFree);
  // A block record's outcome: its status byte and, after it, an error code.
  static void MarkRecord(uint8_t* Record, TBlockRecordStatus Status, uint16_t Code);

 private:
  // ReadRangeRows and CountRangeRecords may read the filter Own's records
  // from a key range: the cursor shows the stored records of Own alone.
  bool RangeRowsServe(TFilterHandle Own) const;
  // The chain range Filter's weighing kept (taken from it), when it is
  // Tree's and the index definitions still are the ones it was found
  // under; nullptr otherwise. Inside a read scope.
  std::unique_ptr<TKeptChainRange> TakeWeighedChain(TFilter& Filter, const TExpToken& Tree);
  enum class TBlockDirection : uint8_t { Forward, Backward };
  uint16_t ReadBlock(TBlockDirection Direction, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  // Writes the add or update block's values into RecordBuffer.
  void PutBlockFieldValues(const TBlockFieldValues& Values, uint8_t* RecordBuffer);
  // The add and update blocks' common part: Values written into the record,
  // Change run, the bookmark taken and Count 1; a failure cancels the edit
  // and is reported in the record.
  void WriteBlockRecord(const TBlockFieldValues& Values, uint8_t* RecordBuffer, uint8_t* BookmarkBuffer,
                        int32_t& Count, const std::function<void()>& Change);
  // What the filters use of the cursor (cursorfilters.cpp).
  int32_t FilterRecordsUsed() override;
  int32_t FilterLiveRecords() override;
  uint16_t FilterRecordSize() override;
  bool FilterFetchRecord(int32_t Number, TPinnedRecord& Record) override;
  void FilterReadUnlock() override;
  bool FilterYieldReadLock() override;
  bool FilterHoldsReadLock() override;
  uint32_t FilterLocaleID() override;
  const TLocaleCharMap& FilterCharMap() override;
  const TFieldDefinition* FilterFieldByName(std::string_view Name) override;
  const TFieldDefinition* FilterFieldByNumber(uint16_t FieldNum) override;
  void FilterReadBlob(const TFieldDefinition& Field, const uint8_t* Record, std::vector<uint8_t>& Value) override;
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

  void BuildFieldDefinitions();
  // Takes Fields as this cursor's own logical field definitions.
  void SetFieldList(std::vector<TFieldDefinition>&& Fields);
  // The scratch record, made at its first use.
  TRecord& ScratchBuffer() {
    if (FScratchRecord == nullptr) FScratchRecord = FAccess.NewRecordBuffer();
    return *FScratchRecord;
  }
  // Where the data file's fields lie now (see TFieldPositions).
  static void FindFieldPositions(TDataFile& Data, TFieldPositions& Positions);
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
  // FieldOrigin (table.field), OriginFieldNum and FieldDatabaseOrigin.
  void AssignFieldOrigin(TFieldDefinition& Field) const;
  // Record space behind the record for an expression field: its Offset, and
  // RecordSize grown by its size (KELVOR_RECTOOBIG past the largest record).
  void PlaceExpressionField(TFieldDefinition& Field, int64_t& RecordSize) const;
  TDefinitionCheck DefinitionCheck() const;
  // Fields: KELVOR_OUTOFRANGE naming the field; the logical field of a name; the table's
  // definition of a position or number (KELVOR_OUTOFRANGE when none); the data file's
  // index of a field number (-1, -2 for the pseudo-fields).
  [[noreturn]] void RaiseInvalidField(std::string_view FieldContext) const;
  const TFieldDefinition* FindLogicalField(std::string_view NameOfField) const;
  const TFieldDefinition& PhysicalField(uint16_t FieldNum) const;
  static int32_t PseudoIndex(uint16_t FieldNum);
  void WriteField(const TFieldDefinition& Field, uint8_t* RecordBuffer, const void* FieldBuffer,
                  bool WriteToExpressions, bool BlobEmpty);
  // The current record: KELVOR_NOCURRREC, KELVOR_BOF, KELVOR_EOF or 0 by the crack flags; whether a
  // caller's copy differs from it; the record lock an edit takes.
  uint16_t CrackResult() const;
  bool ChangedSince(const uint8_t* RecordBuffer) const;
  // Searches: Key (filled after the compare length for a partial search)
  // sought as Find does, the position refreshed and verified; a Locate
  // through index Slot or through a filter; a range bound's key.
  bool SeekSearchKey(uint8_t* Key, int32_t SearchFieldCount, int32_t PartialLength, bool IsSoftSeek,
                     int32_t& CompareLength);
  bool LocateByIndex(uint8_t Slot, const uint8_t* RecordBuffer, uint8_t* NewRecordBuffer, int32_t PartialLength,
                     int32_t NumberOfFields);
  // The cursor stands on live record Number, visible in its order (found
  // again by its key in the active index); false, standing anywhere, when
  // the record is gone or not where its key leads.
  bool StandOnRecord(int32_t Number);
  bool LocateByFilter(int32_t NumberOfFields, const TKeyFields& Fields, uint8_t* NewRecordBuffer,
                      int32_t LastPartialLength, bool CaseInsensitive, const uint8_t* RecordBuffer);
  // Locate's fields as a filter tree: Field = value (NULL for a blank field)
  // for each, ignoring case when asked, the last string one over
  // LastPartialLength characters, joined by AND from the left.
  TExpTokenPtr LocateCondition(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                               bool CaseInsensitive, int32_t LastPartialLength);
  // Answers the record number locked (0: no locks apply).
  int32_t LockCurrentRecordForEdit();
  void UnlockRecordForEdit(int32_t RecordNumber);
  // Navigation: the current record is live and visible (a record found gone
  // leaves the filter state); the verifying walk in one direction; one step
  // of GetNextRecord / GetPriorRecord.
  bool RecordPassesFilters();
  // Record Number (1 to the records used) is live: read to see, reading
  // ahead the way the walk goes.
  bool RecordIsLive(int32_t Number, bool Forward);
  // PhysicalRecordNumber of this (local) cursor, without the virtual calls:
  // the walks ask for it at every step.
  int32_t StandingRecordNumber() const {
    if ((FPosition.AtBOF && FPosition.AtEOF) || FView.VisibleRecordCount() == 0) return 0;
    if (IsPhysicalNavigation()) return FPosition.CurRecordNumber;
    // The copy of a leaf: a position outside its entries names no record.
    const TPage* page = FPosition.CurrentPage.get();
    return page == nullptr ? 0 : page->RecordNumberIfAny(FPosition.CurKeyCounter);
  }
  bool VerifyTowards(bool Forward);
  uint16_t ReadStep(uint8_t* RecordBuffer, bool Forward);
  // On the crack at either end with FCrackAtEdge, the index and the visible
  // records unchanged since: the position's record is the edge one, and a
  // read away from the crack takes it without finding the edge again.
  bool EdgeCrackCurrent() const;
  // Where the cursor stood before a read took over changes by others. Only
  // the key's KeySize bytes are set and read. A step marks its position only
  // when a refresh is about to move it (FRefreshMark): on most steps nothing
  // changed, and the mark would cost a key copy and a comparison each time.
  struct TPositionMark {
    bool Valid = false;
    int32_t RecordNumber = 0;
    TKeyBuffer Key;
  };
  // Where the cursor stands, for ReadStep to see whether the read scope
  // moved it; not valid where nothing can move it.
  TPositionMark MarkPosition() const;
  // The current position against Mark in the active order (-1, 0, 1).
  int CompareWithMark(const TPositionMark& Mark) const;
  // Record changes (cursorrecords.cpp): what one attempt holds, the three
  // writes, their shared steps, and taking back a failed attempt.
  class TRecordChange;
  void InsertBody(TRecordChange& Change, uint8_t* RecordBuffer, const TAppendOptions& Options);
  // The two ends every insert shares: the record as it will be written, made
  // in the scratch buffer from the caller's (its number cleared unless kept,
  // auto-increment values, checked, its ID and hash) and returned; and, once
  // it is in slot Number, the cursor on it and the caller's buffer carrying
  // its number.
  uint8_t* MakeInsertedRecord(const uint8_t* RecordBuffer, const TAppendOptions& Options);
  void StandOnInserted(uint8_t* RecordBuffer, const uint8_t* Inserted, int32_t Number);
  // An append to a result table nobody else sees, while its primary keys
  // wait, into a never-used slot (cursorresultappend.cpp): the record and
  // its kept key written without the locks, undo steps and flush a shared
  // table's change needs. AppendsUnshared says whether Options' append is one.
  bool AppendsUnshared(const TAppendOptions& Options) const;
  void AppendUnshared(uint8_t* RecordBuffer, const TAppendOptions& Options);
  void ModifyBody(TRecordChange& Change, uint8_t* RecordBuffer, const TModifyOptions& Options);
  void DeleteBody(TRecordChange& Change, uint8_t* RecordBuffer);
  void CheckUniqueKeys(const uint8_t* NewRecord, const uint8_t* OldRecord);
  // After a change made without RefreshFilter: the range's extent recounted.
  void KeepRangeBounds();
  void RunTrigger(uint8_t TriggerType, int32_t RecordNumber, uint8_t* RecordBuffer, const uint8_t* OldRecord);
  // In a catch block: true when the error notification asks for a retry;
  // otherwise the exception goes on (abort: EKELVORAbort).
  bool RetryAfterError(uint8_t ErrorType, int32_t RecordNumber, uint8_t* RecordBuffer);
  void UndoRecordChange(const TChangeSteps& Steps);
  // Slot's own tree for keeping its keys in step with the record change
  // under way, its key definition checked at its first use in the change
  // and loaded again when the table's index definitions may have changed.
  TSlotTree& UpkeepTree(uint8_t Slot);
  // The next record change checks the definitions again.
  void ForgetUpkeepKeys() { FUpkeepLoaded = 0; }
  // The next use of each slot loads its definition afresh (the table's
  // field or index definitions were read or changed).
  void DropUpkeepKeys() {
    FUpkeepLoaded = 0;
    FUpkeepHeld = 0;
  }
  // The full-text slot's own tree, its definition loaded afresh: its upkeep
  // also runs outside record changes (repair, restructure, index builds),
  // after the slot's definition may have changed.
  TSlotTree& TextUpkeepTree();
  // Copy differs from Stored: deleted, another hash, or a BLOB field whose
  // first block or signature moved (a handle in Copy is the caller's own).
  bool RecordDiffers(const uint8_t* Copy, const uint8_t* Stored) const;
  void FreeFieldDefinitions();
  void CloseLocal();
  // CloseCursor; with Kept, the table's use goes to *Kept instead of the
  // database (unless an earlier step failed).
  void CloseOpenCursor(bool FreeIfTemporary, TDataTable** Kept);
  // The part of CreateTable after the files exist (FDataTable set): the open
  // on them and the full-text parameters; a failure closes the table again.
  void OpenCreatedTable(const TCreateTableRequest& Request);
  // The full-text parameters a create gives its new table: the request's,
  // else the engine's defaults.
  void TakeRequestTextParams(const TCreateTableRequest& Request);
  // The refresh after a lock or a detected change.
  void RefreshAfterChange();
  // The refresh after a lock, when the lock or the stamps report a change.
  void RefreshAfterLock(bool TableChanged);
  bool LocksApply() const { return !FExclusive && !FMarkedReadOnly && FDataTable != nullptr; }
  // Debug builds: whoever changes an index tree of a shared table holds its
  // write lock (an exclusive cursor has the table alone; a transaction's
  // changes stay in memory until its commit takes the lock).
  void AssertMayChangeTree() const;
  // The hash of a record whose fields lie one after another (the plan's
  // end not 0), in one pass over its bytes; false without such a plan.
  bool HashContiguousFields(const uint8_t* RecordBuffer, size_t Size, TMD5Digest& Digest) const;
  [[noreturn]] void RaiseRemote() const;
  TErrorContext ErrorContext() const;
  // A text transfer never writes or reads one of the engine's own files:
  // KELVOR_REMOTENOTAUTH on a server, else ErrorCode (the export's or the
  // import's error).
  void CheckTransferFile(const AnsiString& FileName, uint16_t ErrorCode) const;
  // BLOB values: the field's definition (KELVOR_OUTOFRANGE, KELVOR_NOTABLOB),
  // its open value (KELVOR_INVALIDBLOBHANDLE).
  const TFieldDefinition& BlobFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const;
  TBlobBuffer& CheckBlobHandle(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const;
  // The value's bytes from its chain; a chain that no longer matches is read
  // again from the stored record (KELVOR_KEYORRECDELETED when that is gone, KELVOR_MEMOCORRUPT when it still
  // does not match).
  void ReadBlobChain(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint8_t* RecordBuffer);
  // The stored record RecordNum, when it is live and bears the record ID of
  // RecordBuffer. The caller reads under a read scope.
  bool FetchStoredRecord(int32_t RecordNum, const uint8_t* RecordBuffer, TPinnedRecord& Record);
  // The field is a key field of the full-text index.
  bool BlobFieldIsTextIndexed(uint16_t FieldNum) const;
  // Makes a slot active for a scope and the one before it again at its end
  // (the active slot's definition was loaded before, so going back holds).
  class TSlotScope {
   public:
    TSlotScope(TDataCursor& Cursor, uint8_t Slot) : FCursor(Cursor), FPrevious(Cursor.FIndexPos) {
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
    TDataCursor& FCursor;
    uint8_t FPrevious;
  };
  // Index building: the shared add, the fill of the new slot, the removal of
  // a record left out of it; the stored value of a memo; the words of a
  // value after the text filter hook.
  void AddIndex(bool Primary, TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation);
  // An append's primary key while the primary keys wait, for their build.
  void KeepDeferredKey(const uint8_t* Key, int32_t Number);
  bool FillNewIndex(uint8_t Slot, bool SuppressKeyViolation, std::vector<int32_t>& Discarded);
  void DiscardRecord(int32_t RecordNumber);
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
  [[noreturn]] void RaiseBlobError(uint16_t ErrorCode, const TFieldDefinition* Field = nullptr) const;
  // The changed values all belong to one record (KELVOR_MEMOCORRUPT otherwise).
  void CheckChangedBlobsOfOneRecord() const;
  // Table maintenance: the new table under Target's name made like this one
  // (Fields and Indexes as given, header values and full-text parameters
  // this table's); one record of this cursor (SourceBuffer, whose BLOB values
  // are read whole) appended to Target with its record ID and hash, field i
  // of Target taken from this cursor's logical field SourcePositions[i - 1];
  // the walk over every record of the active order.
  void CreateLike(TDataCursor& Target, std::span<const TFieldDefinition> Fields, int32_t IndexCount,
                  std::span<const TIndexDefinition, kIndexSlotCount> Indexes);
  // The table of Target created as asked and opened for copied records
  // (record IDs kept, no triggers, physical order); a BLOB value of this
  // cursor's field From read whole into a new value of Target's field To.
  static void CreateForCopy(TDataCursor& Target, const TCreateTableRequest& Request);
  void CopyBlobValue(TDataCursor& Target, uint8_t* SourceBuffer, uint16_t From, uint8_t* TargetBuffer, uint16_t To);
  // The work of AlterTable.
  friend class TTableAlteration;
  void AppendCopy(TDataCursor& Target, uint8_t* SourceBuffer, std::span<const uint16_t> SourcePositions);
  int32_t CopyRecords(TDataCursor& Target, std::span<const uint16_t> SourcePositions, bool SkipDeleted,
                      TCopyProgress& Progress);
  // Delete and rename: the guards and the closed table's header read.
  void CheckClosedTable();
  // The table just opened carries the mark of a flush that never ended and
  // this cursor writes to it alone: it is closed and repaired (true; the
  // caller opens it again).
  bool RepairUnfinishedFlush();
  // Streams: the apply mode walks physical order without a range, then
  // the order and range come back; one record's values into a stream.
  struct TOrderMark {
    uint8_t IndexPos;
    TRangeState Range;
  };
  TOrderMark EnterPhysicalOrder();
  void LeavePhysicalOrder(const TOrderMark& Mark);
  void WriteStreamValues(TTableStreamWriter& Writer, uint8_t* RecordBuffer, bool BlobsAsNull);
  // Loading: KELVOR_LOADSTREAMERROR with the fault's text; one record's values from the
  // stream (skipped, or with NULL BLOBs cleared for an update); one record
  // of the apply mode with its cache-error rounds.
  [[noreturn]] void RaiseStreamFault(std::string_view Message, std::string_view FieldName) const;
  void ReadStreamValues(TTableStreamReader& Reader, std::span<const uint16_t> Positions, uint8_t* RecordBuffer,
                        bool Skip, bool ClearBlobs);
  void ApplyStreamRecord(const TStreamRecordHeader& Header, uint8_t* RecordBuffer);
  // The cache table's definitions.
  TTableCreateParams CacheTableParams() const;

  TDataDirectory& FDataDirectory;
  // Set when the database went first (DataDirectoryClosed): FDataDirectory
  // is not to be reached any more.
  bool FDataDirectoryGone = false;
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
  // Whether the rows' stored hashes are kept: Stored, as appends and updates
  // compute them; Deferred, not computed (readers compute them); Filled,
  // computed for every stored row once something needed them stored (an
  // index on the hash), while buffers read before carry none.
  enum class TRowHashes : uint8_t { Stored, Deferred, Filled };
  TRowHashes FRowHashes = TRowHashes::Stored;
  // The stored rows of a Deferred table get their hashes; the table becomes Filled.
  void StoreDeferredRowHashes();
  // A field of RecordBuffer as GetField reads it; the value's bytes (the
  // computed hash for the record hash pseudo-field when hashes are not stored).
  const uint8_t* ReadCursorField(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                                 void* FieldBuffer, bool& IsBlank) const;
  // The hash of the pseudo-field read from a record (its stored bytes are no hash).
  mutable TMD5Digest FComputedHash{};
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FPrimaryKeysDeferred = false;
  // While the primary keys wait: the keys the appends wrote (InsertBody),
  // as long as they are all the table's records' (KeepDeferredKey).
  bool FDeferredKeysKept = false;
  std::unique_ptr<TBuildKeys> FDeferredKeys;
  bool FSuppressTriggers = false;
  bool FNoCursorChangeDetection = false;
  bool FServerSynched = true;
  // This cursor took the table lock and has not given it back.
  bool FTookTableLock = false;
  // The read lock held is the one a read scope of this cursor took for its
  // operation: long passes inside it may give it back and take it again.
  bool FReadScopeLock = false;
  // Set by a read step around its read scope: the refresh after a change by
  // others marks the position there before it moves it (RefreshAfterChange),
  // once.
  TPositionMark* FRefreshMark = nullptr;
  // The crack the cursor stands on (BOF or EOF alone) was found as the edge
  // and nothing changed since: set by SetToBegin, SetToEnd and a read that
  // ends on a crack; cleared by every refresh that found a change and by a
  // filter reset that keeps the position. Only the read away from the crack
  // asks it (EdgeCrackCurrent), and only to spare the descent to the edge.
  bool FCrackAtEdge = false;
  int32_t FRecordsToRead = 1;

  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  // Made at their first use (a reading cursor needs neither): the scratch
  // record and the hash record.
  std::unique_ptr<TRecord> FScratchRecord;
  mutable std::unique_ptr<TRecord> FHashRecord;
  TReportCallbacks FCallbacks;
  std::unique_ptr<TCallbackObject> FCallbackRecordObject;
  std::unique_ptr<TCallbackObject> FCacheCallbackRecordObject;

  // Logical field definitions, position p at index p - 1: a view of
  // FFieldList, an immutable list shared with the table's other cursors that
  // built the same one (BuildFieldDefinitions); a change of this cursor's
  // fields replaces it by a list of its own (SetFieldList).
  std::shared_ptr<const TSharedFieldList> FFieldList;
  std::span<const TFieldDefinition> FFieldDefinitions;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  int32_t FLocaleID = 0;
  const TLocaleCharMap* FCharMap = nullptr;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  // Where the table's fields lie (see TFieldPositions): the shared field
  // list's, found once for every cursor that shares it, or the cursor's own
  // after it changed a definition; none while closed.
  std::shared_ptr<const TFieldPositions> FFieldPositions;
  const TFieldPositions& FieldPositions() const {
    static const TFieldPositions kNone;
    return FFieldPositions != nullptr ? *FFieldPositions : kNone;
  }
  // The expressions of computed fields, by logical position - 1; the flags
  // keep their evaluation from starting again inside itself.
  std::vector<TExpTokenPtr> FFieldExpressions;
  bool FCalculatingExpressions = false;
  bool FSupplyingField = false;
  // The BLOB value last handed to the evaluator (it copies it at once).
  std::vector<uint8_t> FExpressionBlobValue;
  // Cached updates: the cache's private session, database and cursor, and
  // the callback asked about records that fail to apply.
  TDataSession* FCacheDataSession = nullptr;
  TDataDirectory* FCacheDataDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCacheDataCursor;
  pCacheErrorCallback FCacheErrorCallback = nullptr;
  void* FCacheErrorClientData = nullptr;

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
  TCursorView FView;
  TTreeMoves FMoves;
  TRangeBounds FRangeBounds;
  TKeyInserter FInserter;
  TKeyRemover FRemover;
  // The trees of index upkeep, by slot, made at their first use; a set bit
  // marks a slot whose key definition the current change has loaded.
  std::array<std::unique_ptr<TSlotTree>, kIndexSlotCount> FUpkeepTrees;
  uint32_t FUpkeepLoaded = 0;
  // A set bit marks a slot whose key stays loaded across record changes
  // while the index file's definitions stamp is the one it was loaded under
  // (FUpkeepStamps): every record of a run need not build it again.
  uint32_t FUpkeepHeld = 0;
  std::array<uint32_t, kIndexSlotCount> FUpkeepStamps{};
  // The full-text parameters: loaded once, written on close when changed.
  TTextIndexParams FTextParams;
  bool FTextParamsRead = false;
  bool FTextParamsDirty = false;
  // FTextParams hold the engine's defaults as SetTextIndexParams sets them
  // under the locale they carry: a kept result cursor renewed for the same
  // request keeps them instead of copying every stop word again.
  bool FTextParamsDefault = false;
  TCursorFilters FFilters{*this};
  int32_t FTotalReadAheads = 0;
  int32_t FTotalSizeReadAheads = 0;
  TChangeSteps FChangeSteps;
};

// A new cursor on the database: a TRemoteCursor for a remote database, else a
// TDataCursor (defined with the remote cursor).
std::unique_ptr<TDataCursor> NewDataCursor(TDataDirectory& Owner);

}  // namespace kelvor

// TDataCursor: one handle on one open table of one database of one session,
// and the only way the SQL engine, the components and the server read or
// change a table. This is the interface they use; a cursor is either a
// TLocalCursor (localcursor.h: the engine's own tables, through the table
// files) or a TRemoteCursor (remote/remotecursor.h: a remote database's
// tables, each operation one request to the server). NewDataCursor picks the
// kind by the database, once, where the cursor is made; a database folder
// that is known to be local (the server's, a statement's result database)
// may make a TLocalCursor directly.
//
// Several cursors of a database share its table objects; each keeps its own
// position, active index, range, filters, record buffers and callbacks.
//
// Calling order: make with the database, set TableName and the open flags,
// OpenCursor, set callbacks (closing clears them), work, CloseCursor, free.
// Whoever makes a cursor owns it and frees it (a std::unique_ptr, or an
// object of its own); the database only lists the cursors made on it. When
// the database goes first it resets each listed cursor and tells it so
// (DataDirectoryClosed): the cursor then never reaches the database again,
// and freeing it is still its owner's.
//
// Used by one thread at a time; table state shared with other cursors and
// processes is guarded by the table's locks.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cursor/base/reportcallbacks.h"
#include "cursor/facade/cursoroptions.h"
#include "cursor/filters/compoundrange.h"
#include "cursor/filters/cursorfilters.h"
#include "cursor/keys/keydefinition.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/repair/repairstate.h"
#include "cursor/restructure/alterrequest.h"
#include "expressions/evaluate.h"
#include "expressions/exptoken.h"
#include "foundation/base/charset.h"
#include "foundation/base/md5.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/tables/blobfile.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

class TRangeRows;

// The operation a cache error names.
enum : uint8_t { cuInsert = 0, cuUpdate = 1, cuDelete = 2 };
// Decides about a record whose change failed while cached updates were
// applied: Response (erFail, erAbort, erRetry or erSkip) starts at erFail;
// the routine may change RecordBuffer for a retry.
// The cache error's fourth answer: the record is left out, the apply goes on.
inline constexpr uint8_t erSkip = 3;
using pCacheErrorCallback = void (*)(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                     uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                     const std::exception& E, uint8_t OperationType, bool Retrying,
                                     uint8_t& Response);

class TDataCursor : public TDirectoryCursor {
 public:
  // Field numbers a Locate compares, in order.
  using TKeyFields = std::array<uint16_t, kMaxKeyFields>;
  // The record blocks' operations never raise for one record: each record
  // buffer's first byte says how it went and, unless it is done, bytes 1 to 4
  // hold an engine error code (0 for a deleted record).
  enum TBlockRecordStatus : uint8_t { brDone = 0, brMissing = 1, brFailed = 2 };
  // Writes a block record's outcome: the status byte, then the code.
  static void MarkBlockRecord(uint8_t* Record, TBlockRecordStatus Status, uint16_t Code) {
    Record[0] = Status;
    const int32_t code = Code;
    std::memcpy(Record + 1, &code, sizeof code);
  }
  // A value for the add and update blocks, one per logical field in order:
  // NULL, or the field's DataSize bytes (a BLOB field: its whole value).
  struct TBlockFieldValue {
    bool IsNull = true;
    std::vector<uint8_t> Data;
  };
  using TBlockFieldValues = std::vector<TBlockFieldValue>;

  ~TDataCursor() override = default;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Closes the cursor and frees what it holds.
  void Reset() override = 0;
  virtual bool DataDirectoryGone() const = 0;

  // ---- Table names ------------------------------------------------------------------

  virtual const AnsiString& TableName() const = 0;
  // Folder and data-file extension dropped, at most 60 characters; KELVOR_TABLEOPEN
  // while open.
  virtual void SetTableName(const AnsiString& Value) = 0;
  // The name errors use instead of the table name when not empty.
  virtual const AnsiString& ErrorTableName() const = 0;
  virtual void SetErrorTableName(const AnsiString& Value) = 0;
  virtual const AnsiString& ProperTableName() const = 0;

  // ---- Open and close -------------------------------------------------------------------

  // Opens the table through the database (nothing when open already): takes
  // the table's flags, locale and field definitions, makes the record and
  // page buffers, and stands at the beginning of slot 0 (physical order for a
  // source-table cursor; no slot for a repairing one). InitializeOnly opens
  // on the table a create or a kept table's reuse attached. A failure closes the
  // cursor again. An exclusive, writable cursor that finds the mark of a
  // writer that died during a flush repairs the table first (RepairTable).
  virtual void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false) = 0;
  // Frees the cursor's buffers, filters and range, gives its use of the table
  // back to the database and clears the callbacks (nothing when closed).
  virtual void CloseCursor(bool FreeIfTemporary = true) = 0;
  // Closes the open cursor of a temporary result set (exclusive, not a
  // source table's, without cached updates) as CloseCursor does, except that
  // its use of the table is handed to the caller: the table stays open and
  // registered with that one use (the in-memory database keeps it, see
  // TDataDirectory::KeepResultTable). nullptr, nothing done, for any other
  // cursor; on failure the table is closed as by CloseCursor and the error
  // passed on.
  virtual TDataTable* CloseKeepingTable() = 0;
  // Whether the open cursor of a temporary result set may instead stay open
  // with its table (TDataDirectory::KeepResultTable) for RenewKeptTable:
  // an exclusive local result cursor with nothing under way (no lock it
  // took, deferred keys, refresh, expression or cached updates) and nothing
  // set that a close would keep (repair, restructure, system or source use).
  virtual bool CanStayOpenKept() const = 0;

  // ---- Change detection -------------------------------------------------------------------

  // The table's update stamps become the cursor's.
  virtual void SynchLastUpdateStamps() = 0;
  // Past the last visible record (EOF, not BOF) of a local table whose
  // stamps show no change since the cursor last looked, in a session
  // without strict change detection: SetToEnd would find this very place,
  // its read refreshing nothing first.
  virtual bool AtEndUnchanged() const = 0;
  // Takes over the stamps and refreshes unconditionally.
  virtual void ForceRefresh() = 0;
  // A read lock taken and given back, so its change detection refreshes.
  virtual void Refresh() = 0;
  // Refresh for a cursor of the table object that Refreshed (a local cursor)
  // refreshed a moment ago: that read lock's change detection read the
  // table's header and took over another workstation's change, so this
  // cursor catches up with the table's stamps as they are now, without a
  // lock and a header read of its own. Refresh for any other cursor.
  virtual void RefreshBeside(const TDataCursor& Refreshed) = 0;
  // Refresh when the table as stored moved on since the cursor last looked
  // (a change written by another session or workstation); while it did not,
  // the cursor keeps its caches, filters and position for the price of one
  // header read, and a callback filter is not asked again. Outside strict
  // change detection a cursor reading only what it cached finds no change by
  // itself: whoever starts a new read (a search, a new view) asks first.
  // Nothing with NoCursorChangeDetection set.
  virtual void RefreshIfStoredChanged() = 0;

  // ---- Record, table and semaphore locks ----------------------------------
  // The lock and unlock calls do nothing for an exclusive cursor or a
  // read-only table; the table's errors (KELVOR_LOCKED, KELVOR_UNLOCKFAILED,
  // KELVOR_RECLOCKFAILED and those of the lock file) reach the caller
  // unchanged. A lock that finds the table
  // changed by another session refreshes the cursor; when that refresh
  // fails, the lock this call took is given back before the error goes on.

  // Inside a transaction the record stays locked for others until it ends.
  virtual void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false) = 0;
  // This table object holds the lock of the record the cursor stands on.
  virtual bool RecordIsLocked() const = 0;
  virtual bool TableIsLocked() const = 0;
  // The whole table: no other process locks or writes it while held. A
  // table lock this cursor took goes when the cursor closes.
  virtual void LockTable() = 0;
  virtual void UnlockTable() = 0;
  // Semaphores 1 to 1024 (also on exclusive cursors): false when the number
  // is out of range or another holds it after the session's retries.
  virtual bool LockSemaphore(int32_t SemaphoreToLock) = 0;
  virtual bool UnlockSemaphore(int32_t SemaphoreToUnlock) = 0;

  // ---- Flushing and file sizes --------------------------------------------

  // Writes the table's changed blocks and the forced headers (an exclusive
  // cursor without ForceFlush only stamps the headers, keeping the blocks
  // cached), then takes over the new stamps so that its own change is not
  // seen as another's.
  virtual void FlushBuffers(const TCursorFlushOptions& Options = {}) = 0;
  // Asks the system to write the table's files to the disk.
  virtual void FlushOSBuffers() = 0;
  virtual int64_t TableSize() const = 0;

  // ---- State ------------------------------------------------------------------------------

  virtual TDataDirectory& DataDirectory() const = 0;
  virtual TDataSession& DataSession() const = 0;
  virtual TDataTable* DataTable() const = 0;
  // A remote database's cursor (TRemoteCursor) answers true.
  virtual bool IsRemote() const { return false; }
  virtual AnsiString ProperDataDirectoryName() const = 0;
  virtual int64_t RemoteEngineVersion() const = 0;
  virtual bool InTransaction() const = 0;
  virtual int32_t RemoteID() const = 0;
  virtual void SetRemoteID(int32_t Value) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Exclusive() const = 0;
  virtual void SetExclusive(bool Value) = 0;
  virtual bool ReadOnly() const = 0;
  virtual void SetReadOnly(bool Value) = 0;
  virtual bool MarkedReadOnly() const = 0;
  virtual bool Temporary() const = 0;
  virtual void SetTemporary(bool Value) = 0;
  virtual bool SystemOpen() const = 0;
  virtual void SetSystemOpen(bool Value) = 0;
  virtual bool ResultSet() const = 0;
  virtual void SetResultSet(bool Value) = 0;
  virtual bool SourceTable() const = 0;
  virtual void SetSourceTable(bool Value) = 0;
  virtual void SetSuppressRecordIDs(bool Value) = 0;
  virtual bool SuppressTriggers() const = 0;
  virtual void SetSuppressTriggers(bool Value) = 0;
  virtual bool NoCursorChangeDetection() const = 0;
  virtual void SetNoCursorChangeDetection(bool Value) = 0;
  virtual void SetServerSynched(bool Value) = 0;
  virtual int32_t RecordsToRead() const = 0;
  virtual void SetRecordsToRead(int32_t Value) = 0;
  // Objects the component layer attaches for its callbacks; they go when the
  // cursor closes.
  virtual TCallbackObject* CallbackRecordObject() const = 0;
  virtual void SetCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) = 0;
  virtual TCallbackObject* CacheCallbackRecordObject() const = 0;
  virtual void SetCacheCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) = 0;
  virtual bool IsBOF() const = 0;
  virtual bool IsEOF() const = 0;
  virtual bool RangeInEffect() const = 0;
  virtual bool FiltersInEffect() const = 0;

  // ---- Field definitions --------------------------------------------------------------------

  // Logical fields 1 to FieldCount (copies of the table's, with their origins).
  virtual uint16_t FieldCount() const = 0;
  virtual uint16_t RecordSize() const = 0;
  virtual const TFieldDefinition* LogicalFieldDefinition(int32_t Position) const = 0;
  virtual bool HasExpressionFields() const = 0;
  virtual uint16_t PhysicalFieldCount() const = 0;
  // The table's position of the first field named Name (case ignored, as
  // SameTextAnsi compares names); 0 when none is.
  virtual uint16_t PhysicalFieldPosition(std::string_view Name) const = 0;
  virtual uint16_t PhysicalRecordSize() const = 0;
  // The table's definition of a field by position (by number while the
  // structure is altered); 65535 and 65534 are the pseudo-fields RecordID and
  // RecordHash. nullptr when there is none.
  // Inline: every field of every record written or hashed comes here.
  virtual const TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum) const = 0;
  // The number of BLOB fields of the table.
  virtual uint16_t BlobFieldCount() const = 0;
  // Logical definitions: by position (by number while the structure is
  // altered; 65535 and 65534 are the pseudo-fields), by number, by position
  // and by name (case ignored). KELVOR_OUTOFRANGE naming the field when there is none.
  // Inline: a reader asks it for every field of every row. A position
  // within the logical fields is never a pseudo-field number.
  virtual const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const = 0;
  virtual const TFieldDefinition& GetFieldDefinitionByPos(int32_t FieldIndex) const = 0;
  virtual const TFieldDefinition& GetFieldDefinitionByName(std::string_view NameOfField) const = 0;
  virtual bool FieldExists(std::string_view NameOfField) const = 0;
  virtual const TFieldDefinition& GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) const = 0;
  virtual const TFieldDefinition& GetPhysicalFieldDefinitionByName(std::string_view NameOfField) const = 0;
  // The physical field behind a logical one (nullptr when it has no origin).
  virtual const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(
      std::string_view NameOfField) const = 0;
  // The definition of an index slot (KELVOR_INDEXCORRUPT outside 0 to 31).
  virtual const TIndexDefinition& GetIndexDefinition(uint8_t CurIndexPos) const = 0;

  // ---- Field values in record buffers -----------------------------------------------------------

  // IsBlank := no value; FieldBuffer (when given) receives the value: 4 bytes
  // of a BLOB field, DataSize bytes otherwise. Pseudo-fields are never blank.
  virtual void GetField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer,
                        bool& IsBlank) const = 0;
  virtual void GetPhysicalField(uint16_t FieldNum, const uint8_t* RecordBuffer, void* FieldBuffer,
                                bool& IsBlank) const = 0;
  // Writes a value (FieldBuffer nullptr: NULL) by the rules of WriteFieldValue,
  // then computes the record's computed fields. A computed field is written
  // only WriteToExpressions; a pseudo-field never.
  virtual void PutField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer,
                        bool WriteToExpressions = false, bool BlobEmpty = false) = 0;
  virtual void PutPhysicalField(uint16_t FieldNum, uint8_t* RecordBuffer, const void* FieldBuffer,
                                bool BlobEmpty = false) = 0;

  // ---- New records, checks and the record hash ------------------------------------------------------

  // RecordSize zero bytes.
  virtual void ClearRecord(uint8_t* RecordBuffer) const = 0;
  // A cleared record with every field's default (BLOBs have none).
  virtual void InitRecord(uint8_t* RecordBuffer) = 0;
  // MD5 of the record's field bytes (after the 25-byte header); BLOB fields,
  // and hidden fields of a result set, count as zeros.
  virtual TMD5Digest CalcRecordHash(const uint8_t* RecordBuffer) const = 0;
  // The record hash of a record of this table as a reader sees it: the
  // stored bytes 9-24, or CalcRecordHash of the record when the rows' hashes
  // are not stored (every reader of a hash goes through here).
  virtual TMD5Digest RecordHash(const uint8_t* RecordBuffer) const = 0;
  // A statement's temporary result read only through this cursor leaves its
  // rows' hashes uncomputed until a reader asks (Value true): appends and
  // updates store none, RecordHash computes them. It stays off for a cursor
  // that is not an exclusive result set or whose table has an index on the
  // record hash. Set before the rows go in (a run's start): false makes
  // appends and updates store hashes again.
  virtual void SetRowHashesDeferred(bool Value) = 0;
  virtual bool RowHashesDeferred() const = 0;

  // ---- The current record for a caller --------------------------------------------------------------

  // Copies the current record into RecordBuffer: 0, or KELVOR_NOCURRREC,
  // KELVOR_BOF or KELVOR_EOF with the buffer cleared (before anything is
  // locked). LockIt starts an edit: the record is kept as LastRecord, locked
  // under the pessimistic protocol, and unless the cursor is exclusive KELVOR_KEYORRECDELETED
  // is raised when it is deleted or differs from the caller's copy (hash,
  // BLOB references).
  virtual uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) = 0;
  // A new record made of the current one's values (0 or KELVOR_NOCURRREC):
  // auto-increment fields stay blank for a new value; each BLOB field gets a
  // new value (open in RecordBuffer) holding a copy of the bytes.
  virtual uint16_t CloneCurrentRecord(uint8_t* RecordBuffer) = 0;

  // ---- Computed fields ---------------------------------------------------------------------------------

  // The expression of a logical field marked ExpressionField (the cursor owns
  // it; nullptr drops it). Its value is computed after every field write.
  virtual void SetFieldExpression(uint16_t Position, TExpTokenPtr Tree) = 0;
  // The expression of a computed field at Position; nullptr for any other.
  virtual const TExpToken* FieldExpression(uint16_t Position) const = 0;
  virtual void CalculateExpressionFields(uint8_t* RecordBuffer) = 0;

  // ---- Header values (open: the table's; closed: read from its data file) ---------------------

  virtual AnsiString Description() const = 0;
  // The local day count of the last write (day 0 is 30 December 1899).
  virtual double LastUpdated() const = 0;
  virtual bool Encrypted() const = 0;
  // The open table's password text; closed: the session password that opens
  // its header (empty when not encrypted).
  virtual AnsiString Password() const = 0;
  virtual int32_t BlobBlockSize() const = 0;
  virtual int32_t IndexPageSize() const = 0;
  virtual int32_t LocaleID() const = 0;
  virtual uint16_t UserMajorVersion() const = 0;
  virtual uint16_t UserMinorVersion() const = 0;
  virtual AnsiString VersionNum() const = 0;
  virtual int32_t LastAutoIncID() const = 0;
  // Open table only (0 while closed).
  virtual int32_t PhysicalRecordsUsed() const = 0;
  // The data header and the session password that opens it: from the open
  // table, or read from the closed table's data file.
  virtual void GetDataHeader(TDataHeader& Header, AnsiString& Password) const = 0;
  // Copies of the open table's index and BLOB headers; nothing while closed.
  virtual void GetIndexHeader(TIndexHeader& Header) const = 0;
  virtual void GetBlobHeader(TBlobHeader& Header) const = 0;

  // ---- Table and index definitions -----------------------------------
  // Checks and completion of the definitions of a table to be made or
  // restructured (see TDefinitionCheck); errors name this cursor's table and
  // database.

  // A result set's own field list: the definitions are checked (no offsets;
  // expression fields allowed) and copied in; expression fields get record
  // space behind the cursor's record. More than 1024 fields is KELVOR_FLDLIMIT, a
  // record grown past 65534 bytes KELVOR_RECTOOBIG; either leaves the list as it was.
  virtual void SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) = 0;
  // The cursor's own list completed: record space for expression fields,
  // origins (table.field, the database) for every field.
  virtual void SetDefaultFieldMapping() = 0;

  // ---- Report callbacks -----------------------------------------------------------------------

  virtual void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Routine) = 0;
  virtual void SetLogCallback(void* ClientData, pLogCallback Routine) = 0;
  virtual void SetProgressCallback(void* ClientData, pProgressCallback Routine) = 0;
  virtual void SetDataLostCallback(void* ClientData, pDataLostCallback Routine) = 0;
  // Asked now and then during the filters' record-by-record passes, with
  // the share of the pass done; an answer to stop raises EFilterPassAborted
  // out of the operation that started the pass (see reportcallbacks.h).
  virtual void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Routine) = 0;
  // ---- Table upgrade -------------------------------------------------
  // Upgrades the closed table from an older table version (0 to 5) to the
  // current one; the cursor must be exclusive and writable, a running
  // transaction is committed first. The new files are built whole under a
  // temporary name beside the table, repaired there (which builds the index
  // trees from the records), and swapped in together; the old files stay
  // under the upgrade extensions. A failure at any step leaves the old table
  // as it was. A table at the current or a later version is only logged.
  // Reports go to the log and stepped-progress callbacks, which are cleared
  // at the end.
  virtual void UpgradeTable(bool SendProgress, bool SendLog) = 0;

  // ---- Table creation and maintenance ----------------
  // Structural operations first commit a running transaction of the database.

  // Creates the table named TableName (the cursor must be exclusive and not
  // read-only; KELVOR_TABLEEXISTS when it exists and Overwrite is not set), with its
  // full-text parameters written (a temporary result set's when the cursor
  // closes); the cursor is left open on it with OpenAfterCreate, else
  // closed. A failure after the files exist closes the cursor and passes the
  // error on.
  virtual void CreateTable(const TCreateTableRequest& Request) = 0;
  // As CreateTable, on Table that a database kept from an earlier result
  // and took up for this cursor's table (same name, made from a request
  // equal to Request, emptied): the closed cursor takes over its one use.
  virtual void OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) = 0;
  // As OpenKeptTable on a new cursor, for the cursor the database kept open
  // with that table (CanStayOpenKept held): everything the last statement
  // and its callers set (options, callbacks, filters and their handles,
  // range, order, position, open BLOBs and their numbers, field mapping,
  // buffers' bytes, full-text parameters) goes back to what a new cursor
  // has, the allocations stay. A failure closes the cursor.
  virtual void RenewKeptTable(const TCreateTableRequest& Request) = 0;
  // The closed cursor's table: its header is read first (a missing or
  // foreign file fails there); KELVOR_OSEACCES while another cursor has it open.
  virtual void DeleteTable() = 0;
  virtual void RenameTable(const AnsiString& NewTableName) = 0;
  // Every record, index key and BLOB of the open, exclusive table goes.
  virtual void EmptyTable() = 0;
  // Rewrites the closed table in the order of an index into new files and
  // swaps them in (the old ones kept under the backup extensions unless
  // SuppressBackups); record IDs, hashes and counters are kept. Answers the
  // records written; the cursor is closed afterwards.
  virtual int32_t OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups,
                                bool SendProgress) = 0;
  // Copies the visible records of the open table into NewTableName of
  // another database (empty: this one; "Memory"; else a folder), replacing a
  // table of that name; the table stays read-locked meanwhile. On a server
  // the database is named, and the user needs the create right on it, and
  // the drop right when a table is replaced.
  virtual void CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName,
                         bool CopyIndexes, bool SendProgress) = 0;
  virtual bool IndexExists(const AnsiString& NewName) const = 0;
  // The record current in Source (on the same table) becomes current here;
  // KELVOR_RECNOTFOUND when it is not found.
  virtual void SetToDataCursor(TDataCursor& Source) = 0;
  // Changes the closed table to the request's definitions and properties
  // (the cursor must be exclusive and writable; a running transaction is
  // committed first), doing the least that suffices: every record rewritten
  // into new files that are swapped in whole, only the changed indexes
  // rebuilt, or only the definitions and header written. Values and records
  // that cannot be carried over go to the data-lost callback (field deleted
  // or not converted, key violation, validity check); its Continue answered
  // false stops the alteration and leaves the table as it was. Without a
  // callback a record that cannot be kept raises its error instead, again
  // with the table unchanged. The cursor is closed afterwards.
  virtual void AlterTable(const TAlterTableRequest& Request) = 0;
  // ---- Verify and repair ------------------------
  // Checks the closed table (the cursor must be exclusive) from its headers
  // through every record, BLOB chain and index, logging each fault through
  // the log callback and the steps through the stepped-progress callback;
  // unless Options.VerifyOnly (KELVOR_OSEACCES for a read-only table) each fault
  // is fixed (TRepairOptions: what else a run is asked to do). True when
  // nothing was found. The cursor is closed afterwards.
  virtual bool RepairTable(const TRepairOptions& Options = {}) = 0;

  // ---- Table counters ---------------------------------------------------------------------------

  // The open table's live records, by its header (no range or filter applies); 0 while closed.
  virtual int32_t TotalRecordCount() const = 0;
  // The session reads every table under its read lock.
  virtual bool StrictChangeDetection() const = 0;

  // ---- Active index and keys ------------------------------------------------------------------

  virtual uint8_t IndexPos() const = 0;
  // Makes another slot active, keeping the current record.
  virtual void SetIndexPos(uint8_t Value) = 0;
  // By name (case ignored; empty: the primary index); KELVOR_INVALIDINDEXNAME for a name no
  // slot 0 to IndexCount carries.
  virtual void SetIndexName(const AnsiString& Value) = 0;
  // The table's secondary index count; setting it changes the index header.
  virtual int32_t IndexCount() const = 0;
  virtual bool AutoPrimaryIndex() const = 0;
  virtual const TKeyDefinition& KeyDefinition() const = 0;
  virtual uint16_t KeySize() const = 0;
  virtual uint8_t KeyFieldCount() const = 0;
  virtual bool NoKeyStatistics() const = 0;

  // ---- Index building and removal ------------------------------------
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
  virtual void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition,
                               const TIndexBuildOptions& Options = {}) = 0;
  virtual void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                                 const TIndexBuildOptions& Options = {}) = 0;
  // By trimmed name, case ignored (empty: the primary index); KELVOR_INVALIDINDEXNAME for none.
  virtual void DeleteIndex(const AnsiString& DeleteIndexName) = 0;
  // The primary index back to the automatic one and every secondary index
  // dropped; the full-text index stays.
  virtual void DeleteAllIndexes() = 0;
  // Appends leave the primary index out until FinishDeferredPrimaryKeys fills
  // it in one bottom-up build from the sorted keys of every live record
  // (equal keys in record order): for an exclusive table whose primary order
  // nobody reads while the records go in, and whose keys differ (a result's
  // end with the record ID), so that the tree holds the entries appends one
  // by one would have put in it. The primary tree must be empty at the start; no record may be
  // changed or deleted until the build. Afterwards the range bounds follow
  // the filled tree.
  virtual void DeferPrimaryKeys() = 0;
  virtual void FinishDeferredPrimaryKeys() = 0;

  // ---- Full-text index ---------------------------------------------------------
  // Slot 31 holds one key per distinct word of each text-indexed field
  // (string and memo fields) of each record; the parameters (stop words,
  // space and include characters) are loaded once per cursor and written
  // back when the cursor closes after SetTextIndexParams.

  virtual void GetTextIndexParams() = 0;
  virtual const TLocaleStringList& TextStopWords() = 0;
  virtual TCharSet TextSpaceChars() = 0;
  virtual TCharSet TextIncludeChars() = 0;
  // StopWords nullptr: no stop words.
  virtual void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                                  const TCharSet& IncludeChars) = 0;

  // ---- BLOB values ------------------------------------------------------------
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
  virtual void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                        const TBlobOpenOptions& Options = {}) = 0;
  // Closes one open; the last gives the field its first block number back.
  virtual void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options = {}) = 0;
  // Copies up to ReadBytes bytes from Offset; ActualBytes: those there were.
  virtual void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
                       int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields) = 0;
  // Writes WriteBytes bytes at Offset, growing the value (gap zero). A value
  // not opened for writing raises KELVOR_INVALIDBLOBHANDLE.
  virtual void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
                       int32_t WriteBytes, bool UsePhysicalFields) = 0;
  // A field without a value yet (no chain, not open) given the WriteBytes
  // bytes of Buffer, as OpenBlob with bmReadWrite and SystemBlob then PutBlob
  // at 0 leave it (the engine frees the value after the record write), in one
  // step: nothing stored is read for a value that has none. A field holding
  // a chain or a handle goes through OpenBlob and PutBlob.
  virtual void PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer,
                          int32_t WriteBytes) = 0;
  // Sets the value's size exactly (new bytes zero); KELVOR_INVALIDBLOBHANDLE as PutBlob.
  virtual void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                            bool UsePhysicalFields) = 0;
  virtual void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size,
                           bool UsePhysicalFields) = 0;
  // The whole value of the field into Value (empty for none), without opening
  // it for the caller: the stored value of the record read (as it is now when
  // another writer rewrote the record since), or the bytes of the value open
  // in the field. RecordBuffer is not changed.
  virtual void ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                             bool UsePhysicalFields) = 0;
  // A record image from outside the engine (a server's client): the BLOB
  // field takes the presence byte, first block and signature of the stored
  // record of the image's number when that record is live and bears the
  // image's record ID, else none. An image so names no other record's BLOB.
  virtual void TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields) = 0;
  // The field holds a handle of this cursor.
  virtual bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                               bool UsePhysicalFields) const = 0;
  // Closes the record's values that are unchanged or were opened by the engine.
  virtual void CancelAllBlobs(uint8_t* RecordBuffer) = 0;
  // Frees the values the engine opened, or every value with ForceFree.
  virtual void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false) = 0;
  // Opens a private copy of every BLOB value of the record.
  virtual void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) = 0;
  // Closes every value the record's fields hold handles of, without errors.
  virtual void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept = 0;

  // ---- Table streams -------------

  // The cursor's records as a stream in Mode (TStreamMode): the visible
  // records in the active order (populate: with number, ID, hash and
  // status), or in apply mode every record of a cached-updates table whose
  // status is not 0. Progress only with SendProgress.
  virtual void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) = 0;
  // Plain mode: the stream's records are added as new records; populate:
  // with their number (as the original number), ID and hash; apply: the
  // changes of a cached-updates table are made here (updates and deletes
  // find their record by number and fail with KELVOR_KEYORRECDELETED when another changed it
  // since), a failing record going to CacheError. Every field the stream
  // names must be a field here (KELVOR_OUTOFRANGE before any record is added); values
  // are converted to the field's type. Stream faults: KELVOR_LOADSTREAMERROR; the records
  // added before a fault stay.
  virtual void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress,
                              bool SendErrors) = 0;

  // ---- Cached updates ---------------------------------------------------------

  // The cache cursor (made on the first call: a private session, its
  // in-memory database and a temporary table with this cursor's fields and
  // indexes), filled afresh with this cursor's visible records on every call.
  virtual TDataCursor& GetCachedUpdatesCursor() = 0;
  virtual TDataCursor* CacheDataCursor() const = 0;
  virtual void PopulateCachedUpdates() = 0;
  // On the cache cursor: its changes applied to DestCursor's table.
  virtual void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors) = 0;
  // Closes and frees the cache cursor, its database and its session.
  virtual void FreeCachedUpdatesCursor() noexcept = 0;
  virtual void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine) = 0;

  // ---- Text export and import -------------------------------------------
  // One line per record, values separated by the low byte of Delimiter;
  // FieldDefinitions name the file's columns in order (by field name).
  // Dates and times use the given formats, floats and BCD values the low
  // byte of DecSeparator. Errors: KELVOR_EXPORTERROR for the export, KELVOR_IMPORTERROR for the import.
  // The file is never one of the engine's own (a table file of any kind, a
  // journal, the lock file), judged by its name and by the file its name
  // finally leads to through symbolic links: refused before it is touched,
  // on a server with KELVOR_REMOTENOTAUTH. On a server that file must lie
  // inside the database's folder, an export takes the read and create rights
  // (it makes a file there) and an import the insert right.

  // Writes the visible records in the active order (first a line of the
  // field names with WriteHeaders); answers the number of records written.
  virtual int32_t ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                              std::span<const TFieldDefinition> FieldDefinitions,
                              const AnsiString& DateFormat, const AnsiString& TimeFormat,
                              uint16_t DecSeparator, bool WriteHeaders, bool SendProgress) = 0;
  // Adds a record for each line with values; an empty entry of
  // FieldDefinitions skips its column. With ReadHeaders the first line names
  // the columns instead. A BLOB column imports as NULL. Answers the number
  // of records added; those added before an error stay.
  virtual int32_t ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                              std::span<const TFieldDefinition> FieldDefinitions,
                              const AnsiString& DateFormat, const AnsiString& TimeFormat,
                              uint16_t DecSeparator, bool ReadHeaders, bool SendProgress) = 0;

  // ---- Record insert, update and delete ---------------------------------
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
  virtual void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options = {}) = 0;
  // Writes RecordBuffer's values over the current record (edit started with
  // GetCurrentRecord(LockIt)). Optimistic protocol: KELVOR_KEYORRECDELETED when another
  // changed or deleted it since. Options.UnlockIt ends the edit's record lock.
  // The current record is also the one the cursor stands on at the crack
  // before the first or after the last record; only a cursor without any
  // record raises KELVOR_NOCURRREC (for updates and deletes alike).
  virtual void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options = {}) = 0;
  // Deletes the current record; RecordBuffer is the record as the caller
  // read it (KELVOR_KEYORRECDELETED when the stored one differs).
  virtual void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) = 0;
  // Ends an edit without writing (the pessimistic edit lock goes).
  virtual void CancelRecord() = 0;
  // Raises ErrorCode (nothing for 0) with ErrorMsg, the table and the database.
  virtual void CheckError(uint16_t ErrorCode, const AnsiString& ErrorMsg) const = 0;

  // ---- Key searches, Locate and ranges -------------------------------------------------------

  // Searches the active index for the key of Buffer (a record, or the key
  // itself when KeyProvided). Over the first SearchFieldCount fields (and
  // PartialLength characters of the next string field) when fewer than all,
  // and on a non-unique index over every field without the record ID: the
  // first matching record. Else the whole key, or with IsSoftSeek the first
  // key at or above it. A search past the last key ends on the last record.
  // The current record goes to NewRecordBuffer when given.
  virtual bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
                    int32_t PartialLength, uint8_t* NewRecordBuffer) = 0;
  // The first record (in the active order) whose fields equal those of
  // RecordBuffer, strings ignoring case when asked and the last one over
  // LastPartialLength characters when that is not 0. Through an index
  // starting with those fields where one fits (not another one while a range
  // is in effect), else through a temporary filter of those fields, which
  // the optimiser answers from the indexes where it can. Finding nothing
  // returns to the record that was current.
  virtual bool Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                      bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer) = 0;
  // The first slot (0, then 1 to IndexCount) whose key starts with Fields.
  virtual bool IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields,
                                       bool IsCaseInsensitive, bool MatchDescending,
                                       uint8_t& AvailableIndexPos) const = 0;
  // Second's key starts with First's fields (all of them unless
  // PartialFieldsMatch), with the same case handling when strings are
  // involved and, when DescendingFieldsMatch, the same descending flags.
  virtual bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                                       bool PartialFieldsMatch, bool DescendingFieldsMatch) const = 0;
  // Bounds the active index by the keys of BeginBuffer and EndBuffer (records,
  // or keys when KeysProvided), inclusive; over their first fields when the
  // counts are fewer than all (a non-unique index always leaves its record ID
  // open). A missing buffer leaves that end open.
  virtual void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                        const uint8_t* EndBuffer, int32_t EndFieldCount) = 0;
  virtual void ResetRange() = 0;

  // ---- Position -------------------------------------------------------------------------------

  // Visible records: the filter count with filters, else the range's extent.
  virtual int32_t RecordCount() const = 0;
  // The current record's number in the view (0 without one and in physical order).
  virtual int32_t RecordNumber() const = 0;
  // The physical record the cursor stands on (0 without one).
  virtual int32_t PhysicalRecordNumber() const = 0;
  // Before the first visible record (BOF) / after the last (EOF): the cursor
  // stands on that record with the flag set.
  virtual void SetToBegin() = 0;
  virtual void SetToEnd() = 0;
  // In the crack before the first and after the last visible record without
  // reading one, as an empty cursor stands: the next read forward (backward)
  // goes to the first (last) visible record, also when another session
  // changed the table meanwhile. For a reader that reads from the Begin
  // (else the end) at once; a remote cursor goes there as SetToBegin
  // (SetToEnd) does.
  virtual void SetToEdgeUnread(bool Begin) = 0;
  // On the Value-th visible record; true when RecordNumber is Value then.
  virtual bool SetToRecordNumber(int32_t Value) = 0;
  // The next (prior) visible record, copied into RecordBuffer when given:
  // 0, or KELVOR_EOF (KELVOR_BOF) with the buffer cleared when none is left.
  // The ends are answers, never raised.
  virtual uint16_t GetNextRecord(uint8_t* RecordBuffer) = 0;
  virtual uint16_t GetPriorRecord(uint8_t* RecordBuffer) = 0;
  // The bytes of the current record (RecordSize; nullptr while closed).
  virtual const uint8_t* CurrentRecordBuffer() const = 0;

  // ---- Bookmarks ------------------------------------------------------------------------------

  // 4 bytes (the physical record number) in physical order, else the active
  // index's key size: the current key, which ends with the record ID on a
  // non-unique index and so names one record.
  virtual uint16_t BookmarkSize() const = 0;
  // The current position's bookmark (zeros without a current key).
  virtual void GetBookmark(uint8_t* BookmarkBuffer) const = 0;
  // -1, 0 or 1 in the order of the active index (physical: by number).
  virtual int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const = 0;
  // Goes to the bookmarked record (with NearSet: the nearest one when it is
  // gone); true with NearSet, else when the cursor stands on it.
  virtual bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) = 0;
  // ---- Record blocks -------------------------------------------------
  // Many records in one call, for a server answering a remote client: up to
  // NumRecords records and their bookmarks back to back in the buffers
  // (RecordSize and BookmarkSize bytes each); NumRecords becomes the number
  // delivered and the result is 0, or the BOF or EOF result met on the way.
  // A prior or last block is delivered in table order at the buffers' start.
  virtual uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                        uint8_t* BookmarksBuffer) = 0;
  virtual uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                       uint8_t* BookmarksBuffer) = 0;
  virtual uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                        uint8_t* BookmarksBuffer) = 0;
  virtual uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                       uint8_t* BookmarksBuffer) = 0;
  // A block starting after the (ReadOffset - 1)-th visible record.
  virtual uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer) = 0;
  // A block starting ReadOffset - 1 records past the bookmarked one (0
  // records and KELVOR_EOF when it is gone); ResetPosition returns to the
  // bookmark afterwards.
  virtual uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer,
                                           bool ResetPosition, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer) = 0;
  // Reads each bookmarked record again (brMissing with KELVOR_KEYORRECDELETED when it is gone).
  virtual void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) = 0;
  // Inserts RecordBuffer with Values written in; BookmarkBuffer receives
  // the new record's bookmark. RecordsAdded is 0 or 1.
  virtual void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                              uint8_t* BookmarkBuffer) = 0;
  // Changes the bookmarked record, read before as RecordBuffer (KELVOR_KEYORRECDELETED when
  // it changed since), to Values. RecordsUpdated is 0 or 1.
  virtual void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values,
                                 uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) = 0;
  // Deletes each bookmarked record (as its buffer holds it): brMissing with
  // 0 when deleted, with KELVOR_KEYORRECDELETED when it was gone.
  virtual void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                                 uint8_t* BookmarksBuffer) = 0;
  // On a server: puts the cursor where the client last saw it (its bookmark,
  // BOF and EOF) unless ServerSynched says it stands there already.
  virtual void VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) = 0;

  // ---- Filters ------------------------------------------------------------
  // At most 64 filters, each made inactive; only active ones change what the
  // cursor shows. Handles are the cursor's own numbers (0: every filter); a
  // handle of no filter of this cursor raises KELVOR_NOSUCHFILTER.

  // A filter from a text (parsed, type-checked and folded), else from the
  // tree NextToken, else the callback (TAddFilterOptions: how it is made).
  // KELVOR_INTERNALLIMIT past 64 filters; KELVOR_INVALIDFILTER for a faulty
  // text or with none of the three. Nothing changes on failure.
  virtual TFilterHandle AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr,
                                  TExpToken* NextToken, pFilterFunction FilterCallBack,
                                  const TAddFilterOptions& Options = {}) = 0;
  virtual void DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall = false) = 0;
  // Activation builds the filter's records; the time it took in seconds.
  virtual void ActivateFilter(TFilterHandle FilterHandle) = 0;
  virtual void DeactivateFilter(TFilterHandle FilterHandle) = 0;
  // Whether the filter (active or not) lets one record pass, asked for that
  // record alone: RecordBuffer holds it as GetNextRecord copies it. For a
  // reader that filters the records as it reads them instead of having the
  // filter's bit set built over every record; a callback filter is asked
  // through its callback. A remote cursor cannot tell (the server holds its
  // filters).
  virtual bool RecordPassesFilter(TFilterHandle FilterHandle, const uint8_t* RecordBuffer) = 0;
  // Computes the filter's parameter constants again (FieldCallback supplies
  // the columns they name) and rebuilds its records when one of them took
  // another value (a callback filter's always). Without Reposition the
  // cursor's position is left for the caller to set (a join's inner table
  // moves to an edge at once): the current record is not read again.
  virtual void ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback,
                           uint32_t LocaleID, bool Reposition = true) = 0;
  // A join's inner rows for its current outer rows straight from one index
  // key range (see rangerows.h): Tree is the join filter's tree with its
  // constants' current values and Own the join filter (active or not); no
  // other filter, range or computed field may change what the cursor shows.
  // False, Rows empty, when the rows must come through the filter's bit set.
  virtual bool ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) = 0;
  // Row Index of Rows into RecordBuffer as GetNextRecord copies a record.
  virtual void CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const = 0;
  // Ends the reads of Rows (a join's of its target, as its join filter is
  // dropped): the rows read are freed where large, the checks parked
  // (TRangeRows::ParkChecks), and the lookups of whole keys handed to the
  // table for whoever reads it next (TRangeRows::GiveLookups).
  virtual void ParkRangeRows(TRangeRows& Rows) noexcept = 0;
  // The records the filter Own (active or not) holds, counted from its AND
  // chain's compound key range and its other terms record by record,
  // without building its bit set (TBitmapBuilder::CountChainRange); no other
  // filter or range may change what the cursor shows. False, nothing
  // counted, when the filter's bit set must count them. Kept: what an
  // earlier count found for the filter's tree (see TKeptChainRange), found
  // again here when the table's index definitions changed.
  virtual bool CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept = nullptr) = 0;
  virtual const TCursorFilters& Filters() const = 0;
  virtual TOptimizeLevel FilterOptimizeLevel() const = 0;
  virtual double FilterExecutionTime() const = 0;
  // The optimiser for the SQL engine's own plans (the active index restored);
  // Counts: where the key counts go, for an AddFilter of the same tree.
  virtual TOptimizeLevel GetExpressionOptimizeLevel(TExpToken& NextToken, bool CalculateCosts,
                                                    TFilterKeyCounts* Counts = nullptr) = 0;
  virtual bool RewriteExpression(TExpToken& NextToken, bool UseCosts) = 0;

 protected:
  TDataCursor() = default;
};

// A new cursor on the database: a TRemoteCursor for a remote database, else a
// TLocalCursor (newdatacursor.cpp).
std::unique_ptr<TDataCursor> NewDataCursor(TDataDirectory& Owner);

}  // namespace kelvor

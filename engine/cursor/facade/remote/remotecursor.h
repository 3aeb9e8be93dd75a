// TRemoteCursor: the cursor of a remote database. The table lives on the
// server; each operation here is one request to the server's cursor, named
// by the handle the server gave when this cursor was made. What works on
// record buffers alone (fields, definitions, keys, bookmarks) is this
// cursor's own parts (field values, BLOB values, the active key), on
// the table definitions the server sent when the table was first opened.
//
// Position: most replies end with the server cursor's state (record number,
// physical record number, count, table values, bookmark, BOF, EOF), which
// becomes this cursor's. Requests that depend on the position send it back
// (the bookmark as last received, BOF, EOF), so the server first returns to
// it: the server may stand elsewhere after a read-ahead.
//
// Callbacks: while a request runs the server may ask this cursor (a
// callback filter, a data loss, a cached update that failed) or report to it
// (progress, stepped progress, log lines); each is answered through this
// cursor's own callbacks before the reply arrives.
//
// Read-ahead: with RecordsToRead above 1, next and prior record ask for that
// many records in one request and serve the following calls from the kept
// reply, until any request that moves the server cursor sends a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cursor/facade/cursorbase.h"
#include "cursor/facade/table/headervalues.h"
#include "cursor/filters/cursorfilters.h"
#include "cursor/fulltext/textparamchain.h"
#include "cursor/keys/activekey.h"
#include "cursor/records/recordblobvalues.h"
#include "cursor/records/recordvalues.h"
#include "foundation/database/remotelink.h"

namespace kelvor {

class TDataTable;

class TRemoteCursor final : public TCursorBase,
                            private TRemoteCallbackHandler,
                            private TBlobValueSite {
 public:
  // Asks the server for a cursor on the database.
  explicit TRemoteCursor(TDataDirectory& Owner);
  // A statement's result cursor: made without a request, for the server's
  // statement owns the cursor it names (OpenResult); closing and freeing it
  // here send nothing.
  struct TStatementResult {};
  TRemoteCursor(TDataDirectory& Owner, TStatementResult);
  // Frees the server's cursor (failures swallowed).
  ~TRemoteCursor() override;

  void Reset() override;
  // The database goes first: the cursor is reset (the server's cursor freed)
  // and never reaches the database again.
  void DataDirectoryClosed() noexcept override;
  // The report callbacks and the callback filters get NewClientData as
  // their client object.
  void CheckCallbacks(void* NewClientData) override;
  // Made only for a remote database (NewDataCursor, a remote statement's result).
  bool IsRemote() const override { return true; }
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false) override;
  void CloseCursor(bool FreeIfTemporary = true) override;
  // A server keeps no result table for its client: these raise (Unavailable).
  void OpenKeptTable(TDataTable& Table, const TCreateTableRequest& Request) override;
  void RenewKeptTable(const TCreateTableRequest& Request) override;

  // ---- State: the table object holding the definitions the server sent, and
  // the position as the last reply reported it ----
  TDataTable* DataTable() const override { return FTable; }
  bool InTransaction() const override { return FTable != nullptr && FTable->InTransaction(); }
  bool IsBOF() const override { return FAtBOF; }
  bool IsEOF() const override { return FAtEOF; }
  // No copy of the current record is kept here: raises (Unavailable).
  const uint8_t* CurrentRecordBuffer() const override;
  // The server's cursor detects other clients' changes at each request; no
  // update stamps are kept here. The flag is kept and answered.
  bool NoCursorChangeDetection() const override { return FNoChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) override { FNoChangeDetection = Value; }
  bool StrictChangeDetection() const override { return DataSession().StrictChangeDetection(); }
  void SynchLastUpdateStamps() override {}
  // As Refresh: the server's cursor refreshes.
  void ForceRefresh() override { Refresh(); }

  // ---- The active index: its slot and key kept here, the server's cursor
  // told by the index's name ----
  uint8_t IndexPos() const override { return FKey.Slot(); }
  // By the slot's index name.
  void SetIndexPos(uint8_t Value) override;
  // By name (case ignored; empty: the primary index); KELVOR_INVALIDINDEXNAME
  // for a name no slot carries.
  void SetIndexName(const AnsiString& Value) override;
  const TKeyDefinition& KeyDefinition() const override { return FKey.Definition(); }
  uint16_t KeySize() const override { return FKey.Definition().KeySize; }
  uint8_t KeyFieldCount() const override { return FKey.Definition().KeyFieldCount; }
  bool NoKeyStatistics() const override { return FKey.Definition().NoKeyStatistics; }
  uint16_t BookmarkSize() const override { return FKey.BookmarkSize(); }
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const override {
    return FKey.CompareBookmarks(FirstBuffer, SecondBuffer);
  }
  // Physical order once chosen since the open (it walks the filters' bit set
  // on a local cursor, and reports them in effect alike), or a filter this
  // cursor activated on the server's cursor.
  bool FiltersInEffect() const override;
  void SetToBegin() override;
  void SetToEnd() override;
  bool SetToRecordNumber(int32_t Value) override;
  uint16_t GetNextRecord(uint8_t* RecordBuffer) override;
  uint16_t GetPriorRecord(uint8_t* RecordBuffer) override;
  uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) override;
  void GetBookmark(uint8_t* BookmarkBuffer) const override;
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) override;
  // Source must be a remote cursor of the same session (8710 otherwise): the
  // server positions its cursor on the record current in the source's.
  void SetToDataCursor(TDataCursor& Source) override;
  uint16_t CloneCurrentRecord(uint8_t* RecordBuffer) override;
  int32_t RecordCount() const override { return FRecordCount; }
  // As SetToBegin (SetToEnd): the server's cursor goes there.
  void SetToEdgeUnread(bool Begin) override;
  // Never known unchanged: another client may change the server's table at any time.
  bool AtEndUnchanged() const override { return false; }
  // A plain Refresh: the server detects the changes.
  void RefreshBeside(const TDataCursor& /*Refreshed*/) override { Refresh(); }
  // The server's cursor looks for changes as it refreshes.
  void RefreshIfStoredChanged() override {
    if (!FNoChangeDetection) Refresh();
  }
  // A statement's result on a server is the server's to keep: nothing stays open here.
  TDataTable* CloseKeepingTable() override { return nullptr; }
  bool CanStayOpenKept() const override { return false; }
  int32_t RecordNumber() const override { return FRecordNumber; }
  // As the server's cursor last reported it, in any order.
  int32_t PhysicalRecordNumber() const override { return FPhysicalNumber; }

  void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options = {}) override;
  void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options = {}) override;
  void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) override;
  void CancelRecord() override;

  void LockTable() override;
  void UnlockTable() override;
  void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false) override;
  // No request asks it: whether this client's table bookkeeping holds a
  // table lock a server granted to a cursor of the table.
  bool TableIsLocked() const override;
  // No request asks for the record lock, an index's existence or the cache of
  // cached updates: these raise (Unavailable).
  bool RecordIsLocked() const override;
  bool IndexExists(const AnsiString& NewName) const override;
  TDataCursor& GetCachedUpdatesCursor() override;
  bool LockSemaphore(int32_t SemaphoreToLock) override;
  bool UnlockSemaphore(int32_t SemaphoreToUnlock) override;

  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;

  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                   uint8_t* BookmarksBuffer) override;
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                   int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) override;
  void AddRecordBlock(int32_t& RecordsAdded, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                      uint8_t* BookmarkBuffer) override;
  void UpdateRecordBlock(int32_t& RecordsUpdated, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                         uint8_t* BookmarkBuffer) override;
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                         uint8_t* BookmarksBuffer) override;

  // ---- Searches, ranges, upkeep (remotetables.cpp) ----
  bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength,
            uint8_t* NewRecordBuffer) override;
  bool Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer, bool IsCaseInsensitive,
              int32_t LastPartialLength, uint8_t* NewRecordBuffer) override;
  void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount, const uint8_t* EndBuffer,
                int32_t EndFieldCount) override;
  void ResetRange() override;
  void Refresh() override;
  void FlushBuffers(const TCursorFlushOptions& Options = {}) override;
  void FlushOSBuffers() override;
  int64_t TableSize() const override;
  // The open table's header as the server sent it, else the closed table's
  // from the server; never a password.
  void GetDataHeader(TDataHeader& Header, AnsiString& Password) const override;
  // ---- Header values: the open table's as the server sent them (its
  // counters as the last reply reported them), else the closed table's
  // header from the server ----
  AnsiString Description() const override { return HeaderValues().Description(); }
  double LastUpdated() const override { return HeaderValues().LastUpdated(); }
  bool Encrypted() const override { return HeaderValues().Encrypted(); }
  AnsiString Password() const override { return HeaderValues().Password(); }
  int32_t BlobBlockSize() const override { return HeaderValues().BlobBlockSize(); }
  int32_t IndexPageSize() const override { return HeaderValues().IndexPageSize(); }
  int32_t LocaleID() const override { return HeaderValues().LocaleID(); }
  uint16_t UserMajorVersion() const override { return HeaderValues().UserMajorVersion(); }
  uint16_t UserMinorVersion() const override { return HeaderValues().UserMinorVersion(); }
  AnsiString VersionNum() const override { return HeaderValues().VersionNum(); }
  int32_t LastAutoIncID() const override { return HeaderValues().LastAutoIncID(); }
  int32_t PhysicalRecordsUsed() const override { return HeaderValues().PhysicalRecordsUsed(); }
  void GetIndexHeader(TIndexHeader& Header) const override;
  void GetBlobHeader(TBlobHeader& Header) const override;
  int32_t TotalRecordCount() const override;
  // The full-text parameters: asked of the server at their first use after
  // an open. Only the server's own table work sets them: a remote cursor
  // cannot (Unavailable).
  void GetTextIndexParams() override;
  void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars) override;

  // ---- Whole tables: the table the cursor names, on the server ----
  void CreateTable(const TCreateTableRequest& Request) override;
  void AlterTable(const TAlterTableRequest& Request) override;
  bool RepairTable(const TRepairOptions& Options = {}) override;
  void UpgradeTable(bool SendProgress, bool SendLog) override;
  void DeleteTable() override;
  void RenameTable(const AnsiString& NewTableName) override;
  void EmptyTable() override;
  // The server does not report the records written: answers 0.
  int32_t OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress) override;
  // The target database is a database of the server (empty: this one).
  void CopyTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool CopyIndexes,
                 bool SendProgress) override;

  // ---- Indexes: the definitions are read again afterwards (the cursor is
  // opened anew, on the slot active before where it still exists) ----
  void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, const TIndexBuildOptions& Options = {}) override;
  void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition,
                         const TIndexBuildOptions& Options = {}) override;
  void DeleteIndex(const AnsiString& DeleteIndexName) override;
  void DeleteAllIndexes() override;

  // ---- Transfers: files are the server's, in the database's folder ----
  // Answers the records written: the visible records.
  int32_t ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool WriteHeaders,
                      bool SendProgress) override;
  // Answers the records added: the growth of the table's record count.
  int32_t ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                      std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, uint16_t DecSeparator, bool ReadHeaders,
                      bool SendProgress) override;
  void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) override;
  void LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress, bool SendErrors) override;

  // ---- Filters: kept by the server's cursor; the handles are its own ----
  TFilterHandle AddFilter(void* ClientData, std::optional<std::string_view> FilterExpr, TExpToken* NextToken,
                          pFilterFunction FilterCallBack, const TAddFilterOptions& Options = {}) override;
  void DropFilter(TFilterHandle FilterHandle, bool NoRemoteCall = false) override;
  // The server computes a filter's constants itself: not available here.
  void ResetFilter(TFilterHandle FilterHandle, void* ClientData, TExpFieldSource* FieldCallback,
                   uint32_t LocaleID, bool Reposition = true) override;
  void ActivateFilter(TFilterHandle FilterHandle) override;
  void DeactivateFilter(TFilterHandle FilterHandle) override;
  // The cached-updates error callback, asked when the server reports a
  // cached update of this cursor's that failed; a close forgets it.
  void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Routine) override;
  // The seconds the server's cursor took for the last activation (servers
  // from 4.06 send it; 0 before, and after a close).
  double FilterExecutionTime() const override { return FFilterTime; }

  // ---- BLOB values: held here, a value stored on the server read whole when
  // opened; new and changed values travel with the record written ----
  void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, int32_t& NewSize,
                const TBlobOpenOptions& Options = {}) override;
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobOpenOptions& Options = {}) override;
  void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer, int32_t ReadBytes,
               int32_t& ActualBytes, bool UsePhysicalFields) override;
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer, int32_t WriteBytes,
               bool UsePhysicalFields) override;
  void PutNewBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const void* Buffer, int32_t WriteBytes) override;
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields) override;
  void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields) override;
  void ReadBlobValue(uint16_t FieldNum, const uint8_t* RecordBuffer, std::vector<uint8_t>& Value,
                     bool UsePhysicalFields) override;
  // A server's own step for its clients' record images: not available here.
  void TakeStoredBlobField(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields) override;
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const override;
  void CancelAllBlobs(uint8_t* RecordBuffer) override;
  // Unless NoRemoteCall the server's cursor frees its values too.
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false) override;
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) override;
  void ReleaseRecordBlobs(uint8_t* RecordBuffer, bool UsePhysicalFields) noexcept override;
  // ---- Fields: on the definitions the server sent (the lookups and values
  // are TCursorBase's, on FValues); the table's hashes are the server's
  // (stored, never deferred) ----
  bool HasExpressionFields() const override { return FFields.HasExpressionFields(); }
  void SetRowHashesDeferred(bool /*Value*/) override {}
  bool RowHashesDeferred() const override { return false; }

  // A result's field list, or the cursor's own completed: built by this
  // cursor's field builder from the definitions the server sent.
  void SetFieldMapping(std::span<TFieldDefinition> FieldDefinitions) override;
  void SetDefaultFieldMapping() override;

  // The open values, in the order they were opened.
  const TBlobBuffers& BlobBuffers() const { return FBlobValues.Buffers(); }

  // ---- Answered by this cursor alone, without a request (remoteanswers.cpp) ----
  // The indexes as the server sent their definitions with the open (none
  // while closed); KELVOR_INDEXCORRUPT for a slot outside 0 to 31 or a closed cursor.
  int32_t IndexCount() const override;
  bool AutoPrimaryIndex() const override;
  const TIndexDefinition& GetIndexDefinition(uint8_t CurIndexPos) const override;
  bool IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields, bool IsCaseInsensitive,
                               bool MatchDescending, uint8_t& AvailableIndexPos) const override;
  bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch) const override;
  // No request carries these: kept and answered here (a close keeps them);
  // the server's cursor runs its triggers and gives record IDs by its own
  // settings.
  void SetSuppressRecordIDs(bool /*Value*/) override {}
  bool SuppressTriggers() const override { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) override { FSuppressTriggers = Value; }
  // A primary index filled after the records is a local table's build:
  // deferring raises (Unavailable), so nothing is ever left to finish.
  void DeferPrimaryKeys() override;
  void FinishDeferredPrimaryKeys() override {}
  // No cache of cached updates is made here (GetCachedUpdatesCursor
  // raises): none to fill, to apply from or to free.
  TDataCursor* CacheDataCursor() const override { return nullptr; }
  void PopulateCachedUpdates() override {}
  void ApplyCachedUpdatesToCursor(TDataCursor& /*DestCursor*/, bool /*SendErrors*/) override {}
  void FreeCachedUpdatesCursor() noexcept override {}
  // The filters live in the server's cursor, which alone evaluates and
  // weighs them: a record asked alone, the filter list and the optimiser
  // raise (Unavailable; the dataset and the SQL engine ask them of local
  // cursors only).
  bool RecordPassesFilter(TFilterHandle FilterHandle, const uint8_t* RecordBuffer) override;
  const TCursorFilters& Filters() const override;
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken& NextToken, bool CalculateCosts,
                                            TFilterKeyCounts* Counts = nullptr) override;
  bool RewriteExpression(TExpToken& NextToken, bool UseCosts) override;
  // No rows straight from an index range: the reads and counts answer false
  // (the filter's own way serves), so no row is ever there to copy (that
  // raises, Unavailable); parking only lets go of what Rows holds.
  bool ReadRangeRows(TExpToken& /*Tree*/, TFilterHandle /*Own*/, TRangeRows& /*Rows*/) override {
    return false;
  }
  void CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const override;
  void ParkRangeRows(TRangeRows& Rows) noexcept override;
  bool CountRangeRecords(TFilterHandle /*Own*/, int32_t& /*Count*/,
                         TKeptChainRange* /*Kept*/ = nullptr) override {
    return false;
  }
  // A range this cursor set on the server's cursor, until a reset, another
  // index, a close or the statement run again ends it there.
  bool RangeInEffect() const override { return FRangeInEffect; }
  // The levels the server reported for the filters added through this
  // cursor (active or not; a callback filter's none), combined as by AND.
  TOptimizeLevel FilterOptimizeLevel() const override;

 private:
  bool FSuppressTriggers = false;
  bool FRangeInEffect = false;

 public:
  // ---- A statement's result, read from the statement's reply ----------------------------

  // The result description (the server's cursor handle, table name,
  // exclusive, temporary, result-set and source-table flags), then the open:
  // table information on the table's first use here, cursor information and
  // the active index slot.
  void OpenResult(TRemoteRequest& Request);
  // A live result's own field list: count (2), then per field its
  // definition and, for a computed field, its packed expression (size 4 and bytes).
  void ReadResultFields(TRemoteRequest& Request);
  // After the statement ran again: this side's BLOB buffers and filters go,
  // then the cursor information of the reply.
  void RefreshResult(TRemoteRequest& Request);

  // Requests sent since the cursor was made (tests and benchmarks count them).
  int64_t RequestCount() const { return FRequestCount; }

 private:
  // The table's flags, locale and fields (built from the definitions the
  // server sent) become the cursor's; it stands nowhere until the reply's
  // cursor information says where.
  void TakeOverTable();
  // The table object goes back to the database (unless the open never got it).
  void ReleaseTable(bool FreeIfTemporary);
  // What the field values ask of this cursor (remotetables.cpp): the
  // definitions the server sent, fields by position, hashes stored.
  class TValueSite final : public ::kelvor::TRecordValueSite {
   public:
    explicit TValueSite(TRemoteCursor& Cursor) : FCursor(Cursor) {}
    TDataFile* ValueDefinitions() const override;
    bool ValueFieldsByNumber() const override { return false; }
    bool ValueHashesStored() const override { return true; }
    bool ValueResultSet() const override { return FCursor.ResultSet(); }
    uint32_t ValueLocaleID() const override { return static_cast<uint32_t>(FCursor.FLocaleID); }
    [[noreturn]] void RaiseValueField(std::string_view FieldContext) const override;
    void ReadValueBlob(uint16_t FieldNum, const uint8_t* Record, std::vector<uint8_t>& Value) override;

   private:
    TRemoteCursor& FCursor;
  };
  // What parsing a filter text asks of this cursor: the fields, locale and
  // names of the definitions the server sent (remotetables.cpp).
  class TFilterTextSite final : public ::kelvor::TFilterTextHost {
   public:
    explicit TFilterTextSite(TRemoteCursor& Cursor) : FCursor(Cursor) {}
    uint32_t FilterLocaleID() override { return FCursor.FValueSite.ValueLocaleID(); }
    const TFieldDefinition* FilterFieldByName(std::string_view Name) override {
      return FCursor.FValues.PhysicalFieldForName(Name);
    }
    AnsiString FilterTableName() override { return FCursor.ProperTableName(); }
    AnsiString FilterDatabaseName() override { return FCursor.ProperDataDirectoryName(); }
    [[noreturn]] void FilterRaise(uint16_t Code, std::string_view Message) override;

   private:
    TRemoteCursor& FCursor;
  };
  // What a remote cursor cannot do: the remote error (KELVOR_REMOTECONNECT).
  [[noreturn]] void Unavailable() const;
  TRemoteCallbackAnswer ServeCallback(const TRemoteCallback& Callback) override;
  // A request of this cursor: counted, and it ends a kept read-ahead unless
  // it leaves the server cursor where it is.
  void Started(uint16_t Code);
  // Closes the server's cursor; failures are swallowed (the server frees
  // what it keeps with the session).
  void CloseOnServer() noexcept;
  // Whether the table's lock bookkeeping applies: a shared table that may be
  // written.
  bool KeepsTableLocks() const;
  // The table lock the server granted (Held) or gave back, kept in the
  // table's lock bookkeeping as a local lock is, so that TableIsLocked
  // answers alike and the close lets go of it.
  void KeepTableLock(bool Held);
  // What a close lets go of on this side (the server's cursor aside): the
  // kept reply, callback filters, BLOB values, key, physical order and
  // full-text parameters, then the table. Also the cleanup of an open that
  // failed, which keeps the callbacks set before it (CloseCursor drops the
  // cached-updates one).
  void CloseHere(bool FreeIfTemporary);
  void PutPosition(TRemoteRequest& Request);
  // The changed BLOB values of the record (count, then per value its handle,
  // engine-allocated flag, size and bytes).
  void PutBlobList(TRemoteRequest& Request, const uint8_t* RecordBuffer);
  // The cursor information from Source, a reader of the reply's values.
  template <class TSource>
  void ReadCursorInfo(TSource& Source);
  // The cursor information from the reply of Request.
  void ReadCursorInfo(TRemoteRequest& Request);
  void ReadStaticInfo(TRemoteRequest& Request);
  // The open's reply: table information on the table's first use, cursor
  // information and the active index slot.
  void ReadOpenInfo(TRemoteRequest& Request, TDataTable& Table);
  // A request with the cursor's handle alone, or its position block, and the
  // cursor information in the reply.
  void Move(uint16_t Code, bool WithPosition);
  uint16_t ReadRecord(uint16_t Code, uint8_t* RecordBuffer);
  // A read block request: the handle, what PutParams adds, the count; the
  // reply's records and bookmarks into the buffers.
  uint16_t ReadRecordBlock(uint16_t Code, int32_t& NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer,
                           const std::function<void(TRemoteRequest&)>& PutParams = {});
  // The add and update blocks: one record, its bookmark and the field values.
  void ChangeRecordBlock(uint16_t Code, int32_t& Count, const TBlockFieldValues& Values, uint8_t* RecordBuffer,
                         uint8_t* BookmarkBuffer);
  THeaderValues HeaderValues() const { return THeaderValues(DataTable(), *this); }
  // Slot becomes the active one here (its definition as the server sent it);
  // the server's cursor is told by the caller.
  void SwitchSlot(uint8_t Slot);
  // The active index's key of a record buffer.
  void RecordKey(const uint8_t* RecordBuffer, uint8_t* Key) const;
  // A reply value of exactly Size bytes (KELVOR_UNCOMPRESS otherwise).
  void GetExact(TRemoteRequest& Request, void* Buffer, size_t Size);
  // One value of the kept reply; KELVOR_UNCOMPRESS past its end.
  void Kept(void* Buffer, size_t Size);
  // Whether next or prior record calls are being served from a kept reply.
  bool ReadingAhead() const;

  // What the BLOB values ask of this cursor: its fields and errors, and a
  // value stored on the server (its first block above 0) read through the
  // server's cursor, which opens it, answers its bytes and frees it again.
  const TFieldDefinition& BlobField(uint16_t FieldNum, bool UsePhysicalFields) const override;
  const TFieldDefinition* FindBlobField(uint16_t FieldNum, bool UsePhysicalFields) const override;
  int32_t LayoutFieldCount(bool UsePhysicalFields) const override;
  const TFieldDefinition* LayoutField(int32_t Position, bool UsePhysicalFields) const override;
  uint16_t LayoutFieldNumber(int32_t Position, const TFieldDefinition& Field) const override;
  [[noreturn]] void RaiseBlobError(uint16_t Code, const TFieldDefinition* Field) const override;
  void LoadStoredValue(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint16_t FieldNum,
                       uint8_t* RecordBuffer, bool UsePhysicalFields) override;
  bool KeepsOpenedBytes(const TFieldDefinition& Field) const override;
  // The server cursor's values freed as FreeAllBlobs frees them here.
  void FreeServerBlobs(bool ForceFree);
  // A key or field search: the position, PutParams, the return-record flag;
  // the reply's found flag, position and, when asked, the record (a
  // Locate's only when it found one).
  bool Search(uint16_t Code, uint8_t* NewRecordBuffer, const std::function<void(TRemoteRequest&)>& PutParams);
  // A closed-table request: the handle and the cursor's table name.
  void StartTableRequest(TRemoteRequest& Request);
  // The counts of a new definition, refused as a local cursor refuses them
  // (their fields in the request are 16 and 8 bits wide).
  void CheckDefinitionCounts(const TTableCreateParams& Table) const;
  // Index changes: the request, then the cursor opened anew on the server's definitions.
  void ChangeIndexes(uint16_t Code, const std::function<void(TRemoteRequest&)>& PutParams);
  void AddIndex(uint16_t Code, TIndexDefinition& Definition, bool SendProgress, bool SendDataLost);
  int32_t TextTransfer(uint16_t Code, const AnsiString& FileName, uint16_t Delimiter,
                       std::span<const TFieldDefinition> FieldDefinitions, const AnsiString& DateFormat,
                       const AnsiString& TimeFormat, uint16_t DecSeparator, bool Headers, bool SendProgress);
  // A filter request with the position and a handle.
  void FilterRequest(uint16_t Code, TFilterHandle FilterHandle);
  TFilterHandle AddTreeFilter(const TExpToken& Tree, bool UseExisting, bool CalculateCosts);

  struct TCallbackFilter {
    TFilterHandle Handle = 0;
    void* ClientData = nullptr;
    pFilterFunction Routine = nullptr;
  };
  // The callback filters, in the order they were added: the first answers
  // the server's questions.
  std::vector<TCallbackFilter> FCallbackFilters;
  // A filter added through this cursor: whether active, and its optimize
  // level as the server reported it.
  struct TFilterState {
    bool Active = false;
    TOptimizeLevel Level = olNone;
  };
  // The filters added through this cursor, by handle.
  std::map<TFilterHandle, TFilterState> FFiltersActive;
  // Marks the filter Handle (0: every filter) active or not.
  void MarkFilters(TFilterHandle Handle, bool Active);
  double FFilterTime = 0;
  std::vector<uint8_t> FBookmark;
  int32_t FRecordNumber = 0;
  int32_t FPhysicalNumber = 0;
  int32_t FRecordCount = 0;
  int64_t FRequestCount = 0;
  uint16_t FLastCode = 0;
  std::vector<uint8_t> FKeptReply;
  size_t FKeptPos = 0;
  bool FStatementResult = false;
  // While OpenResult opens: the reply that describes the table.
  TRemoteRequest* FResultReply = nullptr;
  // The remote database's table object of the cursor's table (shared with
  // the database's other cursors on it): the definitions and headers the
  // server sent with the table's first open here; nullptr while closed.
  TDataTable* FTable = nullptr;
  int32_t FLocaleID = 0;
  bool FAtBOF = false;
  bool FAtEOF = false;
  bool FNoChangeDetection = false;
  // The logical fields (a list shared with the table's other cursors here,
  // or the cursor's own after a field mapping) and their values.
  TRecordFields FFields;
  TRecordBlobValues FBlobValues{*this};
  TFieldBuilder FFieldBuilder{FFields, DataDirectory().DataEngine()};
  TValueSite FValueSite{*this};
  TRecordValues FValues{FFields, FValueSite};
  TFilterTextSite FFilterTextSite{*this};
  TActiveKey FKey;
  bool FPhysicalChosen = false;
  // The server granted this cursor the table lock (kept in the bookkeeping).
  bool FTookTableLock = false;
  pCacheErrorCallback FCacheErrorCallback = nullptr;
  void* FCacheErrorClientData = nullptr;
};

}  // namespace kelvor

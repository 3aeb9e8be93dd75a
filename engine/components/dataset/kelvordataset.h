// TKELVORDataSet: the engine dataset over one engine cursor, for tables and
// query results. It fills the dataset base's ring of record buffers from the
// cursor in both directions (the layout of a buffer is in recordbuffer.h),
// keeps bookmarks, record numbers and counts, reads and writes field values
// in the record form through the cursor, and edits, inserts, posts and
// deletes through the cursor's record changes under the engine's record
// locks (pessimistic or optimistic, as the session sets). Engine failures
// reach callers as EKELVOREngineError through the base's error events.
//
// Descendants supply the cursor (CreateCursorHandle): the table component
// opens one on a table, the query component takes its statement's result.
// The searches, ranges and filters, and the transfers and cached updates,
// build on the key buffers, the index information and the routines below.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "components/dataset/basedataset.h"
#include "components/dataset/datasetevents.h"
#include "components/dataset/recordbuffer.h"
#include "components/dataset/updateobject.h"
#include "cursor/facade/datacursor.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/spannarrowing.h"

namespace kelvor::components {

class TKELVORDataSet : public TKELVORBaseDataSet, public platform::TSpanNarrowing {
 public:
  explicit TKELVORDataSet(platform::TComponent* AOwner);
  // Closes the dataset (the descendant closes first when it destroys its own
  // cursor) and detaches the update object.
  ~TKELVORDataSet() override;

  // ---- Field data -------------------------------------------------------------------------
  using platform::TDataSet::GetFieldData;
  using platform::TDataSet::SetFieldData;
  // A data field's value in the active record buffer; false when blank or
  // when there is no active buffer.
  bool GetFieldData(int FieldNo, void* Buffer) override;
  // Calculated and lookup fields from their slot in the calculated area.
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  // The cursor's current record into Buffer (record part); false without a
  // current row.
  bool GetCurrentRecord(platform::TRecordBuffer Buffer) override;
  // Writing an old value is refused.
  void SetStateFieldValue(platform::TDataSetState State, platform::TField* Field,
                          const platform::TVariant& Value) override;
  uint8_t* GetActiveRecordBuffer() override;

  // ---- Editing and navigation -----------------------------------------------------------------
  // The base's steps; a key edit (dsSetKey) is kept by Post and dropped by Cancel.
  void Post() override;
  void Cancel() override;
  // Writes an exclusive table's cached changes (outside a transaction), then
  // asks the system to write the files.
  void FlushBuffers();
  // Both empty: 0; only Bookmark2 empty: -1; only Bookmark1 empty: 1; else
  // the cursor's order (bookmarks that are no bookmarks of this order: 0).
  int CompareBookmarks(const platform::TBookmark& Bookmark1, const platform::TBookmark& Bookmark2) override;
  // Whether the cursor finds the bookmarked record (the cursor moves there).
  bool BookmarkValid(const platform::TBookmark& Bookmark) override;
  bool IsSequenced() const override;
  void SetRecNo(int Value) override;
  // Also the cursor's records per remote read.
  void SetBlockReadSize(int Value) override;

  // ---- Properties -------------------------------------------------------------------------
  // The records the cursor shows after range and filters.
  virtual int FilterRecordCount() const;
  TFilterOptimizeLevel FilterOptimizeLevel() const;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  uint16_t KeySize() const { return FIndexInfo.KeySize; }
  int IndexFieldCount() const { return FIndexInfo.FieldCount; }
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  // Values of 0 or below are ignored; an open cursor takes the value at once.
  void SetRemoteReadSize(int32_t Value);
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  // A new record starts as a copy of the current one.
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  bool CachingUpdates() const { return FCachingUpdates; }
  TKELVORDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  // Detaches the old object when it is this dataset's, takes the new one
  // from the dataset it belongs to, and attaches it here. An object that is
  // deleted while attached leaves the dataset without one.
  void SetUpdateObject(TKELVORDataSetUpdateObject* Value);

  // ---- The active index ---------------------------------------------------------------------
  // Caches the active index: case-insensitive flag, key fields, key size (all
  // zero without a cursor and for a result set).
  void GetIndexInfo();
  // The dataset field of key field Index of the active index.
  platform::TField* GetIndexField(int Index);
  void SetIndexFieldValue(int Index, platform::TField* Source);
  // Makes another index active (the range goes); the record buffers are made
  // anew for the new bookmark size. A failure closes the dataset.
  void SwitchToIndex(const QString& IndexName);

  // ---- Filters and record search (datasetfilter.cpp, datasetsearch.cpp) --------------------
  // The filter text and its options become the cursor's expression filter
  // while the dataset is open and filtered (then it moves to its first
  // record); otherwise they are only kept.
  void SetFilterText(const QString& Value) override;
  void SetFilterOptions(platform::TFilterOptions Value) override;
  // Builds and activates the filters, or deactivates them; then First.
  void SetFiltered(bool Value) override;
  // The handler becomes the cursor's callback filter while open and filtered.
  void SetOnFilterRecord(platform::TFilterRecordEvent Value) override;
  // The first record (in the active order) whose KeyFields (";"-separated, at
  // most 128) equal KeyValues (one value, or an array of one per field),
  // through the cursor's index or filter search. Found: the dataset moves
  // there. Not found: it stays where it was.
  bool Locate(const QString& KeyFields, const platform::TVariant& KeyValues,
              platform::TLocateOptions Options) override;
  // ResultFields of the record Locate would find (no options), its
  // calculated fields computed; Null when there is none. The dataset does
  // not move.
  platform::TVariant Lookup(const QString& KeyFields, const platform::TVariant& KeyValues,
                            const QString& ResultFields) override;
  // A further expression filter of the cursor, active beside the dataset's
  // own: the rows that start in [From, To), as one range of an index on
  // StartField, and those that start before From and end after it, as the
  // ranges ReachingRows gives on the start and on the end, each checked on
  // the other field (the planners read their days so).
  bool NarrowToSpan(const QString& StartField, const QString& EndField, double From, double To) override;
  void EndSpanNarrowing() override;

 protected:
  // Where the rows that start before a moment and end after it lie: each
  // starts at StartsFrom or later, or ends at EndsBy or earlier (both the
  // moment itself when there is none). Spans: when all of them were seen,
  // each one's start and end (equal ones once), so they can be read by
  // those keys alone; empty when they were not all seen.
  struct TReachingRows {
    double StartsFrom;
    double EndsBy;
    std::vector<std::pair<double, double>> Spans;
  };
  // Where the rows lie, regardless of the dataset's own range and filters,
  // that start before From and end after it, found without passing over the
  // rows stored between them and From; nullopt when the dataset cannot tell
  // so (a query result, a table without indexes on both fields).
  virtual std::optional<TReachingRows> ReachingRows(const QString& StartField, const QString& EndField,
                                                    double From);
  // The base's FindFirst ... FindPrior: the filters decide the records even
  // while Filtered is off.
  bool FindRecord(bool Restart, bool GoForward) override;
  // Whether the cursor finds the record of KeyFields = KeyValues; the found
  // record is in the base's temporary buffer then.
  bool LocateRecord(const QString& KeyFields, const platform::TVariant& KeyValues,
                    platform::TLocateOptions Options);
  // Before a read that starts anew (opening, a search, a range, filters or
  // a span built): the cursor takes in what other sessions and workstations
  // stored since it last looked, for one header read while nothing changed.
  // Steps, resyncs and moves to either end go on from what was read. A
  // query's rows are those its statement read when it ran.
  void TakeInStoredChanges();
  // A new record's start values from the master record (the table's detail
  // link); runs before CopyOnAppend and OnNewRecord.
  virtual void InitMasterFieldValues() {}
  // Builds the filters of Filter and OnFilterRecord and activates them when
  // Filtered or FInternalFiltered is on.
  void ActivateFilters();
  void DeactivateFilters();
  // On close: forgets the filter handles, and drops the filters from a
  // cursor that stays after the dataset closes.
  void ForgetFilters();

 private:
  void SetFilterData(const QString& Text, platform::TFilterOptions Options);
  // Drops Handle's filter from the cursor and puts NewHandle in its place,
  // active when the filters are on.
  void ReplaceFilter(TFilterHandle& Handle, TFilterHandle NewHandle);
  TFilterHandle CreateExpressionFilter();
  TFilterHandle CreateCallbackFilter();
  // The expression and callback filters the text and handler now stand for
  // (0: none).
  std::array<TFilterHandle, 2> FiltersInUse() const;
  // Whether the filters now built may be asked on read (see FFilterOnRead):
  // the dataset is filtered (not only for a search) over a local query
  // result without a source table, not caching updates, and no index of the
  // result answers any of its filters.
  bool FiltersMayBeAskedOnRead() const;
  // The record the cursor copied into Buffer passes the filters asked on read.
  bool PassesFiltersOnRead(const uint8_t* Buffer);
  // A result still made as it is read keeps, of the rows made from now on,
  // only those that pass the filters asked on read (none asked: every row).
  // Called whenever those filters change: rows an earlier gate left out are
  // made again.
  void GateRowsAsMade();
  // The filters asked on read are made the cursor's active filters for an
  // operation that needs them all at once (a count, a record number, a
  // search); false, nothing done, when they are not asked on read.
  // TakeFiltersBack ends that again.
  bool LendFiltersToCursor() const;
  void TakeFiltersBack() const;
  // The cursor's callback: OnFilterRecord over a copy of the record.
  static bool FilterRecordCallback(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer,
                                   int32_t RecordNum);
  // The record OnFilterRecord reads: the cursor's record copied in, so that a
  // handler writing a field never touches the engine's copy.
  std::vector<uint8_t> FFilterRecord;
  TFilterHandle FSpanFilter = 0;  // NarrowToSpan's filter while it lasts
  // The filters are asked record by record as the dataset reads records
  // (the cursor holds them inactive) instead of through the bit sets the
  // cursor builds over every record on activation: a screen of rows then
  // reads only as far as it needs. Counts, record numbers and searches lend
  // them to the cursor for their length.
  bool FFilterOnRead = false;

 public:
  // ---- Events -------------------------------------------------------------------------------
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress;
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TDataLostEvent OnDataLost;
  TUpdateRecordEvent OnUpdateRecord;
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // ---- Transfer, cached updates and provider support -------------------------------------------
  // Delimited text through Cursor (the dataset's own or a table's temporary
  // one): the file's columns are FieldsToImport in order (a name the table
  // lacks leaves its column out; none: every field), or with ReadHeaders the
  // file's first line. An export names FieldsToExport (none: every field;
  // an unknown name raises KELVOR_OUTOFRANGE). Formats and the delimiter
  // and decimal separator cross to Windows-1252.
  void ImportFromFile(TDataCursor& Cursor, const QString& FileToImport, QChar Delimiter, bool ReadHeaders,
                      const platform::TStrings* FieldsToImport, const QString& DateFormat,
                      const QString& TimeFormat, QChar DecSeparator);
  void ExportToFile(TDataCursor& Cursor, const QString& FileName, QChar Delimiter, bool WriteHeaders,
                    const platform::TStrings* FieldsToExport, const QString& DateFormat, const QString& TimeFormat,
                    QChar DecSeparator);
  // The cursor's table stream: all of SourceStream (from position 0) added
  // as records; the visible records replacing DestStream's contents.
  void LoadFromStreamCursor(TDataCursor& Cursor, platform::TStream& SourceStream);
  void SaveToStreamCursor(TDataCursor& Cursor, platform::TStream& DestStream);

  // Edits go to a private copy of the records until they are applied in one
  // step (each failing record asks OnCachedUpdateError) or dropped. Either
  // way, and on Close, cached-update mode ends.
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();

  // The form library's provider interface.
  // An engine error becomes an update error with its code; any other
  // exception one with code 0. Prior: the update error before (its code is
  // carried).
  platform::EUpdateError PSGetUpdateException(const std::exception_ptr& E, const platform::EUpdateError* Prior) const;
  bool PSIsSQLSupported() const { return true; }
  bool PSIsSQLBased() const { return false; }
  QString PSGetQuoteChar() const { return QStringLiteral("\""); }
  // The cursor reads the table afresh.
  virtual void PSReset();
  // OnUpdateRecord decides (true: the record counts as applied); without a
  // handler the descendant may write the change itself.
  virtual bool PSUpdateRecord(platform::TUpdateKind UpdateKind, platform::TDataSet& Delta);

 protected:
  // The filters, the range and the key buffers of the table's cursor, put
  // aside while cached updates run on their own cursor and brought back
  // afterwards (the table adds its master link).
  virtual void SaveViewState();
  virtual void ClearViewState();
  virtual void RestoreViewState();
  // The dataset takes the cursor's position again after the cursor moved or
  // changed records (Resynchronize: the record buffers are read anew).
  void FollowCursor(bool Resynchronize);

 private:
  struct TSavedViewState {
    bool Filtered = false;
    bool InternalFiltered = false;
    QString Filter;
    platform::TFilterOptions FilterOptions;
    platform::TFilterRecordEvent OnFilterRecord;
    TFilterHandle ExprFilter = 0;
    TFilterHandle FuncFilter = 0;
    double FilterExecutionTime = 0;
  };
  TSavedViewState FSavedViewState;

 protected:
  // ---- Own steps of the descendants ------------------------------------------------------------
  // The cursor to open over (nullptr: none; the base has none).
  virtual TDataCursor* CreateCursorHandle() { return nullptr; }
  // Closes and frees the cursor, except a query's result set, which its
  // statement keeps.
  virtual void DestroyCursorHandle();
  virtual void ClearFieldDefinitions();
  // True when the field definitions an earlier open read still describe the
  // cursor just opened, so the open keeps them (a query run again on the
  // statement it read them from).
  virtual bool FieldDefsStillCurrent() const { return false; }
  // Runs after the cursor is opened and before the first positioning (the
  // table's index and master range).
  virtual void PrepareOpenedCursor() {}
  // The engine field descriptions as display labels (with AutoDisplayLabels),
  // the engine field origins as origins.
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();
  // The field definitions from the cursor's visible logical fields.
  void LoadFieldDefinitions();

  // ---- Key buffers (searches and ranges) --------------------------------------------------------
  TKeyBufferHeader* KeyBuffer(int Index) const;
  uint8_t* KeyRecord(int Index) const;
  // Zeroes the buffer and clears its record (every field blank).
  void ClearKeyBuffer(int Index);
  // Starts editing key buffer Index in state dsSetKey (Clear: emptied first).
  void SetKeyBuffer(int Index, bool Clear);
  // Ends the key edit: kept (Commit) or brought back as it was.
  void PostKeyBuffer(bool Commit);
  // Removes a range from the cursor; true when one was in effect.
  bool ResetCursorRange();
  // The key buffer being edited (-1: none); set without a state change by
  // the routines that fill a key in a temporary dsSetKey state.
  int EditedKeyBuffer() const { return FKeyBufferIndex; }
  void SetEditedKeyBuffer(int Index) { FKeyBufferIndex = Index; }

  // ---- State of the search and transfer layers ------------------------------------------------
  bool FInternalFiltered = false;
  TFilterHandle FExprFilter = 0;
  TFilterHandle FFuncFilter = 0;
  // The record buffer OnFilterRecord and a locate read in state dsFilter.
  uint8_t* FFilterBuffer = nullptr;
  double FFilterExecutionTime = 0;
  TDataCursor* FCachedHandle = nullptr;
  bool FCachingUpdates = false;
  // The last Lookup's question and answer, with what it depended on: the
  // cursor, its index and the table's update stamps (see Lookup).
  struct TLookupMemo {
    bool Valid = false;
    QString KeyFields, ResultFields;
    platform::TVariant KeyValues, Result;
    const TDataCursor* Cursor = nullptr;
    const void* Table = nullptr;
    uint8_t IndexPos = 0;
    int32_t Stamps[3] = {};
  };
  TLookupMemo FLookupMemo;
  // Whether a Lookup answer may be kept or taken from FLookupMemo now.
  bool LookupMemoApplies() const;
  void MemoStateOf(TLookupMemo& Memo) const;

  // ---- Roles of the dataset base ----------------------------------------------------------------
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override { LoadFieldDefinitions(); }
  platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::TRecordBuffer& Buffer) override;
  int GetRecordSize() const override { return FLayout.RecordSize; }
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) override;
  void InternalInitRecord(platform::TRecordBuffer Buffer) override;
  void ClearCalcFields(platform::TRecordBuffer Buffer) override;
  void InitRecord(platform::TRecordBuffer Buffer) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer Buffer) const override;
  void SetBookmarkFlag(platform::TRecordBuffer Buffer, platform::TBookmarkFlag Value) override;
  void GetBookmarkData(platform::TRecordBuffer Buffer, void* Data) const override;
  void SetBookmarkData(platform::TRecordBuffer Buffer, const void* Data) override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalSetToRecord(platform::TRecordBuffer Buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  bool CursorAtEndUnchanged() const override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  int GetRecNo() const override;
  int GetRecordCount() const override;
  bool GetCanModify() const override { return FCanModify; }
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override;
  void CloseBlob(platform::TField* Field) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void DoBeforeDelete() override;
  void DoBeforeClose() override;
  void DoOnNewRecord() override;
  void SetFieldData(platform::TField* Field, const void* Buffer) override;

  const TRecordBufferLayout& Layout() const { return FLayout; }
  uint8_t* OldRecordBuffer() const { return FOldRecordBuffer.get(); }

 private:
  // The cursor's RecordsToRead raised to at least the ring's size while the
  // base fills the ring in one go.
  class TBulkRead;
  // Whether record counts and sequencing follow filters and live results.
  bool CountsAllRecords() const;
  // The cursor's filters or a live result over a source table decide counts.
  bool CursorIsFilteredOrLive() const;
  // The editing state's buffer of a calculated or lookup field slot; nullptr
  // in states without calculated fields.
  uint8_t* CalcSlot(platform::TField* Field);
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  // The saved copy of key buffer Index (cached updates keep the view's keys there).
  uint8_t* SavedKeyBuffer(int Index) const;
  // The field-change notification after a field write, and for every
  // computed field the write may have changed.
  void NotifyFieldWritten(platform::TField* Field);

  TRecordBufferLayout FLayout;
  std::unique_ptr<uint8_t[]> FOldRecordBuffer;
  // The key buffers and their saved copies in one block (an open makes
  // them, a close frees them): kKeyBufferCount of each, FKeyBufferStride
  // bytes apart.
  std::unique_ptr<uint8_t[]> FKeyBlock;
  size_t FKeyBufferStride = 0;
  int FKeyBufferIndex = -1;
  bool FCanModify = false;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 1;
  TKELVORDataSetUpdateObject* FUpdateObject = nullptr;
};

}  // namespace kelvor::components

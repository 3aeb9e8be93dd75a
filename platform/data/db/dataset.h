// TDataSet: the dataset base. It keeps the state machine (inactive, browse,
// edit, insert, set key, ...), a ring of record buffers around the active
// record that data-aware controls show, the fields with their calculated-field
// slots, bookmarks, the Before/After, scroll, calculation, new-record and
// error events, and the data events to its data sources and links. A concrete
// dataset (the engine's, or the in-memory one of the tests) supplies the
// steps marked "role" below: opening its cursor, fetching records into
// buffers, reading and writing field values, posting, deleting.
//
// Record buffers are the concrete dataset's (AllocRecordBuffer); the base
// only moves them around. Buffers[0 .. RecordCount-1] hold the records shown,
// ActiveRecord is the current one, and the buffer after the last record is a
// free scratch buffer (TempBuffer). The concrete dataset's cursor stands on
// the record of buffer CurrentRecord, or nowhere known (-1).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/data/core/component.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/variant.h"
#include "platform/data/db/dbtypes.h"
#include "platform/data/db/defs.h"
#include "platform/data/db/field.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::platform {

class TDataSource;
class TDataLink;
class TStrings;

using TRecordBuffer = uint8_t*;
using TBookmark = QByteArray;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // --- Opening and closing --------------------------------------------------
  bool Active() const { return FState != TDataSetState::dsInactive; }
  // While the component is read from a form resource only the value is kept;
  // Loaded opens then.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  // "Operation bei geschlossener Datenmenge nicht ausführbar" unless open.
  void CheckActive() const;
  // "Operation bei geöffneter Datenmenge nicht ausführbar" when open; while
  // designed or updated the dataset is closed instead.
  void CheckInactive();
  bool IsEmpty() const { return FRecordCount == 0 && FState != TDataSetState::dsInsert; }
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool CanModify() const { return GetCanModify(); }
  // Controls see no data events while disabled; EnableControls sends the one
  // that sums up what they missed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // --- Fields and definitions ---------------------------------------------
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TFieldDefs& FieldDefs() { return *FFieldDefs; }
  TField* FindField(const QString& FieldName) const { return FFields.FindField(FieldName); }
  TField* FieldByName(const QString& FieldName) const { return FFields.FieldByName(FieldName); }
  void GetFieldNames(TStrings& List) const { FFields.GetFieldNames(List); }
  // The fields of a ";"-separated list (each must exist).
  void GetFieldList(std::vector<TField*>& List, const QString& FieldNames) const;
  // One field's value, or an array of values for several names.
  TVariant FieldValues(const QString& FieldNames) const;
  void SetFieldValues(const QString& FieldNames, const TVariant& Value);
  // Clears every data field of the record being edited.
  void ClearFields();
  // True when the fields were made from the field definitions at open.
  bool DefaultFields() const { return FDefaultFields; }
  // Bytes the calculated and lookup fields take in a record buffer (one
  // presence byte and the value each).
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  virtual TFieldClass GetFieldClass(TFieldType FieldType) const;

  // --- Navigation ---------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by Distance records; the distance moved.
  int MoveBy(int Distance);
  void Refresh();
  int RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(int Value);
  int RecordCount() const { return GetRecordCount(); }
  // Whether RecNo and RecordCount give positions a scroll bar may use.
  virtual bool IsSequenced() const { return false; }
  // Fetches the buffers again around the cursor's record (rmExact: that record
  // must exist; rmCenter: it becomes the middle row).
  void Resync(TResyncMode Mode);
  // Ends a pending change (posts it when modified, else cancels it).
  void CheckBrowseMode();
  // Puts the concrete cursor on the active record / forgets where it is.
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Has the controls write their pending values into the fields.
  void UpdateRecord();

  // --- Bookmarks ------------------------------------------------------------
  int BookmarkSize() const { return FBookmarkSize; }
  bool BookmarkAvailable() const;
  // The active record's bookmark; empty when there is none.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& Bookmark);
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // -1, 0 or 1; the base compares nothing (0).
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // --- Editing --------------------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();

  // --- Searching and filtering ---------------------------------------------
  // The base finds nothing; concrete datasets search.
  virtual bool Locate(const QString& KeyFields, const TVariant& KeyValues, TLocateOptions Options);
  virtual TVariant Lookup(const QString& KeyFields, const TVariant& KeyValues, const QString& ResultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  // The base stores these; concrete datasets apply them.
  const QString& Filter() const { return FFilterText; }
  virtual void SetFilterText(const QString& Value);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value);

  // --- Block reads: records are read without data events to the controls. ---
  int BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int Value);

  // --- Field data (the fields call these) -----------------------------------
  // Role: the field's value in native form into Buffer (nullptr: only whether
  // it is not NULL); false for NULL.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  // Role: a data field's value by field number.
  virtual bool GetFieldData(int FieldNo, void* Buffer);
  // The same in value form when NativeFormat is false (dates and BCD converted).
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  // Role: writes the field's value (native form; nullptr: NULL).
  virtual void SetFieldData(TField* Field, const void* Buffer);
  void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  // Between value and native form: dates (day-count double <-> day number),
  // times (<-> milliseconds), timestamps (<-> milliseconds as a double) and
  // BCD (currency <-> the 34-byte decimal of the field's decimals).
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
  // Role: a stream over a BLOB field's value in the current record.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The whole BLOB value of a field of the current record; its size.
  virtual int GetBlobFieldData(int FieldNo, QByteArray& Buffer);
  // Role: the current record of the cursor into Buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer Buffer);
  // A field's value in another state (old, current or new value).
  virtual TVariant GetStateFieldValue(TDataSetState State, TField* Field);
  virtual void SetStateFieldValue(TDataSetState State, TField* Field, const TVariant& Value);

  // --- Data sources and links --------------------------------------------
  // The source of the dataset's master (a detail dataset), if any.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether DataSource depends on this dataset: its dataset, or a master of
  // it, is this one. A master source for which this holds would close a circle.
  bool IsLinkedTo(const TDataSource* DataSource) const;
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);
  // Role: refreshes index definitions from the data.
  virtual void UpdateIndexDefs() {}
  // Role: a definition collection changed.
  virtual void DefChanged(TObject* Sender);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // --- Roles of the concrete dataset --------------------------------------
  // Opening: InfoQuery only reads the field definitions.
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Fills FieldDefs.
  virtual void InternalInitFieldDefs() = 0;
  // Shows the exception being handled through the application's handler.
  virtual void InternalHandleException();
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual int GetRecordSize() const = 0;
  // Fetches the current, next or prior record into Buffer; with DoCheck a
  // failure raises, otherwise it is the result grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void ClearCalcFields(TRecordBuffer Buffer);
  // Empties a buffer for a new record: InternalInitRecord, ClearCalcFields,
  // flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) const = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) = 0;
  virtual void InternalGotoBookmark(const void* Bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Whether the cursor still stands past the last record, where InternalLast
  // put it, with nothing changed since: going there again would find the
  // same place. The base cannot tell.
  virtual bool CursorAtEndUnchanged() const { return false; }
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // Writes the record being edited or inserted; the base checks the required fields.
  virtual void InternalPost();
  // Ends an edit or insert without writing (called in both states).
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual int GetRecNo() const { return -1; }
  virtual int GetRecordCount() const { return -1; }
  virtual bool GetCanModify() const { return true; }
  virtual bool GetIsIndexField(TField* Field) const;
  // Releases a BLOB value the field kept open for the current record.
  virtual void CloseBlob(TField* Field);
  // The base's record search (FindFirst ... FindPrior); sets Found.
  virtual bool FindRecord(bool Restart, bool GoForward);
  // Fill the ring from the cursor; each returns how many records it read.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();

  // --- Events (a class changes what happens around the event here) ---
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnCalcFields();
  virtual void DoOnNewRecord();
  // Tells the data sources (and through them the links) what happened.
  virtual void DataEvent(TDataEvent Event, intptr_t Info);

  // --- Services for concrete datasets ----------------------------------
  void SetState(TDataSetState Value);
  // A state for reading fields of another buffer; no data events meanwhile.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  // A temporary state for the length of a block, restored also when the
  // block ends by an exception.
  class TTempStateScope {
   public:
    TTempStateScope(TDataSet& DataSet, TDataSetState State)
        : FDataSet(DataSet), FSaved(DataSet.SetTempState(State)) {}
    ~TTempStateScope() { FDataSet.RestoreState(FSaved); }
    TTempStateScope(const TTempStateScope&) = delete;
    TTempStateScope& operator=(const TTempStateScope&) = delete;

   private:
    TDataSet& FDataSet;
    TDataSetState FSaved;
  };
  void SetModified(bool Value) { FModified = Value; }
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
  void SetFound(bool Value) { FFound = Value; }
  // Stores a filter property without anything else (the concrete dataset
  // applies filters itself).
  void StoreFilterText(const QString& Value) { FFilterText = Value; }
  void StoreFiltered(bool Value) { FFiltered = Value; }
  void StoreFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer Buffers(int Index) const;
  int BufferCount() const { return FBufferCount; }
  int ActiveRecord() const { return FActiveRecord; }
  int CurrentRecord() const { return FCurrentRecord; }
  int BufferRecordCount() const { return FRecordCount; }
  // Computes the calculated and lookup fields of Buffer (state dsCalcFields).
  void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  // Field definitions: read (at open, or through an information-only open).
  void InitFieldDefs();
  void CreateFields();
  void DestroyFields();
  // Binds the fields to the definitions (field numbers, calculated slots).
  void BindFields(bool Binding);
  void SetDefaultFields(bool Value) { FDefaultFields = Value; }
  void CheckRequiredFields();
  void CheckCanModify() const;
  // Runs Operation; an EDatabaseError goes to ErrorEvent, whose answer fails
  // (raises it again), aborts silently or retries.
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  void ClearBuffers();
  void ActivateBuffers();
  // Sizes the ring for the links (at least one buffer). A dataset whose
  // record buffers change their layout drops them with SetBufferCount(0) and
  // makes new ones with UpdateBufferCount.
  void UpdateBufferCount();
  void SetBufferCount(int Value);
  void SetCurrentRecord(int Index);
  void MoveBuffer(int CurIndex, int NewIndex);
  void FreeFieldBuffers();

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFieldDefs;
  friend class TFields;
  friend class TBlobField;
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);
  void DoInternalOpen();
  void BeginInsertAppend();
  void EndInsertAppend();
  void ForgetAppendPlace();
  void UpdateCalcFields();
  void CalculateLookupFields();

  TDataSetState FState = TDataSetState::dsInactive;
  TFields FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::vector<TDataSource*> FDataSources;
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  int FCalcFieldsSize = 0;
  bool FInternalCalcFields = false;
  int FBookmarkSize = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FStreamedActive = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FFound = false;
  bool FFiltered = false;
  QString FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  int FBlockReadSize = 0;
  int FDisableCount = 0;
  TDataSetState FDisableState = TDataSetState::dsInactive;
  TDataEvent FEnableEvent = TDataEvent::deDataSetChange;
  bool FInternalOpenComplete = false;
};

}  // namespace kelvor::platform

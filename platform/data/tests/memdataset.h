// A dataset over records held in memory, standing in for the engine's in the
// tests of the base. It works as the engine's dataset does: each record is in
// the engine's record form (per column a presence byte and the value), a
// record buffer is the record, the calculated-field area, the record number
// and bookmark flag, and the bookmark (the record's id); OnFilterRecord
// filters, a master link restricts the records to the master's key, a key
// edited in the set-key state finds a record by the first column, and
// Locate and Lookup search through the fields in the filter state. Hooks let
// a test make the edit, post or delete steps fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/core/ansitext.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/datasource.h"

namespace kelvor::platform::testing {

// The engine's size of a column's value.
inline int EngineDataSize(TFieldType Type, int Size) {
  // Text columns have room for a terminator: a string of size 10 takes 11 bytes, a wide string 2 *
  // 10 + 1 = 21. The presence byte is not counted here; AddColumn adds it.
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: return Size + 1;
    case TFieldType::ftWideString: return 2 * Size + 1;
    case TFieldType::ftGuid: return 39;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean: return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftDate:
    case TFieldType::ftTime: return 4;
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime: return 8;
    case TFieldType::ftBCD: return 34;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return Size;
    default: return 8;  // BLOB columns: the value lives beside the record
  }
}

// The rows live in FRows, and FView lists the indexes of those that pass the range and the filter,
// in table order. FPos is an index into FView, with -1 before the first record and ViewCount()
// after the last. Reading copies a row into a record buffer, fields work on the buffer that
// ActiveRecordBuffer picks for the state, and InternalPost copies the buffer back to FRows.
// Whatever changes rows, filter or range must call RebuildView, since FView holds plain indexes.
class TMemDataSet : public TDataSet {
 public:
  // A column takes 1 + DataSize bytes from Offset on. With an integer column first and a string of
  // size 10 second, the integer starts at 0 and takes 5 bytes, the string starts at 5 and takes
  // 12, and the record is 17 bytes long.
  struct TColumn {
    QString Name;
    TFieldType Type;
    int Size;
    bool Required;
    int Offset;    // of the presence byte in the record
    int DataSize;  // engine size of the value
  };
  // Id is what a bookmark holds. Ids come from a counter that only grows, so the id of a deleted
  // row is not given to a later one.
  struct TRow {
    int32_t Id;
    QByteArray Data;
    std::map<int, QByteArray> Blobs;  // by field number
  };

  explicit TMemDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner), FMasterLink(this) {
    FMasterLink.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
  }
  // Close must run here and not be left to the base destructor: by then the overrides of this
  // class, such as InternalClose and FreeRecordBuffer, could no longer be reached through virtual
  // calls.
  ~TMemDataSet() override {
    Destroying();
    Close();
  }

  // --- The table ---
  void AddColumn(const QString& Name, TFieldType Type, int Size = 0, bool Required = false) {
    // The offset is the record size reached so far, so columns have to be complete before rows are
    // added or the dataset is opened. Existing rows are not widened, and ReadRow copies
    // FRecordSize bytes from them.
    const int dataSize = EngineDataSize(Type, Size);
    FColumns.push_back(TColumn{Name, Type, Size, Required, FRecordSize, dataSize});
    FRecordSize += 1 + dataSize;
  }
  const std::vector<TColumn>& Columns() const { return FColumns; }
  int TableRecordSize() const { return FRecordSize; }
  std::vector<TRow>& Rows() { return FRows; }
  // Another workstation deletes row R: the cursor stays where it was.
  void RemoveRowBehindTheBack(size_t R) {
    // The id has to be taken before the erase, because FView still holds the old row indexes and
    // they shift afterwards. No Resync follows, so the base's record buffers keep showing what
    // they held.
    const int32_t current = CurrentId();
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(R));
    RebuildView(current);
  }
  // Adds a record through the fields: Values in column order (Null leaves a column empty).
  void AddRecord(const std::vector<TVariant>& Values) {
    // The record takes the normal way through Append and Post, so events and hooks run for it. A
    // closed dataset is opened for this and closed again. Values must not be longer than the list
    // of fields.
    const bool wasActive = Active();
    if (!wasActive) Open();
    Append();
    for (size_t i = 0; i < Values.size(); ++i) Fields()[static_cast<int>(i)]->SetValue(Values[i]);
    Post();
    if (!wasActive) Close();
  }
  // Adds a row in the stored form (BLOB values by field number) without
  // going through the fields, so a test can make a big table at once; an
  // open dataset sees it after Refresh.
  void AddStoredRow(QByteArray Data, std::map<int, QByteArray> Blobs = {}) {
    // Data must hold TableRecordSize() bytes in the layout of the columns, because ReadRow copies
    // that many without looking at the length.
    FRows.push_back(TRow{FNextId++, std::move(Data), std::move(Blobs)});
  }
  // The stored bytes of a column of row R (presence byte first).
  QByteArray StoredValue(size_t R, int Column) const {
    const TColumn& c = FColumns[static_cast<size_t>(Column)];
    return FRows[R].Data.mid(c.Offset, 1 + c.DataSize);
  }

  // --- Test hooks: throw an EDatabaseError to make the step fail. ---
  std::function<void()> OnInternalEdit, OnInternalPost, OnInternalDelete;
  // The roles the base called, for event-order tests.
  std::function<void(const char*)> OnRole;
  bool ReadOnly = false;

  // --- Master-detail: the master's MasterFields equal this dataset's DetailFields. ---
  void SetMasterSource(TDataSource* Value) {
    // A link back to this dataset is refused before it is set, since a change of the master would
    // otherwise come round to the master again.
    if (IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
    FMasterLink.SetDataSource(Value);
  }
  void SetMasterFields(const QString& Value) { FMasterLink.SetFieldNames(Value); }
  // Paired with the master's fields by position and looked up by name at each use. Assigning it
  // does not rebuild the view; the range is computed in MasterChanged.
  QString DetailFields;
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

  // --- Filters (OnFilterRecord; a filter text is not understood) ---
  void SetFiltered(bool Value) override {
    // On a closed dataset only the flag is kept, and InternalOpen applies it when it builds the
    // view. On an open one the cursor goes to the first record even if the value is unchanged.
    if (!Active()) {
      StoreFiltered(Value);
      return;
    }
    CheckBrowseMode();
    if (Value != Filtered()) {
      StoreFiltered(Value);
      RebuildView();
    }
    First();
  }
  void SetOnFilterRecord(TFilterRecordEvent Value) override {
    TDataSet::SetOnFilterRecord(std::move(Value));
    // The view depends on the handler only while filtering is on, so otherwise the cursor and the
    // view are left alone.
    if (Active() && Filtered()) {
      CheckBrowseMode();
      RebuildView();
      First();
    }
  }

  // --- Searching ---
  bool Locate(const QString& KeyFields, const TVariant& KeyValues, TLocateOptions Options) override {
    // LocateRecord gives an index into the view and does not move the cursor itself. A failed
    // search therefore leaves FPos as it was, and the after-scroll event is not raised for it.
    DoBeforeScroll();
    const int row = LocateRecord(KeyFields, KeyValues, Options);
    if (row < 0) return false;
    FPos = row;
    Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
    DoAfterScroll();
    return true;
  }
  TVariant Lookup(const QString& KeyFields, const TVariant& KeyValues, const QString& ResultFields) override {
    const int row = LocateRecord(KeyFields, KeyValues, TLocateOptions{});
    if (row < 0) return TVariant::Null();
    // The row is read into the spare buffer, so the cursor and the active record stay put. The
    // state has to last until FieldValues has run, because in dsCalcFields the fields read from
    // CalcBuffer() and not from the active record.
    TRecordBuffer temp = TempBuffer();
    ReadRow(static_cast<size_t>(FView[static_cast<size_t>(row)]), temp, row);
    TTempStateScope calculating(*this, TDataSetState::dsCalcFields);
    CalculateFields(temp);
    return FieldValues(ResultFields);
  }
  // --- Key search over the first column, the table's one index ---
  // The key is edited in a record buffer of its own (state dsSetKey); Post
  // keeps it, Cancel brings back the key from before the edit.
  void SetKey() {
    CheckBrowseMode();
    // The old key is copied first, as Cancel needs it. The new key starts zeroed, which means
    // empty in each column, so nothing of the previous search is carried over.
    FSavedKey = FKeyBuffer;
    std::fill(FKeyBuffer.begin(), FKeyBuffer.end(), uint8_t{0});
    SetState(TDataSetState::dsSetKey);
    DataEvent(TDataEvent::deDataSetChange, 0);
  }
  bool GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    const TColumn& c = FColumns[0];
    // The key is compared as stored bytes with the presence byte included, so an empty key finds
    // the first record whose first column is empty. The search runs from the top of the view and
    // takes the first match. DoAfterScroll follows even without a match.
    const QByteArray key(reinterpret_cast<const char*>(FKeyBuffer.data()) + c.Offset, 1 + c.DataSize);
    bool found = false;
    for (int v = 0; v < ViewCount() && !found; ++v) {
      if (FRows[static_cast<size_t>(FView[static_cast<size_t>(v)])].Data.mid(c.Offset, 1 + c.DataSize) != key) continue;
      FPos = v;
      Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
      found = true;
    }
    DoAfterScroll();
    return found;
  }
  void Post() override {
    // The base goes first. If the state is still dsSetKey afterwards, it was a key that was being
    // edited, and ending that edit is left to this class.
    TDataSet::Post();
    if (State() == TDataSetState::dsSetKey) EndKeyEdit(true);
  }
  void Cancel() override {
    TDataSet::Cancel();
    if (State() == TDataSetState::dsSetKey) EndKeyEdit(false);
  }

  // Gives the stored form of the active record. A record being inserted has another bookmark flag
  // and gives false. UpdateCursorPos is needed first because the cursor may stand on a different
  // record than the active one.
  bool GetCurrentRecord(TRecordBuffer Buffer) override {
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
    UpdateCursorPos();
    if (FPos < 0 || FPos >= ViewCount()) return false;
    ReadRow(static_cast<size_t>(FView[static_cast<size_t>(FPos)]), Buffer, FPos);
    return true;
  }
  // A bookmark is valid only while its record is in the view. A record that exists but is kept out
  // by the filter or the range counts as invalid.
  bool BookmarkValid(const TBookmark& Bookmark) override {
    if (Bookmark.size() != 4) return false;
    int32_t id = 0;
    std::memcpy(&id, Bookmark.constData(), 4);
    return ViewIndexOf(id) >= 0;
  }
  // The order is that of the view, not of the ids, because an inserted record gets a high id but
  // may stand in the middle. Empty bookmarks sort last. An id that is not in the view has index -1
  // and sorts before those that are.
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
    if (A.isEmpty() && B.isEmpty()) return 0;
    if (B.isEmpty()) return -1;
    if (A.isEmpty()) return 1;
    int32_t a = 0, b = 0;
    std::memcpy(&a, A.constData(), 4);
    std::memcpy(&b, B.constData(), 4);
    const int ia = ViewIndexOf(a), ib = ViewIndexOf(b);
    return ia < ib ? -1 : ia > ib ? 1 : 0;
  }
  bool IsSequenced() const override { return true; }
  void SetRecNo(int Value) override {
    CheckBrowseMode();
    if (Value == RecNo()) return;
    DoBeforeScroll();
    // Record numbers start at 1 and are clamped: with 5 records, 9 goes to index 4 and 0 to index
    // 0. The inner max keeps the upper bound from falling below the lower one when the view is
    // empty.
    FPos = std::clamp(Value - 1, 0, std::max(0, ViewCount() - 1));
    Resync(TResyncMode{TResyncModeFlag::rmCenter});
    DoAfterScroll();
  }

  // --- Field data ---
  bool GetFieldData(TField* Field, void* Buffer) override {
    // Fields with a field number of 0 or less are not columns. Their values lie in the calculated
    // area behind the record, again with a presence byte first. A null Buffer only asks whether
    // there is a value.
    TRecordBuffer record = ActiveRecordBuffer();
    if (record == nullptr) return false;
    if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
    const uint8_t* slot = record + FRecordSize + Field->Offset();
    if (slot[0] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
    return true;
  }
  bool GetFieldData(int FieldNo, void* Buffer) override {
    TRecordBuffer record = ActiveRecordBuffer();
    if (record == nullptr || FieldNo < 1 || FieldNo > static_cast<int>(FColumns.size())) return false;
    // Field numbers start at 1 and FColumns at 0. Buffer must have room for the column's whole
    // DataSize, since that many bytes are copied even for a short string.
    const TColumn& c = FColumns[static_cast<size_t>(FieldNo - 1)];
    if (record[c.Offset] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, record + c.Offset + 1, static_cast<size_t>(c.DataSize));
    return true;
  }
  // A null Buffer empties the field: the presence byte becomes 0 and the value bytes are zeroed.
  // The zeroing matters because GotoKey, Accepts and LocateRecord compare whole stored values, and
  // leftovers would make two empty values differ.
  void SetFieldData(TField* Field, const void* Buffer) override {
    const TDataSetState s = State();
    if (!(IsEditState(s) || s == TDataSetState::dsCalcFields || s == TDataSetState::dsFilter ||
          s == TDataSetState::dsNewValue))
      DatabaseError(SNotEditing, this);
    TRecordBuffer record = ActiveRecordBuffer();
    if (Field->FieldNo() <= 0) {
      uint8_t* slot = record + FRecordSize + Field->Offset();
      slot[0] = Buffer != nullptr ? 1 : 0;
      if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
      else std::memset(slot + 1, 0, static_cast<size_t>(Field->DataSize()));
    } else {
      // While fields are being calculated only the calculated ones may be written; the record's
      // own columns are refused.
      if (s == TDataSetState::dsCalcFields) DatabaseError(SNotEditing, this);
      if (s == TDataSetState::dsSetKey && !GetIsIndexField(Field))
        DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
      // The filter state is exempt because LocateRecord and MasterChanged write search values
      // through the fields, and a read-only column must still be searchable.
      if (Field->ReadOnly() && s != TDataSetState::dsFilter) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
      // Validation comes before the record is touched, so an exception from it leaves the old
      // value in place.
      Field->Validate(Buffer);
      const TColumn& c = FColumns[static_cast<size_t>(Field->FieldNo() - 1)];
      record[c.Offset] = Buffer != nullptr ? 1 : 0;
      if (Buffer != nullptr) std::memcpy(record + c.Offset + 1, Buffer, static_cast<size_t>(c.DataSize));
      else std::memset(record + c.Offset + 1, 0, static_cast<size_t>(c.DataSize));
    }
    // These three states do not announce a change. In the filter state, for example, the write
    // goes to a scratch buffer and not to the record on display.
    if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue)
      DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
  }
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  // Called by a BLOB stream that wrote.
  void BlobWritten(TField* Field) { DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field)); }

  // Exposed for tests of the ring.
  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::BufferRecordCount;
  using TDataSet::CalcFieldsSize;
  int CursorPosition() const { return FPos; }

 protected:
  // The order matters: definitions come from the columns, fields from the definitions, and the
  // buffer layout needs the size of the calculated fields. With a record of 17 bytes and 5
  // calculated bytes, the record info starts at 22, the bookmark at 30, and a buffer is 34 bytes
  // long. The view is built last because Accepts allocates buffers of that size.
  void InternalOpen() override {
    Role("InternalOpen");
    FCursorOpen = true;
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FRecInfoOfs = FRecordSize + CalcFieldsSize();
    FBookmarkOfs = FRecInfoOfs + 8;
    FRecBufSize = FBookmarkOfs + 4;
    SetBookmarkSize(4);
    FOldBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
    FKeyBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
    RebuildView();
    FPos = -1;
  }
  // Only the state of the open cursor is dropped; the rows stay, so the table can be opened again
  // with its data. Blob values not yet posted are lost.
  void InternalClose() override {
    Role("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOldBuffer.clear();
    FKeyBuffer.clear();
    FPendingBlobs.clear();
    FCursorOpen = false;
  }
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (size_t i = 0; i < FColumns.size(); ++i) {
      TFieldDef* def = FieldDefs().Add(FColumns[i].Name, FColumns[i].Type, 0, FColumns[i].Required);
      def->SetSize(FColumns[i].Size);
      // The field number is the column's index plus 1, and the field data methods subtract 1 again
      // to find the column.
      def->SetFieldNo(static_cast<int>(i) + 1);
    }
  }
  // The size is that of the full buffer, with calculated fields, record info and bookmark, not
  // GetRecordSize(). The parentheses zero the memory, so a new buffer reads as empty.
  TRecordBuffer AllocRecordBuffer() override { return new uint8_t[static_cast<size_t>(FRecBufSize)](); }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override {
    delete[] Buffer;
    Buffer = nullptr;
  }
  int GetRecordSize() const override { return FRecordSize; }
  // The cursor moves first and is then checked. With 3 records, gmNext from 2 goes to 3 and gives
  // grEOF; another gmNext stays at 3, and gmPrior then returns to record 2. Calculated fields come
  // after ReadRow because they may depend on the stored values.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) override {
    const int count = ViewCount();
    switch (GetMode) {
      case TGetMode::gmCurrent: break;
      case TGetMode::gmNext:
        if (FPos < count) ++FPos;
        break;
      case TGetMode::gmPrior:
        if (FPos >= 0) --FPos;
        break;
    }
    if (FPos < 0) {
      FPos = -1;
      return TGetResult::grBOF;
    }
    if (FPos >= count) {
      FPos = count;
      return TGetResult::grEOF;
    }
    ReadRow(static_cast<size_t>(FView[static_cast<size_t>(FPos)]), Buffer, FPos);
    GetCalcFields(Buffer);
    return TGetResult::grOK;
  }
  // Only the stored part and the record info are reset. The bookmark bytes are left alone, since
  // InternalPost reads them to find the record to insert before.
  void InternalInitRecord(TRecordBuffer Buffer) override {
    std::memset(Buffer, 0, static_cast<size_t>(FRecordSize));
    WriteRecInfo(Buffer, 0, TBookmarkFlag::bfInserted);
  }
  void ClearCalcFields(TRecordBuffer Buffer) override {
    std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override {
    return static_cast<TBookmarkFlag>(Buffer[FRecInfoOfs + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override {
    Buffer[FRecInfoOfs + 4] = static_cast<uint8_t>(Value);
  }
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) const override { std::memcpy(Data, Buffer + FBookmarkOfs, 4); }
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override { std::memcpy(Buffer + FBookmarkOfs, Data, 4); }
  void InternalGotoBookmark(const void* Bookmark) override {
    int32_t id = 0;
    std::memcpy(&id, Bookmark, 4);
    const int at = ViewIndexOf(id);
    // A bookmark whose record is not in the view is an error here, and FPos is unchanged when the
    // exception leaves.
    if (at < 0) DatabaseError(SRecordNotFound, this);
    FPos = at;
  }
  // Near the record: a record that is gone leaves the cursor where it is.
  void InternalSetToRecord(TRecordBuffer Buffer) override {
    int32_t id = 0;
    std::memcpy(&id, Buffer + FBookmarkOfs, 4);
    const int at = ViewIndexOf(id);
    if (at >= 0) FPos = at;
  }
  // The cursor goes before the first record, not onto it, so that the next gmNext delivers index
  // 0. InternalLast does the same at the other end for gmPrior.
  void InternalFirst() override { FPos = -1; }
  void InternalLast() override { FPos = ViewCount(); }
  void InternalEdit() override {
    Role("InternalEdit");
    // The hook runs before the copy, so a failing edit leaves FOldBuffer as it was. The copy is
    // what fields read in the dsOldValue state.
    if (OnInternalEdit) OnInternalEdit();
    std::memcpy(FOldBuffer.data(), ActiveBuffer(), static_cast<size_t>(FRecBufSize));
  }
  void InternalInsert() override {
    Role("InternalInsert");
    std::memset(FOldBuffer.data(), 0, FOldBuffer.size());
  }
  void InternalPost() override {
    Role("InternalPost");
    TDataSet::InternalPost();
    // The hook runs before FRows is changed, so a post that fails here leaves the table as it was
    // and the pending blobs in place.
    if (OnInternalPost) OnInternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    int32_t id = 0;
    if (State() == TDataSetState::dsEdit) {
      std::memcpy(&id, buffer + FBookmarkOfs, 4);
      // The row is found by the id in the buffer, not by the cursor, which may stand elsewhere.
      // Only blobs written during this edit are replaced; the others keep their stored values.
      TRow& row = FRows[RowIndexOf(id)];
      row.Data = QByteArray(reinterpret_cast<const char*>(buffer), FRecordSize);
      for (auto& [fieldNo, bytes] : FPendingBlobs) row.Blobs[fieldNo] = bytes;
    } else {
      TRow row{FNextId++, QByteArray(reinterpret_cast<const char*>(buffer), FRecordSize), {}};
      for (auto& [fieldNo, bytes] : FPendingBlobs) row.Blobs[fieldNo] = bytes;
      // The id is saved now because the row is moved into FRows below.
      id = row.Id;
      // Inserted before the record it was inserted at; appended otherwise.
      size_t at = FRows.size();
      // With rows 1, 2, 3 and an insert at row 2, the new row 4 gives the order 1, 4, 2, 3. If the
      // bookmark matches no row, as when the table was empty, the record is appended.
      if (GetBookmarkFlag(buffer) == TBookmarkFlag::bfInserted) {
        int32_t before = 0;
        std::memcpy(&before, buffer + FBookmarkOfs, 4);
        for (size_t i = 0; i < FRows.size(); ++i)
          if (FRows[i].Id == before) at = i;
      }
      FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    }
    FPendingBlobs.clear();
    RebuildView(id);  // the cursor on the record written
  }
  void InternalCancel() override {
    Role("InternalCancel");
    FPendingBlobs.clear();
  }
  void InternalDelete() override {
    Role("InternalDelete");
    if (OnInternalDelete) OnInternalDelete();
    int32_t id = 0;
    std::memcpy(&id, ActiveBuffer() + FBookmarkOfs, 4);
    // The record to delete comes from the active buffer, while the id under the cursor must be
    // read before the erase shifts the row indexes. If it was the last of 3 records, FPos 2 then
    // equals the new count and stands after the end.
    const int32_t current = CurrentId();
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(RowIndexOf(id)));
    FPendingBlobs.clear();
    RebuildView(current);  // gone: the cursor stands on the next record
  }
  void InternalRefresh() override {
    Role("InternalRefresh");
    RebuildView();
  }
  int GetRecNo() const override {
    CheckActive();
    // While fields are calculated the number comes from the record being calculated, which need
    // not be the active one. A new record gives 0, the number InternalInitRecord wrote.
    TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr || IsEmpty()) return 0;
    int32_t recNo = 0;
    std::memcpy(&recNo, buffer + FRecInfoOfs, 4);
    return recNo;
  }
  int GetRecordCount() const override {
    // Counts the records in the view, so the filter and the master's range reduce it.
    CheckActive();
    return ViewCount();
  }
  bool GetCanModify() const override { return !ReadOnly; }
  bool GetIsIndexField(TField* Field) const override { return Field->FieldNo() == 1; }
  bool FindRecord(bool Restart, bool GoForward) override {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    UpdateCursorPos();
    CursorPosChanged();
    // From one step outside the view, the following GetRecord lands on the first or last record.
    // No filter test is needed here, because FView already leaves out refused rows.
    if (Restart) FPos = GoForward ? -1 : ViewCount();
    TRecordBuffer temp = TempBuffer();
    found = GetRecord(temp, GoForward ? TGetMode::gmNext : TGetMode::gmPrior, false) == TGetResult::grOK;
    if (found) Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
    SetFound(found);
    if (found) DoAfterScroll();
    return found;
  }
  void DoOnNewRecord() override {
    // The master's values are filled in before the base's part, so what runs there already sees
    // the link fields set. Pairs are formed by position and stop at the shorter list.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
      std::vector<TField*> detail;
      GetFieldList(detail, DetailFields);
      for (size_t i = 0; i < detail.size() && i < FMasterLink.Fields().size(); ++i)
        detail[i]->SetValue(FMasterLink.Fields()[i]->Value());
    }
    TDataSet::DoOnNewRecord();
  }
 private:
  friend class TMemBlobStream;

  // The filter state over a record buffer of its own, for the length of a block.
  class TFiltering {
   public:
    // The slot is a reference to FFilterBuffer, so setting it here redirects ActiveRecordBuffer.
    // The destructor sets it to null and does not restore an earlier buffer, so two of these must
    // not be nested.
    TFiltering(TMemDataSet& DataSet, uint8_t* Buffer) : FState(DataSet, TDataSetState::dsFilter), FSlot(DataSet.FFilterBuffer) {
      FSlot = Buffer;
    }
    ~TFiltering() { FSlot = nullptr; }

   private:
    TTempStateScope FState;
    uint8_t*& FSlot;
  };

  void Role(const char* Name) {
    if (OnRole) OnRole(Name);
  }
  void WriteRecInfo(TRecordBuffer Buffer, int32_t RecNo, TBookmarkFlag Flag) {
    std::memcpy(Buffer + FRecInfoOfs, &RecNo, 4);
    Buffer[FRecInfoOfs + 4] = static_cast<uint8_t>(Flag);
  }
  // Row is an index into FRows, Pos one into FView; the record number is Pos + 1. The calculated
  // area is not touched, and the caller has to fill it.
  void ReadRow(size_t Row, TRecordBuffer Buffer, int Pos) {
    std::memcpy(Buffer, FRows[Row].Data.constData(), static_cast<size_t>(FRecordSize));
    WriteRecInfo(Buffer, Pos + 1, TBookmarkFlag::bfCurrent);
    std::memcpy(Buffer + FBookmarkOfs, &FRows[Row].Id, 4);
  }
  // The record buffer fields read and write in the current state.
  TRecordBuffer ActiveRecordBuffer() const {
    // Every field access goes through this choice, so a state without a case here has no field
    // values. A null result makes GetFieldData report an empty field.
    switch (State()) {
      case TDataSetState::dsBrowse:
      case TDataSetState::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
      case TDataSetState::dsEdit:
      case TDataSetState::dsInsert:
      case TDataSetState::dsNewValue: return ActiveBuffer();
      case TDataSetState::dsCalcFields: return CalcBuffer();
      case TDataSetState::dsFilter: return FFilterBuffer;
      case TDataSetState::dsSetKey: return const_cast<uint8_t*>(FKeyBuffer.data());
      case TDataSetState::dsOldValue:
        return FOldBuffer.empty() ? nullptr : const_cast<uint8_t*>(FOldBuffer.data());
      default: return nullptr;
    }
  }
  // Searches all rows and throws when the id is missing, whereas ViewIndexOf searches only the
  // view and returns -1.
  size_t RowIndexOf(int32_t Id) const {
    for (size_t i = 0; i < FRows.size(); ++i)
      if (FRows[i].Id == Id) return i;
    DatabaseError(SRecordNotFound, this);
  }
  int ViewIndexOf(int32_t Id) const {
    for (size_t i = 0; i < FView.size(); ++i)
      if (FRows[static_cast<size_t>(FView[i])].Id == Id) return static_cast<int>(i);
    return -1;
  }
  int ViewCount() const { return static_cast<int>(FView.size()); }
  bool Accepts(size_t Row) {
    // The range is checked before the handler, so the handler sees only rows of the current
    // master. Without a range key the master restricts nothing.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty() && !FRangeKey.empty()) {
      std::vector<TField*> detail;
      GetFieldList(detail, DetailFields);
      for (size_t i = 0; i < detail.size() && i < FRangeKey.size(); ++i) {
        const TColumn& c = FColumns[static_cast<size_t>(detail[i]->FieldNo() - 1)];
        if (FRows[Row].Data.mid(c.Offset, 1 + c.DataSize) != FRangeKey[i]) return false;
      }
    }
    if (!(Filtered() && OnFilterRecord())) return true;
    // The handler gets a zeroed copy of full size, so calculated fields read as empty and the
    // active record stays untouched.
    std::vector<uint8_t> buffer(static_cast<size_t>(FRecBufSize), 0);
    std::memcpy(buffer.data(), FRows[Row].Data.constData(), static_cast<size_t>(FRecordSize));
    bool accept = true;
    TFiltering filtering(*this, buffer.data());
    try {
      OnFilterRecord()(*this, accept);
    } catch (...) {
      // An exception in the handler does not stop the building of the view. The row is then judged
      // by the value accept had at that moment, which is true unless the handler had already
      // changed it.
      InternalHandleException();
    }
    return accept;
  }
  // The id of the record under the cursor; -1 when it is on none.
  int32_t CurrentId() const {
    // FView must still match FRows when this is called, so it has to come before rows are inserted
    // or erased.
    return FPos >= 0 && FPos < ViewCount() ? FRows[static_cast<size_t>(FView[static_cast<size_t>(FPos)])].Id : -1;
  }
  // The view after a change of the rows, filter or range. The cursor keeps
  // its record when it is still there (Current: its id, taken before the rows
  // changed).
  void RebuildView() { RebuildView(CurrentId()); }
  void RebuildView(int32_t Current) {
    FView.clear();
    for (size_t i = 0; i < FRows.size(); ++i)
      if (Accepts(i)) FView.push_back(static_cast<int>(i));
    // If the record has left the view, FPos keeps its number and so points at the record that
    // followed. With 5 records and FPos 1, removing that one leaves FPos at 1, on the former index
    // 2.
    if (Current >= 0) {
      const int at = ViewIndexOf(Current);
      FPos = at >= 0 ? at : std::min(FPos, ViewCount());
    } else if (FPos > ViewCount()) {
      FPos = ViewCount();
    }
  }
  void EndKeyEdit(bool Commit) {
    // The event is sent while the state is still dsSetKey, so a receiver can still write into the
    // key. Restoring the saved key comes after it, so that such a write does not survive a Cancel.
    DataEvent(TDataEvent::deCheckBrowseMode, 0);
    if (!Commit) FKeyBuffer = FSavedKey;
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
  }
  void MasterChanged() {
    CheckBrowseMode();
    // The range: the master's values in the detail columns' stored form.
    std::vector<TField*> detail;
    GetFieldList(detail, DetailFields);
    std::vector<uint8_t> buffer(static_cast<size_t>(FRecBufSize), 0);
    FRangeKey.clear();
    {
      // Writing through the fields converts the master's values to the detail columns' types, so
      // Accepts can compare bytes. The block ends before RebuildView because Accepts sets up a
      // filter buffer of its own.
      TFiltering filtering(*this, buffer.data());
      for (size_t i = 0; i < detail.size() && i < FMasterLink.Fields().size(); ++i)
        detail[i]->SetValue(FMasterLink.Fields()[i]->Value());
    }
    for (TField* f : detail) {
      const TColumn& c = FColumns[static_cast<size_t>(f->FieldNo() - 1)];
      // A detail field without a master field keeps its zeroed bytes here, so it matches only rows
      // that are empty in that column.
      FRangeKey.emplace_back(reinterpret_cast<const char*>(buffer.data() + c.Offset), 1 + c.DataSize);
    }
    RebuildView();
    First();
  }
  void MasterDisabled() {
    if (FRangeKey.empty()) return;
    FRangeKey.clear();
    // The cursor is brought to the active record before the view grows, so that RebuildView can
    // keep it there. The closing Resync then reloads the buffers from the new view.
    UpdateCursorPos();
    RebuildView();
    Resync(TResyncMode{});
  }
  // Returns the view index of the first match or -1 and leaves the cursor where it is. The search
  // starts at the top of the view, whatever the current record is. Key fields without a value are
  // searched as empty.
  int LocateRecord(const QString& KeyFields, const TVariant& KeyValues, TLocateOptions Options) {
    CheckBrowseMode();
    CursorPosChanged();
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    std::vector<uint8_t> key(static_cast<size_t>(FRecBufSize), 0);
    TFiltering filtering(*this, key.data());
    int found = -1;
    {
      const std::vector<TVariant> values = KeyValues.AsArray();
      for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(i < values.size() ? values[i] : TVariant::Null());
      for (int v = 0; v < ViewCount() && found < 0; ++v) {
        const TRow& row = FRows[static_cast<size_t>(FView[static_cast<size_t>(v)])];
        bool match = true;
        for (size_t i = 0; i < fields.size() && match; ++i) {
          const TColumn& c = FColumns[static_cast<size_t>(fields[i]->FieldNo() - 1)];
          const QByteArray stored = row.Data.mid(c.Offset, 1 + c.DataSize);
          const QByteArray wanted(reinterpret_cast<const char*>(key.data() + c.Offset), 1 + c.DataSize);
          // Strings are compared as text because the options need it; other types, and strings
          // where one side is empty, are compared as stored bytes and ignore the options. A
          // partial key applies to the last key field only: "Mei" finds "Meier" there, since the
          // stored text is cut to 3 characters.
          if (c.Type == TFieldType::ftString && stored[0] != 0 && wanted[0] != 0) {
            QString a = FromAnsi(stored.constData() + 1), b = FromAnsi(wanted.constData() + 1);
            if (Options.Contains(TLocateOption::loPartialKey) && i + 1 == fields.size()) a = a.left(b.size());
            match = a.compare(b, Options.Contains(TLocateOption::loCaseInsensitive) ? Qt::CaseInsensitive
                                                                                     : Qt::CaseSensitive) == 0;
          } else {
            match = stored == wanted;
          }
        }
        if (match) found = v;
      }
    }
    return found;
  }

  std::vector<TColumn> FColumns;
  int FRecordSize = 0;
  std::vector<TRow> FRows;
  // Ids start at 1, so the 0 of a zeroed bookmark and the -1 of CurrentId match no row.
  int32_t FNextId = 1;
  std::vector<int> FView;
  int FPos = -1;
  bool FCursorOpen = false;
  int FRecInfoOfs = 0;
  int FBookmarkOfs = 0;
  int FRecBufSize = 0;
  std::vector<uint8_t> FOldBuffer;
  std::vector<uint8_t> FKeyBuffer, FSavedKey;
  // Set only while a TFiltering exists, and null otherwise.
  uint8_t* FFilterBuffer = nullptr;
  // Blob values written during the current edit or insert, by field number. They reach the row in
  // InternalPost, and a cancel drops them.
  std::map<int, QByteArray> FPendingBlobs;
  TMasterDataLink FMasterLink;
  // One entry per detail field, each a presence byte and value as stored in a row. An empty list
  // means that no range is set.
  std::vector<QByteArray> FRangeKey;
};

// A BLOB value of the current record: reads the stored or pending value,
// writes the pending one (posted or dropped with the record).
class TMemBlobStream : public TStream {
 public:
  TMemBlobStream(TMemDataSet& DataSet, TBlobField& Field, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FMode(Mode) {
    const int fieldNo = Field.FieldNo();
    auto pending = DataSet.FPendingBlobs.find(fieldNo);
    // A pending value wins only in an edit state. An insert without one starts empty instead of
    // going by the bookmark, because the bookmark in its buffer may be that of the record it is
    // inserted before.
    if (pending != DataSet.FPendingBlobs.end() && IsEditState(DataSet.State())) {
      FBytes = pending->second;
    } else if (DataSet.State() != TDataSetState::dsInsert && !DataSet.IsEmpty()) {
      int32_t id = 0;
      std::memcpy(&id, DataSet.ActiveBuffer() + DataSet.FBookmarkOfs, 4);
      for (const auto& row : DataSet.FRows)
        if (row.Id == id && row.Blobs.count(fieldNo) != 0) FBytes = row.Blobs.at(fieldNo);
    }
    if (Mode != TBlobStreamMode::bmRead) {
      if (!IsEditState(DataSet.State())) DatabaseError(SNotEditing, &DataSet);
      // Opening for writing alone discards the old value at once, so a stream closed without a
      // write empties the field. The other writing modes keep the bytes and count as modified only
      // after Write or SetSize.
      if (Mode == TBlobStreamMode::bmWrite) {
        FBytes.clear();
        FModified = true;
      }
    }
  }
  // The value reaches the dataset only here, so the stream must be destroyed before Post, and
  // while dataset and field still exist.
  ~TMemBlobStream() override {
    if (!FModified) return;
    FDataSet.FPendingBlobs[FField.FieldNo()] = FBytes;
    // The record's presence byte follows the value.
    TRecordBuffer record = FDataSet.ActiveBuffer();
    const auto& column = FDataSet.FColumns[static_cast<size_t>(FField.FieldNo() - 1)];
    record[column.Offset] = FBytes.isEmpty() ? 0 : 1;
    FField.SetModified(true);
    // An exception leaving a destructor would end the program, so errors raised by the change
    // event are handed to the application's handler.
    try {
      FDataSet.BlobWritten(&FField);
    } catch (...) {
      ApplicationHandleCurrentException();
    }
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || FPosition >= FBytes.size()) return 0;
    const int64_t n = std::min<int64_t>(Count, FBytes.size() - FPosition);
    std::memcpy(Buffer, FBytes.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FMode == TBlobStreamMode::bmRead) return 0;
    // Writing past the end fills the gap with zeros: with 3 bytes and the position at 5, writing 2
    // bytes gives a length of 7 with zeros at 3 and 4.
    if (FPosition + Count > FBytes.size()) FBytes.resize(static_cast<qsizetype>(FPosition + Count), '\0');
    std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition += Count;
    FModified = true;
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : FBytes.size();
    // The position cannot go below 0 but may lie beyond the end, where Read returns 0 and Write
    // extends the value.
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
  }
  void SetSize(int64_t NewSize) override {
    if (FMode == TBlobStreamMode::bmRead) return;
    // The position stays where it is, even if the value is now shorter than that.
    FBytes.resize(static_cast<qsizetype>(NewSize), '\0');
    FModified = true;
  }

 private:
  TMemDataSet& FDataSet;
  TBlobField& FField;
  TBlobStreamMode FMode;
  QByteArray FBytes;
  int64_t FPosition = 0;
  bool FModified = false;
};

// Defined down here because it needs the complete TMemBlobStream. The result is null for a field
// that is not a blob or has no column, so callers have to check it.
inline std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<TBlobField*>(Field);
  if (blob == nullptr || Field->FieldNo() <= 0) return nullptr;
  return std::make_unique<TMemBlobStream>(*this, *blob, Mode);
}

}  // namespace kelvor::platform::testing

// The engine dataset's reads: records fetched from the cursor into record
// buffers in every direction, the record information and bookmarks of a
// buffer, positions, record numbers and counts, and field values read from
// the buffer of the current state.
#include <algorithm>
#include <cstring>
#include <vector>

#include "components/base/engineerror.h"
#include "components/dataset/kelvordataset.h"
#include "components/engine/engineinstance.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "sql/model/resultcursor.h"

namespace kelvor::components {

using platform::TBookmarkFlag;
using platform::TDataSetState;
using platform::TGetMode;
using platform::TGetResult;
using platform::TRecordBuffer;

namespace {

constexpr size_t kRecordNumberOfs = offsetof(TRecInfo, RecordNumber);
constexpr size_t kBookmarkFlagOfs = offsetof(TRecInfo, BookmarkFlag);

// Record buffers carry no alignment: the information block is read and
// written byte-wise.
int32_t LoadRecordNumber(const uint8_t* Info) {
  int32_t value = 0;
  std::memcpy(&value, Info + kRecordNumberOfs, sizeof value);
  return value;
}

void StoreRecordNumber(uint8_t* Info, int32_t Value) { std::memcpy(Info + kRecordNumberOfs, &Value, sizeof Value); }

}  // namespace

// ---- Fetching ------------------------------------------------------------------------------------

TGetResult TKELVORDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  // Without a cursor the answer is grError even when DoCheck is set; nothing is raised here.
  if (FHandle == nullptr) return TGetResult::grError;
  uint16_t code = 0;
  AnsiString message;
  try {
    // Filters asked on read pass over the records they drop; a current
    // record they drop is none.
    switch (GetMode) {
      case TGetMode::gmCurrent:
        code = FHandle->GetCurrentRecord(Buffer, false);
        if (code == 0 && FFilterOnRead && !PassesFiltersOnRead(Buffer)) code = KELVOR_NOCURRREC;
        break;
      case TGetMode::gmNext:
        // The loop stops at the first kept row or the first nonzero code. With rows A, B, C of
        // which only C passes, one call starting before A reads three times; if C fails too, the
        // fourth read's KELVOR_EOF ends the loop and becomes grEOF.
        do code = FHandle->GetNextRecord(Buffer);
        while (code == 0 && FFilterOnRead && !PassesFiltersOnRead(Buffer));
        break;
      case TGetMode::gmPrior:
        do code = FHandle->GetPriorRecord(Buffer);
        while (code == 0 && FFilterOnRead && !PassesFiltersOnRead(Buffer));
        break;
    }
  } catch (const kelvor::EKELVOREngineError& E) {
    // Faults from the cursor or from a filter become a code and a message, so that the switch
    // below settles them like returned codes and DoCheck alone decides whether they reach
    // CheckError.
    code = E.ErrorCode();
    message = E.ErrorMessage();
  } catch (const std::exception& E) {
    code = KELVOR_OSUNKNOWN;
    message = platform::ToAnsi(platform::ExceptionMessage(E));
  }
  uint8_t* info = Buffer + FLayout.RecInfoOfs;
  switch (code) {
    case 0:
      // Reached only for a row the filters kept, so calculated fields are not worked out for
      // dropped ones. The number and the bookmark both come from the cursor's present position and
      // are stored with the buffer: GetRecNo and InternalSetToRecord later work from the buffer,
      // wherever the cursor has gone since.
      info[kBookmarkFlagOfs] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
      StoreRecordNumber(info, FHandle->RecordNumber());
      GetCalcFields(Buffer);
      FHandle->GetBookmark(Buffer + FLayout.BookmarkOfs);
      return TGetResult::grOK;
    // Running off either end is a normal answer and returns before CheckError, whatever DoCheck
    // says. KELVOR_NOCURRREC stores its number as well but goes on to the check.
    case KELVOR_BOF: StoreRecordNumber(info, FHandle->RecordNumber()); return TGetResult::grBOF;
    case KELVOR_EOF: StoreRecordNumber(info, FHandle->RecordNumber()); return TGetResult::grEOF;
    case KELVOR_NOCURRREC: StoreRecordNumber(info, FHandle->RecordNumber()); break;
    default: break;
  }
  if (DoCheck) FHandle->CheckError(code, message);
  return TGetResult::grError;
}

bool TKELVORDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  // Only a buffer flagged bfCurrent, as GetRecord marks a row it has read, stands for a row the
  // cursor can find again. The cursor may be elsewhere after filling other buffers, so
  // UpdateCursorPos must come before the read.
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(Buffer, false) == 0;
}

// The cursor reads as many records per request as the ring takes in one go.
class TKELVORDataSet::TBulkRead {
 public:
  TBulkRead(TDataCursor* Cursor, int BufferCount) : FCursor(Cursor) {
    if (FCursor == nullptr) return;
    FSaved = FCursor->RecordsToRead();
    // The count is only ever raised: a saved 1 with 20 buffers becomes 20, while a saved 50 stays
    // 50.
    FCursor->SetRecordsToRead(std::max(FSaved, static_cast<int32_t>(BufferCount)));
  }
  // Restoring in the destructor puts the old count back even when the fetch throws.
  ~TBulkRead() {
    if (FCursor != nullptr) FCursor->SetRecordsToRead(FSaved);
  }
  // A copy would restore the saved count a second time, possibly over a newer one.
  TBulkRead(const TBulkRead&) = delete;
  TBulkRead& operator=(const TBulkRead&) = delete;

 private:
  TDataCursor* FCursor;
  int32_t FSaved = 0;
};

int TKELVORDataSet::GetNextRecords() {
  // Must stay a named local: it has to live until the inherited fetch has returned.
  TBulkRead bulk(FHandle, BufferCount());
  return platform::TDataSet::GetNextRecords();
}

int TKELVORDataSet::GetPriorRecords() {
  TBulkRead bulk(FHandle, BufferCount());
  return platform::TDataSet::GetPriorRecords();
}

// ---- Record information and bookmarks ------------------------------------------------------------------

TBookmarkFlag TKELVORDataSet::GetBookmarkFlag(TRecordBuffer Buffer) const {
  return static_cast<TBookmarkFlag>(Buffer[FLayout.RecInfoOfs + kBookmarkFlagOfs]);
}

void TKELVORDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[FLayout.RecInfoOfs + kBookmarkFlagOfs] = static_cast<uint8_t>(Value);
}

void TKELVORDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) const {
  // Data must have room for FLayout.BookmarkSize bytes; no length is passed to check against.
  std::memcpy(Data, Buffer + FLayout.BookmarkOfs, static_cast<size_t>(FLayout.BookmarkSize));
}

void TKELVORDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FLayout.BookmarkOfs, Data, static_cast<size_t>(FLayout.BookmarkSize));
}

void TKELVORDataSet::InitRecord(TRecordBuffer Buffer) {
  platform::TDataSet::InitRecord(Buffer);
  // Number 0 marks a record not yet read from the cursor; GetRecNo gives the same 0 when there is
  // no record.
  StoreRecordNumber(Buffer + FLayout.RecInfoOfs, 0);
}

void TKELVORDataSet::InternalInitRecord(TRecordBuffer Buffer) { FHandle->InitRecord(Buffer); }

void TKELVORDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // The calculated fields' slots lie between the stored record and the information block. With
  // RecordSize 100 and RecInfoOfs 130, bytes 100 to 129 are zeroed. Each slot's first byte says
  // whether it holds a value, so zeroing makes every calculated field null.
  std::memset(Buffer + FLayout.RecordSize, 0, static_cast<size_t>(FLayout.RecInfoOfs - FLayout.RecordSize));
}

// ---- Positions -------------------------------------------------------------------------------------------

void TKELVORDataSet::InternalGotoBookmark(const void* Bookmark) {
  // A bookmark whose record is gone leads nowhere else.
  if (!FHandle->SetToBookmark(static_cast<const uint8_t*>(Bookmark), false, false))
    platform::DatabaseError(platform::SRecordNotFound, this);
}

void TKELVORDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  // The buffer must already carry its bookmark, from GetRecord or SetBookmarkData. Unlike
  // InternalGotoBookmark, this does not raise when the cursor cannot reach it.
  FHandle->SetToBookmark(Buffer + FLayout.BookmarkOfs, false, false);
}

void TKELVORDataSet::InternalFirst() { FHandle->SetToBegin(); }

void TKELVORDataSet::InternalLast() { FHandle->SetToEnd(); }

bool TKELVORDataSet::CursorAtEndUnchanged() const { return FHandle != nullptr && FHandle->AtEndUnchanged(); }

int TKELVORDataSet::CompareBookmarks(const platform::TBookmark& Bookmark1, const platform::TBookmark& Bookmark2) {
  if (Bookmark1.isEmpty() && Bookmark2.isEmpty()) return 0;
  // An empty bookmark sorts after a filled one: filled against empty gives -1, empty against
  // filled gives 1.
  if (Bookmark2.isEmpty()) return -1;
  if (Bookmark1.isEmpty()) return 1;
  // Bookmarks of another order cannot be compared (the engine's answer 2).
  if (FHandle == nullptr || Bookmark1.size() != FHandle->BookmarkSize() || Bookmark2.size() != FHandle->BookmarkSize())
    return 0;
  const int order = FHandle->CompareBookmarks(reinterpret_cast<const uint8_t*>(Bookmark1.constData()),
                                              reinterpret_cast<const uint8_t*>(Bookmark2.constData()));
  // A result of 0 therefore means equal or not comparable, so it does not prove that both
  // bookmarks name the same record.
  return order == 2 ? 0 : order;
}

bool TKELVORDataSet::BookmarkValid(const platform::TBookmark& Bookmark) {
  if (FHandle == nullptr || Bookmark.size() != FHandle->BookmarkSize()) return false;
  // The test really moves the cursor, so the dataset is told first that its noted position no
  // longer holds. The size check above keeps the cursor from reading past a bookmark of another
  // length.
  CursorPosChanged();
  if (!FHandle->SetToBookmark(reinterpret_cast<const uint8_t*>(Bookmark.constData()), false, false)) return false;
  if (!FFilterOnRead) return true;
  // Filters asked on read are not the cursor's: the record they drop is
  // asked here, as reading it would.
  std::vector<uint8_t> record(static_cast<size_t>(FLayout.RecBufSize));
  // Read into a buffer of its own, so that the active record and any edits in it stay untouched.
  return FHandle->GetCurrentRecord(record.data(), false) == 0 && PassesFiltersOnRead(record.data());
}

// ---- Record numbers and counts ----------------------------------------------------------------------------

int TKELVORDataSet::GetRecNo() const {
  CheckActive();
  // While fields are calculated, the record concerned is in CalcBuffer, which need not be the
  // active one, and the dataset's emptiness says nothing about it.
  const bool calculating = State() == TDataSetState::dsCalcFields;
  const uint8_t* buffer = calculating ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || (!calculating && IsEmpty())) return 0;
  return LoadRecordNumber(buffer + FLayout.RecInfoOfs);
}

void TKELVORDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  // Asking for the number already shown fires no scroll events and leaves the cursor alone.
  if (Value == RecNo()) return;
  DoBeforeScroll();
  CursorPosChanged();
  // Filters asked on read are unknown to the cursor, which would otherwise count the rows they
  // drop. They are lent for the positioning alone and taken back before Resync, since GetRecord
  // applies them itself; the scope also takes them back if the positioning throws.
  const bool lent = LendFiltersToCursor();
  TScopedRelease takeBack([&] { TakeFiltersBack(); }, lent);
  FHandle->SetToRecordNumber(Value);
  takeBack.Release();
  Resync(platform::TResyncMode{platform::TResyncModeFlag::rmCenter});
  DoAfterScroll();
}

bool TKELVORDataSet::CountsAllRecords() const {
  const TKELVOREngineInstance* instance = GetEngineInstance();
  // Without an engine instance the answer is false, so counts respect the filters.
  return instance != nullptr && !instance->Settings().FilterRecordCounts;
}

bool TKELVORDataSet::CursorIsFilteredOrLive() const {
  // Callers must have checked FHandle for null first, as GetRecordCount and IsSequenced do.
  return FFilterOnRead || FHandle->FiltersInEffect() || (FHandle->ResultSet() && FHandle->SourceTable());
}

int TKELVORDataSet::GetRecordCount() const {
  CheckActive();
  if (FHandle == nullptr) return 0;
  // Without filtered counts a filtered view or a live result answers with
  // the table's count, which needs no walk.
  if (CountsAllRecords() && CursorIsFilteredOrLive()) return FHandle->TotalRecordCount();
  // Filters asked on read count through the cursor's bit sets.
  const bool lent = LendFiltersToCursor();
  TScopedRelease takeBack([&] { TakeFiltersBack(); }, lent);
  const int count = FHandle->RecordCount();
  takeBack.Release();
  return count;
}

bool TKELVORDataSet::IsSequenced() const {
  // A result still being made as read would be made whole to be counted.
  if (FHandle == nullptr || RowsPending(FHandle)) return false;
  return CountsAllRecords() || !CursorIsFilteredOrLive();
}

// ---- Field values ----------------------------------------------------------------------------------------

uint8_t* TKELVORDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case TDataSetState::dsInactive:
    case TDataSetState::dsBrowse:
    // No buffer means no value: GetFieldData then reports the field as null. The editing states
    // below skip the test for emptiness, because a record being inserted into an empty dataset
    // needs its buffer.
    case TDataSetState::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue: return ActiveBuffer();
    case TDataSetState::dsSetKey: return FKeyBufferIndex >= 0 ? KeyRecord(FKeyBufferIndex) : nullptr;
    case TDataSetState::dsCalcFields: return CalcBuffer();
    // Set by FilterRecordCallback for the length of the handler's call, so that field reads in the
    // handler see the row being judged.
    case TDataSetState::dsFilter: return FFilterBuffer;
    case TDataSetState::dsOldValue: return FOldRecordBuffer.get();
    default: return nullptr;
  }
}

uint8_t* TKELVORDataSet::CalcSlot(platform::TField* Field) {
  // States left out have no room for calculated fields. The callback filter's record, for one, is
  // only the cursor's RecordSize long, so a slot address would lie beyond its end. Reads there
  // give null, and SetFieldData raises.
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead: break;
    default: return nullptr;
  }
  uint8_t* buffer = GetActiveRecordBuffer();
  // A slot is one flag byte followed by the value. With RecordSize 100 and Offset 9, the flag is
  // at byte 109 and the value starts at 110.
  return buffer != nullptr ? buffer + FLayout.RecordSize + Field->Offset() : nullptr;
}

bool TKELVORDataSet::GetFieldData(int FieldNo, void* Buffer) {
  const uint8_t* record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  bool blank = true;
  FHandle->GetField(static_cast<uint16_t>(FieldNo), record, Buffer, blank);
  return !blank;
}

bool TKELVORDataSet::GetFieldData(platform::TField* Field, void* Buffer) {
  // Numbers above zero are fields the cursor knows and decodes; the others live in the calculated
  // slots behind the record.
  if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
  const uint8_t* slot = CalcSlot(Field);
  if (slot == nullptr || slot[0] == 0) return false;
  // A null Buffer asks only whether the field has a value.
  if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
  return true;
}

}  // namespace kelvor::components

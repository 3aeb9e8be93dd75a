// The engine dataset's life over its cursor: opening and closing, the field
// definitions, the record buffer layout and the key buffers, the active
// index, and the properties that read or set the cursor.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "components/dataset/datasettexts.h"
#include "components/dataset/kelvordataset.h"
#include "components/dataset/updateobject.h"
#include "foundation/base/scopedrelease.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::TDataSetState;
using platform::TField;

namespace {

std::unique_ptr<uint8_t[]> ZeroedBytes(int32_t Size) { return std::make_unique<uint8_t[]>(static_cast<size_t>(Size)); }

}  // namespace

TKELVORDataSet::TKELVORDataSet(platform::TComponent* AOwner) : TKELVORBaseDataSet(AOwner) {}

// Close can throw, for instance when the cursor fails to close, and an exception must not leave a
// destructor, so it goes to the application's handler. Dropping the update object last runs either
// way and clears its pointer back to this dataset.
TKELVORDataSet::~TKELVORDataSet() {
  Destroying();
  try {
    Close();
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
  SetUpdateObject(nullptr);
}

// ---- Opening and closing -------------------------------------------------------------------------

void TKELVORDataSet::OpenCursor(bool InfoQuery) {
  // The handle must be in place before the base opens, since InternalOpen uses FHandle without
  // testing it.
  FHandle = CreateCursorHandle();
  if (FHandle == nullptr) DatabaseError(SHandleError, this);
  platform::TDataSet::OpenCursor(InfoQuery);
}

void TKELVORDataSet::InternalOpen() {
  FLayout = TRecordBufferLayout();
  FLayout.RecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->BookmarkSize());
  FCanModify = !FHandle->ReadOnly();
  // Definitions that no longer fit the cursor lose their updated mark, so that the Update below
  // loads them again.
  if (!FieldDefsStillCurrent()) FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  // The full layout has to wait until the fields are bound, because it takes in the size of the
  // calculated fields. Until here FLayout carried the record size alone. The old-record buffer and
  // the key buffers are sized from it and so come after.
  FLayout = TRecordBufferLayout(FHandle->RecordSize(), CalcFieldsSize(), BookmarkSize());
  FOldRecordBuffer = ZeroedBytes(FLayout.RecBufSize);
  AllocateKeyBuffers();
  FHandle->SetRecordsToRead(FRemoteReadSize);
  // The table may have stood open in this database since before others
  // last wrote to it.
  TakeInStoredChanges();
  PrepareOpenedCursor();
  if (Filtered()) ActivateFilters();
  // The ring is filled forward at once: the first read finds the first record.
  FHandle->SetToEdgeUnread(true);
}

// Does nothing without a cursor or for a result set. FindRecord from an end, Locate and Lookup
// call it before they search, so that they see the table as stored now.
void TKELVORDataSet::TakeInStoredChanges() {
  if (FHandle != nullptr && !FHandle->ResultSet()) FHandle->RefreshIfStoredChanged();
}

void TKELVORDataSet::CloseCursor() {
  // The memo recognises its cursor by address alone, and a later cursor could be given the same
  // one.
  FLookupMemo = TLookupMemo();
  // Closing leaves cached-update mode without applying anything.
  if (FCachingUpdates) {
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
  }
  // If the base's close throws, the guards run in reverse order: the cursor is destroyed, then the
  // handle forgotten. On the normal path Release runs them in that same order. The second is
  // needed because DestroyCursorHandle leaves FHandle set for a result set.
  TScopedRelease forgetHandle([&] { FHandle = nullptr; });
  TScopedRelease destroy([&] { DestroyCursorHandle(); });
  platform::TDataSet::CloseCursor();
  destroy.Release();
  forgetHandle.Release();
}

void TKELVORDataSet::InternalClose() {
  FreeKeyBuffers();
  FOldRecordBuffer.reset();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexInfo = TIndexInfo();
  FCanModify = false;
  ForgetFilters();  // last: a failure to drop a filter leaves the rest closed
}

void TKELVORDataSet::DestroyCursorHandle() {
  if (FHandle == nullptr || FHandle->ResultSet()) return;
  // The cursor goes also when closing it fails; that error is reported.
  std::unique_ptr<TDataCursor> cursor(FHandle);
  // Cleared before the close, which may throw: the unique_ptr deletes the cursor in either case,
  // and FHandle must not point to it then.
  FHandle = nullptr;
  cursor->CloseCursor(true);
}

// The size is that of FLayout at the time of the call, so buffers made under one layout must be
// gone before the layout changes; SwitchToIndex sets the buffer count to 0 for this.
platform::TRecordBuffer TKELVORDataSet::AllocRecordBuffer() {
  return new uint8_t[static_cast<size_t>(FLayout.RecBufSize)]();
}

void TKELVORDataSet::FreeRecordBuffer(platform::TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

// An edit, insert or key entry still open is cancelled, not posted: its changes are lost on
// closing.
void TKELVORDataSet::DoBeforeClose() {
  const TDataSetState state = State();
  if (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert || state == TDataSetState::dsSetKey) Cancel();
  platform::TDataSet::DoBeforeClose();
}

// ---- Field definitions -----------------------------------------------------------------------------

void TKELVORDataSet::ClearFieldDefinitions() { FieldDefs().Clear(); }

void TKELVORDataSet::LoadFieldDefinitions() {
  ClearFieldDefinitions();
  AddCursorFieldDefinitions();
}

void TKELVORDataSet::ApplyDisplayLabels() {
  if (FHandle == nullptr || !FAutoDisplayLabels) return;
  for (TField* field : Fields()) {
    if (!HasDescriptor(*field)) continue;
    const TFieldDefinition* definition = FHandle->LogicalFieldDefinition(field->FieldNo());
    // An empty description leaves the field's label as it was.
    if (definition != nullptr && definition->Description.Length != 0)
      field->SetDisplayLabel(platform::FromAnsi(definition->Description.View()));
  }
}

void TKELVORDataSet::ApplyFieldOrigins() {
  if (FHandle == nullptr) return;
  for (TField* field : Fields()) {
    if (!HasDescriptor(*field)) continue;
    const TFieldDefinition* definition = FHandle->LogicalFieldDefinition(field->FieldNo());
    if (definition != nullptr) field->SetOrigin(platform::FromAnsi(definition->FieldOrigin.View()));
  }
}

// ---- Key buffers -------------------------------------------------------------------------------------

void TKELVORDataSet::AllocateKeyBuffers() {
  // One zeroed block; each buffer starts aligned for its header.
  const size_t size = sizeof(TKeyBufferHeader) + static_cast<size_t>(FLayout.RecordSize);
  constexpr size_t align = alignof(std::max_align_t);
  // Rounds up to the next multiple of the alignment. With an alignment of 16, a size of 100 gives
  // 115 / 16 = 7, times 16 = 112, while 112 gives 127 / 16 = 7 and stays 112.
  FKeyBufferStride = (size + align - 1) / align * align;
  // Two sets lie one behind the other: the first is reached through KeyBuffer, the second through
  // SavedKeyBuffer. Only the first is filled below; the second stays zero.
  FKeyBlock = std::make_unique<uint8_t[]>(FKeyBufferStride * 2 * kKeyBufferCount);
  TUndoOnError free([&] { FreeKeyBuffers(); });
  // Every key buffer starts as the cursor's empty record: made once, copied.
  ClearKeyBuffer(0);
  for (int i = 1; i < kKeyBufferCount; ++i) std::memcpy(KeyBuffer(i), KeyBuffer(0), size);
  free.Done();
}

void TKELVORDataSet::FreeKeyBuffers() {
  FKeyBlock.reset();
  FKeyBufferStride = 0;
  // -1 stands for no key buffer chosen; SetKeyBuffer puts a real index here.
  FKeyBufferIndex = -1;
}

TKeyBufferHeader* TKELVORDataSet::KeyBuffer(int Index) const {
  assert(Index >= 0 && Index < kKeyBufferCount && FKeyBlock);
  return reinterpret_cast<TKeyBufferHeader*>(FKeyBlock.get() + FKeyBufferStride * static_cast<size_t>(Index));
}

uint8_t* TKELVORDataSet::SavedKeyBuffer(int Index) const {
  assert(Index >= 0 && Index < kKeyBufferCount && FKeyBlock);
  // Skips the whole first set: index 0 starts kKeyBufferCount strides into the block.
  return FKeyBlock.get() + FKeyBufferStride * static_cast<size_t>(kKeyBufferCount + Index);
}

uint8_t* TKELVORDataSet::KeyRecord(int Index) const {
  return reinterpret_cast<uint8_t*>(KeyBuffer(Index)) + sizeof(TKeyBufferHeader);
}

// Zeroing takes the header with it, so Modified is 0 afterwards; the cursor then writes its own
// form of an empty record behind the header. Needs an open cursor and an allocated block.
void TKELVORDataSet::ClearKeyBuffer(int Index) {
  std::memset(KeyBuffer(Index), 0, sizeof(TKeyBufferHeader) + static_cast<size_t>(FLayout.RecordSize));
  FHandle->ClearRecord(KeyRecord(Index));
}

void TKELVORDataSet::SetKeyBuffer(int Index, bool Clear) {
  CheckBrowseMode();
  FKeyBufferIndex = Index;
  // The copy is taken before any clearing, so that PostKeyBuffer(false) can bring back the values
  // and the Modified flag from before the entry.
  std::memcpy(KeyBuffer(kiSave), KeyBuffer(Index), sizeof(TKeyBufferHeader) + static_cast<size_t>(FLayout.RecordSize));
  if (Clear) ClearKeyBuffer(Index);
  SetState(TDataSetState::dsSetKey);
  SetModified(KeyBuffer(Index)->Modified != 0);
  DataEvent(platform::TDataEvent::deDataSetChange, 0);
}

// Ends what SetKeyBuffer began and relies on the index it stored. Committing keeps the entered
// values and records whether they were modified; otherwise header and record both return from
// kiSave.
void TKELVORDataSet::PostKeyBuffer(bool Commit) {
  // Sent before Modified() is read, so that input a listener hands in at this event still counts.
  DataEvent(platform::TDataEvent::deCheckBrowseMode, 0);
  if (Commit)
    KeyBuffer(FKeyBufferIndex)->Modified = Modified() ? 1 : 0;
  else
    std::memcpy(KeyBuffer(FKeyBufferIndex), KeyBuffer(kiSave),
                sizeof(TKeyBufferHeader) + static_cast<size_t>(FLayout.RecordSize));
  SetState(TDataSetState::dsBrowse);
  DataEvent(platform::TDataEvent::deDataSetChange, 0);
}

bool TKELVORDataSet::ResetCursorRange() {
  if (FHandle == nullptr || !FHandle->RangeInEffect()) return false;
  FHandle->ResetRange();
  // The loop relies on the range buffers having consecutive indexes from kiRangeStart to
  // kiCurRangeEnd.
  for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i) ClearKeyBuffer(i);
  return true;
}

// ---- The active index --------------------------------------------------------------------------------

void TKELVORDataSet::GetIndexInfo() {
  FIndexInfo = FHandle == nullptr || FHandle->ResultSet() ? TIndexInfo() : TIndexInfo::OfCursor(*FHandle, false);
}

// Index is the zero-based place within the active index, which FieldMap turns into a field number.
// If the dataset has no field object for that number, the rest only finds a name for the error,
// and the function ends by throwing.
TField* TKELVORDataSet::GetIndexField(int Index) {
  if (Index < 0 || Index >= FIndexInfo.FieldCount) DatabaseError(SFieldIndexOutOfRange, this);
  const uint16_t number = FIndexInfo.FieldMap[static_cast<size_t>(Index)];
  if (TField* field = Fields().FieldByNumber(number); field != nullptr) return field;
  QString name;
  if (number == kRecordIDFieldNum) {
    name = QStringLiteral("RecordID");
  } else if (number == kRecordHashFieldNum) {
    name = QStringLiteral("RecordHash");
  } else {
    for (int i = 0; i < FieldDefs().Count(); ++i)
      if (FieldDefs().Items(i)->FieldNo() == number) name = FieldDefs().Items(i)->Name();
  }
  DatabaseErrorFmt(SIndexFieldAccess, {name}, this);
}

void TKELVORDataSet::SetIndexFieldValue(int Index, TField* Source) { GetIndexField(Index)->SetValue(Source->Value()); }

void TKELVORDataSet::SwitchToIndex(const QString& IndexName) {
  // The range was set on the old index, so it goes first, and the cursor is brought to the
  // dataset's current record before the order changes.
  ResetCursorRange();
  UpdateCursorPos();
  FHandle->SetIndexName(platform::ToAnsi(IndexName));
  // Emptied until GetIndexInfo at the end, so that nothing in between works with the old index's
  // field map.
  FIndexInfo = TIndexInfo();
  {
    // A dataset whose buffers cannot follow the index closes.
    TUndoOnError close([&] {
      SetState(TDataSetState::dsInactive);
      CloseCursor();
    });
    // The bookmark size follows the index: the buffers are made anew.
    SetBufferCount(0);
    SetBookmarkSize(FHandle->BookmarkSize());
    FLayout = TRecordBufferLayout(FHandle->RecordSize(), CalcFieldsSize(), BookmarkSize());
    FOldRecordBuffer = ZeroedBytes(FLayout.RecBufSize);
    UpdateBufferCount();
    close.Done();
  }
  GetIndexInfo();
}

// ---- Properties ----------------------------------------------------------------------------------------

int TKELVORDataSet::FilterRecordCount() const {
  CheckActive();
  return FHandle != nullptr ? FHandle->RecordCount() : 0;
}

TFilterOptimizeLevel TKELVORDataSet::FilterOptimizeLevel() const {
  if (FHandle == nullptr) return TFilterOptimizeLevel::foNone;
  switch (FHandle->FilterOptimizeLevel()) {
    case olPartial: return TFilterOptimizeLevel::foPartial;
    case olFull: return TFilterOptimizeLevel::foFull;
    default: return TFilterOptimizeLevel::foNone;
  }
}

void TKELVORDataSet::SetRemoteReadSize(int32_t Value) {
  // Zero and negative values are ignored. SetBlockReadSize(50) followed by SetBlockReadSize(0)
  // therefore leaves the remote read size at 50.
  if (Value <= 0 || Value == FRemoteReadSize) return;
  FRemoteReadSize = Value;
  // On a closed dataset the value is only kept; InternalOpen hands it to the next cursor.
  if (Active() && FHandle != nullptr) FHandle->SetRecordsToRead(Value);
}

void TKELVORDataSet::SetBlockReadSize(int Value) {
  platform::TDataSet::SetBlockReadSize(Value);
  SetRemoteReadSize(Value);
}

void TKELVORDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Switching on labels the fields of an open dataset at once. Switching off returns early there,
  // so labels already set remain.
  ApplyDisplayLabels();
}

void TKELVORDataSet::SetUpdateObject(TKELVORDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr) {
    // The old object is unlinked only if it still names this dataset; by now it may serve another.
    if (FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
    RemoveFreeNotification(FUpdateObject);
  }
  FUpdateObject = Value;
  if (Value == nullptr) return;
  if (platform::TDataSet* other = Value->GetDataSet(); other != nullptr && other != this) {
    // An update object serves one dataset at a time. The previous owner lets go first, which also
    // clears the object's dataset, so the link to this one must be set afterwards.
    if (auto* engineDataSet = dynamic_cast<TKELVORDataSet*>(other)) engineDataSet->SetUpdateObject(nullptr);
  }
  Value->SetDataSet(this);
  FreeNotification(Value);
}

void TKELVORDataSet::Notification(platform::TComponent* AComponent, platform::TOperation Operation) {
  TKELVORBaseDataSet::Notification(AComponent, Operation);
  // FreeNotification brings this call when the update object is destroyed; without it
  // FUpdateObject would dangle.
  if (Operation == platform::TOperation::opRemove && AComponent == FUpdateObject) FUpdateObject = nullptr;
}

void TKELVORDataSet::FlushBuffers() {
  CheckActive();
  // With a shared table or within a transaction the cursor's own flush is left out, and only the
  // flush of the operating system's buffers runs.
  if (FHandle->Exclusive() && !FHandle->InTransaction()) FHandle->FlushBuffers();
  FHandle->FlushOSBuffers();
}

}  // namespace kelvor::components

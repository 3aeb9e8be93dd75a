// The one-record dataset over an engine record buffer.
#include "components/dataset/recorddataset.h"

#include <algorithm>

#include "components/dataset/datasettexts.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

using platform::TDataSetState;
using platform::TGetMode;
using platform::TGetResult;

// Presents one record in a buffer owned by the engine as a dataset. Bind stores the cursor and
// buffers, then opens the dataset or refreshes it; opening builds the field definitions from the
// cursor and binds the fields. Field reads and writes go straight to the buffer, numbered
// physically or logically as FPhysicalFields says. The cursor and buffers must therefore stay
// valid while fields are in use.
TKELVORRecordDataSet::TKELVORRecordDataSet(platform::TComponent* AOwner) : TKELVORBaseDataSet(AOwner) {}

TKELVORRecordDataSet::~TKELVORRecordDataSet() {
  Destroying();
  // Closing has to happen here, while the InternalClose override can still be reached. An
  // exception leaving a destructor would end the program, so it is reported instead.
  try {
    Close();
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
}

void TKELVORRecordDataSet::Bind(TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                                uint8_t* OldRecordBuffer, bool PhysicalFields) {
  // Compared before the members are overwritten. The new pointer must in turn be stored before the
  // ring is rebuilt, because AllocRecordBuffer hands out FRecordBuffer.
  const bool sameBuffer = RecordBuffer == FRecordBuffer;
  FHandle = Cursor;
  FPhysicalFields = PhysicalFields;
  FRecordNumber = RecordNumber;
  FRecordBuffer = RecordBuffer;
  FOldRecordBuffer = OldRecordBuffer;
  if (!Active()) {
    Open();
    return;
  }
  // The ring holds the buffer it was made with: a new buffer makes it anew.
  if (!sameBuffer) {
    SetBufferCount(0);
    UpdateBufferCount();
  }
  // Needed for an unchanged buffer too, since its contents and the record number may differ from
  // the last call.
  Refresh();
}

// ---- Opening and closing ----------------------------------------------------------------------------

void TKELVORRecordDataSet::InternalOpen() {
  if (FHandle == nullptr || FRecordBuffer == nullptr) platform::DatabaseError(SHandleError, this);
  FCursorOpen = true;
  // Marks the definitions as stale so that Update builds them again from the bound cursor; the
  // fields created and bound below depend on them.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  // A record without an active index (a trigger's) names the primary index's fields.
  FIndexInfo = TIndexInfo::OfCursor(*FHandle, true);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FPosition = 0;
}

void TKELVORRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexInfo = TIndexInfo();
  FCursorOpen = false;
}

void TKELVORRecordDataSet::InternalInitFieldDefs() {
  if (FHandle == nullptr) platform::DatabaseError(SHandleError, this);
  FieldDefs().Clear();
  AddCursorFieldDefinitions();
}

int TKELVORRecordDataSet::GetRecordSize() const {
  if (FHandle == nullptr) return 0;
  return FPhysicalFields ? FHandle->PhysicalRecordSize() : FHandle->RecordSize();
}

// ---- The one record ------------------------------------------------------------------------------------

TGetResult TKELVORRecordDataSet::GetRecord(platform::TRecordBuffer, TGetMode GetMode, bool) {
  if (FHandle == nullptr) return TGetResult::grError;
  // FPosition is 0 before the record, 1 on it and 2 after it. From 0, gmNext gives 1 and grOK, a
  // second gives 2 and grEOF, a third stays at 2, and gmPrior then returns to 1. Nothing is
  // copied, as the ring already holds the engine's buffer.
  switch (GetMode) {
    case TGetMode::gmCurrent: break;
    case TGetMode::gmNext: FPosition = std::min(FPosition + 1, 2); break;
    case TGetMode::gmPrior: FPosition = std::max(FPosition - 1, 0); break;
  }
  if (FPosition < 1) return TGetResult::grBOF;
  if (FPosition > 1) return TGetResult::grEOF;
  return TGetResult::grOK;
}

uint8_t* TKELVORRecordDataSet::GetActiveRecordBuffer() {
  return State() == TDataSetState::dsOldValue ? FOldRecordBuffer : FRecordBuffer;
}

bool TKELVORRecordDataSet::GetFieldData(int FieldNo, void* Buffer) {
  const uint8_t* record = GetActiveRecordBuffer();
  // The old record's buffer may be null while old values are read; the field then counts as blank.
  if (record == nullptr || FHandle == nullptr) return false;
  bool blank = true;
  if (FPhysicalFields)
    FHandle->GetPhysicalField(static_cast<uint16_t>(FieldNo), record, Buffer, blank);
  else
    FHandle->GetField(static_cast<uint16_t>(FieldNo), record, Buffer, blank);
  return !blank;
}

// The engine's buffer has no room for calculated fields: they stay empty.
bool TKELVORRecordDataSet::GetFieldData(platform::TField* Field, void* Buffer) {
  return Field->FieldNo() > 0 && GetFieldData(Field->FieldNo(), Buffer);
}

void TKELVORRecordDataSet::SetFieldData(platform::TField* Field, const void* Buffer) {
  if (!platform::IsEditState(State())) platform::DatabaseError(SNotEditingTable, this);
  if (Field->FieldNo() <= 0) return;
  const auto number = static_cast<uint16_t>(Field->FieldNo());
  if (FPhysicalFields)
    FHandle->PutPhysicalField(number, FRecordBuffer, Buffer, false);
  else
    FHandle->PutField(number, FRecordBuffer, Buffer, false, false);
  // Sent after the write, so whoever reacts to it reads the new value from the buffer.
  DataEvent(platform::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TKELVORRecordDataSet::SetStateFieldValue(TDataSetState State, platform::TField* Field,
                                              const platform::TVariant& Value) {
  if (State == TDataSetState::dsOldValue) return;
  platform::TDataSet::SetStateFieldValue(State, Field, Value);
}

}  // namespace kelvor::components

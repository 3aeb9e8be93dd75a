// The engine dataset's changes: an edit started under the session's record
// lock protocol, the post of an edit or an insert, cancel, delete and
// refresh through the cursor, field writes into the buffer of the current
// state, and the start values of a new record.
#include <cstring>

#include "components/dataset/datasettexts.h"
#include "components/dataset/kelvordataset.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::TDataSetState;
using platform::TField;
using platform::TFieldKind;

// ---- Edit, post, cancel, delete ------------------------------------------------------------------

void TKELVORDataSet::InternalEdit() {
  // The record is read again and locked (pessimistic protocol) or kept for
  // the change check of the post (optimistic); a record another changed
  // since it was shown is refused by the cursor (KELVOR_KEYORRECDELETED).
  uint8_t* buffer = ActiveBuffer();
  const uint16_t code = FHandle->GetCurrentRecord(buffer, true);
  std::memcpy(FOldRecordBuffer.get(), buffer, static_cast<size_t>(FLayout.RecordSize));
  FHandle->CheckError(code, {});
}

void TKELVORDataSet::InternalPost() {
  platform::TDataSet::InternalPost();
  if (State() == TDataSetState::dsEdit)
    FHandle->ModifyRecord(ActiveBuffer());
  else if (State() == TDataSetState::dsInsert)
    FHandle->AppendRecord(ActiveBuffer());
}

void TKELVORDataSet::InternalCancel() {
  if (State() == TDataSetState::dsEdit) FHandle->CancelRecord();
  FHandle->CancelAllBlobs(ActiveBuffer());
}

void TKELVORDataSet::InternalDelete() {
  InternalCancel();
  FreeFieldBuffers();
  FHandle->DeleteRecord(ActiveBuffer(), true);
}

void TKELVORDataSet::DoBeforeDelete() {
  std::memcpy(FOldRecordBuffer.get(), ActiveBuffer(), static_cast<size_t>(FLayout.RecordSize));
  platform::TDataSet::DoBeforeDelete();
}

void TKELVORDataSet::Post() {
  platform::TDataSet::Post();
  if (State() == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TKELVORDataSet::Cancel() {
  platform::TDataSet::Cancel();
  if (State() == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

void TKELVORDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    FCachedHandle->Refresh();
    FCachedHandle->PopulateCachedUpdates();
    CursorPosChanged();
    UpdateCursorPos();
  } else {
    // A handler's answers may have changed: rows it left out are made again.
    if (FFilterOnRead) GateRowsAsMade();
    FHandle->Refresh();
  }
}

void TKELVORDataSet::CloseBlob(TField* Field) {
  uint8_t* buffer = ActiveBuffer();
  const auto number = static_cast<uint16_t>(Field->FieldNo());
  if (FHandle != nullptr && buffer != nullptr && FHandle->ValidBlobHandle(number, buffer, false))
    FHandle->FreeBlob(number, buffer);
}

// ---- New records ------------------------------------------------------------------------------------

void TKELVORDataSet::DoOnNewRecord() {
  InitMasterFieldValues();
  if (FCopyOnAppend && State() == TDataSetState::dsInsert) {
    UpdateCursorPos();
    if (FHandle->CloneCurrentRecord(ActiveBuffer()) == 0)
      std::memcpy(FOldRecordBuffer.get(), ActiveBuffer(), static_cast<size_t>(FLayout.RecordSize));
    else
      FHandle->ClearRecord(FOldRecordBuffer.get());  // nothing to copy: an empty dataset
  } else {
    FHandle->ClearRecord(FOldRecordBuffer.get());
  }
  platform::TDataSet::DoOnNewRecord();
}

// ---- Field writes -------------------------------------------------------------------------------------

void TKELVORDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState state = State();
  switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc: break;
    default: DatabaseError(SNotEditingTable, this);
  }
  // A key holds index fields only; a calculated field is never one.
  if (state == TDataSetState::dsSetKey && (Field->FieldNo() <= 0 || (FIndexInfo.FieldCount > 0 && !GetIsIndexField(Field))))
    DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()}, this);
  if (Field->FieldNo() <= 0) {
    uint8_t* slot = CalcSlot(Field);
    if (slot == nullptr) DatabaseError(SNotEditingTable, this);
    slot[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    else std::memset(slot + 1, 0, static_cast<size_t>(Field->DataSize()));
  } else {
    if (state == TDataSetState::dsCalcFields) DatabaseError(SNotEditingTable, this);
    if (Field->ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter)
      DatabaseErrorFmt(SFieldCannotBeModified, {Field->DisplayName()}, this);
    Field->Validate(Buffer);
    if (Field->FieldKind() != TFieldKind::fkInternalCalc)
      FHandle->PutField(static_cast<uint16_t>(Field->FieldNo()), GetActiveRecordBuffer(), Buffer, false, false);
  }
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter && state != TDataSetState::dsNewValue)
    NotifyFieldWritten(Field);
}

void TKELVORDataSet::NotifyFieldWritten(TField* Field) {
  DataEvent(platform::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
  if (Field->FieldNo() <= 0 || !FHandle->HasExpressionFields()) return;
  // The cursor computed its computed fields again: their controls follow.
  for (TField* other : Fields()) {
    if (!HasDescriptor(*other)) continue;
    const TFieldDefinition* definition = FHandle->LogicalFieldDefinition(other->FieldNo());
    if (definition != nullptr && definition->ExpressionField != 0)
      DataEvent(platform::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(other));
  }
}

void TKELVORDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const platform::TVariant& Value) {
  if (State == TDataSetState::dsOldValue) DatabaseErrorFmt(SFieldCannotBeModified, {Field->DisplayName()}, this);
  platform::TDataSet::SetStateFieldValue(State, Field, Value);
}

}  // namespace kelvor::components

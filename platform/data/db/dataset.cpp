// The dataset base: opening and closing, states, fields and their binding,
// calculated fields, data events, field data and value conversion.
#include "platform/data/db/dataset.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include <QVarLengthArray>

#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/datasource.h"

namespace kelvor::platform {

// Runs the life of a dataset from opening to closing and moves field values between the fields and
// the concrete dataset's record buffers. SetActive drives OpenCursor and CloseCursor, and SetState
// announces each change through DataEvent, which updates dependent calculated fields and then
// passes the event to the attached data sources. BindFields lays out the calculated slots that
// GetCalcFields later fills for a buffer. FState and FDisableCount are shared by nearly all of
// this: temporary states change both, so they must be undone in reverse order. Field access goes
// through GetFieldData and SetFieldData, with DataConvert between value and native form.
TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(this), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  Destroying();
  // Closing needs the virtual InternalClose, which the derived class can no longer supply once
  // this destructor runs.
  assert(!Active() && "a concrete dataset closes itself in its own destructor");
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // The fields go while FFieldDefs and the rest of the dataset still exist, since they refer back
  // to it.
  FFields.DeleteAll();
}

// --- Opening and closing ------------------------------------------------------------

void TDataSet::SetActive(bool Value) {
  if (IsReading()) {
    FStreamedActive = Value;
    return;
  }
  if (Active() == Value) return;
  if (Value) {
    // An exception from BeforeOpen leaves before anything was opened, so it needs no cleanup.
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // Whatever the open did is undone; the first error is the one reported.
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // The state changes only after the cursor is open, so a failed open never shows as active and
    // sends no state event.
    SetState(TDataSetState::dsBrowse);
    DoAfterOpen();
    // An empty dataset has no record to scroll to, so AfterScroll stays silent for it.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // An exception from BeforeClose keeps the dataset open, as nothing has been changed yet.
    if (!IsDestroying()) DoBeforeClose();
    // Data sources learn of the closing while the buffers and the cursor still exist; after
    // CloseCursor they would be told too late to let go of them.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!IsDestroying()) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) InternalInitFieldDefs();
  else DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Must be taken before InternalOpen, which may itself create fields: an empty list here means
  // that the fields of this opening are default ones, not ones set up beforehand.
  FDefaultFields = FFields.Count() == 0;
  InternalOpen();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBOF = true;
}

// Also serves as the cleanup after a failed open, so it must cope with a cursor that was never
// opened or only half set up.
void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  // The record buffers belong to the concrete dataset and are given back before InternalClose,
  // while its cursor data is still there.
  SetBufferCount(0);
  // InternalClose is skipped when the open failed before there was a cursor.
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (!Active()) return;
  if (IsDesigning() || IsUpdating()) Close();
  else DatabaseError(SDataSetOpen, this);
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!FStreamedActive) return;
  try {
    SetActive(true);
  } catch (...) {
    // While designing, a dataset that cannot open must not stop the form from loading, so the
    // error is only shown.
    if (!IsDesigning()) throw;
    InternalHandleException();
  }
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
}

void TDataSet::InternalHandleException() { ApplicationHandleCurrentException(); }

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // Every real change of state starts unmodified; entering dsEdit therefore clears the flag, and
  // the first field change sets it again.
  FModified = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

// Sets FState directly rather than through SetState: FModified survives and no event is sent. The
// raised FDisableCount also keeps field changes in the meantime away from the data sources.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState saved = FState;
  FState = Value;
  ++FDisableCount;
  return saved;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  --FDisableCount;
}

void TDataSet::DisableControls() {
  // Only the outermost call notes the state; nested calls just count, so the comparison in
  // EnableControls spans the whole disabled stretch.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = TDataEvent::deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored instead of driving the count below zero.
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // Disabled in dsBrowse and enabled in dsEdit, this sends deUpdateState and then FEnableEvent. If
  // the dataset was opened or closed meanwhile, one of the two states is dsInactive and only
  // deUpdateState goes out.
  if (FDisableState != FState) DataEvent(TDataEvent::deUpdateState, 0);
  if (FDisableState != TDataSetState::dsInactive && FState != TDataSetState::dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::SetBlockReadSize(int Value) {
  if (Value > 0) {
    CheckActive();
    // A pending edit has to be ended first, since its changes belong to the record that the block
    // read is about to leave.
    CheckBrowseMode();
    SetState(TDataSetState::dsBlockRead);
  } else if (FState == TDataSetState::dsBlockRead) {
    // The state must leave dsBlockRead before the event below, because DataEvent passes nothing on
    // in that state.
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, 0);
  }
  FBlockReadSize = Value > 0 ? Value : 0;
}

// --- Events -----------------------------------------------------------------------

void TDataSet::DoBeforeOpen() { if (BeforeOpen) BeforeOpen(*this); }
void TDataSet::DoAfterOpen() { if (AfterOpen) AfterOpen(*this); }
void TDataSet::DoBeforeClose() { if (BeforeClose) BeforeClose(*this); }
void TDataSet::DoAfterClose() { if (AfterClose) AfterClose(*this); }
void TDataSet::DoBeforeInsert() { if (BeforeInsert) BeforeInsert(*this); }
void TDataSet::DoAfterInsert() { if (AfterInsert) AfterInsert(*this); }
void TDataSet::DoBeforeEdit() { if (BeforeEdit) BeforeEdit(*this); }
void TDataSet::DoAfterEdit() { if (AfterEdit) AfterEdit(*this); }
void TDataSet::DoBeforePost() { if (BeforePost) BeforePost(*this); }
void TDataSet::DoAfterPost() { if (AfterPost) AfterPost(*this); }
void TDataSet::DoBeforeCancel() { if (BeforeCancel) BeforeCancel(*this); }
void TDataSet::DoAfterCancel() { if (AfterCancel) AfterCancel(*this); }
void TDataSet::DoBeforeDelete() { if (BeforeDelete) BeforeDelete(*this); }
void TDataSet::DoAfterDelete() { if (AfterDelete) AfterDelete(*this); }
void TDataSet::DoBeforeScroll() { if (BeforeScroll) BeforeScroll(*this); }
void TDataSet::DoAfterScroll() { if (AfterScroll) AfterScroll(*this); }
void TDataSet::DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(*this); }
void TDataSet::DoAfterRefresh() { if (AfterRefresh) AfterRefresh(*this); }
void TDataSet::DoOnCalcFields() { if (OnCalcFields) OnCalcFields(*this); }
void TDataSet::DoOnNewRecord() { if (OnNewRecord) OnNewRecord(*this); }

namespace {

// A lookup value follows from its key fields alone: a change of another
// field would look the same key up again (a search in the lookup dataset per
// lookup field, for every field a new record is given). The handler and the
// calculated fields may read any field, so with either every change counts.
bool CalcFieldsDependOn(const TDataSet& DataSet, const TField& Changed) {
  if (DataSet.OnCalcFields) return true;
  for (const TField* field : DataSet.Fields()) {
    switch (field->FieldKind()) {
      case TFieldKind::fkData: break;
      case TFieldKind::fkLookup: {
        // The key names as split when they were set: this runs on every
        // field write. Case folds character by character: names of other
        // lengths differ.
        for (const QString& key : field->KeyFieldNames())
          if (key.size() == Changed.FieldName().size() &&
              key.compare(Changed.FieldName(), Qt::CaseInsensitive) == 0)
            return true;
        break;
      }
      // Calculated, internally calculated and aggregate fields end here: what they read is
      // unknown, so any change counts.
      default: return true;
    }
  }
  // With data fields only, or lookups keyed on other fields, nothing needs recalculating. A lookup
  // keyed on "CustNo;Region" answers true for "CUSTNO" but false for "Name".
  return false;
}

}  // namespace

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  switch (Event) {
    case TDataEvent::deFieldChange: {
      // For deFieldChange, Info carries the address of the changed field; any other value here
      // would be used as a bad pointer.
      auto* field = reinterpret_cast<TField*>(Info);
      // Calculated and lookup values are not part of the stored record, so filling them must not
      // make it look modified.
      if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
        FModified = true;
      if (field->OnChange) field->OnChange(*field);
      // Runs before the data sources are told, so that controls already find the new calculated
      // values.
      if (CalcFieldsDependOn(*this, *field)) UpdateCalcFields();
      break;
    }
    case TDataEvent::dePropertyChange: FFieldDefs->SetUpdated(false); break;
    case TDataEvent::deLayoutChange:
    case TDataEvent::deFieldListChange:
      // A layout change outranks the default deDataSetChange: EnableControls then sends the
      // stronger event once.
      if (ControlsDisabled()) FEnableEvent = TDataEvent::deLayoutChange;
      break;
    default: break;
  }
  // The work above is done even with controls disabled; only the passing on to data sources stops
  // here.
  if (ControlsDisabled() || FState == TDataSetState::dsBlockRead) return;
  // A copy: a handler may detach a data source (kept on the stack for the
  // usual few, as this runs on every field write and move).
  const QVarLengthArray<TDataSource*, 8> sources(FDataSources.begin(), FDataSources.end());
  // Each source is looked up in the live list again just before its call, so one detached by an
  // earlier handler is skipped.
  for (TDataSource* source : sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
      source->DataEvent(Event, Info);
}

// --- Data sources -------------------------------------------------------------------

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  // The links of the new source may show more rows than the ring holds so far.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  const auto it = std::find(FDataSources.begin(), FDataSources.end(), DataSource);
  if (it == FDataSources.end()) return;
  FDataSources.erase(it);
  // Resizing the ring calls for buffer roles of the concrete class, which may be gone during
  // destruction.
  if (!IsDestroying()) UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
  // Climbs from detail to master. If an orders source has an orders dataset whose GetDataSource is
  // a customers source, the customers dataset finds itself in the second round and answers true.
  while (DataSource != nullptr) {
    const TDataSet* dataset = DataSource->DataSet();
    if (dataset == nullptr) return false;
    if (dataset == this) return true;
    DataSource = dataset->GetDataSource();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
}

void TDataSet::DefChanged(TObject*) {}

// --- Fields -------------------------------------------------------------------------

TFieldClass TDataSet::GetFieldClass(TFieldType FieldType) const { return DefaultFieldClass(FieldType); }

void TDataSet::GetFieldList(std::vector<TField*>& List, const QString& FieldNames) const {
  List.clear();
  // Fields keep the order of the names, which FieldValues and SetFieldValues rely on to pair them
  // with values.
  for (const QString& name : SplitFieldNames(FieldNames)) List.push_back(FieldByName(name));
}

TVariant TDataSet::FieldValues(const QString& FieldNames) const {
  // One name without blanks around it (a lookup's key, read at every
  // calculation of the record) is the list's only entry as it stands.
  if (!FieldNames.isEmpty() && !FieldNames.contains(u';') && !FieldNames.front().isSpace() &&
      !FieldNames.back().isSpace())
    return FieldByName(FieldNames)->Value();
  std::vector<TField*> fields;
  GetFieldList(fields, FieldNames);
  // A list such as " A " still gives a plain value, while "A;B" gives an array of two in that
  // order.
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<TVariant> values;
  values.reserve(fields.size());
  for (TField* f : fields) values.push_back(f->Value());
  return TVariant(std::move(values));
}

void TDataSet::SetFieldValues(const QString& FieldNames, const TVariant& Value) {
  std::vector<TField*> fields;
  GetFieldList(fields, FieldNames);
  // An array given for a single field takes the path below, so a one-element array is unpacked
  // rather than stored as an array.
  if (fields.size() == 1 && !Value.IsArray()) {
    fields[0]->SetValue(Value);
    return;
  }
  const std::vector<TVariant> values = Value.AsArray();
  // Checked before the first write: two names with three values raise and leave the record as it
  // was.
  if (values.size() != fields.size()) DatabaseError(SFieldIndexError, this);
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(values[i]);
}

void TDataSet::ClearFields() {
  if (!IsEditState(FState)) DatabaseError(SNotEditing, this);
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  // A search key has no calculated values to fill, so dsSetKey is left out, as in
  // UpdateCalcFields.
  if (FState != TDataSetState::dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::deRecordChange, 0);
}

void TDataSet::InitFieldDefs() {
  // With an open cursor the definitions can be read directly; going through CloseCursor below
  // would close a dataset in use.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    // The information-only open is closed again on success and on failure alike; an error while
    // closing is swallowed so that the first one reaches the caller.
    OpenCursor(true);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  CloseCursor();
}

void TDataSet::CreateFields() {
  TFieldDefs& defs = *FFieldDefs;
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs.Items(i);
    // A column of unknown type gets no field, and the opening goes on with the others.
    if (def->DataType() == TFieldType::ftUnknown) continue;
    if (def->Attributes().Contains(TFieldAttribute::faHiddenCol) && !defs.HiddenFields()) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() { FFields.DeleteAll(); }

namespace {

// Types whose stored values one kind of field reads the same way.
int TypeFamily(TFieldType T) {
  // The numbers only need to be compared with each other. Types without a group get 100 plus their
  // own value, which keeps them clear of 1 to 4 and makes them match themselves alone.
  switch (T) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: return 1;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return 2;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: return 3;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob: return 4;
    default: return 100 + static_cast<int>(T);
  }
}

// Kinds whose record bytes depend on the size: it must match the definition's.
bool SizeMatters(TFieldType T) {
  switch (T) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBCD: return true;
    default: return false;
  }
}

}  // namespace

void TDataSet::BindFields(bool Binding) {
  // Slots are handed out from zero on each call, so binding twice does not make the record buffer
  // grow.
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  for (TField* field : FFields) {
    if (!Binding) {
      // Unbinding clears the offset of each field but leaves data and internally calculated fields
      // their numbers.
      if (field->FFieldKind != TFieldKind::fkData && field->FFieldKind != TFieldKind::fkInternalCalc)
        field->FFieldNo = 0;
      field->FOffset = 0;
      continue;
    }
    switch (field->FFieldKind) {
      case TFieldKind::fkCalculated:
      case TFieldKind::fkLookup:
        // A slot in the record buffer has a fixed length, so BLOBs and fields without a size
        // cannot be calculated.
        if (field->IsBlob() || field->DataSize() <= 0) DatabaseErrorFmt(SInvalidCalcType, {field->DisplayName()}, this);
        if (field->FFieldKind == TFieldKind::fkLookup) {
          if (field->FLookupDataSet == nullptr || field->FKeyFields.isEmpty() || field->FLookupKeyFields.isEmpty() ||
              field->FLookupResultField.isEmpty())
            DatabaseErrorFmt(SLookupInfoError, {field->DisplayName()}, this);
          std::vector<TField*> keys;
          // The list itself is not used; the call is made because it raises when a key field does
          // not exist.
          GetFieldList(keys, field->FKeyFields);
        }
        field->FFieldNo = 0;
        // Each slot is one presence byte plus the value: a 4-byte field gets offset 0, an 8-byte
        // field after it offset 5, and the total becomes 14.
        field->FOffset = FCalcFieldsSize;
        FCalcFieldsSize += field->DataSize() + 1;
        break;
      case TFieldKind::fkData:
      case TFieldKind::fkInternalCalc: {
        const TFieldDef* def = FFieldDefs->Find(field->FFieldName);
        // An integer field may thus sit on an auto-increment column, but not on a string column.
        if (TypeFamily(def->DataType()) != TypeFamily(field->FDataType))
          DatabaseErrorFmt(SFieldTypeMismatch,
                           {field->DisplayName(), FieldTypeName(field->FDataType), FieldTypeName(def->DataType())},
                           this);
        // A string field of size 20 on a column of size 30 would misjudge the length of the value
        // in the record, so it is refused.
        if (SizeMatters(field->FDataType) && def->Size() != field->FSize)
          DatabaseErrorFmt(SFieldSizeMismatch,
                           {field->DisplayName(), QString::number(field->FSize), QString::number(def->Size())}, this);
        field->FFieldNo = def->FieldNo();
        // These fields have a field number rather than a slot, so FCalcFieldsSize may stay 0; the
        // flag makes GetCalcFields run all the same.
        if (field->FFieldKind == TFieldKind::fkInternalCalc) FInternalCalcFields = true;
        break;
      }
      case TFieldKind::fkAggregate: break;
    }
  }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : FFields) field->FreeBuffers();
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields) {
    // Read-only fields are let through, since the user could not fill them in.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData && field->IsNull()) {
      // Focus moves before the raise, so the user lands on the first missing field; later ones are
      // not looked at.
      field->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
    }
  }
}

void TDataSet::CheckCanModify() const {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

bool TDataSet::GetIsIndexField(TField*) const { return false; }

void TDataSet::CloseBlob(TField*) {}

// --- Calculated fields --------------------------------------------------------------

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  // Without calculated, lookup or internally calculated fields, OnCalcFields is not called at all,
  // even if it is assigned.
  if (FCalcFieldsSize == 0 && !FInternalCalcFields) return;
  // The scope puts the old state back even if a handler raises, and keeps the calculated writes
  // from reaching controls.
  TTempStateScope calculating(*this, TDataSetState::dsCalcFields);
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  // Set before anything is computed, as CalcBuffer is how the concrete dataset finds the record
  // being calculated, which need not be the active one.
  FCalcBuffer = Buffer;
  // In dsInternalCalc only the handler runs; the slots and lookup values stay untouched.
  if (FState != TDataSetState::dsInternalCalc) {
    ClearCalcFields(Buffer);
    // Lookups come before the handler, so OnCalcFields can already read their results.
    CalculateLookupFields();
  }
  DoOnCalcFields();
}

void TDataSet::CalculateLookupFields() {
  for (TField* field : FFields)
    if (field->FieldKind() == TFieldKind::fkLookup) field->CalcLookupValue();
}

void TDataSet::UpdateCalcFields() {
  // With FRecordCount at 0 there is no record to calculate for, so the active buffer is left
  // alone.
  if (FState != TDataSetState::dsSetKey && FAutoCalcFields && FRecordCount > 0) GetCalcFields(ActiveBuffer());
}

// --- Field data ---------------------------------------------------------------------

bool TDataSet::GetFieldData(TField*, void*) { return false; }
bool TDataSet::GetFieldData(int, void*) { return false; }
void TDataSet::SetFieldData(TField*, const void*) {}

namespace {

bool NeedsConversion(TFieldType T) {
  return T == TFieldType::ftDate || T == TFieldType::ftTime || T == TFieldType::ftDateTime || T == TFieldType::ftBCD;
}

}  // namespace

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  // A null Buffer only asks whether there is a value, so there is nothing to convert.
  if (NativeFormat || Buffer == nullptr || !NeedsConversion(Field->DataType())) return GetFieldData(Field, Buffer);
  QByteArray native(Field->DataSize(), '\0');
  // On NULL the caller's buffer stays as it was; only the result tells.
  if (!GetFieldData(Field, native.data())) return false;
  DataConvert(Field, native.constData(), Buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  // A null Buffer means writing NULL and must go straight on, as DataConvert would read from it.
  if (NativeFormat || Buffer == nullptr || !NeedsConversion(Field->DataType())) {
    SetFieldData(Field, Buffer);
    return;
  }
  QByteArray native(Field->DataSize(), '\0');
  DataConvert(Field, Buffer, native.data(), true);
  SetFieldData(Field, native.constData());
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  // Raises an error naming the field, so the code after each call to it runs only with a usable
  // value.
  auto invalid = [Field]() { DatabaseErrorFmt(SFieldValueError, {Field->DisplayName()}, Field); };
  switch (Field->DataType()) {
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
      if (ToNative) {
        double value = 0;
        // Values are copied bytewise because the untyped buffers promise neither type nor
        // alignment.
        std::memcpy(&value, Source, sizeof value);
        TDayAndTime parts;
        if (!DayCountToDayAndTime(value, parts)) invalid();
        // A date field keeps only the day and a time field only the time; the other half of the
        // value is dropped.
        if (Field->DataType() == TFieldType::ftDate) {
          std::memcpy(Dest, &parts.Date, sizeof parts.Date);
        } else if (Field->DataType() == TFieldType::ftTime) {
          std::memcpy(Dest, &parts.Time, sizeof parts.Time);
        } else {
          // Day number 2 at one second past midnight becomes 2 * 86,400,000 + 1,000 = 172,801,000.
          const double msecs = static_cast<double>(parts.Date) * static_cast<double>(kMSecsPerDay) + parts.Time;
          std::memcpy(Dest, &msecs, sizeof msecs);
        }
      } else {
        double value = 0;
        if (Field->DataType() == TFieldType::ftDate) {
          int32_t day = 0;
          std::memcpy(&day, Source, sizeof day);
          value = static_cast<double>(day) - kDayNumberOfDayCountZero;
        } else if (Field->DataType() == TFieldType::ftTime) {
          int32_t msecs = 0;
          std::memcpy(&msecs, Source, sizeof msecs);
          // Milliseconds become a fraction of a day: 21,600,000 (6 hours) gives 0.25.
          value = static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
        } else {
          double msecs = 0;
          std::memcpy(&msecs, Source, sizeof msecs);
          // The bound keeps the day number within 32 bits: 1e15 milliseconds are about 11.6
          // million days. NaN and infinities are refused as well.
          if (!std::isfinite(msecs) || std::fabs(msecs) > 1e15) invalid();
          // Rounding down rather than towards zero keeps the time part non-negative: -1 gives day
          // -1 and 86,399,999 milliseconds.
          const double day = std::floor(msecs / static_cast<double>(kMSecsPerDay));
          TDayAndTime parts;
          parts.Date = static_cast<int32_t>(day);
          parts.Time = static_cast<int32_t>(std::llround(msecs - day * static_cast<double>(kMSecsPerDay)));
          // Rounding can reach a full day: 86,399,999.6 rounds to 86,400,000, which becomes
          // midnight of the next day.
          if (parts.Time >= kMSecsPerDay) {
            ++parts.Date;
            parts.Time = 0;
          }
          value = DayAndTimeToDayCount(parts);
        }
        std::memcpy(Dest, &value, sizeof value);
      }
      break;
    }
    case TFieldType::ftBCD: {
      if (ToNative) {
        Currency c;
        std::memcpy(&c.Value, Source, sizeof c.Value);
        // The field's Size serves as the number of decimals here, not as a byte length.
        const TBcd bcd = CurrencyToBcdValue(Field->Size(), c.Value);
        std::memcpy(Dest, &bcd, sizeof bcd);
      } else {
        TBcd bcd;
        std::memcpy(&bcd, Source, sizeof bcd);
        int64_t c = 0;
        // A decimal that does not convert to currency raises an error instead of handing on a
        // wrong amount.
        if (!TryBcdValueToCurrency(bcd, c)) invalid();
        std::memcpy(Dest, &c, sizeof c);
      }
      break;
    }
    // Other types have the same form on both sides; both buffers must hold DataSize bytes.
    default: std::memcpy(Dest, Source, static_cast<size_t>(Field->DataSize())); break;
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

int TDataSet::GetBlobFieldData(int FieldNo, QByteArray& Buffer) {
  // Emptied first, so an unknown field number or a missing stream leaves no old data behind; both
  // return 0, just as an empty BLOB does.
  Buffer.clear();
  TField* field = FFields.FieldByNumber(FieldNo);
  if (field == nullptr) return 0;
  const std::unique_ptr<TStream> stream = CreateBlobStream(field, TBlobStreamMode::bmRead);
  if (!stream) return 0;
  Buffer = stream->ReadAll();
  return static_cast<int>(Buffer.size());
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

TVariant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  // Value reads under the given state, which the concrete dataset can use to choose the buffer;
  // the old state returns even if reading raises.
  TTempStateScope inState(*this, State);
  return Field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const TVariant& Value) {
  // As the scope also disables controls, data sources do not hear of this write.
  TTempStateScope inState(*this, State);
  Field->SetValue(Value);
}

// --- Searching and filtering ------------------------------------------------------

bool TDataSet::Locate(const QString&, const TVariant&, TLocateOptions) { return false; }

TVariant TDataSet::Lookup(const QString&, const TVariant&, const QString&) { return TVariant::Null(); }

bool TDataSet::FindRecord(bool, bool) { return false; }

void TDataSet::SetFilterText(const QString& Value) { FFilterText = Value; }
void TDataSet::SetFiltered(bool Value) { FFiltered = Value; }
void TDataSet::SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }

}  // namespace kelvor::platform

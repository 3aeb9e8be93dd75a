// The field base: identity, presentation, the value protocol through the
// dataset, and the dataset's field list.
#include "platform/data/db/field.h"

#include <algorithm>
#include <utility>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"

namespace kelvor::platform {

// Links fields to their dataset and carries their values, while typed conversions are left to the
// subclasses. A field and its dataset's list refer to each other, and only the list's Add, Remove
// and DeleteAll change the field's side of that link. Reads run from Value or Text down to
// GetData, and writes from SetValue or SetText down to SetData; both end in the dataset unless a
// validation is running. Structural changes such as name, kind, size or lookup keys need a closed
// dataset. Presentation changes are allowed at any time and are reported to an active dataset as
// events.
TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// The order matters: the lookup dataset's notification goes first, then an open dataset is closed
// while this field is still in its list, and the field leaves the list last. A field deleted by
// DeleteAll arrives here with FDataSet already null and skips the dataset part.
TField::~TField() {
  Destroying();
  if (FLookupDataSet != nullptr) FLookupDataSet->RemoveFreeNotification(this);
  if (FDataSet != nullptr) {
    // A dataset does not keep running without one of its fields.
    if (!FDataSet->IsDestroying() && FDataSet->Active()) {
      try {
        FDataSet->Close();
      } catch (...) {
        // An exception must not leave a destructor, so a failed close is handed to the
        // application's handler and the removal below still takes place.
        ApplicationHandleCurrentException();
      }
    }
    FDataSet->FFields.Remove(this);
  }
}

void TField::CheckInactive() {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
}

// All checks come before the first list change, so a refusal leaves the field where it was. The
// field needs its name before it joins a dataset, because CheckFieldName refuses an empty one.
// FDataSet is not assigned here: Remove and Add do that. Passing null only detaches.
void TField::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (ADataSet != nullptr) {
    ADataSet->CheckInactive();
    ADataSet->FFields.CheckFieldName(FFieldName);
  }
  if (FDataSet != nullptr) FDataSet->FFields.Remove(this);
  if (ADataSet != nullptr) ADataSet->FFields.Add(this);
}

void TField::SetFieldName(const QString& Value) {
  if (Value == FFieldName) return;
  if (FDataSet != nullptr) {
    FDataSet->CheckInactive();
    // A change of letter case alone, such as "Name" to "NAME", skips the check, since the search
    // ignores case and would find this very field as the duplicate.
    if (Value.compare(FFieldName, Qt::CaseInsensitive) != 0) FDataSet->FFields.CheckFieldName(Value);
  }
  FFieldName = Value;
  if (FDataSet != nullptr) FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

void TField::SetFieldKind(TFieldKind Value) {
  if (Value == FFieldKind) return;
  CheckInactive();
  // Kinds other than these two need a value of fixed, known length, so BLOBs and fields with a
  // DataSize of 0 are refused.
  if (Value != TFieldKind::fkData && Value != TFieldKind::fkInternalCalc && (IsBlob() || DataSize() == 0))
    DatabaseErrorFmt(SInvalidCalcType, {DisplayName()});
  FFieldKind = Value;
}

void TField::SetSize(int Value) {
  if (Value == FSize) return;
  CheckInactive();
  CheckTypeSize(Value);
  FSize = Value;
}

// The base accepts a non-zero size only for BLOBs; a kind with a variable length has to override
// this. SetSize calls it before storing, so a refused size changes nothing.
void TField::CheckTypeSize(int Value) const {
  if (Value != 0 && !IsBlob()) DatabaseError(SInvalidFieldSize);
}

int TField::Index() const { return FDataSet != nullptr ? FDataSet->FFields.IndexOf(this) : -1; }

void TField::SetIndex(int Value) {
  if (FDataSet == nullptr) return;
  FDataSet->FFields.Move(this, Value);
}

bool TField::IsIndexField() const { return FDataSet != nullptr && FDataSet->GetIsIndexField(const_cast<TField*>(this)); }

void TField::SetDisplayLabel(const QString& Value) {
  // A label equal to the field name is no label of its own.
  const QString label = Value == FFieldName ? QString() : Value;
  // The comparison uses the reduced label, so giving an unlabelled field its own name as label
  // sends no event. Because the stored label stays empty, the shown label follows a later rename.
  if (label == FDisplayLabel) return;
  FDisplayLabel = label;
  PropertyChanged(true);
}

void TField::SetDisplayWidth(int Value) {
  if (Value == FDisplayWidth) return;
  // A negative width makes DisplayWidth fall back to the default of the field's kind.
  FDisplayWidth = Value;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  PropertyChanged(false);
}

void TField::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  PropertyChanged(true);
}

void TField::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  PropertyChanged(true);
}

// A field without a dataset raises instead of answering false. While a search key is being entered
// (dsSetKey), being an index field decides alone, and neither the field kind nor the dataset's own
// CanModify is asked. FReadOnly wins in both cases.
bool TField::CanModify() const {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  if (FReadOnly) return false;
  if (FDataSet->State() == TDataSetState::dsSetKey) return IsIndexField();
  return (FFieldKind == TFieldKind::fkData || FFieldKind == TFieldKind::fkInternalCalc) && FDataSet->CanModify();
}

void TField::PropertyChanged(bool LayoutAffected) {
  if (FDataSet != nullptr && FDataSet->Active())
    FDataSet->DataEvent(LayoutAffected ? TDataEvent::deLayoutChange : TDataEvent::deDataSetChange, 0);
}

void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  CheckInactive();
  // The registration moves with the pointer: the old dataset must stop notifying this field, and
  // the new one must announce its destruction so that Notification can clear the pointer.
  if (FLookupDataSet != nullptr) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = Value;
  if (FLookupDataSet != nullptr) FLookupDataSet->FreeNotification(this);
}

void TField::SetKeyFields(const QString& Value) {
  CheckInactive();
  // The names are split before either member changes, so an exception while splitting leaves
  // FKeyFields and FKeyFieldNames matching each other.
  std::vector<QString> names = SplitFieldNames(Value);
  FKeyFields = Value;
  FKeyFieldNames = std::move(names);
}

void TField::SetLookupKeyFields(const QString& Value) {
  CheckInactive();
  FLookupKeyFields = Value;
}

void TField::SetLookupResultField(const QString& Value) {
  CheckInactive();
  FLookupResultField = Value;
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
}

// Without an open lookup dataset or with a null key nothing is written, and the field's slot keeps
// what it held. The result goes through SetValue to SetData, which accepts a lookup field only in
// state dsCalcFields, so the dataset must be in that state when it calls this.
void TField::CalcLookupValue() {
  if (FLookupDataSet == nullptr || !FLookupDataSet->Active()) return;
  // One key (the usual lookup) is read by its name as split once.
  const TVariant key = FKeyFieldNames.size() == 1 ? FDataSet->FieldByName(FKeyFieldNames.front())->Value()
                                                  : FDataSet->FieldValues(FKeyFields);
  if (key.IsNull()) return;
  SetValue(FLookupDataSet->Lookup(FLookupKeyFields, key, FLookupResultField));
}

// --- Values ---------------------------------------------------------------------

bool TField::GetData(void* Buffer, bool NativeFormat) const {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // During OnValidate the handler reads the proposed value, not the stored one: every getter that
  // ends here is answered from the buffer given to Validate. A null buffer there stands for NULL.
  if (FValidating) {
    if (FValueBuffer == nullptr) return false;
    if (Buffer != nullptr) {
      // The buffer is in native form, so a native read is a plain copy of DataSize bytes, and a
      // value-form read needs the dataset's conversion.
      if (NativeFormat) std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
      else FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, Buffer, false);
    }
    return true;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // A lookup value comes from its lookup dataset only.
  if (FFieldKind == TFieldKind::fkLookup && FDataSet->State() != TDataSetState::dsCalcFields)
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
  FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  // A scope object resets both members even when OnValidate throws to reject the value; otherwise
  // later reads would keep using a buffer that may be gone.
  struct TValidating {
    TField& Field;
    TValidating(TField& F, const void* Buffer) : Field(F) {
      Field.FValueBuffer = Buffer;
      Field.FValidating = true;
    }
    ~TValidating() {
      Field.FValidating = false;
      Field.FValueBuffer = nullptr;
    }
  } validating(*this, Buffer);
  OnValidate(*this);
}

void TField::FocusControl() {
  if (FDataSet != nullptr && FDataSet->Active()) {
    // The event carries the address of this local pointer, so receivers can use it only while
    // DataEvent runs.
    TField* field = this;
    FDataSet->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(&field));
  }
}

// Nullness is a GetData call without a target buffer, so during validation it refers to the
// proposed value too.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), QString::fromLatin1(TypeName)});
}

void TField::RangeError(const QString& Value, const QString& Min, const QString& Max) const {
  DatabaseErrorFmt(SFieldRangeError, {Value, DisplayName(), Min, Max});
}

// This goes straight to GetText and leaves out OnGetText, so program code gets the field's own
// text even where a handler changes what Text and DisplayText return.
QString TField::AsString() const {
  QString text;
  GetText(text, false);
  return text;
}
void TField::SetAsString(const QString&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
Currency TField::AsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrency(Currency) { AccessError("Currency"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
QByteArray TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const QByteArray&) { AccessError("Bytes"); }

TVariant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const TVariant&) { AccessError("Variant"); }

// NULL is dealt with here, so GetAsVariant overrides are reached from here only for a field that
// has a value.
TVariant TField::Value() const {
  if (IsNull()) return TVariant::Null();
  return GetAsVariant();
}

void TField::SetValue(const TVariant& Value) {
  if (VarIsNullOrEmpty(Value)) Clear();
  else SetVarValue(Value);
}

// The three variants of the value differ only in the dataset state passed on; the dataset picks
// the record that belongs to it.
TVariant TField::OldValue() const {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField*>(this));
}

TVariant TField::CurValue() const {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetStateFieldValue(TDataSetState::dsCurValue, const_cast<TField*>(this));
}

TVariant TField::NewValue() const {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetStateFieldValue(TDataSetState::dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const TVariant& Value) {
  if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  FDataSet->SetStateFieldValue(TDataSetState::dsNewValue, this, Value);
}

void TField::GetText(QString& Text, bool) const { Text = IsNull() ? QString() : GetAsVariant().AsString(); }

QString TField::Text() const {
  QString text;
  if (OnGetText) OnGetText(const_cast<TField&>(*this), text, false);
  else GetText(text, false);
  return text;
}

void TField::CheckText(const QString&) const {}

void TField::SetText(const QString& Value) {
  // The check runs before the handler, so OnSetText is not called with a text the field refuses.
  CheckText(Value);
  if (OnSetText) OnSetText(*this, Value);
  else SetAsString(Value);
}

QString TField::DisplayText() const {
  QString text;
  if (OnGetText) OnGetText(const_cast<TField&>(*this), text, true);
  else GetText(text, true);
  return text;
}

// --- TFields ----------------------------------------------------------------------

TField* TFields::Fields(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
  return FList[static_cast<size_t>(Index)];
}

TField* TFields::FindField(const QString& FieldName) const {
  // Names equal but for case have the same length (case folds character by
  // character): the length rules out most names before they are folded, and
  // a name written as defined matches without folding.
  for (TField* f : FList)
    if (f->FFieldName.size() == FieldName.size() &&
        (f->FFieldName == FieldName || f->FFieldName.compare(FieldName, Qt::CaseInsensitive) == 0))
      return f;
  return nullptr;
}

TField* TFields::FieldByName(const QString& FieldName) const {
  TField* f = FindField(FieldName);
  if (f == nullptr) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
  return f;
}

// Returns the first match in display order. Numbers need not be unique: fields without a dataset
// number share 0.
TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* f : FList)
    if (f->FFieldNo == FieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  const auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TFields::CheckFieldName(const QString& FieldName) const {
  if (FieldName.isEmpty()) DatabaseError(SFieldNameMissing, FDataSet);
  if (FindField(FieldName) != nullptr) DatabaseErrorFmt(SDuplicateFieldName, {FieldName}, FDataSet);
}

void TFields::GetFieldNames(TStrings& List) const {
  TUpdateScope<TStrings> update(List);
  List.Clear();
  for (TField* f : FList) List.Add(f->FFieldName);
}

// Checks neither name nor state, which SetDataSet has done before. The back pointer is set before
// the event, so receivers see the field fully attached.
void TFields::Add(TField* Field) {
  FList.push_back(Field);
  Field->FDataSet = FDataSet;
  FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

void TFields::Remove(TField* Field) {
  const auto it = std::find(FList.begin(), FList.end(), Field);
  if (it == FList.end()) return;
  FList.erase(it);
  Field->FDataSet = nullptr;
  // A dataset being destroyed gets no event, and a field that is not in the list was left
  // untouched above.
  if (!FDataSet->IsDestroying()) FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

void TFields::Move(TField* Field, int NewIndex) {
  const int current = IndexOf(Field);
  if (current < 0) return;
  // Out-of-range targets go to the nearest end: with four fields, 9 becomes 3.
  NewIndex = std::clamp(NewIndex, 0, Count() - 1);
  if (NewIndex == current) return;
  FList.erase(FList.begin() + current);
  // NewIndex is the position after the move, so it needs no correction for the erased entry:
  // moving A in A, B, C, D to 2 leaves B, C, D, and inserting at 2 gives B, C, A, D.
  FList.insert(FList.begin() + NewIndex, Field);
  FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
  Field->PropertyChanged(true);
}

void TFields::DeleteAll() {
  while (!FList.empty()) {
    TField* f = FList.back();
    FList.pop_back();
    // Unlinking before the delete keeps the destructor from closing the dataset or searching the
    // list again, and no list event is sent for each field.
    f->FDataSet = nullptr;
    delete f;
  }
}

std::vector<QString> SplitFieldNames(const QString& FieldNames) {
  std::vector<QString> names;
  // One name, the usual case (a lookup's key, a locate's field): nothing to
  // split, and a name without spaces around it is shared, not copied.
  if (!FieldNames.contains(QLatin1Char(';'))) {
    QString name = FieldNames.trimmed();
    // An empty or blank list gives an empty vector, not one empty name.
    if (!name.isEmpty()) names.push_back(std::move(name));
    return names;
  }
  // The views point into FieldNames, so each is copied into a string of its own. For example, " A
  // ; ;B" gives "A" and "B".
  ForEachFieldName(FieldNames, [&names](QStringView Name) { names.push_back(Name.toString()); });
  return names;
}

}  // namespace kelvor::platform

// Parameters.
#include "platform/data/db/params.h"

#include "platform/data/core/component.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/field.h"

namespace kelvor::platform {

// Holds typed parameter values and copies them between parameters and from fields. Each typed
// setter fixes the data type first and then calls SetValue, which derives a type from the variant
// only while the type is still ftUnknown. Null and bound are kept apart: a parameter can be bound
// to NULL, or not bound at all. Getters test for NULL before converting and return 0, false or
// empty text. The collection finds parameters by name, ignoring case.
TFieldType FieldTypeOfVariant(const TVariant& Value) {
  switch (Value.Type()) {
    case TVarType::varSmallint:
    case TVarType::varByte: return TFieldType::ftSmallint;
    case TVarType::varInteger:
    case TVarType::varLongWord: return TFieldType::ftInteger;
    case TVarType::varDouble: return TFieldType::ftFloat;
    case TVarType::varCurrency: return TFieldType::ftBCD;
    case TVarType::varDate: return TFieldType::ftDateTime;
    case TVarType::varString:
    case TVarType::varUString: return TFieldType::ftString;
    case TVarType::varBoolean: return TFieldType::ftBoolean;
    case TVarType::varWord: return TFieldType::ftWord;
    case TVarType::varInt64: return TFieldType::ftLargeint;
    case TVarType::varBytes: return TFieldType::ftBlob;
    default: return TFieldType::ftUnknown;
  }
}

// Drops the value even when the type stays the same, so the type has to be set before the value.
// The bound flag is left as it was.
void TParam::SetDataType(TFieldType Value) {
  FDataType = Value;
  FValue = TVariant();
  FNull = true;
}

void TParam::Clear() {
  FNull = true;
  FValue = TVariant();
}

void TParam::SetValue(const TVariant& Value) {
  // An empty variant unbinds the parameter, while a Null one binds it to NULL; both set FNull. An
  // empty variant also leaves an ftUnknown type unknown.
  FBound = !Value.IsEmpty();
  FNull = VarIsNullOrEmpty(Value);
  if (FDataType == TFieldType::ftUnknown) FDataType = FieldTypeOfVariant(Value);
  FValue = Value;
}

QString TParam::AsString() const {
  if (IsNull()) return QString();
  // A boolean takes the shared true and false texts instead of the variant's own conversion.
  if (FDataType == TFieldType::ftBoolean)
    return QString::fromUtf8(FValue.AsBoolean() ? STextTrue : STextFalse);
  return FValue.AsString();
}

void TParam::SetAsString(const QString& Value) {
  FDataType = TFieldType::ftString;
  SetValue(TVariant(Value));
}

int32_t TParam::AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
void TParam::SetAsInteger(int32_t Value) {
  FDataType = TFieldType::ftInteger;
  SetValue(TVariant(Value));
}

int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
void TParam::SetAsLargeInt(int64_t Value) {
  FDataType = TFieldType::ftLargeint;
  SetValue(TVariant(Value));
}

double TParam::AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
void TParam::SetAsFloat(double Value) {
  FDataType = TFieldType::ftFloat;
  SetValue(TVariant(Value));
}

Currency TParam::AsCurrency() const { return IsNull() ? Currency{} : FValue.AsCurrency(); }
void TParam::SetAsCurrency(Currency Value) {
  // Set beforehand because SetValue would derive ftBCD from a currency variant.
  FDataType = TFieldType::ftCurrency;
  SetValue(TVariant(Value));
}

bool TParam::AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
void TParam::SetAsBoolean(bool Value) {
  FDataType = TFieldType::ftBoolean;
  SetValue(TVariant(Value));
}

double TParam::AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
void TParam::SetAsDateTime(double Value) {
  FDataType = TFieldType::ftDateTime;
  SetValue(TVariant::FromDateTime(Value));
}
// Dates, times and date-times share one variant form; only FDataType tells them apart, so it must
// be set before SetValue.
void TParam::SetAsDate(double Value) {
  FDataType = TFieldType::ftDate;
  SetValue(TVariant::FromDateTime(Value));
}
void TParam::SetAsTime(double Value) {
  FDataType = TFieldType::ftTime;
  SetValue(TVariant::FromDateTime(Value));
}

void TParam::SetAsMemo(const QString& Value) {
  // The value is plain text, from which ftString would be derived; the type set here keeps it a
  // memo.
  FDataType = TFieldType::ftMemo;
  SetValue(TVariant(Value));
}

void TParam::SetAsBlob(const QByteArray& Value) {
  FDataType = TFieldType::ftBlob;
  SetValue(TVariant(Value));
}

// Takes over the field's type and name along with its value. It bypasses SetValue so that the
// parameter ends up bound even when the field is NULL.
void TParam::AssignField(const TField& Field) {
  FDataType = Field.DataType();
  const TVariant value = Field.Value();
  if (value.IsNull()) {
    Clear();
  } else {
    FValue = value;
    FNull = false;
  }
  FBound = true;
  FName = Field.FieldName();
}

QString TParam::DisplayName() const { return FName.isEmpty() ? TCollectionItem::DisplayName() : FName; }

void TParam::Assign(const TPersistent& Source) {
  if (const auto* param = dynamic_cast<const TParam*>(&Source)) {
    FDataType = param->FDataType;
    FParamType = param->FParamType;
    if (param->IsNull()) {
      // Clear leaves type and bound flag alone, so a NULL source still passes on both.
      Clear();
    } else {
      FValue = param->FValue;
      FNull = false;
    }
    FBound = param->FBound;
    FName = param->FName;
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(&Source)) {
    AssignField(*field);
    return;
  }
  TCollectionItem::Assign(Source);
}

std::unique_ptr<TCollectionItem> TParams::CreateItem() { return std::make_unique<TParam>(); }

TParam* TParams::CreateParam(TFieldType FldType, const QString& ParamName, TParamType ParamType) {
  TParam* param = AddParam();
  // The order matters only around the value: SetDataType clears it, so a new parameter starts as
  // NULL with its type known.
  param->SetName(ParamName);
  param->SetDataType(FldType);
  param->SetParamType(ParamType);
  return param;
}

// Searches from the front, so with duplicate names the first one wins. Returns nullptr if none
// matches; ParamByName raises an error instead.
TParam* TParams::FindParam(const QString& Value) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name().compare(Value, Qt::CaseInsensitive) == 0) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const QString& Value) const {
  TParam* param = FindParam(Value);
  // The cast gives nullptr when the owner is not a component, and the error is then raised without
  // one.
  if (param == nullptr) DatabaseErrorFmt(SParameterNotFound, {Value}, dynamic_cast<const TComponent*>(GetOwner()));
  return param;
}

void TParams::AssignValues(const TParams& Value) {
  for (int i = 0; i < Value.Count(); ++i) {
    TParam* target = FindParam(Value.Items(i)->Name());
    // Parameters are matched by name, not position, and those without a counterpart here are
    // skipped. Assign copies type, direction and bound state too, and the name in the source's
    // spelling.
    if (target != nullptr) target->Assign(*Value.Items(i));
  }
}

}  // namespace kelvor::platform

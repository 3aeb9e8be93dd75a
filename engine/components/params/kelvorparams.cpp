// Parameters: reference items, typed access, assignment, and the collection.
#include "components/params/kelvorparams.h"


#include "platform/data/core/ansitext.h"
#include "platform/data/core/component.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/field.h"
#include "platform/data/db/fieldkinds.h"
#include "platform/data/db/params.h"

namespace kelvor::components {

using platform::Currency;
using platform::TFieldType;
using platform::TVariant;
using platform::TVarType;

namespace {

// The type a parameter without one takes from its first value: the form
// library's, except that a byte array gives none.
TFieldType FieldTypeOfValue(const TVariant& Value) {
  // Returning ftUnknown leaves the parameter untyped after StoreValue, so a later value can still
  // decide its type.
  return Value.Type() == TVarType::varBytes ? TFieldType::ftUnknown : platform::FieldTypeOfVariant(Value);
}

// Value converted to the kind of variant a field of Type holds; Empty when
// the type has no kind.
TVariant ValueOfKind(const TVariant& Value, TFieldType Type) {
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: return TVariant(Value.AsString());
    // The casts narrow without a range check: 70000 becomes 4464 as a smallint, and -1 becomes
    // 65535 as a word.
    case TFieldType::ftSmallint: return TVariant(static_cast<int16_t>(Value.AsInteger()));
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return TVariant(Value.AsInteger());
    case TFieldType::ftWord: return TVariant(static_cast<uint16_t>(Value.AsInteger()));
    case TFieldType::ftBoolean: return TVariant(Value.AsBoolean());
    case TFieldType::ftFloat: return TVariant(Value.AsDouble());
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: return TVariant(Value.AsCurrency());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return TVariant::FromDateTime(Value.AsDateTime());
    case TFieldType::ftLargeint: return TVariant(Value.AsInt64());
    // BLOB, graphic and unknown types end here, so SetDataType replaces the old value with an
    // empty one.
    default: return {};
  }
}

// The text, memo and BLOB setters and SetText all store through this, so their values are held as
// ANSI strings, not UTF-16.
TVariant AnsiValue(const QString& Text) { return TVariant::FromAnsiString(platform::ToAnsi(Text)); }

}  // namespace

// ---- Reference and value -------------------------------------------------------------------

TKELVORParam& TKELVORParam::Reference() const {
  // Parameters of one name share the type and value of the first such item: with names a, b, a,
  // the third resolves to the first. The answer is cached until ClearReferences. An unnamed item,
  // or one outside a TKELVORParams collection, is its own reference.
  if (FParamRef == nullptr) {
    auto* self = const_cast<TKELVORParam*>(this);
    auto* params = dynamic_cast<TKELVORParams*>(Collection());
    TKELVORParam* first = params != nullptr && !FName.isEmpty() ? params->FindParam(FName) : nullptr;
    FParamRef = first != nullptr ? first : self;
  }
  return *FParamRef;
}

void TKELVORParam::SetName(const QString& Value) {
  // This test is case-sensitive, so a change of case alone still updates both stored forms of the
  // name.
  if (Value == FName) return;
  FAnsiName = platform::ToAnsi(Value);
  FName = Value;
  // The name decides which item is the reference of which.
  if (auto* params = dynamic_cast<TKELVORParams*>(Collection())) params->ClearReferences();
}

TFieldType TKELVORParam::DataType() const { return Reference().FDataType; }

// Changing the type normally discards the value, so callers set the type first and the value after
// it. Only a component being designed keeps its value, converted to the new type.
void TKELVORParam::SetDataType(TFieldType Value) {
  TKELVORParam& reference = Reference();
  reference.FDataType = Value;
  const auto* params = dynamic_cast<const TKELVORParams*>(Collection());
  const platform::TComponent* owner = params != nullptr ? params->OwnerComponent() : nullptr;
  if (owner != nullptr && owner->IsDesigning() && !reference.FData.IsEmpty() && !reference.FData.IsNull()) {
    try {
      reference.FData = ValueOfKind(reference.FData, Value);
    } catch (const platform::Exception&) {
      // A value that cannot be converted is dropped, so the type change still goes through.
      reference.FData = TVariant();
    }
    return;
  }
  // FNull and FBound stay as they were; IsNull reports true anyway because it also looks at the
  // emptied FData.
  reference.FData = TVariant();
}

const TVariant& TKELVORParam::Value() const { return Reference().FData; }

void TKELVORParam::SetValue(const TVariant& Value) { Reference().StoreValue(Value); }

// SetValue calls this on the reference item, so the fields written here are the shared ones.
void TKELVORParam::StoreValue(const TVariant& Value) {
  // A Null value counts as bound and an Empty one as unbound, though both are null to IsNull.
  FBound = !Value.IsEmpty();
  FNull = platform::VarIsNullOrEmpty(Value);
  // Only an untyped parameter takes its type from the value. Once typed, it stores a value of
  // another kind unconverted and keeps its type.
  if (FDataType == TFieldType::ftUnknown) FDataType = FieldTypeOfValue(Value);
  FData = Value;
}

bool TKELVORParam::IsNull() const {
  const TKELVORParam& reference = Reference();
  return reference.FNull || platform::VarIsNullOrEmpty(reference.FData);
}

// The type and the bound flag survive, so a bound parameter that is cleared is still bound, now to
// NULL.
void TKELVORParam::Clear() {
  TKELVORParam& reference = Reference();
  reference.FNull = true;
  reference.FData = TVariant();
}

// ---- Typed access ----------------------------------------------------------------------------

bool TKELVORParam::AsBoolean() const { return !IsNull() && Value().AsBoolean(); }
void TKELVORParam::SetAsBoolean(bool Value) {
  // In these setters the type goes in before the value, so that on an item that is its own
  // reference StoreValue finds a type and does not derive one from the variant. Writing FDataType
  // directly also skips the conversion and emptying that SetDataType does.
  FDataType = TFieldType::ftBoolean;
  SetValue(TVariant(Value));
}

double TKELVORParam::AsFloat() const { return IsNull() ? 0 : Value().AsDouble(); }
void TKELVORParam::SetAsFloat(double Value) {
  FDataType = TFieldType::ftFloat;
  SetValue(TVariant(Value));
}

Currency TKELVORParam::AsCurrency() const { return IsNull() ? Currency{} : Value().AsCurrency(); }
void TKELVORParam::SetAsCurrency(Currency Value) {
  FDataType = TFieldType::ftCurrency;
  SetValue(TVariant(Value));
}
// The variant is the same Currency one that SetAsCurrency stores; only the type tells the two
// apart.
void TKELVORParam::SetAsBCD(Currency Value) {
  FDataType = TFieldType::ftBCD;
  SetValue(TVariant(Value));
}

int32_t TKELVORParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
void TKELVORParam::SetAsInteger(int32_t Value) {
  FDataType = TFieldType::ftInteger;
  SetValue(TVariant(Value));
}
// Only the type says small integer: the 32-bit number is stored as given, so 70000 is not narrowed
// here as it would be in ValueOfKind.
void TKELVORParam::SetAsSmallInt(int32_t Value) {
  FDataType = TFieldType::ftSmallint;
  SetValue(TVariant(Value));
}
void TKELVORParam::SetAsWord(int32_t Value) {
  FDataType = TFieldType::ftWord;
  SetValue(TVariant(Value));
}

int64_t TKELVORParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
void TKELVORParam::SetAsLargeInt(int64_t Value) {
  FDataType = TFieldType::ftLargeint;
  SetValue(TVariant(Value));
}

QString TKELVORParam::AsString() const {
  if (IsNull()) return QString();
  // A Boolean parameter reads as the form library's True or False text. The type tested is the
  // reference's, so repeats of a name read alike.
  if (DataType() == TFieldType::ftBoolean)
    return QString::fromUtf8(Value().AsBoolean() ? platform::STextTrue : platform::STextFalse);
  return Value().AsString();
}
void TKELVORParam::SetAsString(const QString& Value) {
  FDataType = TFieldType::ftString;
  SetValue(AnsiValue(Value));
}

QString TKELVORParam::AsMemo() const { return IsNull() ? QString() : Value().AsString(); }
void TKELVORParam::SetAsMemo(const QString& Value) {
  FDataType = TFieldType::ftMemo;
  SetValue(AnsiValue(Value));
}

void TKELVORParam::SetAsBlob(const QString& Value) {
  FDataType = TFieldType::ftBlob;
  SetValue(AnsiValue(Value));
}

double TKELVORParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDateTime(); }
void TKELVORParam::SetAsDateTime(double Value) {
  FDataType = TFieldType::ftDateTime;
  SetValue(TVariant::FromDateTime(Value));
}
// The number is passed on whole: the type alone marks it as a date, and a time part such as the
// .75 in 45000.75 is not cut off here.
void TKELVORParam::SetAsDate(double Value) {
  FDataType = TFieldType::ftDate;
  SetValue(TVariant::FromDateTime(Value));
}
void TKELVORParam::SetAsTime(double Value) {
  FDataType = TFieldType::ftTime;
  SetValue(TVariant::FromDateTime(Value));
}

// Unlike SetAsString this leaves the type alone: an integer parameter stays ftInteger while
// holding a text, and an untyped one takes its type from the ANSI variant.
void TKELVORParam::SetText(const QString& Value) { SetValue(AnsiValue(Value)); }

// ---- Fields and assignment --------------------------------------------------------------------

void TKELVORParam::AssignFieldValue(const platform::TField& Field, const TVariant& Value) {
  // The field's type is adjusted in two cases: a fixed-length string field gives ftFixedChar, and
  // a memo field with a Size above 512 gives ftString. A Size of exactly 512 stays a memo.
  TFieldType type = Field.DataType();
  if (const auto* text = dynamic_cast<const platform::TStringField*>(&Field); text != nullptr && text->FixedChar())
    type = TFieldType::ftFixedChar;
  else if (type == TFieldType::ftMemo && Field.Size() > 512)
    type = TFieldType::ftString;
  // This must come before the value, because it empties or converts whatever the parameter holds.
  SetDataType(type);
  if (Value.IsNull()) Clear();
  else SetValue(Value);
  // Set last, since StoreValue would leave the flag False for an Empty value and Clear does not
  // touch it. A null field thus still binds the parameter.
  FBound = true;
}

void TKELVORParam::AssignField(const platform::TField& Field) {
  AssignFieldValue(Field, Field.Value());
  // The rename comes last: type and value are stored under the old name's reference, then the
  // cached references are dropped.
  SetName(Field.FieldName());
}

QString TKELVORParam::DisplayName() const { return FName.isEmpty() ? TCollectionItem::DisplayName() : FName; }

void TKELVORParam::Assign(const platform::TPersistent& Source) {
  // The order matters: the type discards the old value, the value step recomputes the bound flag,
  // and only then is the source's own flag copied over it. The name follows because changing it
  // resets the references.
  auto assignParam = [this](TFieldType Type, bool Null, const TVariant& Data, bool Bound, const QString& Name) {
    SetDataType(Type);
    if (Null) Clear();
    else SetValue(Data);
    FBound = Bound;
    SetName(Name);
  };
  if (const auto* param = dynamic_cast<const TKELVORParam*>(&Source)) {
    // The source's getters go through its own reference, so copying a repeated parameter copies
    // the value held by the first of that name.
    assignParam(param->DataType(), param->IsNull(), param->Value(), param->Bound(), param->Name());
    return;
  }
  if (const auto* param = dynamic_cast<const platform::TParam*>(&Source)) {
    assignParam(param->DataType(), param->IsNull(), param->Value(), param->Bound(), param->Name());
    return;
  }
  if (const auto* field = dynamic_cast<const platform::TField*>(&Source)) {
    AssignField(*field);
    return;
  }
  // Lines of text become one memo value; the parameter keeps its name, as it also does for the
  // streamed sources below.
  if (const auto* strings = dynamic_cast<const platform::TStrings*>(&Source)) {
    SetAsMemo(strings->Text());
    return;
  }
  if (const auto* persist = dynamic_cast<const platform::IStreamPersist*>(&Source)) {
    // A dataset's rows become a BLOB, anything else that saves itself (a
    // picture) a graphic. Saving may first post the source's pending edit,
    // as the form library hands assignment sources over writable.
    platform::TMemoryStream stream;
    const_cast<platform::IStreamPersist*>(persist)->SaveToStream(stream);
    LoadFromStream(stream, dynamic_cast<const platform::TDataSet*>(&Source) != nullptr ? TFieldType::ftBlob
                                                                                       : TFieldType::ftGraphic);
    return;
  }
  TCollectionItem::Assign(Source);
}

void TKELVORParam::AssignTo(platform::TPersistent& Dest) const {
  // A field receives only the value; its name and type are not touched.
  if (auto* field = dynamic_cast<platform::TField*>(&Dest)) {
    field->SetValue(Value());
    return;
  }
  if (auto* param = dynamic_cast<platform::TParam*>(&Dest)) {
    // The update scope groups the several changes below into one for the target's collection.
    platform::TUpdateScope<platform::TCollection> update(param->Collection());
    param->SetDataType(DataType());
    if (IsNull()) param->Clear();
    else param->SetValue(Value());
    // Copied after the value, so the target ends with this item's flag whatever storing the value
    // did to it.
    param->SetBound(FBound);
    param->SetName(FName);
    return;
  }
  // A destination that can load from a stream but is no dataset falls through to the base class.
  if (auto* persist = dynamic_cast<platform::IStreamPersist*>(&Dest);
      persist != nullptr && dynamic_cast<platform::TDataSet*>(&Dest) != nullptr) {
    // Into a dataset: the value is the rows its LoadFromStream reads.
    platform::TMemoryStream stream;
    SaveToStream(stream);
    persist->LoadFromStream(stream);
    return;
  }
  TCollectionItem::AssignTo(Dest);
}

// ---- The collection ------------------------------------------------------------------------------

std::unique_ptr<platform::TCollectionItem> TKELVORParams::CreateItem() { return std::make_unique<TKELVORParam>(); }

// Null when the owner is no component; SetDataType then treats the parameters as not being
// designed.
platform::TComponent* TKELVORParams::OwnerComponent() const { return dynamic_cast<platform::TComponent*>(GetOwner()); }

// Gives the reference, not the item at Index: with names a, b, a, Items(2) is the first item.
// ToEngineValues relies on this to send one shared value at each position of a name. Code needing
// the item itself uses Item.
TKELVORParam* TKELVORParams::Items(int Index) const { return &static_cast<TKELVORParam*>(Item(Index))->Reference(); }

TKELVORParam* TKELVORParams::CreateParam(TFieldType FldType, const QString& ParamName) {
  auto* param = static_cast<TKELVORParam*>(Add());
  // The name goes first because SetDataType works through the reference. If ParamName is already
  // in use, the type lands on the earlier item and affects its value, while the new item is still
  // the one returned.
  param->SetName(ParamName);
  param->SetDataType(FldType);
  return param;
}

// Scans from the start and returns the first match, which is what makes the first item of a name
// the reference for the rest. An empty Value matches an unnamed parameter, so Reference tests for
// an empty name before calling.
TKELVORParam* TKELVORParams::FindParam(const QString& Value) const {
  for (int i = 0; i < Count(); ++i) {
    auto* param = static_cast<TKELVORParam*>(Item(i));
    // Names of different lengths never match (the compare folds case one
    // code unit at a time); a name written as defined matches without folding.
    if (param->FName.size() == Value.size() &&
        (param->FName == Value || param->FName.compare(Value, Qt::CaseInsensitive) == 0))
      return param;
  }
  return nullptr;
}

// An unknown name raises a database error here, so callers need no null test as they do with
// FindParam.
TKELVORParam* TKELVORParams::ParamByName(const QString& Value) const {
  TKELVORParam* param = FindParam(Value);
  if (param == nullptr)
    platform::DatabaseErrorFmt(QString::fromUtf8(platform::SParameterNotFound), {Value}, OwnerComponent());
  return param;
}

void TKELVORParams::AssignValues(const TKELVORParams& Value) {
  for (int i = 0; i < Value.Count(); ++i) {
    const auto* source = static_cast<const TKELVORParam*>(Value.Item(i));
    // Parameters found on one side only are left alone. Assign copies the name too, so a target
    // "Id" matched by a source "ID" ends up spelled "ID".
    if (TKELVORParam* target = FindParam(source->Name())) target->Assign(*source);
  }
}

void TKELVORParams::AssignValues(const platform::TParams& Value) {
  for (int i = 0; i < Value.Count(); ++i) {
    const platform::TParam* source = Value.Items(i);
    if (TKELVORParam* target = FindParam(source->Name())) target->Assign(*source);
  }
}

// Compares position by position, so the same parameters in another order are unequal. Names must
// agree in case here, although FindParam ignores it.
bool TKELVORParams::IsEqual(const TKELVORParams& Value) const {
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const auto* mine = static_cast<const TKELVORParam*>(Item(i));
    const auto* theirs = static_cast<const TKELVORParam*>(Value.Item(i));
    const TVariant& a = mine->Value();
    const TVariant& b = theirs->Value();
    // Variant types must match before values are compared: an integer 1 differs from a
    // floating-point 1. Two Empty values count as equal without being compared.
    if (a.Type() != b.Type() || (!a.IsEmpty() && !(a == b))) return false;
    if (mine->Name() != theirs->Name() || mine->DataType() != theirs->DataType() ||
        mine->IsNull() != theirs->IsNull() || mine->Bound() != theirs->Bound())
      return false;
  }
  return true;
}

void TKELVORParams::Update(platform::TCollectionItem*) { ClearReferences(); }

void TKELVORParams::Notify(platform::TCollectionItem*, platform::TCollectionNotification) {
  // An item coming or going may change which item is first of its name; an
  // item going must not stay anyone's reference.
  ClearReferences();
}

void TKELVORParams::ClearReferences() {
  // Item is used rather than Items, which would resolve each reference again and reset only the
  // first item of a name. The next call to Reference looks the name up afresh.
  for (int i = 0; i < Count(); ++i) static_cast<TKELVORParam*>(Item(i))->FParamRef = nullptr;
}

}  // namespace kelvor::components

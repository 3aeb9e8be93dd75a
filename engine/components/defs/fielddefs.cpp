// Field definitions with the engine's own attributes.
#include "components/defs/fielddefs.h"


#include <utility>

#include "components/base/fieldtypemap.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::components {

using platform::TFieldAttribute;
using platform::TFieldType;

// Reads a descriptor in the opposite direction to BuildFieldDescriptor. Nothing is filtered here:
// an engine type without a counterpart comes back as ftUnknown, and Required is passed on as
// stored. LoadFieldDefs and ShownFieldAttributes drop the unknown types and clear Required for
// autoincrement fields.
TEngineFieldAttributes EngineFieldToFieldAttributes(const TFieldDefinition& Field) {
  TEngineFieldAttributes result;
  result.FieldNo = Field.FieldNum;
  result.Name = platform::FromAnsi(Field.FieldName.View());
  result.DataType = FieldTypeOfEngineType(Field.DataType, Field.SubType);
  // Size has two meanings: the length for strings and byte strings, the number of decimals for a
  // BCD. A BCD with 4 decimals has size 4, and any type not listed has size 0.
  switch (Field.DataType) {
    case fldString:
    case fldBytes:
    case fldVarBytes: result.Size = Field.Length; break;
    case fldBcd: result.Size = Field.Decimals; break;
    default: result.Size = 0; break;
  }
  result.Required = Field.Required != 0;
  // The byte is checked before the cast, so a value above fcUpperCase is read as fcNoChange and
  // not as an enumerator that does not exist.
  result.Details.CharCase = Field.CharCase <= fcUpperCase ? static_cast<TFieldCharCase>(Field.CharCase) : fcNoChange;
  result.Details.Compression = Field.Compression;
  result.Details.Description = platform::FromAnsi(Field.Description.View());
  result.Details.DefaultValue = platform::FromAnsi(Field.Default.View());
  result.Details.MinValue = platform::FromAnsi(Field.Minimum.View());
  result.Details.MaxValue = platform::FromAnsi(Field.Maximum.View());
  return result;
}

// Applies the same rules as LoadFieldDefs, but returns plain values and can also walk the physical
// fields. Positions count from 1 in both cases. FieldNo stays the engine's number, so it need not
// match the place in the result.
std::vector<TEngineFieldAttributes> ShownFieldAttributes(const TDataCursor& Cursor, bool Physical) {
  std::vector<TEngineFieldAttributes> result;
  const int32_t count = Physical ? Cursor.PhysicalFieldCount() : Cursor.FieldCount();
  for (int32_t position = 1; position <= count; ++position) {
    const TFieldDefinition* field = Physical ? Cursor.GetPhysicalFieldDefinition(static_cast<uint16_t>(position))
                                             : Cursor.LogicalFieldDefinition(position);
    // Both lookups return a pointer, and a position without a definition is passed over like a
    // hidden field.
    if (field == nullptr || field->Hidden != 0) continue;
    TEngineFieldAttributes attributes = EngineFieldToFieldAttributes(*field);
    if (attributes.DataType == TFieldType::ftUnknown) continue;
    if (attributes.DataType == TFieldType::ftAutoInc) attributes.Required = false;
    result.push_back(std::move(attributes));
  }
  return result;
}

namespace {

// The dataset of the collection Item belongs to, the component its errors name.
platform::TDataSet* DataSetOf(const platform::TCollectionItem& Item) {
  // An item outside a collection, or in one that is not a TDefCollection, gives null, so callers
  // must expect to have no dataset.
  const auto* defs = dynamic_cast<const platform::TDefCollection*>(Item.Collection());
  return defs != nullptr ? defs->DataSet() : nullptr;
}

}  // namespace

// ---- One definition -----------------------------------------------------------------------

void TKELVORFieldDef::SetFieldNo(int Value) {
  // An equal number reports no change, so numbering a table again that is already numbered
  // correctly causes no notifications.
  if (Value == FFieldNo) return;
  FFieldNo = Value;
  Changed(false);
}

// Setting the type also replaces the size with the type's default, even when the type stays the
// same. Callers therefore set the type first and the size after it.
void TKELVORFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = platform::DefaultFieldSize(Value);
  Changed(false);
}

void TKELVORFieldDef::SetSize(int Value) {
  // The check comes before the assignment, so an error leaves the old size in place. A size of 0,
  // or a definition that has no type yet, is accepted unchecked.
  if (FDataType != TFieldType::ftUnknown && Value != 0) CheckFieldSize(FDataType, Value, DataSetOf(*this));
  FSize = Value;
  Changed(false);
}

void TKELVORFieldDef::SetAttributes(platform::TFieldAttributes Value) {
  if (Value == FAttributes) return;
  FAttributes = Value;
  Changed(false);
}

// Works on a copy of the whole set, so the other attributes are kept and SetAttributes can see
// when nothing changes.
void TKELVORFieldDef::SetRequired(bool Value) {
  platform::TFieldAttributes attributes = FAttributes;
  if (Value) attributes.Include(TFieldAttribute::faRequired);
  else attributes.Exclude(TFieldAttribute::faRequired);
  SetAttributes(attributes);
}

void TKELVORFieldDef::SetDetails(const TFieldDefDetails& Value) {
  if (Value == FDetails) return;
  FDetails = Value;
  Changed(false);
}

// The four text setters share this routine, each passing the member it means. The changed copy
// goes through SetDetails, so writing the same text again reports nothing.
void TKELVORFieldDef::SetDetail(QString TFieldDefDetails::*Member, const QString& Value) {
  TFieldDefDetails details = FDetails;
  details.*Member = Value;
  SetDetails(details);
}

void TKELVORFieldDef::SetDefaultValue(const QString& Value) { SetDetail(&TFieldDefDetails::DefaultValue, Value); }
void TKELVORFieldDef::SetMinValue(const QString& Value) { SetDetail(&TFieldDefDetails::MinValue, Value); }
void TKELVORFieldDef::SetMaxValue(const QString& Value) { SetDetail(&TFieldDefDetails::MaxValue, Value); }
void TKELVORFieldDef::SetDescription(const QString& Value) { SetDetail(&TFieldDefDetails::Description, Value); }

void TKELVORFieldDef::SetCharCase(TFieldCharCase Value) {
  TFieldDefDetails details = FDetails;
  details.CharCase = Value;
  SetDetails(details);
}

void TKELVORFieldDef::SetCompression(uint8_t Value) {
  TFieldDefDetails details = FDetails;
  details.Compression = Value;
  SetDetails(details);
}

// The dataset chooses the class for the type, so a definition without a dataset has none and
// CreateField refuses it.
platform::TFieldClass TKELVORFieldDef::FieldClass() const {
  const platform::TDataSet* dataset = DataSetOf(*this);
  return dataset != nullptr ? dataset->GetFieldClass(FDataType) : nullptr;
}

platform::TField* TKELVORFieldDef::CreateField(platform::TComponent* Owner, platform::TField*,
                                               const QString& FieldName, bool) {
  platform::TDataSet* dataset = DataSetOf(*this);
  const platform::TFieldClass fieldClass = FieldClass();
  // A missing dataset also ends here, because FieldClass is null then; the steps below can count
  // on having one.
  if (fieldClass == nullptr) platform::DatabaseErrorFmt(QString::fromUtf8(platform::SUnknownFieldType), {Name()}, dataset);
  // Held by a unique_ptr until the end, so the half-made field is deleted if one of the setters
  // raises.
  std::unique_ptr<platform::TField> field(fieldClass(Owner));
  field->SetSize(FSize);
  field->SetFieldName(FieldName.isEmpty() ? Name() : FieldName);
  field->SetRequired(FAttributes.Contains(TFieldAttribute::faRequired));
  field->SetReadOnly(FAttributes.Contains(TFieldAttribute::faReadonly));
  field->SetDataType(FDataType);
  if (auto* text = dynamic_cast<platform::TStringField*>(field.get());
      text != nullptr && (FAttributes.Contains(TFieldAttribute::faFixed) || FDataType == TFieldType::ftFixedChar))
    text->SetFixedChar(true);
  // Joins the dataset last, when name, size and type are already set. Only then does release()
  // give up the guard.
  field->SetDataSet(dataset);
  return field.release();
}

// Takes either a definition of this class or a platform TFieldDef; any other source is left to the
// base class.
void TKELVORFieldDef::Assign(const platform::TPersistent& Source) {
  const auto* mine = dynamic_cast<const TKELVORFieldDef*>(&Source);
  const auto* theirs = dynamic_cast<const platform::TFieldDef*>(&Source);
  if (mine == nullptr && theirs == nullptr) {
    TNamedItem::Assign(Source);
    return;
  }
  platform::TUpdateScope<platform::TCollection> update(Collection());
  if (mine != nullptr) {
    SetName(mine->Name());
    // The members are written directly because SetDataType would reset the size. The one Changed
    // call at the end reports them together.
    FFieldNo = mine->FFieldNo;
    FDataType = mine->FDataType;
    FSize = mine->FSize;
    FAttributes = mine->FAttributes;
    FDetails = mine->FDetails;
  } else {
    SetName(theirs->Name());
    FFieldNo = theirs->FieldNo();
    FDataType = theirs->DataType();
    FSize = theirs->Size();
    // A platform definition supplies no details, so FDetails keeps what it held before.
    FAttributes = theirs->Attributes();
  }
  Changed(false);
}

void TKELVORFieldDef::AssignTo(platform::TPersistent& Dest) const {
  auto* def = dynamic_cast<platform::TFieldDef*>(&Dest);
  if (def == nullptr) {
    TNamedItem::AssignTo(Dest);
    return;
  }
  platform::TUpdateScope<platform::TCollection> update(def->Collection());
  def->SetFieldNo(FFieldNo);
  def->SetName(Name());
  // Type before size, the order this class's own setters need as well.
  def->SetDataType(FDataType);
  def->SetSize(FSize);
  // Precision, the internal-calc mark and child definitions have no counterpart here. They are
  // reset so that a reused Dest keeps nothing from its earlier use. The engine details are not
  // carried over.
  def->SetPrecision(0);
  def->SetAttributes(FAttributes);
  def->SetInternalCalcField(false);
  if (def->HasChildDefs()) def->ChildDefs().Clear();
}

// ---- The collection -------------------------------------------------------------------------

TKELVORFieldDefs::TKELVORFieldDefs(platform::TDataSet* ADataSet) : TDefCollection(ADataSet) {}

std::unique_ptr<platform::TCollectionItem> TKELVORFieldDefs::CreateItem() {
  return std::make_unique<TKELVORFieldDef>();
}

TKELVORFieldDef* TKELVORFieldDefs::NewDefinition(int InsertPos, int FieldNo, const QString& Name,
                                                 TFieldType DataType, int Size, bool Required,
                                                 const TFieldDefDetails& Details) {
  // Refused before an item is created, so there is nothing to undo yet.
  if (Name.isEmpty()) platform::DatabaseError(QString::fromUtf8(platform::SFieldNameMissing), DataSet());
  platform::TUpdateScope<platform::TCollection> update(*this);
  TKELVORFieldDef* def = InsertPos < 0 ? AddFieldDef() : InsertFieldDef(InsertPos);
  // Takes the new item out again if a later step raises. Being declared after the update scope, it
  // is destroyed first, so the removal still falls within the update.
  TUndoOnError remove([&] { Remove(def); });
  def->SetFieldNo(FieldNo);
  def->SetName(Name);
  def->SetDataType(DataType);
  // SetDataType has just stored the default size, which the caller's size now replaces. Unlike
  // SetSize, this check also runs for a size of 0 and for ftUnknown.
  CheckFieldSize(DataType, Size, DataSet());
  def->FSize = Size;
  def->SetRequired(Required);
  def->SetDetails(Details);
  // Has to stay behind the last step that can raise, or a failed definition would remain in the
  // list.
  remove.Done();
  return def;
}

// Leaves FieldNo at 0, which BuildTableDescriptors takes as a new field when it keeps existing
// numbers.
TKELVORFieldDef* TKELVORFieldDefs::Add(const QString& Name, TFieldType DataType, int Size, bool Required,
                                       const TFieldDefDetails& Details) {
  return NewDefinition(-1, 0, Name, DataType, Size, Required, Details);
}

// The form LoadFieldDefs uses: the engine's field number is kept, so index keys can be resolved by
// it.
TKELVORFieldDef* TKELVORFieldDefs::Add(int FieldNo, const QString& Name, TFieldType DataType, int Size,
                                       bool Required, const TFieldDefDetails& Details) {
  return NewDefinition(-1, FieldNo, Name, DataType, Size, Required, Details);
}

// A negative InsertPos appends, as NewDefinition treats it like Add.
TKELVORFieldDef* TKELVORFieldDefs::Insert(int InsertPos, const QString& Name, TFieldType DataType, int Size,
                                          bool Required, const TFieldDefDetails& Details) {
  return NewDefinition(InsertPos, 0, Name, DataType, Size, Required, Details);
}

// InsertPos is the place in the list and FieldNo the engine's number. The two are independent, and
// since both are ints the compiler will not notice them swapped.
TKELVORFieldDef* TKELVORFieldDefs::Insert(int InsertPos, int FieldNo, const QString& Name, TFieldType DataType,
                                          int Size, bool Required, const TFieldDefDetails& Details) {
  return NewDefinition(InsertPos, FieldNo, Name, DataType, Size, Required, Details);
}

// Raises where FindDef returns null, so callers such as KeyFieldNumber may use the result
// directly.
TKELVORFieldDef* TKELVORFieldDefs::Find(const QString& Name) const {
  TKELVORFieldDef* def = FindDef(Name);
  if (def == nullptr) platform::DatabaseErrorFmt(QString::fromUtf8(platform::SFieldNotFound), {Name}, DataSet());
  return def;
}

// The work is done by the dataset's own definitions. This list's updated flag is handed to them
// first and theirs is taken back afterwards, so both agree. Without a dataset the flag stays as it
// is.
void TKELVORFieldDefs::Update() {
  platform::TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  platform::TFieldDefs& own = dataset->FieldDefs();
  own.SetUpdated(Updated());
  own.Update();
  SetUpdated(own.Updated());
}

}  // namespace kelvor::components

// Field and index definitions.
#include "platform/data/db/defs.h"


#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"

namespace kelvor::platform {

// --- Named items and definition collections ---------------------------------------

void TNamedItem::SetName(const QString& Value) {
  if (Value == FName) return;
  // An empty name skips the check, so several unnamed items may coexist. Find ignores case, and
  // leaving out the item itself allows a change of case only, such as "id" to "ID". A duplicate
  // raises before FName changes.
  if (!Value.isEmpty()) {
    if (const auto* defs = dynamic_cast<const TDefCollection*>(Collection())) {
      const TNamedItem* other = defs->Find(Value);
      if (other != nullptr && other != this)
        DatabaseErrorFmt(SDuplicateName, {Value, defs->ClassName()}, defs->DataSet());
    }
  }
  FName = Value;
  Changed(false);
}

QString TNamedItem::DisplayName() const { return FName.isEmpty() ? TCollectionItem::DisplayName() : FName; }

TDefCollection::TDefCollection(TDataSet* ADataSet) : TOwnedCollection(ADataSet), FDataSet(ADataSet) {}

// The cast needs each derived collection's CreateItem to make a TNamedItem descendant.
TNamedItem* TDefCollection::Find(const QString& AName) const {
  const int i = IndexOf(AName);
  return i >= 0 ? static_cast<TNamedItem*>(Item(i)) : nullptr;
}

// Ignores case and returns the first match or -1; an empty name finds the first unnamed item.
int TDefCollection::IndexOf(const QString& AName) const {
  for (int i = 0; i < Count(); ++i)
    if (static_cast<TNamedItem*>(Item(i))->Name().compare(AName, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TDefCollection::GetItemNames(TStrings& List) const {
  TUpdateScope<TStrings> update(List);
  List.Clear();
  for (int i = 0; i < Count(); ++i) List.Add(static_cast<TNamedItem*>(Item(i))->Name());
}

void TDefCollection::Update(TCollectionItem*) {
  // The dataset is left out while it is loading, but OnUpdate fires even then.
  if (FDataSet != nullptr && !FDataSet->IsLoading()) FDataSet->DefChanged(this);
  if (OnUpdate) OnUpdate(this);
}

void TDefCollection::SetItemName(TCollectionItem* Item) {
  auto* named = dynamic_cast<TNamedItem*>(Item);
  // Builds a name from five letters of the class name and the item's ID: class name TFieldDef with
  // ID 0 gives "Field1". FName is written directly, so neither the duplicate check nor Changed
  // runs.
  if (named != nullptr && named->FName.isEmpty())
    named->FName = named->ClassName().mid(1, 5) + QString::number(named->ID() + 1);
}

// Runs Method as one batch of changes. The flag makes a nested call return at once, for instance
// when Method itself leads back to Update. FUpdated is set only on success, so a failed run is
// tried again at the next Update.
void TDefCollection::UpdateDefs(const std::function<void()>& Method) {
  if (FInternalUpdate) return;
  FInternalUpdate = true;
  try {
    TUpdateScope<TCollection> update(*this);
    Method();
  } catch (...) {
    FInternalUpdate = false;
    throw;
  }
  FInternalUpdate = false;
  FUpdated = true;
}

// --- Field definitions ---------------------------------------------------------------

TFieldDef::TFieldDef() = default;
TFieldDef::~TFieldDef() = default;

void TFieldDef::SetFieldNo(int Value) {
  if (Value == FFieldNo) return;
  FFieldNo = Value;
  Changed(false);
}

// Resets size and precision even when the type stays the same, so set them after the type: a
// string definition of size 50 falls back to 20 here.
void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = DefaultFieldSize(Value);
  FPrecision = 0;
  Changed(false);
}

void TFieldDef::SetSize(int Value) {
  if (Value == FSize) return;
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetPrecision(int Value) {
  if (Value == FPrecision) return;
  FPrecision = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  if (Value == FAttributes) return;
  FAttributes = Value;
  Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
  // Edits a copy, so SetAttributes can compare it with the old set and report only a real change.
  TFieldAttributes a = FAttributes;
  if (Value) a.Include(TFieldAttribute::faRequired);
  else a.Exclude(TFieldAttribute::faRequired);
  SetAttributes(a);
}

void TFieldDef::SetInternalCalcField(bool Value) {
  if (Value == FInternalCalcField) return;
  FInternalCalcField = Value;
  Changed(false);
}

// Creates the collection on first use; HasChildDefs tests for children without creating it.
TFieldDefs& TFieldDef::ChildDefs() {
  if (!FChildDefs) FChildDefs = std::make_unique<TFieldDefs>(this);
  return *FChildDefs;
}

bool TFieldDef::HasChildDefs() const { return FChildDefs && FChildDefs->Count() > 0; }

TFieldDef* TFieldDef::ParentDef() const {
  const auto* defs = dynamic_cast<const TFieldDefs*>(Collection());
  return defs != nullptr ? defs->ParentDef() : nullptr;
}

// The dataset may choose its own field class for a type; without one the default mapping applies.
TFieldClass TFieldDef::FieldClass() const {
  const auto* defs = dynamic_cast<const TFieldDefs*>(Collection());
  if (defs == nullptr || defs->DataSet() == nullptr) return DefaultFieldClass(FDataType);
  return defs->DataSet()->GetFieldClass(FDataType);
}

TField* TFieldDef::CreateField(TComponent* Owner, TField*, const QString& FieldName, bool) {
  const auto* defs = dynamic_cast<const TFieldDefs*>(Collection());
  TDataSet* dataset = defs != nullptr ? defs->DataSet() : nullptr;
  const TFieldClass fieldClass = FieldClass();
  // A type with no field class is reported here, before anything has been created.
  if (fieldClass == nullptr) DatabaseErrorFmt(SUnknownFieldType, {Name()}, dataset);
  TField* field = fieldClass(Owner);
  // Until it is returned the field belongs to this method, so a failing setter must delete it.
  try {
    field->SetSize(FSize);
    field->SetFieldName(FieldName.isEmpty() ? Name() : FieldName);
    field->SetRequired(FAttributes.Contains(TFieldAttribute::faRequired));
    field->SetReadOnly(FAttributes.Contains(TFieldAttribute::faReadonly));
    field->SetDataType(FDataType);
    if (auto* text = dynamic_cast<TStringField*>(field);
        text != nullptr && FAttributes.Contains(TFieldAttribute::faFixed))
      text->SetFixedChar(true);
    if (FInternalCalcField) field->SetFieldKind(TFieldKind::fkInternalCalc);
    // Comes last, so the dataset receives a field whose name, type and kind are already set.
    field->SetDataSet(dataset);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TPersistent& Source) {
  if (const auto* def = dynamic_cast<const TFieldDef*>(&Source)) {
    TUpdateScope<TCollection> update(Collection());
    // Goes first because it can raise on a duplicate name, and then nothing else has been copied.
    // The members below are written directly: SetDataType would reset the size, and a single
    // Changed at the end covers them all.
    SetName(def->Name());
    FFieldNo = def->FFieldNo;
    FDataType = def->FDataType;
    FSize = def->FSize;
    FPrecision = def->FPrecision;
    FAttributes = def->FAttributes;
    FInternalCalcField = def->FInternalCalcField;
    // Children are copied into this definition's own collection, or cleared if the source has
    // none, so none of the old ones remain.
    if (def->HasChildDefs()) ChildDefs().Assign(*def->FChildDefs);
    else if (FChildDefs) FChildDefs->Clear();
    Changed(false);
    return;
  }
  TNamedItem::Assign(Source);
}

TFieldDefs::TFieldDefs(TDataSet* ADataSet) : TDefCollection(ADataSet) {}

// Nested definitions take their dataset from the collection that holds the parent, read once here.
// A parent outside a TFieldDefs collection gives them none.
TFieldDefs::TFieldDefs(TFieldDef* AParent)
    : TDefCollection(dynamic_cast<TFieldDefs*>(AParent->Collection()) != nullptr
                         ? static_cast<TFieldDefs*>(AParent->Collection())->DataSet()
                         : nullptr),
      FParentDef(AParent) {}

TPersistent* TFieldDefs::GetOwner() const {
  if (FParentDef != nullptr) return FParentDef;
  return TDefCollection::GetOwner();
}

std::unique_ptr<TCollectionItem> TFieldDefs::CreateItem() { return std::make_unique<TFieldDef>(); }

TFieldDef* TFieldDefs::Add(const QString& Name, TFieldType DataType, int Size, bool Required) {
  if (Name.isEmpty()) DatabaseError(SFieldNameMissing, DataSet());
  TUpdateScope<TCollection> update(*this);
  TFieldDef* def = AddFieldDef();
  // The type must come before the size, since SetDataType overwrites the size with its default. If
  // a step fails, for example on a duplicate name, the new item is removed again, so no half-built
  // definition stays behind.
  try {
    def->SetName(Name);
    def->SetDataType(DataType);
    def->SetSize(Size);
    def->SetRequired(Required);
  } catch (...) {
    Remove(def);
    throw;
  }
  return def;
}

// Raises when the name is missing; the base class's Find returns null instead.
TFieldDef* TFieldDefs::Find(const QString& Name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(Name));
  if (def == nullptr) DatabaseErrorFmt(SFieldNotFound, {Name}, DataSet());
  return def;
}

// Asks the dataset for its definitions only while they are not marked as updated. Going through
// UpdateDefs sets that mark and guards against re-entry.
void TFieldDefs::Update() {
  if (Updated() || DataSet() == nullptr) return;
  TDataSet* dataset = DataSet();
  UpdateDefs([dataset] { dataset->InitFieldDefs(); });
}

// --- Index definitions ----------------------------------------------------------------

void TIndexDef::SetFields(const QString& Value) {
  if (Value == FFields) return;
  FFields = Value;
  Changed(false);
}

void TIndexDef::SetDescFields(const QString& Value) {
  if (Value == FDescFields) return;
  FDescFields = Value;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const QString& Value) {
  if (Value == FCaseInsFields) return;
  FCaseInsFields = Value;
  Changed(false);
}

void TIndexDef::SetExpression(const QString& Value) {
  if (Value == FExpression) return;
  FExpression = Value;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  Changed(false);
}

void TIndexDef::Assign(const TPersistent& Source) {
  if (const auto* def = dynamic_cast<const TIndexDef*>(&Source)) {
    TUpdateScope<TCollection> update(Collection());
    // As in TFieldDef::Assign, the step that can raise comes before the direct copies.
    SetName(def->Name());
    FFields = def->FFields;
    FDescFields = def->FDescFields;
    FCaseInsFields = def->FCaseInsFields;
    FExpression = def->FExpression;
    FOptions = def->FOptions;
    Changed(false);
    return;
  }
  TNamedItem::Assign(Source);
}

TIndexDefs::TIndexDefs(TDataSet* ADataSet) : TDefCollection(ADataSet) {}

std::unique_ptr<TCollectionItem> TIndexDefs::CreateItem() { return std::make_unique<TIndexDef>(); }

TIndexDef* TIndexDefs::Add(const QString& Name, const QString& Fields, TIndexOptions Options) {
  // Checked before the item is created, so a taken name raises the index-specific message rather
  // than the general one from SetName.
  if (TDefCollection::Find(Name) != nullptr) DatabaseErrorFmt(SDuplicateIndexName, {Name}, DataSet());
  TUpdateScope<TCollection> update(*this);
  TIndexDef* def = AddIndexDef();
  try {
    def->SetName(Name);
    def->SetFields(Fields);
    def->SetOptions(Options);
  } catch (...) {
    Remove(def);
    throw;
  }
  return def;
}

TIndexDef* TIndexDefs::Find(const QString& Name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(Name));
  if (def == nullptr) DatabaseErrorFmt(SIndexNotFound, {Name}, DataSet());
  return def;
}

// Returns the position of the best index, or -1. The callbacks supply fields and options by
// position, so the search is not tied to TIndexDefs.
int FindIndexForFieldList(int Count, const std::function<QString(int)>& FieldsOf,
                          const std::function<TIndexOptions(int)>& OptionsOf, const QString& Fields,
                          bool CaseInsensitive) {
  auto usable = [&](int I) {
    const TIndexOptions options = OptionsOf(I);
    if (options.Contains(TIndexOption::ixDescending) || options.Contains(TIndexOption::ixExpression)) return false;
    // A case-insensitive search needs a case-insensitive index, but a case-sensitive search
    // accepts either kind.
    return !CaseInsensitive || options.Contains(TIndexOption::ixCaseInsensitive);
  };
  // Exact matches are tried over the whole list first, so "A;B" is preferred to an earlier
  // "A;B;C".
  for (int i = 0; i < Count; ++i)
    if (usable(i) && FieldsOf(i).compare(Fields, Qt::CaseInsensitive) == 0) return i;
  for (int i = 0; i < Count; ++i) {
    if (!usable(i)) continue;
    const QString indexFields = FieldsOf(i);
    // Accepts an index that begins with the wanted fields. The next character must be a separator:
    // "A" matches "A;B" but not "AB". The size test comes first, so the character is read only
    // when there is one.
    if (indexFields.startsWith(Fields, Qt::CaseInsensitive) &&
        (indexFields.size() == Fields.size() || indexFields[Fields.size()] == QLatin1Char(';')))
      return i;
  }
  return -1;
}

TIndexDef* TIndexDefs::GetIndexForFields(const QString& Fields, bool CaseInsensitive) {
  // Loads the dataset's index definitions first if needed, otherwise the search could run on an
  // empty list.
  Update();
  const int i = FindIndexForFieldList(
      Count(), [this](int K) { return Items(K)->Fields(); }, [this](int K) { return Items(K)->Options(); }, Fields,
      CaseInsensitive);
  return i >= 0 ? Items(i) : nullptr;
}

// The raising form of GetIndexForFields, for callers that cannot go on without an index.
TIndexDef* TIndexDefs::FindIndexForFields(const QString& Fields) {
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr) DatabaseErrorFmt(SNoIndexForFields, {Fields}, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (Updated() || DataSet() == nullptr) return;
  TDataSet* dataset = DataSet();
  UpdateDefs([dataset] { dataset->UpdateIndexDefs(); });
}

}  // namespace kelvor::platform

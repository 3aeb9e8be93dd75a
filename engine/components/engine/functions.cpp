// Custom function declarations and their engine definitions.
#include "components/engine/functions.h"

#include <cstring>

#include "components/base/fieldtypemap.h"
#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "foundation/engine/hooks.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/component.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::TFieldType;

// ---- Parameters ---------------------------------------------------------------------

void TKELVORFunctionParam::SetDataType(TFieldType Value) {
  // An unchanged value returns before the engine check, so storing the same type again is accepted
  // even while the engine runs. SetName and SetResultType order their tests the same way.
  if (Value == FDataType) return;
  CheckEngineInactive();
  FDataType = Value;
  Changed(false);
}

void TKELVORFunctionParam::Assign(const platform::TPersistent& Source) {
  CheckEngineInactive();
  // The field is written directly, as the engine check is already done, and the change is reported
  // even when both types are equal. A source of another class goes to the base Assign.
  if (const auto* param = dynamic_cast<const TKELVORFunctionParam*>(&Source)) {
    FDataType = param->FDataType;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(Source);
}

std::unique_ptr<platform::TCollectionItem> TKELVORFunctionParams::CreateItem() {
  return std::make_unique<TKELVORFunctionParam>();
}

TKELVORFunctionParam* TKELVORFunctionParams::CreateFunctionParam(TFieldType DataType) {
  CheckEngineInactive();
  // The cast relies on CreateItem making TKELVORFunctionParam items. The engine check stands
  // before Add so that a refusal leaves no extra parameter behind.
  auto* param = static_cast<TKELVORFunctionParam*>(Add());
  param->SetDataType(DataType);
  return param;
}

bool TKELVORFunctionParams::IsEqual(const TKELVORFunctionParams& Value) const {
  // Equal counts keep index i valid in both collections below.
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != Value.Items(i)->DataType()) return false;
  return true;
}

void TKELVORFunctionParams::Assign(const platform::TPersistent& Source) {
  CheckEngineInactive();
  TOwnedCollection::Assign(Source);
}

// ---- Functions ----------------------------------------------------------------------

TKELVORFunction::TKELVORFunction() : FFunctionParams(std::make_unique<TKELVORFunctionParams>(this)) {}

TKELVORFunction::~TKELVORFunction() = default;

// Finds the reference on first use and keeps it until ClearReferences. FindFunction compares the
// stored names and never calls back here, so the search cannot recurse. An item without a name, or
// outside a TKELVORFunctions collection, refers to itself; without the name test, all unnamed
// items would share the first one's result type.
TKELVORFunction& TKELVORFunction::Reference() const {
  if (FFunctionRef == nullptr) {
    auto* self = const_cast<TKELVORFunction*>(this);
    auto* functions = dynamic_cast<TKELVORFunctions*>(Collection());
    TKELVORFunction* first = functions != nullptr && !FName.isEmpty() ? functions->FindFunction(FName) : nullptr;
    FFunctionRef = first != nullptr ? first : self;
  }
  return *FFunctionRef;
}

void TKELVORFunction::SetName(const QString& Value) {
  if (Value == FName) return;
  CheckEngineInactive();
  // The item itself takes the new name (never the function it referred to
  // under the old one); the change drops every reference.
  FName = Value;
  Changed(false);
}

TFieldType TKELVORFunction::ResultType() const { return Reference().FResultType; }

void TKELVORFunction::SetResultType(TFieldType Value) {
  TKELVORFunction& reference = Reference();
  if (Value == reference.FResultType) return;
  CheckEngineInactive();
  reference.FResultType = Value;
  Changed(false);
}

void TKELVORFunction::SetParams(const TKELVORFunctionParams& Value) {
  CheckEngineInactive();
  FFunctionParams->Assign(Value);
}

QString TKELVORFunction::DisplayName() const { return FName.isEmpty() ? TCollectionItem::DisplayName() : FName; }

void TKELVORFunction::Assign(const platform::TPersistent& Source) {
  CheckEngineInactive();
  if (const auto* function = dynamic_cast<const TKELVORFunction*>(&Source)) {
    // The source's type is read through its reference but stored in this item's own field. If the
    // copied name already belongs to an earlier item, ResultType() goes on answering with that
    // earlier item's type.
    FResultType = function->ResultType();
    SetName(function->FName);
    FFunctionParams->Assign(*function->FFunctionParams);
    Changed(false);
    return;
  }
  TCollectionItem::Assign(Source);
}

// ---- The collection -------------------------------------------------------------------

platform::TPersistent* TKELVORFunctions::GetOwner() const { return FOwner; }

std::unique_ptr<platform::TCollectionItem> TKELVORFunctions::CreateItem() {
  return std::make_unique<TKELVORFunction>();
}

TKELVORFunction* TKELVORFunctions::Items(int Index) const {
  // For a repeated name this is an earlier item than the one at Index; code that needs the item
  // itself uses Item(Index).
  return &static_cast<TKELVORFunction*>(Item(Index))->Reference();
}

TKELVORFunction* TKELVORFunctions::CreateFunction(TFieldType ResultType, const QString& FunctionName) {
  CheckEngineInactive();
  auto* function = static_cast<TKELVORFunction*>(Add());
  // The name must come first, because SetResultType writes to the reference that the name selects.
  // With "Tax" declared as integer, creating "TAX" as float changes the first item to float and
  // leaves the new item's own field ftUnknown. The returned pointer is still the new item.
  function->SetName(FunctionName);
  function->SetResultType(ResultType);
  return function;
}

TKELVORFunction* TKELVORFunctions::FindFunction(const QString& Value) const {
  for (int i = 0; i < Count(); ++i) {
    // Goes through Item, not Items: Items would resolve references, which themselves call this
    // search.
    auto* function = static_cast<TKELVORFunction*>(Item(i));
    if (function->FName.compare(Value, Qt::CaseInsensitive) == 0) return function;
  }
  return nullptr;
}

TKELVORFunction* TKELVORFunctions::FunctionByName(const QString& Value) const {
  TKELVORFunction* function = FindFunction(Value);
  if (function == nullptr)
    platform::DatabaseErrorFmt(QString::fromUtf8(SFunctionNotFound), {Value},
                               dynamic_cast<const platform::TComponent*>(FOwner));
  return function;
}

bool TKELVORFunctions::IsEqual(const TKELVORFunctions& Value) const {
  if (Count() != Value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    // Items compares reference items, so a later spelling of a repeated name does not count:
    // "Tax", "TAX" equals "Tax", "Tax" when the result types agree.
    const TKELVORFunction* mine = Items(i);
    const TKELVORFunction* theirs = Value.Items(i);
    if (mine->Name() != theirs->Name() || mine->ResultType() != theirs->ResultType()) return false;
  }
  return true;
}

void TKELVORFunctions::Assign(const platform::TPersistent& Source) {
  CheckEngineInactive();
  TCollection::Assign(Source);
}

// The changed item is ignored because renaming one item can alter the reference of others.
void TKELVORFunctions::Update(platform::TCollectionItem*) { ClearReferences(); }

void TKELVORFunctions::Notify(platform::TCollectionItem*, platform::TCollectionNotification) {
  // An item coming or going may change which function is first of its name;
  // an item going must not stay anyone's reference.
  ClearReferences();
}

void TKELVORFunctions::ClearReferences() {
  // Works on the raw items. Through Items, a repeated name would lead to its first item, and the
  // pointer held by the later one would survive.
  for (int i = 0; i < Count(); ++i) static_cast<TKELVORFunction*>(Item(i))->FFunctionRef = nullptr;
}

uint16_t TKELVORFunctions::BuildFunctionDefinitions(TFunctionDefinition* Definitions, int32_t MaxCount) const {
  if (Count() > MaxCount)
    platform::DatabaseErrorFmt(QString::fromUtf8(STooManyFunctions),
                               {platform::IntToStr(Count()), platform::IntToStr(MaxCount)});
  const auto count = static_cast<uint16_t>(Count());
  for (uint16_t i = 0; i < count; ++i) {
    // Name, result and parameters all come from the reference item. If "Tax" has one parameter and
    // "TAX" two, both records describe "Tax" with one.
    const TKELVORFunction& function = *Items(i);
    TFunctionDefinition& definition = Definitions[i];
    // Clears the record so that parameter slots beyond ParamCount stay zero. An error further on
    // leaves the records already written in place, so the array is usable only after a normal
    // return.
    std::memset(&definition, 0, sizeof definition);
    definition.SetName(platform::ToAnsi(function.Name()));
    const TEngineFieldType result = EngineTypeOfFieldType(function.ResultType());
    if (result.DataType == 0)
      platform::DatabaseErrorFmt(QString::fromUtf8(SNoFunctionResultType), {function.Name()});
    definition.ResultType = result.DataType;
    definition.ResultSubType = result.SubType;
    const TKELVORFunctionParams& params = function.Params();
    // Must precede the loop, which writes into the fixed ParamDefinitions array; it also keeps the
    // count within the uint8_t below.
    if (params.Count() > KELVOR_MAX_FUNCTION_PARAMS)
      platform::DatabaseErrorFmt(QString::fromUtf8(STooManyFunctionParams),
                                 {function.Name(), platform::IntToStr(params.Count()),
                                  platform::IntToStr(KELVOR_MAX_FUNCTION_PARAMS)});
    definition.ParamCount = static_cast<uint8_t>(params.Count());
    for (int j = 0; j < params.Count(); ++j) {
      const TEngineFieldType type = EngineTypeOfFieldType(params.Items(j)->DataType());
      if (type.DataType == 0)
        platform::DatabaseErrorFmt(QString::fromUtf8(SFunctionParamTypeMissing), {function.Name()});
      definition.ParamDefinitions[j] = {type.DataType, type.SubType};
    }
  }
  return count;
}

}  // namespace kelvor::components

// The engine dataset's record searches: the base's FindFirst ... FindPrior
// over the dataset's filters, Locate and Lookup through the cursor's search
// (an index that starts with the fields, else a temporary filter the engine
// answers from its indexes where it can), and the start values of a new
// record from a master record.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "components/base/engineerror.h"
#include "components/dataset/datasettexts.h"
#include "components/dataset/kelvordataset.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/indexfile.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::components {

using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::TDataSetState;
using platform::TField;
using platform::TFieldType;
using platform::TLocateOption;
using platform::TLocateOptions;
using platform::TResyncMode;
using platform::TResyncModeFlag;
using platform::TVariant;

namespace {

// Moves the dataset's buffers to the cursor's record after a hit; a record
// gone meanwhile (KELVOR_NOCURRREC) makes it a miss.
bool ResyncOnHit(platform::TDataSet& DataSet) {
  try {
    DataSet.Resync(TResyncMode{TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
  } catch (const EKELVOREngineError& E) {
    if (E.ErrorCode() != KELVOR_NOCURRREC) throw;
    return false;
  }
  return true;
}

}  // namespace

// ---- The base's record search ----------------------------------------------------------------------

bool TKELVORDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // A search from an end reads the table as stored now; one that goes on
  // from the last record found goes on in what was read.
  if (Restart) TakeInStoredChanges();
  CursorPosChanged();
  UpdateCursorPos();
  const auto move = [&]() -> uint16_t {
    if (GoForward) {
      if (Restart) FHandle->SetToBegin();
      return FHandle->GetNextRecord(nullptr);
    }
    if (Restart) FHandle->SetToEnd();
    return FHandle->GetPriorRecord(nullptr);
  };
  uint16_t code = 0;
  if (Filtered()) {
    // Filters asked on read are the cursor's for the search.
    const bool lent = LendFiltersToCursor();
    TScopedRelease takeBack([&] { TakeFiltersBack(); }, lent);
    code = move();
    takeBack.Release();
  } else {
    // The filters decide the search alone: on for it, and off again before
    // the buffers are filled, so that the rows shown around the found record
    // are the dataset's unfiltered ones.
    FInternalFiltered = true;
    TScopedRelease unfilter([&] {
      FInternalFiltered = false;
      DeactivateFilters();
    });
    ActivateFilters();
    code = move();
    unfilter.Release();
  }
  bool found = false;
  if (code == 0) found = ResyncOnHit(*this);
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

// ---- Locate and Lookup ---------------------------------------------------------------------------------

bool TKELVORDataSet::LocateRecord(const QString& KeyFields, const TVariant& KeyValues,
                                  TLocateOptions Options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.empty()) DatabaseError(SNoFieldsForLocate, this);
  if (fields.size() > static_cast<size_t>(kMaxKeyFields)) DatabaseError(STooManyLocateFields, this);
  // The engine fields first: a calculated or lookup field has none.
  TDataCursor::TKeyFields numbers{};
  for (size_t i = 0; i < fields.size(); ++i) {
    TField* field = fields[i];
    if (field->IsBlob()) DatabaseErrorFmt(SBlobLocateField, {field->DisplayName()}, this);
    const std::string name = platform::ToAnsi(field->FieldName());
    const TFieldDefinition* definition = field->FieldNo() > 0 && FHandle->FieldExists(name)
                                             ? FHandle->GetPhysicalFieldDefinitionForFieldName(name)
                                             : nullptr;
    if (definition == nullptr) DatabaseErrorFmt(platform::SFieldNotFound, {field->FieldName()}, this);
    numbers[i] = definition->FieldNum;
  }
  const std::vector<TVariant> values = KeyValues.AsArray();
  if (KeyValues.IsArray() ? values.size() != fields.size() : values.empty())
    DatabaseError(SFieldIndexOutOfRange, this);

  uint8_t* buffer = TempBuffer();
  FHandle->ClearRecord(buffer);
  uint8_t* const saved = FFilterBuffer;
  FFilterBuffer = buffer;
  struct TRestore {
    uint8_t*& Buffer;
    uint8_t* Saved;
    ~TRestore() { Buffer = Saved; }
  } restore{FFilterBuffer, saved};
  TTempStateScope filtering(*this, TDataSetState::dsFilter);
  for (size_t i = 0; i < fields.size(); ++i) {
    TField* field = fields[i];
    const TVariant& value = values[i];
    if (value.IsNull() || value.IsEmpty()) {
      field->Clear();
    } else if (dynamic_cast<platform::TLargeintField*>(field) != nullptr) {
      field->SetAsLargeInt(value.AsInt64());
    } else if (dynamic_cast<platform::TStringField*>(field) != nullptr) {
      field->SetAsString(value.AsString());
    } else {
      field->SetValue(value);
    }
  }
  // A partial key compares the last field over the characters given.
  int32_t partial = 0;
  const TFieldType lastType = fields.back()->DataType();
  if (Options.Contains(TLocateOption::loPartialKey) &&
      (lastType == TFieldType::ftString || lastType == TFieldType::ftFixedChar))
    partial = static_cast<int32_t>(platform::ToAnsi(fields.back()->AsString()).size());
  // Filters asked on read are the cursor's for the search.
  const bool lent = LendFiltersToCursor();
  TScopedRelease takeBack([&] { TakeFiltersBack(); }, lent);
  const bool found = FHandle->Locate(static_cast<int32_t>(fields.size()), numbers, buffer,
                                     Options.Contains(TLocateOption::loCaseInsensitive), partial, buffer);
  takeBack.Release();
  return found;
}

bool TKELVORDataSet::Locate(const QString& KeyFields, const TVariant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  CheckBrowseMode();
  TakeInStoredChanges();
  bool found = LocateRecord(KeyFields, KeyValues, Options);
  if (found) found = ResyncOnHit(*this);
  if (found) DoAfterScroll();
  return found;
}

// A lookup field asks the same question again and again (a grid's rows, each
// field set of a new record, the resync after a post): the last answer is
// kept while it is the answer the cursor would give. That holds where the
// cursor's search depends on nothing but the table's records: a local shared
// table outside a transaction, without range, filters or calculated fields,
// read without strict change detection, where the table's update stamps are
// what the cursor's change detection goes by (every change written to the
// table, here or by another workstation once its header was read, moves
// them). The dataset's own steps (leaving an edit, the cursor position
// left for a resync) happen as a search's would.
bool TKELVORDataSet::LookupMemoApplies() const {
  if (FHandle == nullptr || FCachingUpdates || FFilterOnRead || OnCalcFields) return false;
  const TDataCursor& cursor = *FHandle;
  if (cursor.IsRemote() || cursor.Exclusive() || cursor.DataTable() == nullptr || cursor.DataDirectory().InMemory() ||
      cursor.StrictChangeDetection() || cursor.InTransaction() || cursor.RangeInEffect() || cursor.FiltersInEffect() ||
      cursor.Filters().AnyActive())
    return false;
  for (const TField* field : Fields())
    if (field->FieldKind() != platform::TFieldKind::fkData) return false;
  return true;
}

void TKELVORDataSet::MemoStateOf(TLookupMemo& Memo) const {
  const TDataTable& table = *FHandle->DataTable();
  Memo.Cursor = FHandle;
  Memo.Table = &table;
  Memo.IndexPos = FHandle->IndexPos();
  Memo.Stamps[0] = table.LastDataUpdateStamp();
  Memo.Stamps[1] = table.LastIndexUpdateStamp();
  Memo.Stamps[2] = table.LastBlobUpdateStamp();
}

TVariant TKELVORDataSet::Lookup(const QString& KeyFields, const TVariant& KeyValues,
                                const QString& ResultFields) {
  CheckBrowseMode();
  // Before the memo: a change stored meanwhile moves the stamps it kept.
  TakeInStoredChanges();
  const bool memo = LookupMemoApplies();
  if (memo && FLookupMemo.Valid) {
    TLookupMemo now;
    MemoStateOf(now);
    const TLookupMemo& last = FLookupMemo;
    if (now.Cursor == last.Cursor && now.Table == last.Table && now.IndexPos == last.IndexPos &&
        std::equal(std::begin(now.Stamps), std::end(now.Stamps), std::begin(last.Stamps)) &&
        KeyValues.Type() == last.KeyValues.Type() && KeyValues == last.KeyValues && KeyFields == last.KeyFields &&
        ResultFields == last.ResultFields) {
      CursorPosChanged();
      return last.Result;
    }
  }
  FLookupMemo.Valid = false;
  TVariant result = TVariant::Null();
  if (LocateRecord(KeyFields, KeyValues, TLocateOptions{})) {
    uint8_t* buffer = TempBuffer();
    TTempStateScope calculating(*this, TDataSetState::dsCalcFields);
    CalculateFields(buffer);
    result = FieldValues(ResultFields);
  }
  if (memo && LookupMemoApplies()) {
    MemoStateOf(FLookupMemo);
    FLookupMemo.KeyFields = KeyFields;
    FLookupMemo.ResultFields = ResultFields;
    FLookupMemo.KeyValues = KeyValues;
    FLookupMemo.Result = result;
    FLookupMemo.Valid = true;
  }
  return result;
}

}  // namespace kelvor::components

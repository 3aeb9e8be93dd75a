// Finding records: key searches on the active index (whole keys, the first
// fields, a prefix of a string field), Locate on field values through a
// fitting index or through a temporary filter, and the key range that bounds
// the active index.
#include "cursor/facade/navigation/cursorsearch.h"

#include <algorithm>
#include <cstring>

#include "cursor/base/fieldvalues.h"
#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/keys/activekey.h"
#include "cursor/keys/indexmatch.h"
#include "cursor/keys/keyfill.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

// ---- Key searches -------------------------------------------------------------------------------

bool TCursorSearch::SeekSearchKey(uint8_t* Key, int32_t SearchFieldCount, int32_t PartialLength,
                                  bool IsSoftSeek, int32_t& CompareLength) {
  const bool partial = (SearchFieldCount > 0 && SearchFieldCount < FKey.KeyFieldCount) || !FKey.KeyUnique ||
                       (SearchFieldCount == 0 && PartialLength != 0);
  bool found;
  CompareLength = 0;
  if (partial) {
    // A non-unique index without a field count searches over all key
    // fields, the record ID left out.
    const int32_t fields =
        !FKey.KeyUnique && SearchFieldCount == 0 && PartialLength == 0 ? FKey.KeyFieldCount : SearchFieldCount;
    CompareLength = KeyCompareLength(FKey, fields, PartialLength);
    FillPartialKey(FKey, *FCursor.FCharMap, Key, CompareLength, false);
    FMoves.SeekKey(Key, true, false);
    const uint8_t* current = FCursor.CurrentKey();
    found = FCursor.RecordCount() > 0 && !(FPosition.AtBOF && FPosition.AtEOF) && current != nullptr &&
            FComparer.Compare(current, Key, CompareLength) == 0;
  } else {
    found = FMoves.SeekKey(Key, IsSoftSeek, false);
  }
  FCursor.RefreshCurrentRecord(rdForward);
  FCursor.VerifyCurrentRecord(rdForward);
  if (FPosition.AtEOF) {
    FMoves.GotoLastRecord();
    FCursor.RefreshCurrentRecord(rdBackward);
    FCursor.VerifyCurrentRecord(rdBackward);
  }
  return found;
}

bool TCursorSearch::Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
                         int32_t PartialLength, uint8_t* NewRecordBuffer) {
  TLocalCursor::TReadScope read(FCursor);
  if (Buffer == nullptr || !FKey.Active()) return false;
  FCursor.CheckedPartialLength(PartialLength);
  TKeyBuffer key{};
  if (KeyProvided)
    std::memcpy(key.data(), Buffer, FKey.KeySize);
  else
    FCursor.GetKeyValues(Buffer, key.data());
  int32_t compareLength = 0;
  bool found = SeekSearchKey(key.data(), SearchFieldCount, PartialLength, IsSoftSeek, compareLength);
  if (found && !IsSoftSeek) found = CompareCurrentRecordToKey(key.data(), compareLength != 0 ? compareLength : FKey.KeySize);
  if (NewRecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(NewRecordBuffer);
  return found;
}

bool TCursorSearch::ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer) {
  if (Buffer == nullptr || !FKey.Active()) return false;
  TKeyBuffer key{};
  FCursor.GetKeyValues(Buffer, key.data());
  if (!FMoves.SeekExactKey(key.data())) return false;
  FCursor.RefreshCurrentRecord(rdNone);
  if (NewRecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(NewRecordBuffer);
  return true;
}

bool TCursorSearch::CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount) {
  if (Buffer == nullptr || !FKey.Active()) return false;
  TKeyBuffer key{};
  FCursor.GetKeyValues(Buffer, key.data());
  bool result;
  if (SearchFieldCount > 0 && SearchFieldCount < FKey.KeyFieldCount) {
    const int32_t length = KeyCompareLength(FKey, SearchFieldCount, 0);
    FillPartialKey(FKey, *FCursor.FCharMap, key.data(), length, false);
    FMoves.SeekKey(key.data(), true, false);
    // Equal, or lower when the key lies above every stored one.
    const uint8_t* current = FCursor.CurrentKey();
    result = FCursor.RecordCount() > 0 && !(FPosition.AtBOF && FPosition.AtEOF) && current != nullptr &&
             FComparer.Compare(current, key.data(), length) <= 0;
  } else {
    result = FMoves.SeekKey(key.data(), true, false);
  }
  if (FPosition.AtEOF) FMoves.GotoLastRecord();
  FCursor.RefreshCurrentRecord(rdNone);
  return result;
}

bool TCursorSearch::CompareCurrentRecordToKey(const uint8_t* KeyBuffer, int32_t CompareLength) {
  if ((FPosition.AtBOF && FPosition.AtEOF) || !FKey.Active() || !FCursor.FCurrentRecord) return false;
  TKeyBuffer key{};
  FCursor.GetKeyValues(FCursor.FCurrentRecord->Buffer(), key.data());
  return FComparer.Compare(key.data(), KeyBuffer, CompareLength) == 0;
}

// ---- Locate ---------------------------------------------------------------------------------------

bool TCursorSearch::CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                                            bool PartialFieldsMatch, bool DescendingFieldsMatch) const {
  return IndexDefinitionsMatch(FCursor.FDataTable, First, Second, PartialFieldsMatch, DescendingFieldsMatch);
}

bool TCursorSearch::IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields,
                                            bool IsCaseInsensitive, bool MatchDescending,
                                            uint8_t& AvailableIndexPos) const {
  return FindIndexForFields(FCursor.FDataTable, NumberOfFields, Fields, IsCaseInsensitive, MatchDescending,
                            AvailableIndexPos);
}

bool TCursorSearch::Locate(int32_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                           bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t* NewRecordBuffer) {
  TLocalCursor::TReadScope read(FCursor);
  if (RecordBuffer == nullptr || NumberOfFields <= 0) return false;
  FCursor.CheckedLocateFieldCount(NumberOfFields);
  FCursor.CheckedPartialLength(LastPartialLength);
  // Where the cursor stood, for a search that finds nothing.
  const uint8_t previous = FCursor.FIndexPos;
  TKeyBuffer mark{};
  FCursor.GetBookmark(mark.data());
  const auto restore = [&] {
    if (FCursor.FIndexPos != previous) FCursor.SwitchIndexPos(previous);
    FCursor.SetToBookmark(mark.data(), true, true);
  };
  uint8_t slot = kNoIndexSlot;
  bool found;
  // Under a locale's collation the keys with one prefix need not lie together
  // (case and accents count after the letters): a partial key is sought by
  // the filter search there, as the filter optimiser does.
  const bool keysHoldPrefixes = LastPartialLength == 0 || FCursor.FLocaleID == 0;
  TUndoOnError undo([&] {
    if (FCursor.FIndexPos != previous) FCursor.SwitchIndexPos(previous);
  });
  if (keysHoldPrefixes &&
      FCursor.IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, slot) &&
      (!FRange.InEffect || slot == FCursor.FIndexPos))
    found = LocateByIndex(slot, RecordBuffer, NewRecordBuffer, LastPartialLength, NumberOfFields);
  else
    found = LocateByFilter(NumberOfFields, Fields, NewRecordBuffer, LastPartialLength, IsCaseInsensitive,
                           RecordBuffer);
  undo.Done();
  if (!found) restore();
  return found;
}

bool TCursorSearch::LocateByIndex(uint8_t Slot, const uint8_t* RecordBuffer, uint8_t* NewRecordBuffer,
                                  int32_t PartialLength, int32_t NumberOfFields) {
  // The last field's prefix is searched softly over the fields before it.
  const bool soft = PartialLength != 0;
  const int32_t searchFields = soft ? NumberOfFields - 1 : NumberOfFields;
  const uint8_t active = FCursor.FIndexPos;
  TKeyBuffer key{};
  int32_t compareLength = 0;
  FCursor.SwitchIndexPos(Slot);
  // The active slot comes back when an error leaves (SwitchIndexPos again
  // with it is nothing).
  TUndoOnError back([&] { FCursor.SwitchIndexPos(active); });
  FCursor.GetKeyValues(RecordBuffer, key.data());
  const bool hit = SeekSearchKey(key.data(), searchFields, PartialLength, soft, compareLength);
  const bool equal =
      hit && CompareCurrentRecordToKey(key.data(), compareLength != 0 ? compareLength : FKey.KeySize);
  const int32_t number = FCursor.PhysicalRecordNumber();
  FCursor.SwitchIndexPos(active);
  if (Slot != active && equal) {
    // The found record in the active order.
    if (FCursor.IsPhysicalNavigation()) {
      FMoves.SetPhysicalPosition(number);
    } else {
      TKeyBuffer current{};
      FCursor.GetKeyValues(FCursor.FCurrentRecord->Buffer(), current.data());
      if (!FMoves.SeekKey(current.data(), true, false)) {
        back.Done();
        return false;
      }
    }
    FCursor.RefreshCurrentRecord(rdNone);
  }
  back.Done();
  if (!equal) return false;
  if (NewRecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(NewRecordBuffer);
  return true;
}

namespace {

// A node typed like Field (type, subtype, size, decimals).
TExpTokenPtr TypedNode(TExpTokenType Type, const TFieldDefinition& Field) {
  TExpTokenPtr node = TExpToken::Make(Type, eoNOTDEFINED, Field.FieldName.View());
  node->DataType = Field.DataType;
  node->SubType = Field.SubType;
  node->SetDataSize(Field.DataSize);
  node->DataDecimals = Field.DataDecimals;
  return node;
}

TExpTokenPtr BooleanNode(TExpTokenType Type, TExpOperator Operator, std::string_view Literal) {
  TExpTokenPtr node = TExpToken::Make(Type, Operator, Literal);
  node->DataType = fldBoolean;
  node->SetDataSize(2);
  return node;
}

}  // namespace

TExpTokenPtr TCursorSearch::LocateCondition(int32_t NumberOfFields, const TKeyFields& Fields,
                                            const uint8_t* RecordBuffer, bool CaseInsensitive,
                                            int32_t LastPartialLength) {
  TExpTokenPtr condition;
  for (int32_t i = 0; i < NumberOfFields; ++i) {
    const uint16_t number = Fields[static_cast<size_t>(i)];
    const TFieldDefinition* field =
        FCursor.FDataTable->DataFile().GetFieldDefinitionByNumber(FCursor.PseudoIndex(number));
    if (field == nullptr) FCursor.RaiseInvalidField(IntToAnsiString(number));
    TExpTokenPtr column = TypedNode(etFIELD, *field);
    column->FieldName = field->FieldName.View();
    column->FieldNumber = field->FieldNum;
    column->DataSource = static_cast<TFilterTextHost*>(static_cast<TFilterHost*>(&FCursor));
    // The wanted value, NULL for a blank field (which matches NULL only).
    TExpTokenPtr value = TypedNode(etCONST, *field);
    bool blank = false;
    ReadFieldValue(*field, RecordBuffer, nullptr, blank);
    value->IsNull = blank;
    if (!blank) {
      const int32_t offset = IsPseudoField(*field) ? field->Offset : field->Offset + 1;
      std::memcpy(value->Value(), RecordBuffer + offset, field->DataSize);
      if (field->DataType == fldString) value->Value()[field->DataSize - 1] = 0;
    }
    TExpTokenPtr equal = BooleanNode(etCOMPARE, eoEQ, "=");
    equal->CaseInsensitive = CaseInsensitive;
    if (i == NumberOfFields - 1 && field->DataType == fldString) equal->PartialLength = LastPartialLength;
    equal->SetLeftExpToken(std::move(column));
    equal->SetRightExpToken(std::move(value));
    if (!condition) {
      condition = std::move(equal);
      continue;
    }
    TExpTokenPtr both = BooleanNode(etBINARY, eoAND, "AND");
    both->SetLeftExpToken(std::move(condition));
    both->SetRightExpToken(std::move(equal));
    condition = std::move(both);
  }
  return condition;
}

bool TCursorSearch::LocateByFilter(int32_t NumberOfFields, const TKeyFields& Fields, uint8_t* NewRecordBuffer,
                                   int32_t LastPartialLength, bool CaseInsensitive,
                                   const uint8_t* RecordBuffer) {
  TExpTokenPtr condition = LocateCondition(NumberOfFields, Fields, RecordBuffer, CaseInsensitive, LastPartialLength);
  // Costs let the optimiser put the term an index answers best first and
  // leave the others to the records that term selects; the filters already
  // active narrow what is looked at. The tree stays this function's: it
  // outlives the filter, which is dropped below on every path.
  const TFilterHandle handle = FCursor.AddFilter(nullptr, std::nullopt, condition.get(), nullptr,
                                                 {.UseExisting = true, .CaseInsensitive = CaseInsensitive});
  bool found = false;
  TScopedRelease drop([&] { FCursor.DropFilter(handle); });
  // No index helps: the records are asked in the cursor's order up to the
  // first that passes, instead of all of them for the filter's bit set.
  TFilter& filter = FFilters.Get(handle);
  // (Not for a filter the caller already has switched on, which the
  // existing one may be: the cursor's records are its answer.)
  if (filter.OptimizeLevel() == olNone && !filter.IsActive() && !FCursor.IsPhysicalNavigation() &&
      FCursor.FIndexPos != kTextIndexSlot && FKey.Active() && !FFilters.NeedRefresh()) {
    const std::optional<int32_t> number = FFilters.FirstPassingInIndexOrder(filter);
    if (number == 0) {
      drop.Release();
      return false;
    }
    if (number && StandOnRecord(*number)) {
      if (NewRecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(NewRecordBuffer);
      drop.Release();
      return true;
    }
    // No match among the first records, or the table changed under the
    // search: the filter's bit set answers.
  }
  FCursor.ActivateFilter(handle);
  if (FCursor.RecordCount() > 0) {
    FMoves.GotoFirstRecord();
    FCursor.RefreshCurrentRecord(rdForward);
    FCursor.VerifyCurrentRecord(rdForward);
    found = !(FPosition.AtBOF && FPosition.AtEOF);
    if (found) {
      FPosition.AtBOF = false;
      FPosition.AtEOF = false;
      if (NewRecordBuffer != nullptr) FCursor.CopyCurrentRecordTo(NewRecordBuffer);
    }
  }
  // The record found stays current without the filter.
  drop.Release();
  return found;
}

bool TCursorSearch::StandOnRecord(int32_t Number) {
  TKeyBuffer key{};
  {
    TPinnedRecord record;
    FCursor.FilterPinRecord(Number, record);
    if (!IsLiveRecordStatus(record->Status())) return false;
    FCursor.GetKeyValues(record->Buffer(), key.data());
  }
  if (!FMoves.SeekKey(key.data(), true, false)) return false;
  FCursor.RefreshCurrentRecord(rdForward);
  FCursor.VerifyCurrentRecord(rdForward);
  if ((FPosition.AtBOF && FPosition.AtEOF) || FCursor.PhysicalRecordNumber() != Number) return false;
  FPosition.AtBOF = false;
  FPosition.AtEOF = false;
  return true;
}

// ---- Ranges ------------------------------------------------------------------------------------------

void TCursorSearch::MakeRangeKey(bool KeysProvided, const uint8_t* Buffer, int32_t FieldCount, bool High,
                                 TKeyBuffer& Key) const {
  TActiveKey::RangeKeyOf(FKey, *FCursor.FCharMap, FCursor.PhysicalRecordSize(), KeysProvided, Buffer, FieldCount,
                         High, Key);
}

void TCursorSearch::SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                             const uint8_t* EndBuffer, int32_t EndFieldCount) {
  TLocalCursor::TReadScope read(FCursor);
  if (!FKey.Active()) return;
  TKeyBuffer begin{};
  TKeyBuffer end{};
  MakeRangeKey(KeysProvided, BeginBuffer, BeginFieldCount, false, begin);
  MakeRangeKey(KeysProvided, EndBuffer, EndFieldCount, true, end);
  FRangeBounds.StoreRangeBegin(begin.data());
  FRangeBounds.StoreRangeEnd(end.data());
  FRangeBounds.MarkRangeInEffect();
  FCursor.RebuildRangeAndFiltersForView();
  FCursor.RepositionCurrentRecord();
}

void TCursorSearch::ResetRange() {
  TLocalCursor::TReadScope read(FCursor);
  FRangeBounds.ClearRange();
  FCursor.RebuildRangeAndFiltersForView();
  FCursor.RepositionCurrentRecord();
}

}  // namespace kelvor

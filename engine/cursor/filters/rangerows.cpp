// Reading the records of one key range straight from the index (see rangerows.h).
#include "cursor/filters/rangerows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <utility>

#include "cursor/base/recordbytes.h"
#include "cursor/filters/compoundrange.h"
#include "cursor/filters/filteroptimizer.h"
#include "cursor/filters/filterterms.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

// Constant takes part in a key of Field as an index term takes it: a value
// of the field's own type that fits it, not NULL (a term's column node may
// hold an evaluated value by now).
bool FitsKeyField(const TExpToken& Constant, const TFieldDefinition& Field) {
  if (Constant.TokenType != etCONST || Constant.IsNull || Constant.InvalidValue ||
      Constant.DataType != Field.DataType)
    return false;
  if (Field.DataType == fldString) return Constant.StringValue().size() + 1 <= Field.DataSize;
  return Field.DataType != fldBlob && Constant.DataSize() <= static_cast<int32_t>(Field.DataSize);
}

}  // namespace

void TRangeRows::Choose(TExpToken& Tree, TFilterHost& Host, TFilterFieldSource& Fields,
                        TKeptChainRange* Weighed) {
  FChoice = TChoice{};
  FChoice.Tree = &Tree;
  FOneKey.Tree = nullptr;
  bool found = false;
  bool whole = false;
  if (Weighed != nullptr && Weighed->Tree == &Tree) {
    found = Weighed->Found;
    if (found) FChoice.Range = std::move(Weighed->Range);
    whole = Weighed->Rest.empty();
  } else {
    std::vector<TExpToken*> terms;
    found = FindChainRange(Tree, Host, Fields, terms, FChoice.Range);
    whole = found && std::all_of(terms.begin(), terms.end(),
                                 [&](const TExpToken* Term) { return FChoice.Range.Answers(Term); });
  }
  if (found) {
    // Every term of the chain must be the range's: no record is tested.
    FChoice.Answers = whole;
    if (FChoice.Answers) FChoice.Definition = Host.FilterIndexDefinition(FChoice.Range.Slot);
    return;
  }
  // A single equality with a value on a column an index leads with (the
  // index the bit set path takes for it): the keys of that value.
  TIndexTerm term;
  if (!FindIndexTerm(Tree, Host.FilterLocaleID(), term) || term.Kind != TTermKind::Comparison ||
      term.Operator != eoEQ || term.NullValue || term.PartialLength > 0)
    return;
  if (!TFilterOptimizer(Host).ChangeToIndexForFields(term.Column->FieldNumber, term.CaseInsensitive, false)) return;
  FChoice.Answers = true;
  FChoice.Single = true;
  FChoice.Range.Slot = Host.FilterIndexPos();
  FChoice.Range.Terms = {&Tree};
  FChoice.Range.Equal = {term.Constants[0]};
  FChoice.Definition = Host.FilterIndexDefinition(FChoice.Range.Slot);
}

const TIndexDefinition* TRangeRows::ChosenDefinition(TFilterHost& Host) const {
  const uint8_t slot = FChoice.Range.Slot;
  if (slot > Host.FilterIndexCount()) return nullptr;
  // The key's shape: its fields, their order and directions, uniqueness and case.
  const TIndexDefinition& now = Host.FilterIndexDefinition(slot);
  const TIndexDefinition& then = FChoice.Definition;
  constexpr size_t kFieldsFrom = offsetof(TIndexDefinition, KeyDescendingFields);
  constexpr size_t kFieldsTo = offsetof(TIndexDefinition, NoKeyStatistics);
  const bool same = now.KeySize == then.KeySize && now.KeyFieldCount == then.KeyFieldCount &&
                    now.KeyUnique == then.KeyUnique && now.KeyDescending == then.KeyDescending &&
                    now.KeyCaseInsensitive == then.KeyCaseInsensitive &&
                    std::memcmp(reinterpret_cast<const uint8_t*>(&now) + kFieldsFrom,
                                reinterpret_cast<const uint8_t*>(&then) + kFieldsFrom, kFieldsTo - kFieldsFrom) == 0;
  return same ? &now : nullptr;
}

const TFieldDefinition* TRangeRows::KeyField(TFilterHost& Host, const TIndexDefinition& Definition,
                                             size_t Position) {
  if (FChecked.Definition == &Definition && Position < FChecked.FieldCount) return FChecked.Fields[Position];
  return Host.FilterFieldByNumber(Definition.KeyFields[Position]);
}

bool TRangeRows::TermsUsable(TFilterHost& Host, const TIndexDefinition& Definition) {
  const TCompoundRange& range = FChoice.Range;
  // The constants are checked against the key fields they fill, as an
  // index term takes them (a value of the field's own type that fits it,
  // not NULL); the terms' column nodes may hold an evaluated value by now.
  const auto usable = [&](const TExpToken* Constant, size_t Position) {
    if (Constant == nullptr) return true;
    if (Position >= Definition.KeyFieldCount) return false;
    const TFieldDefinition* field = KeyField(Host, Definition, Position);
    return field != nullptr && FitsKeyField(*Constant, *field);
  };
  for (size_t k = 0; k < range.Equal.size(); ++k) {
    if (!usable(range.Equal[k], k)) return false;
  }
  return usable(range.Lower, range.Equal.size()) && usable(range.Upper, range.Equal.size());
}

bool TRangeRows::LoadedFrom(const TWalk& Walk, uint8_t Slot, const TIndexDefinition& Definition, int32_t LocaleID,
                            TFilterHost& Host) {
  if (!Walk.Loaded || Walk.Key.IndexPos != Slot || Walk.LocaleID != LocaleID ||
      std::memcmp(&Walk.Definition, &Definition, offsetof(TIndexDefinition, EmptySpace)) != 0)
    return false;
  // The full-text slot's key looks up no field.
  if (Walk.Key.IsTextIndex()) return true;
  for (int32_t i = 0; i < Walk.Key.KeyFieldCount; ++i) {
    const TFieldDefinition* field = Host.FilterFieldByNumber(Walk.Key.KeyFields[i]);
    if (field != Walk.Key.KeyFieldDefinitions[i] || field->DataType != Walk.FieldTypes[i] ||
        field->DataSize != Walk.FieldSizes[i])
      return false;
  }
  return true;
}

TTreeContext TRangeRows::WalkTree(TFilterHost& Host, const TIndexDefinition& Definition) {
  const TTreeContext& active = Host.FilterView().Tree;
  if (FWalk == nullptr) FWalk = std::make_unique<TWalk>();
  TWalk& walk = *FWalk;
  const uint8_t slot = FChoice.Range.Slot;
  if (slot == Host.FilterIndexPos()) return {active.Access, active.FreeChains, active.Key, active.Comparer, walk.Path};
  if (FChecked.WalkLoaded && FChecked.Definition == &Definition)
    return {active.Access, active.FreeChains, walk.Key, walk.Comparer, walk.Path};
  const auto locale = static_cast<int32_t>(Host.FilterLocaleID());
  if (!LoadedFrom(walk, slot, Definition, locale, Host)) {
    walk.Loaded = false;
    // As the cursor loads a slot's definition when it becomes active.
    walk.Key.Load(
        slot, Definition, locale, [&Host](uint16_t FieldNum) { return Host.FilterFieldByNumber(FieldNum); },
        [&active] { active.Access.RaiseIndexCorrupt(); });
    walk.Definition = Definition;
    walk.LocaleID = locale;
    for (int32_t i = 0; i < walk.Key.KeyFieldCount && !walk.Key.IsTextIndex(); ++i) {
      walk.FieldTypes[i] = walk.Key.KeyFieldDefinitions[i]->DataType;
      walk.FieldSizes[i] = walk.Key.KeyFieldDefinitions[i]->DataSize;
    }
    walk.Loaded = true;
  }
  FChecked.WalkLoaded = FChecked.Definition == &Definition;
  return {active.Access, active.FreeChains, walk.Key, walk.Comparer, walk.Path};
}

void TRangeRows::MakeBounds(const TKeyDefinition& key) {
  if (!FChoice.Single) {
    CompoundRangeBounds(FChoice.Range, key, FBounds->Low, FBounds->High);
    return;
  }
  // The equality's key segment alone, written in place: it is both bounds.
  TKeyBound& low = FBounds->Low;
  ConstantToKeySegment(*FChoice.Range.Equal[0], key, 0, low.Key.data());
  low.Length = key.SegmentSizes[0];
  low.Inclusive = true;
}

bool TRangeRows::OneKey(const TKeyDefinition& Key) const {
  const TKeyBound& low = FBounds->Low;
  const TKeyBound& high = HighBound();
  return Key.KeyUnique && low.Length == Key.KeySize && low.Inclusive &&
         (&high == &low ||
          (high.Length == Key.KeySize && high.Inclusive && std::memcmp(low.Key.data(), high.Key.data(), Key.KeySize) == 0));
}

bool TRangeRows::CollectNumbers(TTreeContext& Tree, const TLocaleCharMap& CharMap, size_t Limit) {
  const TKeyRangeScan scan(Tree, CharMap);
  if (OneKey(Tree.Key)) {
    // A whole key of a unique index: its entry, found by one descent.
    int32_t number = 0;
    if (scan.Find(FBounds->Low.Key.data(), number)) FNumbers.push_back(number);
    return true;
  }
  TRangeNumbers collect(FNumbers, Limit);
  return scan.Walk(FBounds->Low, HighBound(), collect);
}

bool TRangeRows::ReadOneKey(TTreeContext& Tree, TFilterHost& Host) {
  const uint8_t* key = FBounds->Low.Key.data();
  const TIndexFile& index = std::as_const(Tree.Access.IndexFile());
  const TDataFile& data = std::as_const(Tree.Access.DataFile());
  const TKeyedRecords::TSource source{.Index = &index,
                                      .Data = &data,
                                      .Slot = Tree.Slot(),
                                      .KeySize = static_cast<size_t>(Tree.Key.KeySize),
                                      .StoredSize = FStoredSize,
                                      .Definitions = index.DefinitionsStamp(),
                                      .Fields = data.FieldsVersion(),
                                      .LocaleID = static_cast<int32_t>(Host.FilterLocaleID())};
  // A single equality on the whole key: its next read needs its constant's
  // key segment alone (see ReadKeptKey).
  if (FChoice.Single && FChecked.Definition != nullptr && FChecked.FieldCount > 0)
    FOneKey = {FChoice.Tree, &Tree.Key, FChecked.Fields[0], source, Host.FilterIndexPos()};
  int32_t number = 0;
  const uint8_t* kept = FLookups.Records.Find(source, key, number);
  if (kept == nullptr && !FLookupsAsked) {
    TakeLookups(Host, source);
    kept = FLookups.Records.Find(source, key, number);
  }
  if (kept != nullptr) {
    FNumbers.push_back(number);
    FKept = kept;
    return true;
  }
  if (!TKeyRangeScan(Tree, Host.FilterCharMap()).Find(key, number, FLookups.Leaf)) return true;
  {
    TPinnedRecord record;
    Host.FilterPinRecord(number, record);
    if (!IsLiveRecordStatus(record->Status())) return true;
    FBytes.assign(record->Buffer(), record->Buffer() + FStoredSize);
  }
  FNumbers.push_back(number);
  // The stamps after the record's block went back: what the read left.
  FLookups.Records.Keep(source, key, number, FBytes.data());
  return true;
}

bool TRangeRows::ReadKeptKey(TFilterHost& Host) {
  // The active index decides whose key the last read built (the walk's or
  // the active one's): the same slot, the same key.
  if (Host.FilterIndexPos() != FOneKey.ActiveSlot) return false;
  const TExpToken* constant = FChoice.Range.Equal[0];
  if (constant == nullptr || !FitsKeyField(*constant, *FOneKey.Field)) return false;
  // As MakeBounds writes the single equality's bound: the whole key.
  uint8_t* key = FBounds->Low.Key.data();
  ConstantToKeySegment(*constant, *FOneKey.Key, 0, key);
  int32_t number = 0;
  const uint8_t* kept = FLookups.Records.Find(FOneKey.Source, key, number);
  if (kept == nullptr && !FLookupsAsked) {
    TakeLookups(Host, FOneKey.Source);
    kept = FLookups.Records.Find(FOneKey.Source, key, number);
  }
  if (kept == nullptr) return false;
  FNumbers.push_back(number);
  FKept = kept;
  return true;
}

void TRangeRows::TakeLookups(TFilterHost& Host, const TKeyedRecords::TSource& Source) {
  // Asked once under the checks kept; records of its own kept for the files
  // as they are now stay (a key they miss is read and added to them).
  FLookupsAsked = true;
  if (FLookups.Records.Holds(Source)) return;
  if (TTableLookups* table = Host.FilterTableLookups()) table->Take(Source, FLookups);
}

void TRangeRows::Reorder(const std::vector<size_t>& Order) {
  std::vector<int32_t> numbers(Order.size());
  std::vector<uint8_t> bytes(Order.size() * FStoredSize);
  for (size_t i = 0; i < Order.size(); ++i) {
    numbers[i] = FNumbers[Order[i]];
    std::memcpy(bytes.data() + i * FStoredSize, Record(Order[i]), FStoredSize);
  }
  FNumbers.swap(numbers);
  FBytes.swap(bytes);
}

TRangeRows::TCheckedUnder TRangeRows::CheckedUnder(TFilterHost& Host) {
  const TTableAccess& access = Host.FilterView().Tree.Access;
  const TIndexFile& index = std::as_const(access.IndexFile());
  const TDataFile& data = std::as_const(access.DataFile());
  return {.Host = &Host,
          .Index = &index,
          .Data = &data,
          .IndexStamp = index.CacheStamp(),
          .DataStamp = data.CacheStamp(),
          .Definitions = index.DefinitionsStamp(),
          .Fields = data.FieldsVersion()};
}

bool TRangeRows::Read(TExpToken& Tree, TFilterHost& Host, TFilterFieldSource& Fields, size_t StoredSize,
                      size_t MaxBytes, TKeptChainRange* Weighed) {
  FNumbers.clear();
  FBytes.clear();
  FKept = nullptr;
  FStoredSize = StoredSize;
  if (FParked) {
    FParked = false;
    if (!FKeepChecks || !(CheckedUnder(Host) == FCheckedUnder)) DropChecks();
  }
  if (FOneKey.Tree == &Tree && FChoice.Tree == &Tree && FKeepChecks &&
      FOneKey.Source.StoredSize == StoredSize && ReadKeptKey(Host))
    return true;
  // Only the bytes a bound is made of count (see TKeyBound): the 8 KB are
  // not cleared first, once per join and run.
  if (FBounds == nullptr) FBounds = std::make_unique_for_overwrite<TBounds>();
  const TTreeContext& context = Host.FilterView().Tree;
  const bool physical = context.PhysicalOrder();
  if (!physical && !context.Key.Active()) return false;
  const uint8_t saved = Host.FilterIndexPos();
  // The choice may try indexes as the active one: the records' keys below
  // are the cursor's own index's.
  if (FChoice.Tree != &Tree) {
    FChecked.Definition = nullptr;
    TActiveIndexKept active(Host);
    Choose(Tree, Host, Fields, Weighed);
  }
  if (!FChoice.Answers) return false;
  const TIndexDefinition* definition = FChecked.Definition;
  if (definition == nullptr && (definition = ChosenDefinition(Host)) == nullptr) {
    // An index dropped or built since put another in the slot.
    {
      TActiveIndexKept active(Host);
      Choose(Tree, Host, Fields);
    }
    if (!FChoice.Answers || (definition = ChosenDefinition(Host)) == nullptr) return false;
  }
  if (FKeepChecks && FChecked.Definition == nullptr) {
    // The key fields the constants fill: the equalities' and the bound's.
    const size_t count = std::min<size_t>(definition->KeyFieldCount, FChoice.Range.Equal.size() + 1);
    for (size_t k = 0; k < count; ++k) FChecked.Fields[k] = Host.FilterFieldByNumber(definition->KeyFields[k]);
    FChecked.FieldCount = count;
    FChecked.WalkLoaded = false;
    FChecked.Definition = definition;
    FCheckedUnder = CheckedUnder(Host);
  }
  if (!TermsUsable(Host, *definition)) return false;
  TTreeContext walk = WalkTree(Host, *definition);
  MakeBounds(walk.Key);
  if (FKeepChecks && OneKey(walk.Key)) return ReadOneKey(walk, Host);
  const size_t limit = std::max<size_t>(1, MaxBytes / std::max<size_t>(StoredSize, 1));
  if (!CollectNumbers(walk, Host.FilterCharMap(), limit)) {
    FNumbers.clear();
    return false;
  }
  // One record (a join on a whole key) is in order as it is: no key of it
  // is made.
  if (FNumbers.size() == 1) {
    TPinnedRecord record;
    Host.FilterPinRecord(FNumbers[0], record);
    if (IsLiveRecordStatus(record->Status()))
      FBytes.assign(record->Buffer(), record->Buffer() + StoredSize);
    else
      FNumbers.clear();
    return true;
  }
  // The cursor shows the rows in its own order: by number in physical
  // order, else by the active index's keys; the range's own index gives
  // them in that order already.
  const bool byKey = !physical && FChoice.Range.Slot != saved;
  const size_t keySize = byKey ? context.KeySize() : 0;
  std::vector<uint8_t> keys(FNumbers.size() * keySize);
  TKeyBuffer key;
  FBytes.reserve(FNumbers.size() * StoredSize);
  size_t kept = 0;
  // The records lie anywhere in the file: the cache is asked early for
  // those of the next steps (see TBufferedFile::PrefetchSteps).
  const TDataFile& data = std::as_const(context.Access.DataFile());
  const size_t count = FNumbers.size();
  const auto numberAt = [&](size_t Index) { return Index < count ? FNumbers[Index] : 0; };
  for (size_t i = 0; i < count; ++i) {
    const int32_t number = FNumbers[i];
    data.PrefetchSteps(numberAt(i + 1), numberAt(i + 2), numberAt(i + 4));
    TPinnedRecord record;
    Host.FilterPinRecord(number, record);
    if (!IsLiveRecordStatus(record->Status())) continue;
    FBytes.insert(FBytes.end(), record->Buffer(), record->Buffer() + StoredSize);
    if (byKey) {
      Host.FilterRecordKey(record->Buffer(), key.data());
      std::memcpy(keys.data() + kept * keySize, key.data(), keySize);
    }
    FNumbers[kept++] = number;
  }
  FNumbers.resize(kept);
  // Physical order: the numbers mostly come in order already (records
  // added in key order), and then nothing is sorted.
  if ((byKey || (physical && !std::is_sorted(FNumbers.begin(), FNumbers.end()))) && kept > 1) {
    std::vector<size_t> order(kept);
    std::iota(order.begin(), order.end(), size_t{0});
    if (physical) {
      std::sort(order.begin(), order.end(), [&](size_t A, size_t B) { return FNumbers[A] < FNumbers[B]; });
    } else {
      std::sort(order.begin(), order.end(), [&](size_t A, size_t B) {
        return context.Comparer.CompareKeys(keys.data() + A * keySize, keys.data() + B * keySize) < 0;
      });
    }
    if (!std::is_sorted(order.begin(), order.end())) Reorder(order);
  }
  return true;
}

}  // namespace kelvor

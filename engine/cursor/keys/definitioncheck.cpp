// Field and index definitions checked and completed before a table is made
// or restructured.
#include "cursor/keys/definitioncheck.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/fieldvaluetext.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

constexpr size_t kMaxPasswordLength = 128;
constexpr uint16_t kMaxStringLength = 512;
constexpr uint16_t kMaxWideStringLength = 256;
constexpr int32_t kMinBlobBlockSize = 64;
constexpr int32_t kMaxBlobBlockSize = 65536;
constexpr int32_t kFirstFieldOffset = KELVOR_RECORD_HEADER_SIZE;
// A key part of the record-ID and record-hash pseudo-fields, not-null byte included.
constexpr int32_t kRecordIDKeyPart = 5;
constexpr int32_t kRecordHashKeyPart = 17;
// The record ID a non-unique index appends to every key.
constexpr int32_t kAppendedRecordID = 4;
constexpr std::string_view kPrimaryIndexName = "Primary";

bool IsSizedType(uint8_t DataType) {
  return DataType == fldString || DataType == fldBytes || DataType == fldVarBytes;
}

bool IsTextIndexable(const TFieldDefinition& Field) {
  return Field.DataType == fldString || (Field.DataType == fldBlob && Field.SubType == fstMemo);
}

// The given fields by number; the first field of a number wins.
class TFieldsByNumber {
 public:
  // Sorted by number once (one block, not a node per field); of fields that
  // share a number the first in the list answers.
  explicit TFieldsByNumber(std::span<const TFieldDefinition> Fields) {
    FByNumber.reserve(Fields.size());
    for (const TFieldDefinition& field : Fields) FByNumber.push_back({field.FieldNum, &field});
    const auto before = [](const TEntry& A, const TEntry& B) { return A.Number < B.Number; };
    // Fields come in number order nearly always.
    if (!std::is_sorted(FByNumber.begin(), FByNumber.end(), before))
      std::stable_sort(FByNumber.begin(), FByNumber.end(), before);
  }
  const TFieldDefinition* Find(uint16_t Number) const {
    const auto found =
        std::lower_bound(FByNumber.begin(), FByNumber.end(), Number,
                         [](const TEntry& Entry, uint16_t Wanted) { return Entry.Number < Wanted; });
    return found != FByNumber.end() && found->Number == Number ? found->Field : nullptr;
  }

 private:
  struct TEntry {
    uint16_t Number;
    const TFieldDefinition* Field;
  };
  std::vector<TEntry> FByNumber;
};

// Bytes a key field takes in a key; 0 for a number that names no field.
int32_t KeyPartSize(uint16_t Number, const TFieldDefinition* Field) {
  if (Number == kRecordIDFieldNum) return kRecordIDKeyPart;
  if (Number == kRecordHashFieldNum) return kRecordHashKeyPart;
  return Field != nullptr ? FieldKeySize(*Field) + 1 : 0;
}

// Marks every entry whose key equals another entry's key. Keys are compared
// with Compare (-1, 0, 1); sorting first keeps this at n log n comparisons,
// which matters for 1024 field names under the name collation.
template <class TCompare>
std::vector<bool> MarkDuplicates(size_t Count, TCompare Compare) {
  std::vector<size_t> order(Count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) { return Compare(A, B) < 0; });
  std::vector<bool> duplicate(Count, false);
  for (size_t i = 1; i < Count; ++i) {
    if (Compare(order[i - 1], order[i]) == 0) {
      duplicate[order[i - 1]] = true;
      duplicate[order[i]] = true;
    }
  }
  return duplicate;
}

}  // namespace

TDefinitionCheck::TDefinitionCheck(TDataEngine& Engine, TErrorContext Context)
    : FEngine(Engine), FContext(std::move(Context)) {}

void TDefinitionCheck::Raise(uint16_t ErrorCode, std::string_view FieldName, std::string_view IndexName) const {
  TErrorContext context = FContext;
  FEngine.RaiseError(ErrorCode, context.WithField(FieldName).WithIndex(IndexName));
}

// ---- The whole check ------------------------------------------------------------------------

void TDefinitionCheck::ValidateDefinitions(const TTableDefinitionSettings& Settings,
                                           std::span<TFieldDefinition> Fields, int32_t IndexCount,
                                           TIndexDefinitionSlots Indexes, bool AllowExpressionFields) const {
  if (Settings.Encrypted) {
    const std::string_view password = TrimBlanks(Settings.Password);
    if (password.empty() || password.size() > kMaxPasswordLength) Raise(KELVOR_INVALIDPASSWORD);
  }
  if (Settings.LocaleID != 0 && !IsInstalledLocale(static_cast<uint32_t>(Settings.LocaleID)))
    Raise(KELVOR_CANNOTLOADLDDRV);
  ValidateCounts(Fields.size(), IndexCount);
  if (Settings.IndexPageSize < kMinIndexPageSize || Settings.IndexPageSize > kMaxIndexPageSize)
    Raise(KELVOR_INDEXLIMIT);
  if (Settings.BlobBlockSize < kMinBlobBlockSize || Settings.BlobBlockSize > kMaxBlobBlockSize)
    Raise(KELVOR_BLOBLIMIT);
  ValidateFieldDefinitions(true, Fields, AllowExpressionFields);
  ValidateIndexDefinitions(Settings.IndexPageSize, Indexes, IndexCount, Fields);
}

// ---- Fields -------------------------------------------------------------------------------------

void TDefinitionCheck::ValidateFieldDefinitions(bool AssignOffsets, std::span<TFieldDefinition> Fields,
                                                bool AllowExpressionFields) const {
  // Which names and numbers occur twice, decided once for the whole array;
  // each field is refused for it only when the walk reaches the field.
  // Names of ASCII letters, digits and underscores alone (nearly all) are
  // equal under the names' collation exactly when they are equal without
  // case: their upper-case bytes decide then, without the collation.
  const bool plainNames = std::all_of(Fields.begin(), Fields.end(), [](const TFieldDefinition& Field) {
    return IsPlainAsciiName(TrimBlanks(Field.FieldName.View()));
  });
  std::vector<AnsiString> folded;
  if (plainNames) {
    folded.reserve(Fields.size());
    for (const TFieldDefinition& field : Fields) folded.push_back(AnsiUpperCase(TrimBlanks(field.FieldName.View())));
  }
  const std::vector<bool> duplicateName = MarkDuplicates(Fields.size(), [&](size_t A, size_t B) {
    if (plainNames) return folded[A].compare(folded[B]);
    return CompareTextAnsi(TrimBlanks(Fields[A].FieldName.View()), TrimBlanks(Fields[B].FieldName.View()));
  });
  const std::vector<bool> duplicateNumber = MarkDuplicates(Fields.size(), [&](size_t A, size_t B) {
    return Fields[A].FieldNum < Fields[B].FieldNum ? -1 : (Fields[A].FieldNum > Fields[B].FieldNum ? 1 : 0);
  });

  int64_t running = kFirstFieldOffset;
  for (size_t index = 0; index < Fields.size(); ++index) {
    ValidateField(Fields, index,
                  {.DuplicateName = duplicateName[index], .DuplicateNumber = duplicateNumber[index]},
                  AllowExpressionFields);
    TFieldDefinition& field = Fields[index];
    if (AssignOffsets && field.ExpressionField == 0) {
      // A record past the largest the data file holds is refused when the
      // table is made; the offset only must not wrap on the way.
      field.Offset = static_cast<uint16_t>(std::min<int64_t>(running, UINT16_MAX));
      running += field.DataSize + 1;
    }
  }
}

void TDefinitionCheck::ValidateField(std::span<TFieldDefinition> Fields, size_t Index,
                                     const TFieldClashes& Clashes, bool AllowExpressionFields) const {
  TFieldDefinition& field = Fields[Index];
  // Copied out first: the trimmed view points into the name being replaced.
  field.FieldName.Set(AnsiString(TrimBlanks(field.FieldName.View())));
  const std::string_view name = field.FieldName.View();
  if (name.empty() || SameTextAnsi(name, "RecordID") || SameTextAnsi(name, "RecordHash") ||
      !IsIdentStartChar(static_cast<unsigned char>(name.front())) || Clashes.DuplicateName)
    Raise(KELVOR_INVALIDFIELDNAME, name);
  if (Clashes.DuplicateNumber && !IsPseudoFieldNum(field.FieldNum)) Raise(KELVOR_INVALIDFLDTYPE, name);
  if (field.DataType == 0) Raise(KELVOR_INVALIDFLDTYPE, name);

  if (IsSizedType(field.DataType)) {
    const uint16_t maximum = field.SubType == fstWideChar ? kMaxWideStringLength : kMaxStringLength;
    if (field.Length < 1 || field.Length > maximum) Raise(KELVOR_INVALIDFLDTYPE, name);
  } else {
    field.Length = 0;
  }

  for (const std::string_view text : {field.Default.View(), field.Minimum.View(), field.Maximum.View()})
    if (!ValidFieldValue(text, field.DataType)) Raise(KELVOR_INVALIDVCHKSTRUCT, name);

  if (field.Compression != 0 && !(field.DataType == fldBlob && field.Compression <= kMaxBlobCompressionLevel))
    Raise(KELVOR_INVALIDFLDTYPE, name);
  // Tables keep no expression fields; result sets install theirs through a
  // field mapping.
  if (field.ExpressionField != 0 && !AllowExpressionFields) Raise(KELVOR_INVALIDFLDTYPE, name);

  if (field.DataType != fldBcd) field.Decimals = 0;
  CalcFieldDataSize(field);
  CalcFieldDataDecimals(field);
}

// ---- Indexes ------------------------------------------------------------------------------------

void TDefinitionCheck::ValidateIndexName(TIndexDefinitionSlots Indexes, int32_t Slot, int32_t IndexCount) const {
  TIndexDefinition& definition = Indexes[static_cast<size_t>(Slot)];
  definition.IndexName.Set(AnsiString(TrimBlanks(definition.IndexName.View())));
  const std::string_view name = definition.IndexName.View();
  if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name.front())))
    Raise(KELVOR_INVALIDINDEXNAME, {}, name);
  for (int32_t other = 1; other <= IndexCount; ++other) {
    if (other == Slot) continue;
    if (CompareTextAnsi(name, TrimBlanks(Indexes[static_cast<size_t>(other)].IndexName.View())) == 0)
      Raise(KELVOR_INDEXEXISTS, {}, name);
  }
}

void TDefinitionCheck::ValidateCounts(size_t FieldCount, int32_t IndexCount) const {
  if (FieldCount == 0 || FieldCount > static_cast<size_t>(KELVOR_MAX_FIELDS)) Raise(KELVOR_FLDLIMIT);
  if (IndexCount < 0 || IndexCount > kMaxSecondaryIndexes) Raise(KELVOR_INDEXLIMIT);
}

void TDefinitionCheck::ValidateIndexDefinitions(int32_t IndexPageSize, TIndexDefinitionSlots Indexes,
                                                int32_t IndexCount, std::span<const TFieldDefinition> Fields) const {
  if (IndexCount < 0 || IndexCount > kMaxSecondaryIndexes) Raise(KELVOR_INDEXLIMIT);
  const TFieldsByNumber fields(Fields);
  // A page of 13 header bytes must hold at least three keys.
  const int32_t pageLimit = (IndexPageSize - kPageHeaderSize) / 3;

  for (int32_t slot = 0; slot <= IndexCount; ++slot) {
    TIndexDefinition& definition = Indexes[static_cast<size_t>(slot)];
    if (slot == kPrimaryIndexSlot) {
      definition.IndexName.Set("");
      definition.KeyUnique = 1;
      // No key given: the automatic primary index on the record ID.
      if (definition.KeyFields[0] == 0) MakeAutoPrimaryIndex(definition);
    } else {
      ValidateIndexName(Indexes, slot, IndexCount);
    }
    const AnsiString name = slot == kPrimaryIndexSlot ? AnsiString(kPrimaryIndexName) : definition.IndexName.Get();

    int32_t keyLength = 0;
    int32_t count = 0;
    for (; count < kMaxKeyFields; ++count) {
      const uint16_t number = definition.KeyFields[count];
      if (number == 0) {
        if (count + 1 < kMaxKeyFields && definition.KeyFields[count + 1] != 0) Raise(KELVOR_INVALIDIDXDESC, "0", name);
        break;
      }
      const TFieldDefinition* field = IsPseudoFieldNum(number) ? nullptr : fields.Find(number);
      if (!IsPseudoFieldNum(number)) {
        if (field == nullptr) Raise(KELVOR_INVALIDIDXDESC, std::to_string(number), name);
        if (field->DataType == fldBlob) Raise(KELVOR_SEARCHCOLREQD, field->FieldName.View(), name);
      }
      keyLength += KeyPartSize(number, field);
    }
    // The limit holds before the appended record ID: keys of a non-unique
    // index reach 4110 bytes, which every key buffer holds.
    if (keyLength < 1 || keyLength > kMaxIndexKeyLength || keyLength > pageLimit) Raise(KELVOR_INVALIDKEY, {}, name);
    if (definition.KeyUnique == 0) keyLength += kAppendedRecordID;
    definition.KeyFieldCount = static_cast<uint8_t>(count);
    definition.KeySize = static_cast<uint16_t>(keyLength);
  }
  ValidateFullTextIndex(Indexes[kTextIndexSlot], Fields);
}

void TDefinitionCheck::ValidateFullTextIndex(TIndexDefinition& Definition,
                                             std::span<const TFieldDefinition> Fields) const {
  Definition.IndexName.Set(kTextIndexName);
  Definition.KeySize = kTextIndexKeySize;
  Definition.KeyCompressionType = kcBoth;
  Definition.NoKeyStatistics = 1;
  const TFieldsByNumber fields(Fields);
  int32_t count = 0;
  for (; count < kMaxKeyFields; ++count) {
    const uint16_t number = Definition.KeyFields[count];
    if (number == 0) {
      if (count + 1 < kMaxKeyFields && Definition.KeyFields[count + 1] != 0)
        Raise(KELVOR_INVALIDIDXDESC, "0", kTextIndexName);
      break;
    }
    const TFieldDefinition* field = fields.Find(number);
    if (field == nullptr) Raise(KELVOR_INVALIDIDXDESC, std::to_string(number), kTextIndexName);
    if (!IsTextIndexable(*field)) Raise(KELVOR_SEARCHCOLREQD, field->FieldName.View(), kTextIndexName);
  }
  // The index file holds the count to the listed fields.
  Definition.KeyFieldCount = static_cast<uint8_t>(count);
}

// ---- Page size ------------------------------------------------------------------------------------

int32_t TDefinitionCheck::GetMaxPageSize(std::span<const TFieldDefinition> Fields, int32_t IndexCount,
                                         TConstIndexDefinitionSlots Indexes) {
  const TFieldsByNumber fields(Fields);
  const int32_t lastSlot = std::clamp<int32_t>(IndexCount, 0, kMaxSecondaryIndexes);
  int32_t largest = 0;
  for (int32_t slot = 0; slot <= lastSlot; ++slot) {
    const TIndexDefinition& definition = Indexes[static_cast<size_t>(slot)];
    const bool primary = slot == kPrimaryIndexSlot;
    int32_t keyLength = 0;
    if (primary && definition.KeyFields[0] == 0) {
      keyLength = kRecordIDKeyPart;
    } else {
      for (int32_t i = 0; i < kMaxKeyFields && definition.KeyFields[i] != 0; ++i) {
        const uint16_t number = definition.KeyFields[i];
        const TFieldDefinition* field = IsPseudoFieldNum(number) ? nullptr : fields.Find(number);
        if (field != nullptr && field->DataType == fldBlob) continue;
        keyLength += KeyPartSize(number, field);
      }
    }
    // The primary index is always unique.
    if (!primary && definition.KeyUnique == 0) keyLength += kAppendedRecordID;
    largest = std::max(largest, keyLength);
  }
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

}  // namespace kelvor

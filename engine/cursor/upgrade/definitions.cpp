// Old headers and definitions into the current layout.
#include "cursor/upgrade/definitions.h"

#include <algorithm>

#include "cursor/upgrade/defaultvalue.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Maps old table headers, fields and indexes to the current structures. Raw definition bytes are
// read by version into TOldField or TOldIndex, which hide the difference between the two stored
// layouts, and the upgrade functions build current definitions from those. LayOutFields must then
// run over the complete field list, since offsets depend on the sizes of all the fields before.
template <class TOld>
void ReadCommonField(const TOld& Old, TOldField& Field) {
  Field.FieldNum = Old.FieldNum;
  Field.Name = Old.FieldName.Get();
  Field.Description = Old.Description.Get();
  Field.DataType = Old.DataType;
  Field.SubType = Old.SubType;
  Field.Length = Old.Length;
  Field.Decimals = Old.Decimals;
  Field.Offset = Old.Offset;
  Field.Required = Old.Required;
  Field.Minimum = Old.Minimum.Get();
  Field.Maximum = Old.Maximum.Get();
  Field.Default = Old.Default.Get();
}

template <class TOld>
void ReadCommonIndex(const TOld& Old, TOldIndex& Index) {
  Index.Name = Old.IndexName.Get();
  Index.Descending = Old.Descending;
  Index.CaseInsensitive = Old.CaseInsensitive;
  Index.Unique = Old.Unique;
  std::copy(std::begin(Old.KeyFields), std::end(Old.KeyFields), Index.KeyFields.begin());
}

}  // namespace

TOldField ReadOldField(const uint8_t* Bytes, uint8_t Version) {
  TOldField field;
  if (Version <= kLastShortDefinitionVersion) {
    const auto old = LoadUnaligned<TOldFieldDefinition2>(Bytes);
    ReadCommonField(old, field);
    // The short layout has no separate decimals for the stored record, so the declared ones serve
    // for both.
    field.RecordDecimals = old.Decimals;
  } else {
    const auto old = LoadUnaligned<TOldFieldDefinition5>(Bytes);
    ReadCommonField(old, field);
    field.RecordDecimals = old.RecordDecimals;
    // Versions below this one share the longer layout, but their byte is ignored and the case
    // setting stays 0.
    field.CharCase = Version >= kFirstBlobSignatureVersion ? old.CharCase : 0;
  }
  return field;
}

TOldIndex ReadOldIndex(const uint8_t* Bytes, uint8_t Version) {
  TOldIndex index;
  // An index in the short layout keeps compression type 0, the default of TOldIndex.
  if (Version <= kLastShortDefinitionVersion) {
    ReadCommonIndex(LoadUnaligned<TOldIndexDefinition2>(Bytes), index);
  } else {
    const auto old = LoadUnaligned<TOldIndexDefinition5>(Bytes);
    ReadCommonIndex(old, index);
    index.CompressionType = old.CompressionType;
  }
  return index;
}

TDataHeader PresentOldDataHeader(const TOldDataHeader& Old) {
  // Members not assigned below stay zero.
  TDataHeader header{};
  header.UpdateStamp = Old.UpdateStamp;
  header.VersionNum = Old.VersionNum;
  header.NextFreeRecord = Old.NextFreeRecord;
  header.NextEndingRecord = Old.NextEndingRecord;
  // The old header has one counter, which supplies both the record ID and the autoincrement value.
  header.LastRecordID = Old.LastID;
  header.LastAutoIncID = Old.LastID;
  header.RecordLength = Old.RecordLength;
  header.FieldCount = Old.FieldCount;
  header.BlobFieldCount = Old.BlobFieldCount;
  header.BlobBlockSize = Old.BlobBlockSize;
  header.LastBlobSignature = Old.LastBlobSignature;
  header.IndexPageSize = kOldIndexPageSize;
  header.LastUpdated = Old.LastUpdated;
  header.Description.Set(Old.Description.View());
  header.Encrypted = Old.Encrypted != 0 ? 1 : 0;
  // The language goes in the low 16 bits and the sort order in the high ones: language 1033 with
  // sort 1 gives 1033 + 65536 = 66569.
  header.LocaleID = static_cast<int32_t>(Old.LanguageID) + static_cast<int32_t>(Old.SortID) * 65536;
  header.UserMajorVersion = Old.UserMajorVersion;
  header.UserMinorVersion = Old.UserMinorVersion;
  return header;
}

bool IsReservedFieldName(std::string_view Name) {
  return CompareTextAnsi(Name, "RecordID") == 0 || CompareTextAnsi(Name, "RecordHash") == 0;
}

AnsiString ReservedFieldRename(std::string_view Name) {
  AnsiString renamed = "_";
  renamed.append(Name);
  // A 60-character name grows to 61 with the underscore and loses its last character.
  if (renamed.size() > 60) renamed.resize(60);
  return renamed;
}

bool IsKnownFieldType(uint8_t DataType) {
  switch (DataType) {
    case fldString:
    case fldDate:
    case fldBlob:
    case fldBoolean:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldBcd:
    case fldBytes:
    case fldTime:
    case fldTimestamp:
    case fldWord:
    case fldVarBytes:
    case fldLargeInt: return true;
    default: return false;
  }
}

TFieldDefinition UpgradeField(const TOldField& Old, uint8_t Version, uint16_t Position,
                              const TLocaleSettings& Locale) {
  TFieldDefinition field{};
  // The number comes from the position, not from the old definition. UpgradeIndex copies key field
  // numbers unchanged, so both must still mean the same field.
  field.FieldNum = Position;
  field.FieldName.Set(Old.Name);
  field.Description.Set(Old.Description);
  field.DataType = Old.DataType;
  field.SubType = Old.SubType;
  // An unknown sub-type is reset for BLOB fields only; other types carry theirs over.
  if (field.DataType == fldBlob && field.SubType != 0 && field.SubType != fstMemo && field.SubType != fstGraphic)
    field.SubType = 0;
  // Only strings and byte fields have a length, only BCD values decimals.
  const bool sized = field.DataType == fldString || field.DataType == fldBytes || field.DataType == fldVarBytes;
  field.Length = sized ? Old.Length : 0;
  field.Decimals = field.DataType == fldBcd ? Old.Decimals : 0;
  field.Required = Old.Required != 0 ? 1 : 0;
  // A code beyond the known range becomes no change instead of being carried into the new
  // definition.
  field.CharCase = Old.CharCase <= fcUpperCase ? Old.CharCase : static_cast<uint8_t>(fcNoChange);
  if (Version < kFirstBlockNumberVersion) {
    field.Minimum.Set(UpgradeDefaultValue(Old.Minimum, Old.DataType, Locale));
    field.Maximum.Set(UpgradeDefaultValue(Old.Maximum, Old.DataType, Locale));
    field.Default.Set(UpgradeDefaultValue(Old.Default, Old.DataType, Locale));
  } else {
    field.Minimum.Set(Old.Minimum);
    field.Maximum.Set(Old.Maximum);
    field.Default.Set(Old.Default);
  }
  return field;
}

int32_t LayOutFields(std::vector<TFieldDefinition>& Fields) {
  int32_t offset = KELVOR_RECORD_HEADER_SIZE;
  for (TFieldDefinition& field : Fields) {
    // The size must be computed before the offset advances, because the next field starts after
    // it. Each value takes one byte more than its DataSize: fields of 4 and 8 bytes start at H and
    // H + 5 after a header of H bytes, and end at H + 14.
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);
    // The stored offset stops at 65535 instead of wrapping, while the 32-bit sum goes on growing
    // so the caller can see that the record is too long.
    field.Offset = static_cast<uint16_t>(std::min(offset, 65535));
    offset += field.DataSize + 1;
  }
  // Rounding up to 8 turns 61 into 64 and leaves 64 as it is.
  return (offset + 7) / 8 * 8;
}

TIndexDefinition UpgradeIndex(const TOldIndex& Old) {
  TIndexDefinition index{};
  index.IndexName.Set(Old.Name);
  index.KeyDescending = Old.Descending != 0 ? 1 : 0;
  // An old index has a single direction, so every per-field flag receives it. The flag is reduced
  // to 0 or 1 first.
  std::fill(std::begin(index.KeyDescendingFields), std::end(index.KeyDescendingFields), index.KeyDescending);
  index.KeyCaseInsensitive = Old.CaseInsensitive != 0 ? 1 : 0;
  index.KeyUnique = Old.Unique != 0 ? 1 : 0;
  index.KeyCompressionType = Old.CompressionType <= kcBoth ? Old.CompressionType : static_cast<uint8_t>(kcNone);
  // The key fields up to the first 0, as the current format lists them.
  uint8_t count = 0;
  for (uint16_t number : Old.KeyFields) {
    // Numbers after the first 0 are dropped: 3, 1, 0, 5 gives two key fields, 3 and 1.
    if (number == 0) break;
    index.KeyFields[count++] = number;
  }
  index.KeyFieldCount = count;
  return index;
}

}  // namespace kelvor

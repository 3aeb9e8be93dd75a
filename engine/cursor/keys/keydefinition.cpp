// Loading the active index's key definition.
#include "cursor/keys/keydefinition.h"

#include "foundation/tables/fieldsizes.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {

void TKeyDefinition::Clear(uint8_t Slot) {
  // Only the entries of the fields in use can be set: the rest are zero
  // already, so switching indexes (as every record change does) stays cheap.
  for (int32_t i = 0; i < KeyFieldCount; ++i) {
    KeyFields[i] = 0;
    KeyFieldDefinitions[i] = nullptr;
    KeyDescendingFields[i] = false;
    SegmentSizes[i] = 0;
    LocaleText[i] = false;
  }
  IndexPos = Slot;
  IndexName.clear();
  KeySize = 0;
  KeyFieldCount = 0;
  KeyDescending = false;
  KeyUnique = false;
  KeyCaseInsensitive = false;
  KeyCompressionType = kcNone;
  NoKeyStatistics = false;
  PlainBytes = true;
}

void TKeyDefinition::Load(uint8_t NewIndexPos, const TIndexDefinition& Definition, int32_t NewLocaleID,
                          const TKeyFieldLookup& FieldOf, const std::function<void()>& RaiseCorrupt) {
  Clear();
  // A definition the key buffers cannot take leaves an empty key behind, so
  // that nothing builds a key of its size after the error.
  const auto raise = [&] {
    Clear(NewIndexPos);
    RaiseCorrupt();
  };
  IndexPos = NewIndexPos;
  LocaleID = NewLocaleID;
  IndexName = Definition.IndexName.Get();
  KeySize = Definition.KeySize;
  KeyFieldCount = static_cast<uint8_t>(std::min<int32_t>(Definition.KeyFieldCount, kMaxKeyFields));
  KeyDescending = Definition.KeyDescending != 0;
  KeyUnique = Definition.KeyUnique != 0;
  KeyCaseInsensitive = Definition.KeyCaseInsensitive != 0;
  KeyCompressionType = Definition.KeyCompressionType;
  NoKeyStatistics = Definition.NoKeyStatistics != 0;
  if (KeySize == 0 || KeySize > kMaxKeyBufferSize) raise();
  // The full-text slot keeps its own key layout: its key fields (string and
  // memo fields) only say which fields' words it holds.
  if (IsTextIndex()) {
    for (int32_t i = 0; i < KeyFieldCount; ++i) KeyFields[i] = Definition.KeyFields[i];
    PlainBytes = false;
    return;
  }

  int32_t total = 0;
  for (int32_t i = 0; i < KeyFieldCount; ++i) {
    KeyFields[i] = Definition.KeyFields[i];
    KeyDescendingFields[i] = Definition.KeyDescendingFields[i] != 0;
    const TFieldDefinition* field = FieldOf(KeyFields[i]);
    if (field == nullptr || field->DataType == fldBlob) raise();
    KeyFieldDefinitions[i] = field;
    SegmentSizes[i] = static_cast<uint16_t>(FieldKeySize(*field) + 1);
    LocaleText[i] = LocaleID != 0 && field->DataType == fldString;
    if (LocaleText[i] || KeyDescendingFields[i]) PlainBytes = false;
    total += SegmentSizes[i];
  }
  // Every other key is exactly its segments and, when not unique, the record ID.
  if (total + (KeyUnique ? 0 : 4) != KeySize) raise();
}

}  // namespace kelvor

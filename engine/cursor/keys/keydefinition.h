// The key definition of a cursor's active index, copied from its index slot
// when the slot becomes active: key size, key fields with their field
// definitions and descending flags, and the index options. Slot 255
// (physical order) clears it.
//
// Key layout (KeySize bytes, the same for every key of the index):
//   for each key field, in KeyFields order:
//     1 byte      1 when the field has a value, 0 when it is NULL
//     n bytes     the value in order-preserving form (n = 8 for BCD, the
//                 field's DataSize otherwise; the record-ID pseudo-field 4,
//                 the record-hash pseudo-field 16)
//   a non-unique index then appends the record's 4-byte record ID, encoded
//   like an integer value.
// The full-text slot has its own 68-byte layout: 3 bytes of kind and field
// number, the upper-cased word in 61 bytes, the record ID in 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// Looks up the definition of a key field by its number (pseudo-fields
// included); nullptr when the table has no such field.
// The active slot of a cursor that has not chosen one yet (after opening,
// before the first index is made active).
inline constexpr uint8_t kNoIndexChosen = 128;

using TKeyFieldLookup = std::function<const TFieldDefinition*(uint16_t FieldNum)>;

struct TKeyDefinition {
  uint8_t IndexPos = kNoIndexSlot;
  AnsiString IndexName;
  uint16_t KeySize = 0;
  uint8_t KeyFieldCount = 0;
  std::array<uint16_t, kMaxKeyFields> KeyFields{};
  std::array<const TFieldDefinition*, kMaxKeyFields> KeyFieldDefinitions{};
  std::array<bool, kMaxKeyFields> KeyDescendingFields{};
  bool KeyDescending = false;
  bool KeyUnique = false;
  bool KeyCaseInsensitive = false;
  uint8_t KeyCompressionType = kcNone;
  bool NoKeyStatistics = false;
  // The table's locale (0: plain byte order).
  int32_t LocaleID = 0;

  // Derived per key field: bytes of its segment (not-null byte included),
  // and whether it compares as text under the locale.
  std::array<uint16_t, kMaxKeyFields> SegmentSizes{};
  std::array<bool, kMaxKeyFields> LocaleText{};
  // Keys compare as plain bytes (no locale text, no descending field).
  bool PlainBytes = true;

  bool IsTextIndex() const { return IndexPos == kTextIndexSlot; }
  bool Active() const { return IndexPos < kIndexSlotCount; }

  // Copies slot IndexPos's definition. Raises KELVOR_INDEXCORRUPT (through RaiseCorrupt)
  // when a key field is unknown or the fields do not fill the key size.
  void Load(uint8_t NewIndexPos, const TIndexDefinition& Definition, int32_t NewLocaleID,
            const TKeyFieldLookup& FieldOf, const std::function<void()>& RaiseCorrupt);
  // Nothing active: physical order (255) or no slot chosen yet (128).
  void Clear(uint8_t Slot = kNoIndexSlot);
};

}  // namespace kelvor

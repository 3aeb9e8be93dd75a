// Filling partial keys.
#include "cursor/keys/keyfill.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/fieldtypes.h"

namespace kelvor {

namespace {

// The full-text key: kind and field number, word, record ID.
constexpr int32_t kFillTextKindBytes = 3;
constexpr int32_t kFillTextRecordIDOffset = 64;
// The locale's highest printable character is the last entry of its map.
constexpr size_t kHighestCharEntry = 255;

void Fill(uint8_t* From, int32_t Count, uint8_t Value) {
  if (Count > 0) std::memset(From, Value, static_cast<size_t>(Count));
}

}  // namespace

int32_t KeyCompareLength(const TKeyDefinition& Key, int32_t FieldCount, int32_t PartialLength) {
  const int32_t fields = std::clamp<int32_t>(FieldCount, 0, Key.KeyFieldCount);
  int32_t length = 0;
  for (int32_t i = 0; i < fields; ++i) length += Key.SegmentSizes[i];
  if (PartialLength > 0 && fields < Key.KeyFieldCount)
    length += std::min<int32_t>(PartialLength + 1, Key.SegmentSizes[fields]);
  return length;
}

void FillPartialKey(const TKeyDefinition& Key, const TLocaleCharMap& CharMap, uint8_t* KeyBuffer,
                    int32_t CompareLength, bool High) {
  const int32_t length = std::max(CompareLength, 0);
  const uint8_t extreme = High ? 255 : 0;
  const uint8_t highestChar = CharMap[kHighestCharEntry];
  if (Key.IsTextIndex()) {
    for (int32_t at = length; at < Key.KeySize; ++at) {
      const bool word = at >= kFillTextKindBytes && at < kFillTextRecordIDOffset;
      KeyBuffer[at] = word && High ? highestChar : extreme;
    }
    return;
  }
  int32_t offset = 0;
  for (int32_t i = 0; i < Key.KeyFieldCount; ++i) {
    const int32_t segment = Key.SegmentSizes[i];
    const int32_t from = std::max(offset, length);
    const int32_t end = offset + segment;
    if (from < end) {
      // The highest value is the mirror of the lowest on a descending field.
      const bool highest = High != Key.KeyDescendingFields[i];
      const TFieldDefinition* field = Key.KeyFieldDefinitions[i];
      const bool text = field != nullptr && field->DataType == fldString;
      if (!highest) {
        Fill(KeyBuffer + from, end - from, 0);
      } else if (!text) {
        Fill(KeyBuffer + from, end - from, 255);
      } else {
        // The not-null byte sorts above every value; the characters as the
        // locale orders them.
        if (from == offset) KeyBuffer[from] = 255;
        const int32_t chars = std::max(from, offset + 1);
        Fill(KeyBuffer + chars, end - chars, highestChar);
      }
    }
    offset = end;
  }
  // The record ID of a non-unique index.
  if (offset < Key.KeySize) {
    const int32_t from = std::max(offset, length);
    Fill(KeyBuffer + from, Key.KeySize - from, extreme);
  }
}

}  // namespace kelvor

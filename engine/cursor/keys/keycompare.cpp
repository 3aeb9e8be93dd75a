// Key comparison of the active index.
#include "cursor/keys/keycompare.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Orders two index keys that may be compared over a prefix only. Plain keys go through memcmp,
// full-text keys through their fixed layout, and the rest segment by segment, where the first
// difference decides. Locale text is cut at its terminating zero or at the compared length,
// whichever comes first, before the locale orders it.
int Sign(int Value) { return (Value > 0) - (Value < 0); }

// The zero-terminated text of at most Count bytes at Text.
std::string_view TextAt(const uint8_t* Text, size_t Count) {
  const char* chars = reinterpret_cast<const char*>(Text);
  // The bound matters because a string that fills its segment, or is cut by the prefix, has no
  // zero within reach.
  return std::string_view(chars, strnlen(chars, Count));
}

// The full-text key: kind and field number, word, record ID.
constexpr int32_t kTextKindBytes = 3;
constexpr int32_t kTextWordBytes = 61;
constexpr int32_t kTextRecordIDOffset = kTextKindBytes + kTextWordBytes;

}  // namespace

int TKeyComparer::CompareOther(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const {
  if (Length <= 0) return 0;
  if (FDefinition.PlainBytes) return Sign(std::memcmp(Key1, Key2, static_cast<size_t>(Length)));
  if (FDefinition.IsTextIndex()) return CompareTextKeys(Key1, Key2, Length);
  return CompareFields(Key1, Key2, Length);
}

int TKeyComparer::CompareFields(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const {
  int32_t offset = 0;
  for (int32_t i = 0; i < FDefinition.KeyFieldCount && offset < Length; ++i) {
    const int32_t segment = FDefinition.SegmentSizes[i];
    // The last segment may be covered only in part: with segments of 5 and 21 bytes and Length 12,
    // the second gets 7 bytes, its not-null byte and 6 characters.
    const int32_t covered = std::min(segment, Length - offset);
    const bool descending = FDefinition.KeyDescendingFields[i];
    int result;
    if (!FDefinition.LocaleText[i]) {
      result = CompareBytes(Key1 + offset, Key2 + offset, static_cast<uint16_t>(covered), descending);
    } else {
      // The not-null byte is compared apart from the text, so a NULL is told from a value before
      // the locale is consulted.
      result = CompareBytes(Key1 + offset, Key2 + offset, 1, descending);
      const int32_t characters = std::min(segment - 1, covered - 1);
      if (result == 0 && characters > 0) {
        result = LocaleCompare(static_cast<uint32_t>(FDefinition.LocaleID),
                               TextAt(Key1 + offset + 1, static_cast<size_t>(characters)),
                               TextAt(Key2 + offset + 1, static_cast<size_t>(characters)), false);
        // LocaleCompare is not given the direction, so its result is reversed here, whereas
        // CompareBytes takes the flag itself.
        if (descending) result = -result;
      }
    }
    if (result != 0) return Sign(result);
    offset += segment;
  }
  // The record ID of a non-unique key, always ascending.
  if (offset < Length) {
    // Reached only when Length extends past the last field segment and all fields were equal.
    return CompareBytes(Key1 + offset, Key2 + offset, static_cast<uint16_t>(Length - offset));
  }
  return 0;
}

int TKeyComparer::CompareTextKeys(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const {
  int result = CompareBytes(Key1, Key2, static_cast<uint16_t>(std::min(Length, kTextKindBytes)));
  if (result != 0 || Length <= kTextKindBytes) return result;
  // A Length of 10 leaves 7 characters of the word; the full 68 gives 61, not 65, which keeps the
  // record ID out of the text.
  const int32_t characters = std::min(kTextWordBytes, Length - kTextKindBytes);
  result = LocaleCompare(static_cast<uint32_t>(FDefinition.LocaleID),
                         TextAt(Key1 + kTextKindBytes, static_cast<size_t>(characters)),
                         TextAt(Key2 + kTextKindBytes, static_cast<size_t>(characters)), false);
  if (result != 0 || Length <= kTextRecordIDOffset) return Sign(result);
  return CompareBytes(Key1 + kTextRecordIDOffset, Key2 + kTextRecordIDOffset,
                      static_cast<uint16_t>(std::min(4, Length - kTextRecordIDOffset)));
}

}  // namespace kelvor

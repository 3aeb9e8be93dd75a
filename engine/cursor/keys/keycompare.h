// How two keys of the active index compare: field by field over a given
// length (a prefix compares only what it covers), strings under the table's
// locale when it has one, descending fields reversed, the appended record ID
// always ascending. The whole-index descending flag plays no part.
#pragma once

#include <cstdint>
#include <cstring>

#include "cursor/keys/keydefinition.h"

namespace kelvor {

class TKeyComparer {
 public:
  explicit TKeyComparer(const TKeyDefinition& Definition) : FDefinition(Definition) {}

  // -1, 0 or 1: Key1 against Key2 over their first Length bytes. Keys that
  // compare as bytes (no locale text, no descending field) take the inline
  // path: a page search makes several comparisons per page.
  int Compare(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const {
    if (Length <= 0) return 0;
    if (FDefinition.PlainBytes) {
      const int order = std::memcmp(Key1, Key2, static_cast<size_t>(Length));
      return (order > 0) - (order < 0);
    }
    return CompareOrdered(Key1, Key2, Length);
  }
  // Over the whole key size.
  int CompareKeys(const uint8_t* Key1, const uint8_t* Key2) const {
    return Compare(Key1, Key2, FDefinition.KeySize);
  }
  // The keys compare as bytes (Compare's inline path).
  bool PlainBytes() const { return FDefinition.PlainBytes; }

 private:
  // Compare for keys that do not compare as bytes.
  int CompareOrdered(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const;
  int CompareFields(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const;
  int CompareTextKeys(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const;

  const TKeyDefinition& FDefinition;
};

}  // namespace kelvor

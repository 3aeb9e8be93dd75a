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

  // -1, 0 or 1: Key1 against Key2 over their first Length bytes. Keys of
  // plain bytes (integers, dates, byte-order texts) compare here without a
  // call: every step of a page search makes one comparison.
  int Compare(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const {
    if (FDefinition.PlainBytes && Length > 0) {
      const int result = std::memcmp(Key1, Key2, static_cast<size_t>(Length));
      return (result > 0) - (result < 0);
    }
    return CompareOther(Key1, Key2, Length);
  }
  // Over the whole key size.
  int CompareKeys(const uint8_t* Key1, const uint8_t* Key2) const {
    return Compare(Key1, Key2, FDefinition.KeySize);
  }

 private:
  // Compare for keys that are not plain bytes (or no bytes).
  int CompareOther(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const;
  int CompareFields(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const;
  int CompareTextKeys(const uint8_t* Key1, const uint8_t* Key2, int32_t Length) const;

  const TKeyDefinition& FDefinition;
};

}  // namespace kelvor

// A table's field names made ready for lookups by name: the lookup of a
// column in a statement tries one name against every field of a table, and
// compares most of them in a few instructions this way instead of walking
// each name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TFieldNameKeys {
 public:
  // Keys for Fields, position p at index p - 1.
  void Build(std::span<const TFieldDefinition> Fields);
  bool Built() const { return FBuilt; }
  // The position (from 1) of the first of Fields, the ones the keys were
  // built from, whose name equals Name as SameTextAnsi compares names; 0
  // when none does.
  uint16_t Find(std::span<const TFieldDefinition> Fields, std::string_view Name) const;

 private:
  // A name of ASCII letters, digits and underscores (a plain name) equals
  // another plain name exactly when both are equal without case: when they
  // have the same length and the same first eight bytes without case (Lead)
  // first of all. Any other name (Length kNotPlain) is compared whole.
  static constexpr size_t kNotPlain = SIZE_MAX;
  struct TKey {
    uint64_t Lead = 0;
    size_t Length = kNotPlain;
  };

  std::vector<TKey> FKeys;
  bool FBuilt = false;
};

// The first of Fields whose name equals Name (see TFieldNameKeys::Find),
// compared one by one.
uint16_t FindFieldNameInOrder(std::span<const TFieldDefinition> Fields, std::string_view Name);

}  // namespace kelvor

// The one binary search over the engine's sorted lists (cached blocks by
// number, shared files by name, a database's tables by name, locale-ordered
// string lists).
#pragma once

#include <cstddef>

namespace kelvor {

// Searches the sorted entries Low .. High - 1. Compare(i) orders entry i
// against the key: below 0 when the entry comes first, 0 when equal, above 0
// when it comes after. True when an entry equals the key; Position is then
// the first equal entry (FirstMatch) or the first equal entry the search met.
// False: Position is where the key would be inserted to keep the order.
template <class TCompare>
bool SortedSearch(size_t Low, size_t High, const TCompare& Compare, size_t& Position, bool FirstMatch = true) {
  bool found = false;
  while (Low < High) {
    const size_t middle = Low + (High - Low) / 2;
    const int order = Compare(middle);
    if (order < 0) {
      Low = middle + 1;
      continue;
    }
    High = middle;
    if (order == 0) {
      found = true;
      if (!FirstMatch) {
        Low = middle;
        break;
      }
    }
  }
  Position = Low;
  return found;
}

}  // namespace kelvor

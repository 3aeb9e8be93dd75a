// The numbers a verify has met: the record IDs of the physical records so
// far, the blocks of the BLOB chain it walks. Lookups and inserts take
// constant time, whatever order the numbers come in (an optimised table
// holds its record IDs in the order of an index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace kelvor {

class TNumberSet {
 public:
  void Clear() { FItems.clear(); }
  void Reserve(size_t Count) { FItems.reserve(Count); }
  bool Contains(int32_t Value) const { return FItems.count(Value) != 0; }
  // False when Value was there already.
  bool Insert(int32_t Value) { return FItems.insert(Value).second; }

 private:
  std::unordered_set<int32_t> FItems;
};

}  // namespace kelvor

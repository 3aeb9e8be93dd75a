// The keys of a cursor's visible records in one index, sorted in that index's
// order: navigation under a filter walks this list instead of the tree when
// few records pass. Every entry holds exactly the index's key size.
//
// A list may be marked pending: the filters chose it, but its keys are read
// only when navigation first walks it, so that a filter set only to count
// its records (or a join's filter refreshed for every outer row) never reads
// the records for their keys. A pending list holds no entries; upkeep as
// records change skips it, since it is filled from the visible records as
// they are then.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvor {

class TFilterKeyList {
 public:
  // Empties the list and sizes its entries for keys of KeySize bytes.
  void Reset(uint16_t KeySize) {
    FKeys.clear();
    FKeySize = KeySize;
    FPending = false;
  }
  // Frees every entry; a pending list is no longer wanted.
  void Clear() {
    FKeys.clear();
    FPending = false;
  }
  // Empties the list and marks it pending (see above).
  void MarkPending(uint16_t KeySize) {
    Reset(KeySize);
    FPending = true;
  }
  bool Pending() const { return FPending; }
  int32_t Count() const { return FKeySize == 0 ? 0 : static_cast<int32_t>(FKeys.size() / FKeySize); }
  bool Empty() const { return FKeys.empty(); }
  uint16_t KeySize() const { return FKeySize; }
  // Entry Position (0-based).
  const uint8_t* Key(int32_t Position) const { return FKeys.data() + static_cast<size_t>(Position) * FKeySize; }
  // Inserts KeySize bytes of Key before entry Position (Count: at the end).
  void Insert(int32_t Position, const uint8_t* Key);
  void Delete(int32_t Position);

  // Binary search with Compare (entry against Key, -1/0/1): true with the
  // match's position, else false with the insertion position (after the last
  // entry probed when that entry sorted lower).
  template <class TCompare>
  bool Find(const uint8_t* Key, TCompare&& Compare, int32_t& Position) const {
    int32_t low = 0;
    int32_t high = Count() - 1;
    Position = 0;
    while (low <= high) {
      const int32_t middle = low + (high - low) / 2;
      const int result = Compare(this->Key(middle), Key);
      if (result == 0) {
        Position = middle;
        return true;
      }
      if (result < 0) {
        low = middle + 1;
        Position = low;
      } else {
        high = middle - 1;
        Position = middle;
      }
    }
    return false;
  }

 private:
  uint16_t FKeySize = 0;
  bool FPending = false;
  std::vector<uint8_t> FKeys;
};

}  // namespace kelvor

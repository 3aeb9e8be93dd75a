// Small BLOB values of a canned result table held in memory beside its rows
// instead of in block chains of its BLOB file: a result row is written once
// and read back by its statement's caller, and a chain written and walked
// again for every memo of every row costs more than the row itself.
//
// A kept value's field in a record: the presence byte 1, the first block 0
// (no chain) and, where the signature goes, the value's key in this store:
// -1, -2, ... in the order values came (a signature the data file hands out
// is never negative), so the cursor's readers tell a kept value by those
// bytes alone. The values live as long as the table's rows: emptying, making
// or closing the table drops them, and the keys start at -1 again. A kept
// value is never changed: a caller that writes a new one gets a chain as
// every other table's value does.
//
// A record written takes the kept values of its fields only when they were
// added since the last record write (unsettled): a copy of a stored record's
// bytes names no value of its own, as a copied chain number does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvor {

class TKeptBlobValues {
 public:
  // The largest value kept (a larger one gets its chain), and the most bytes
  // one table keeps at once (a result that spills beyond its memory files
  // does not keep all of its memos in memory).
  static constexpr size_t kMaxValueBytes = 2048;
  static constexpr size_t kMaxBytes = size_t{4} << 20;

  TKeptBlobValues() = default;
  TKeptBlobValues(const TKeptBlobValues&) = delete;
  TKeptBlobValues& operator=(const TKeptBlobValues&) = delete;

  // Size bytes (1 to kMaxValueBytes) would be kept.
  bool Fits(size_t Size) const {
    return Size > 0 && Size <= kMaxValueBytes && FBytes.size() + Size <= kMaxBytes;
  }
  // Keeps a copy of the Size bytes at Data (Fits(Size) holds) and answers
  // its key (negative).
  int32_t Add(const void* Data, size_t Size);
  // The value of Key; false when the store has no such key (0 and positive
  // numbers never are).
  bool Find(int32_t Key, std::span<const uint8_t>& Value) const {
    if (Key >= 0 || -static_cast<int64_t>(Key) > static_cast<int64_t>(FValues.size())) return false;
    const TValue& value = FValues[static_cast<size_t>(-static_cast<int64_t>(Key)) - 1];
    Value = {FBytes.data() + value.Offset, value.Size};
    return true;
  }
  bool Empty() const { return FValues.empty(); }
  // Key was added since the last Settle.
  bool Unsettled(int32_t Key) const {
    return Key < 0 && -static_cast<int64_t>(Key) > static_cast<int64_t>(FSettled) &&
           -static_cast<int64_t>(Key) <= static_cast<int64_t>(FValues.size());
  }
  // Every value so far belongs to a written record.
  void Settle() { FSettled = FValues.size(); }
  // Drops every value; keys start at -1 again.
  void Clear();

 private:
  struct TValue {
    uint32_t Offset;
    uint32_t Size;
  };
  std::vector<uint8_t> FBytes;
  std::vector<TValue> FValues;  // by -key - 1
  size_t FSettled = 0;          // the values before this one are settled
};

}  // namespace kelvor

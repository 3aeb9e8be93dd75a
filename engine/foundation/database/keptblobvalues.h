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
//
// A value written into a record is owned by it: the record's number, its
// record ID and the field's offset are noted with the value, and a record
// buffer naming the value by those is known to agree with the stored record
// without reading it. The writer retires a value when its record is written
// over or deleted (or retires them all when it cannot tell which records a
// step touched); a retired value is still found, but whether a buffer's key
// still names it is answered by the stored record alone.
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
  // How many values are settled; Unsettle goes back to such a count when the
  // record write that settled the values since is taken back: they belong to
  // no record then, and the write tried again takes them as new.
  size_t SettledCount() const { return FSettled; }
  void Unsettle(size_t Count) {
    if (Count < FSettled) FSettled = Count;
  }

  // The unsettled value Key now lies in the field at FieldOffset of stored
  // record Number, whose record ID is RecordID (Number is positive).
  void Own(int32_t Key, int32_t Number, int32_t RecordID, uint16_t FieldOffset) {
    if (!Unsettled(Key)) return;
    TValue& value = At(Key);
    value.Owner = Number;
    value.OwnerID = RecordID;
    value.FieldOffset = FieldOffset;
  }
  // Key (a kept value's or any other number) no longer names what its
  // record holds: its record was written over or deleted.
  void Retire(int32_t Key) {
    if (Key < 0 && -static_cast<int64_t>(Key) <= static_cast<int64_t>(FValues.size())) At(Key).Owner = 0;
  }
  // Every value so far is retired.
  void RetireAll() {
    for (TValue& value : FValues) value.Owner = 0;
  }
  // Stored record Number, with record ID RecordID, still holds Key in the
  // field at FieldOffset (Key was owned by it and not retired since).
  bool OwnedBy(int32_t Key, int32_t Number, int32_t RecordID, uint16_t FieldOffset) const {
    if (Key >= 0 || -static_cast<int64_t>(Key) > static_cast<int64_t>(FValues.size()) || Number <= 0)
      return false;
    const TValue& value = FValues[static_cast<size_t>(-static_cast<int64_t>(Key)) - 1];
    return value.Owner == Number && value.OwnerID == RecordID && value.FieldOffset == FieldOffset;
  }

  // Drops every value; keys start at -1 again.
  void Clear();

 private:
  struct TValue {
    uint32_t Offset;
    uint32_t Size;
    int32_t Owner = 0;  // the record holding it, 0 when none is known
    int32_t OwnerID = 0;
    uint16_t FieldOffset = 0;
  };
  TValue& At(int32_t Key) { return FValues[static_cast<size_t>(-static_cast<int64_t>(Key)) - 1]; }
  std::vector<uint8_t> FBytes;
  std::vector<TValue> FValues;  // by -key - 1
  size_t FSettled = 0;          // the values before this one are settled
};

}  // namespace kelvor

// Records found by whole keys of a unique index, kept while their files hold still (see keyedrecords.h).
#include "cursor/filters/keyedrecords.h"

#include <cstring>

namespace kelvor {

namespace {

uint64_t HashKey(const uint8_t* Key, size_t Size) {
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (size_t i = 0; i < Size; ++i) hash = (hash ^ Key[i]) * 1099511628211ULL;
  // Slots are picked by the hash's low bits alone, so higher bits are folded into them.
  return hash ^ (hash >> 29);
}

}  // namespace

// Masking needs a power-of-two table, and the probe ends only on the key or a free slot, so at
// least one slot must be free. Slot value 3 means the record at place 2, whose key starts at byte
// 2 * KeySize.
uint32_t& TKeyedRecords::SlotOf(const uint8_t* Key, size_t KeySize) {
  const size_t mask = FSlots.size() - 1;
  for (size_t i = HashKey(Key, KeySize) & mask;; i = (i + 1) & mask) {
    uint32_t& slot = FSlots[i];
    if (slot == 0 || std::memcmp(FKeys.data() + (slot - 1) * KeySize, Key, KeySize) == 0) return slot;
  }
}

void TKeyedRecords::Grow() {
  // Only the slots are rebuilt; the records keep their places. FSource must already describe the
  // kept keys, since their size is read from it.
  std::vector<uint32_t> slots(FSlots.empty() ? 64 : FSlots.size() * 2, 0);
  FSlots.swap(slots);
  const size_t keySize = FSource.KeySize;
  for (size_t place = 0; place < FNumbers.size(); ++place)
    SlotOf(FKeys.data() + place * keySize, keySize) = static_cast<uint32_t>(place + 1);
}

const uint8_t* TKeyedRecords::Find(const TSource& Source, const uint8_t* Key, int32_t& Number) const {
  // The empty check also keeps SlotOf from masking over a table with no slots.
  if (FNumbers.empty() || !Current(Source)) return nullptr;
  const uint32_t slot = SlotOf(Key, Source.KeySize);
  if (slot == 0) return nullptr;
  Number = FNumbers[slot - 1];
  // The pointer leads into FBytes, so it holds only until the next Keep, which may move or clear
  // those bytes.
  return FBytes.data() + (slot - 1) * Source.StoredSize;
}

void TKeyedRecords::Keep(const TSource& Source, const uint8_t* Key, int32_t Number, const uint8_t* Record) {
  if (!Current(Source)) {
    FSlots.assign(FSlots.size(), 0);
    FKeys.clear();
    FNumbers.clear();
    FBytes.clear();
    FSource = Source;
    FIndexStamp = Source.Index->CacheStamp();
    FDataStamp = Source.Data->CacheStamp();
  }
  // A full set evicts nothing: new records are turned away until a changed source or stamp empties
  // it.
  if (FNumbers.size() >= kMaxRecords || FBytes.size() + Source.StoredSize > kMaxBytes) return;
  // Growing comes before SlotOf, whose reference into FSlots it would invalidate. With 64 slots
  // the 33rd record doubles them, as 66 > 64.
  if (2 * (FNumbers.size() + 1) > FSlots.size()) Grow();
  uint32_t& slot = SlotOf(Key, Source.KeySize);
  if (slot != 0) return;
  FKeys.insert(FKeys.end(), Key, Key + Source.KeySize);
  FNumbers.push_back(Number);
  FBytes.insert(FBytes.end(), Record, Record + Source.StoredSize);
  slot = static_cast<uint32_t>(FNumbers.size());
}

}  // namespace kelvor

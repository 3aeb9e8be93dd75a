// Small BLOB values of a result table kept in memory.
#include "foundation/database/keptblobvalues.h"

#include <cassert>

namespace kelvor {

int32_t TKeptBlobValues::Add(const void* Data, size_t Size) {
  assert(Fits(Size));
  const size_t offset = FBytes.size();
  const auto* bytes = static_cast<const uint8_t*>(Data);
  FBytes.insert(FBytes.end(), bytes, bytes + Size);
  FValues.push_back({.Offset = static_cast<uint32_t>(offset), .Size = static_cast<uint32_t>(Size)});
  return -static_cast<int32_t>(FValues.size());
}

void TKeptBlobValues::Clear() {
  // A kept result table is filled again for the next run: its room stays,
  // unless a large result left much of it.
  constexpr size_t kKeptRoom = 64 * 1024;
  if (FBytes.capacity() > kKeptRoom) {
    std::vector<uint8_t>().swap(FBytes);
    std::vector<TValue>().swap(FValues);
  }
  FBytes.clear();
  FValues.clear();
  FSettled = 0;
}

}  // namespace kelvor

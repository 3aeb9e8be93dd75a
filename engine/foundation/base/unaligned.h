// Values read from and written to bytes at any alignment: records, keys,
// pages and file images hold their values packed.
#pragma once

#include <cstring>

namespace kelvor {

template <class T>
[[gnu::always_inline]] inline T LoadUnaligned(const void* At) {
  T value;
  std::memcpy(&value, At, sizeof value);
  return value;
}

template <class T>
[[gnu::always_inline]] inline void StoreUnaligned(void* At, T Value) {
  std::memcpy(At, &Value, sizeof Value);
}

}  // namespace kelvor

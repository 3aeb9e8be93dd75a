// An array side by side in memory whose largest size is known when it is
// made: up to N entries in place, more on the heap. Made for lists built
// anew on a hot path that are nearly always short (the files of one commit)
// and passed on as a pointer and a count: those cost no allocation.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

namespace kelvor {

template <class T, size_t N>
class TSmallArray {
 public:
  // Room for Capacity entries, none added yet.
  explicit TSmallArray(size_t Capacity)
      : FMore(Capacity > N ? std::make_unique<T[]>(Capacity) : nullptr),
        FData(FMore != nullptr ? FMore.get() : FFew.data()),
        FCapacity(Capacity > N ? Capacity : N) {}
  TSmallArray(const TSmallArray&) = delete;
  TSmallArray& operator=(const TSmallArray&) = delete;

  void Add(T Value) {
    assert(FCount < FCapacity);
    FData[FCount++] = std::move(Value);
  }
  size_t Count() const { return FCount; }
  T* Data() { return FData; }
  const T* Data() const { return FData; }
  T& operator[](size_t I) {
    assert(I < FCount);
    return FData[I];
  }
  const T& operator[](size_t I) const {
    assert(I < FCount);
    return FData[I];
  }

 private:
  std::array<T, N> FFew{};
  std::unique_ptr<T[]> FMore;
  T* FData;
  size_t FCapacity;
  size_t FCount = 0;
};

}  // namespace kelvor

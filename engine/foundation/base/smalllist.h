// A list that keeps its first N entries in place and only those beyond them
// on the heap: lists made for one change that are nearly always short (the
// open BLOB values of one record) cost no allocation.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvor {

template <class T, size_t N>
class TSmallList {
 public:
  void Add(T Value) {
    if (FCount < N)
      FFew[FCount] = std::move(Value);
    else
      FMore.push_back(std::move(Value));
    ++FCount;
  }
  size_t Count() const { return FCount; }
  bool Empty() const { return FCount == 0; }
  T& At(size_t I) {
    assert(I < FCount);
    return I < N ? FFew[I] : FMore[I - N];
  }
  const T& At(size_t I) const {
    assert(I < FCount);
    return I < N ? FFew[I] : FMore[I - N];
  }

 private:
  std::array<T, N> FFew{};
  std::vector<T> FMore;
  size_t FCount = 0;
};

}  // namespace kelvor

// Heap buffers that grow in place: the engine's record, key and bit buffers.
// Growth zero-fills the new bytes; buffers shrink only when asked, so a buffer
// reused for records of varying size is not reallocated back and forth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvor {

// Owns one malloc'd block and its size. Move-only.
class TBuffer {
 public:
  TBuffer() = default;
  explicit TBuffer(int32_t size) { Resize(size); }
  ~TBuffer() { std::free(FData); }
  TBuffer(TBuffer&& other) noexcept : FData(other.FData), FSize(other.FSize) {
    other.FData = nullptr;
    other.FSize = 0;
  }
  TBuffer& operator=(TBuffer&& other) noexcept {
    if (this != &other) {
      std::free(FData);
      FData = other.FData;
      FSize = other.FSize;
      other.FData = nullptr;
      other.FSize = 0;
    }
    return *this;
  }
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // New size <= 0 frees the block. A larger size keeps the contents and zero-fills
  // the bytes from the old size on. A smaller size reallocates only with `shrink`.
  // Throws std::bad_alloc when memory runs out (the buffer is then unchanged).
  void Resize(int32_t newSize, bool shrink = false);

  uint8_t* Data() { return FData; }
  const uint8_t* Data() const { return FData; }
  int32_t Size() const { return FSize; }

 private:
  uint8_t* FData = nullptr;
  int32_t FSize = 0;
};

// `value` when it is a multiple of `step`, else the next multiple above it.
constexpr int32_t RoundUpToMultiple(int32_t value, int32_t step) {
  const int32_t rest = value % step;
  return rest == 0 ? value : value + (step - rest);
}

}  // namespace kelvor

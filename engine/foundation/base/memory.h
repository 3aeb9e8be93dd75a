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
  explicit TBuffer(int32_t NewSize) { Resize(NewSize); }
  ~TBuffer() { std::free(FData); }
  TBuffer(TBuffer&& Other) noexcept : FData(Other.FData), FSize(Other.FSize) {
    Other.FData = nullptr;
    Other.FSize = 0;
  }
  TBuffer& operator=(TBuffer&& Other) noexcept {
    if (this != &Other) {
      std::free(FData);
      FData = Other.FData;
      FSize = Other.FSize;
      Other.FData = nullptr;
      Other.FSize = 0;
    }
    return *this;
  }
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // New size <= 0 frees the block. A larger size keeps the contents and zero-fills
  // the bytes from the old size on. A smaller size reallocates only with `Shrink`.
  // Throws std::bad_alloc when memory runs out (the buffer is then unchanged).
  void Resize(int32_t NewSize, bool Shrink = false);

  uint8_t* Data() { return FData; }
  const uint8_t* Data() const { return FData; }
  int32_t Size() const { return FSize; }

 private:
  uint8_t* FData = nullptr;
  int32_t FSize = 0;
};

// `Value` when it is a multiple of `Step`, else the next multiple above it.
constexpr int32_t RoundUpToMultiple(int32_t Value, int32_t Step) {
  const int32_t rest = Value % Step;
  return rest == 0 ? Value : Value + (Step - rest);
}

}  // namespace kelvor

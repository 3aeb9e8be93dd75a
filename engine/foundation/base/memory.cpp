// Growable heap buffers.
#include "foundation/base/memory.h"

namespace kelvor {

// Sets FData and FSize only after realloc succeeds: a failed realloc leaves the old block
// allocated, and FData must still own it. Without Shrink, Size() keeps reporting the larger size.
void TBuffer::Resize(int32_t NewSize, bool Shrink) {
  if (NewSize <= 0) {
    std::free(FData);
    FData = nullptr;
    FSize = 0;
    return;
  }
  if (NewSize == FSize || (NewSize < FSize && !Shrink)) return;
  auto* grown = static_cast<uint8_t*>(std::realloc(FData, static_cast<size_t>(NewSize)));
  if (grown == nullptr) throw std::bad_alloc();
  if (NewSize > FSize) std::memset(grown + FSize, 0, static_cast<size_t>(NewSize - FSize));
  FData = grown;
  FSize = NewSize;
}

}  // namespace kelvor

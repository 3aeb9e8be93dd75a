// Growable heap buffers.
#include "foundation/base/memory.h"

namespace kelvor {

void TBuffer::Resize(int32_t newSize, bool shrink) {
  if (newSize <= 0) {
    std::free(FData);
    FData = nullptr;
    FSize = 0;
    return;
  }
  if (newSize == FSize || (newSize < FSize && !shrink)) return;
  auto* grown = static_cast<uint8_t*>(std::realloc(FData, static_cast<size_t>(newSize)));
  if (grown == nullptr) throw std::bad_alloc();
  if (newSize > FSize) std::memset(grown + FSize, 0, static_cast<size_t>(newSize - FSize));
  FData = grown;
  FSize = newSize;
}

}  // namespace kelvor

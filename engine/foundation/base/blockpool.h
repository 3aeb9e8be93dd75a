// Memory for many objects of one size, carved from larger slabs: a cache that
// holds thousands of small blocks takes them from a few slabs instead of one
// heap allocation each, so its blocks lie packed side by side (fewer pages
// touched, fewer allocator headers), and a freed chunk is handed out again
// before the slab grows. Slabs grow geometrically from a few KiB to 1 MiB, so
// a small cache stays small. The pool keeps its slabs while chunks are out;
// once all are back it frees them, unless they are few (up to KeepBytes), in
// which case they serve the next fill.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KELVOR_POOL_POISON(Address, Bytes) ASAN_POISON_MEMORY_REGION(Address, Bytes)
#define KELVOR_POOL_UNPOISON(Address, Bytes) ASAN_UNPOISON_MEMORY_REGION(Address, Bytes)
#else
#define KELVOR_POOL_POISON(Address, Bytes) ((void)(Address), (void)(Bytes))
#define KELVOR_POOL_UNPOISON(Address, Bytes) ((void)(Address), (void)(Bytes))
#endif

namespace kelvor {

// The processor's cache line: the unit in which memory reaches it.
inline constexpr size_t kCacheLineBytes = 64;

// Asks the memory system for the line at Address ahead of its use; never
// faults, whatever the address. Inlined where it is used: a call to a
// function that only prefetches counts as free of effects and is dropped.
[[gnu::always_inline]] inline void PrefetchLine(const void* Address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(Address);
#else
  (void)Address;
#endif
}

// Under the address sanitizer a chunk is poisoned while the pool has it (all
// but the link of a given-back chunk), so a use after Give is reported as a
// heap use after free would be.

class TBlockPool {
 public:
  // Chunks are aligned to (and sized in multiples of) Alignment.
  static constexpr size_t Alignment = 16;
  static constexpr size_t MinSlabBytes = size_t{4} << 10;
  static constexpr size_t MaxSlabBytes = size_t{1} << 20;
  static constexpr size_t KeepBytes = size_t{2} << 20;

  TBlockPool() = default;
  ~TBlockPool() {
    assert(FLive == 0 && "a pooled chunk outlives its pool");
    ReleaseSlabs();
  }
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  static constexpr size_t RoundUp(size_t Bytes) { return (Bytes + Alignment - 1) / Alignment * Alignment; }

  size_t ChunkSize() const { return FChunkSize; }
  // Chunks handed out and not yet given back.
  size_t Live() const { return FLive; }
  size_t SlabBytes() const { return FSlabBytes; }

  // Whether a chunk of Bytes can come from the pool: it can when the size is
  // the pool's, and when no chunk is out, any size can (the pool takes it on,
  // freeing the slabs of the old size).
  bool Fits(size_t Bytes) const { return RoundUp(Bytes) == FChunkSize || FLive == 0; }

  // A chunk of Bytes (Fits(Bytes) must hold); its contents are undefined.
  // Throws std::bad_alloc when memory runs out.
  void* Take(size_t Bytes) {
    assert(Fits(Bytes));
    const size_t size = RoundUp(std::max<size_t>(Bytes, sizeof(void*)));
    if (size != FChunkSize) {
      ReleaseSlabs();
      FChunkSize = size;
    }
    void* chunk;
    if (FFree != nullptr) {
      chunk = FFree;
      KELVOR_POOL_UNPOISON(chunk, FChunkSize);
      FFree = *static_cast<void**>(chunk);
    } else {
      if (static_cast<size_t>(FEnd - FNext) < FChunkSize) Grow();
      chunk = FNext;
      FNext += FChunkSize;
      KELVOR_POOL_UNPOISON(chunk, FChunkSize);
    }
    ++FLive;
    return chunk;
  }

  // Gives back a chunk got from Take.
  void Give(void* Chunk) noexcept {
    assert(Chunk != nullptr && FLive > 0);
    *static_cast<void**>(Chunk) = FFree;
    FFree = Chunk;
    KELVOR_POOL_POISON(static_cast<uint8_t*>(Chunk) + sizeof(void*), FChunkSize - sizeof(void*));
    if (--FLive == 0 && FSlabBytes > KeepBytes) ReleaseSlabs();
  }

 private:
  void Grow() {
    // Each slab as large as all before it together: as many slabs as
    // doublings, and never more memory untouched than in use.
    const size_t wanted = std::clamp(FSlabBytes, MinSlabBytes, MaxSlabBytes);
    const size_t bytes = std::max(wanted / FChunkSize, size_t{1}) * FChunkSize;
    FSlabs.reserve(FSlabs.size() + 1);
    // Slabs start on a cache line, so chunks sized in whole lines lie on
    // lines too (a chunk then touches no more lines than it must).
    const size_t allocated = (bytes + kCacheLineBytes - 1) / kCacheLineBytes * kCacheLineBytes;
    void* slab = std::aligned_alloc(kCacheLineBytes, allocated);
    if (slab == nullptr) throw std::bad_alloc();
    FSlabs.push_back({slab, bytes});
    FSlabBytes += bytes;
    FNext = static_cast<uint8_t*>(slab);
    FEnd = FNext + bytes;
    KELVOR_POOL_POISON(slab, bytes);
  }
  void ReleaseSlabs() noexcept {
    assert(FLive == 0);
    for (const TSlab& slab : FSlabs) {
      // The allocator takes back only unpoisoned memory.
      KELVOR_POOL_UNPOISON(slab.Memory, slab.Bytes);
      std::free(slab.Memory);
    }
    FSlabs.clear();
    FSlabBytes = 0;
    FFree = nullptr;
    FNext = nullptr;
    FEnd = nullptr;
  }

  struct TSlab {
    void* Memory;
    size_t Bytes;
  };

  size_t FChunkSize = 0;
  size_t FLive = 0;
  std::vector<TSlab> FSlabs;
  size_t FSlabBytes = 0;
  void* FFree = nullptr;      // chunks given back, linked through their first bytes
  uint8_t* FNext = nullptr;   // the newest slab's part never handed out
  uint8_t* FEnd = nullptr;
};

}  // namespace kelvor

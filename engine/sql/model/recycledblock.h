// One freed block of memory per thread and type, kept for the type's next
// object: a statement makes its query model, expression parser and type
// checker anew for every preparation and frees them with the statement, and
// each is several kilobytes, beyond the allocator's quick per-size lists (a
// statement prepared for every run would take the allocator's slow path six
// times a run). Objects are made and freed through Make and Free (or a
// unique_ptr with TDelete); the block is the memory only, every object is
// constructed and destroyed in it as usual. Builds under the address
// sanitizer keep no block unless Keep says so (the tests of this class),
// so that a use after free is still seen.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "foundation/base/sanitizers.h"
#include "foundation/base/threadspares.h"

namespace kelvor {

inline constexpr bool kKeepRecycledBlocks = !kAddressSanitizer;

template <class T, bool Keep = kKeepRecycledBlocks>
class TRecycledBlock {
 public:
  template <class... TArgs>
  static T* Make(TArgs&&... Args) {
    void* block = Take();
    try {
      return new (block) T(std::forward<TArgs>(Args)...);
    } catch (...) {
      Give(block);
      throw;
    }
  }

  static void Free(T* Object) noexcept {
    if (Object == nullptr) return;
    Object->~T();
    Give(Object);
  }

  struct TDelete {
    void operator()(T* Object) const noexcept { Free(Object); }
  };
  using TPtr = std::unique_ptr<T, TDelete>;

 private:
  static void FreeMemory(void* Block) noexcept { ::operator delete(Block, sizeof(T)); }
  // The thread's kept block (an alias template: named only where T is
  // complete, as a statement's header holds these blocks of types it only
  // declares).
  template <class U = T>
  using TSpare = TThreadSpares<void, 1, &TRecycledBlock<U, Keep>::FreeMemory>;

  static void* Take() {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from the plain operator new");
    if constexpr (Keep) {
      if (void* block = TSpare<>::Take(sizeof(T))) return block;
    }
    return ::operator new(sizeof(T));
  }
  static void Give(void* Block) noexcept {
    if constexpr (Keep) {
      if (TSpare<>::Keep(Block, sizeof(T))) return;
    }
    FreeMemory(Block);
  }
};

}  // namespace kelvor

// A thread's few spare blocks of one kind: memory its user is done with,
// kept for that thread's next use instead of going back to the allocator
// (blocks of a few kilobytes are beyond the allocator's quick lists). Each
// spare is kept with its size, in the user's own unit. The spares are freed
// through FreeBlock when the thread's objects are destroyed; a block offered
// after that is refused, and its user frees it at once. Users that must not
// keep spares (the builds under the address sanitizer, so that a use after
// free is still seen) simply never offer one.
#pragma once

#include <cstddef>
#include <utility>

namespace kelvor {

template <class TBlock, size_t Slots, void (*FreeBlock)(TBlock*) noexcept>
class TThreadSpares {
  static_assert(Slots > 0);

 public:
  // A spare of at least Size taken from the calling thread's (the first
  // found), or nullptr.
  static TBlock* Take(size_t Size) noexcept {
    for (TSpare& spare : State().Spares) {
      if (spare.Block != nullptr && spare.Size >= Size) return std::exchange(spare.Block, nullptr);
    }
    return nullptr;
  }

  // Keeps Block, of Size, as a spare of the calling thread: in a free place,
  // else in place of the smallest spare smaller than it (which is freed).
  // False when it is not kept: every spare is at least as large, or the
  // thread's spares are gone already; the caller frees it then.
  static bool Keep(TBlock* Block, size_t Size) noexcept {
    TState& state = State();
    if (state.Closed) return false;
    TSpare* place = nullptr;
    for (TSpare& spare : state.Spares) {
      if (spare.Block == nullptr) {
        place = &spare;
        break;
      }
      if (spare.Size < Size && (place == nullptr || spare.Size < place->Size)) place = &spare;
    }
    if (place == nullptr) return false;
    thread_local TReaper reaper;  // registered before the first block is kept
    static_cast<void>(reaper);
    if (place->Block != nullptr) FreeBlock(place->Block);
    *place = {Block, Size};
    return true;
  }

  // The spares the calling thread holds.
  static size_t Count() noexcept {
    size_t count = 0;
    for (const TSpare& spare : State().Spares) count += spare.Block != nullptr ? 1 : 0;
    return count;
  }

 private:
  struct TSpare {
    TBlock* Block = nullptr;
    size_t Size = 0;
  };
  // Trivial, so usable until the thread's very end.
  struct TState {
    TSpare Spares[Slots] = {};
    bool Closed = false;
  };
  // Frees the thread's spares when its objects are destroyed.
  struct TReaper {
    TReaper() = default;
    TReaper(const TReaper&) = delete;
    TReaper& operator=(const TReaper&) = delete;
    ~TReaper() {
      TState& state = State();
      state.Closed = true;
      for (TSpare& spare : state.Spares) {
        if (spare.Block != nullptr) FreeBlock(std::exchange(spare.Block, nullptr));
      }
    }
  };

  static TState& State() noexcept {
    thread_local TState state;
    return state;
  }
};

}  // namespace kelvor

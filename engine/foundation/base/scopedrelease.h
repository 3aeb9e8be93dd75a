// Scoped holders of something taken for the length of a call (lock-file
// locks, data-file locks, a state set for the call) that release it on the
// way out, whichever way that is, under one policy: the first error is the
// one raised. TUndoOnError, below, undoes a step only when an error leaves.
//
//   entry.ReadLock();
//   TScopedRelease readLock([&] { entry.ReadUnlock(); });
//   ReadHeaders();       // may raise: the lock goes, this error stays
//   readLock.Release();  // the normal way out: a failing unlock raises
//
// - Release(): the normal way out. The release runs now; its failure is
//   raised like any other error of the call.
// - Keep(): the call succeeded and what it took outlives it (its owner
//   releases it later); the holder lets go without releasing.
// - Leaving the scope while still holding means an error is on its way out:
//   the release runs and its own failure is swallowed, so it never replaces
//   the error that is leaving. (Debug builds assert that only an error leaves
//   this way: a normal path calls Release or Keep.)
#pragma once

#include <cassert>
#include <exception>
#include <utility>

namespace kelvor {

template <class TRelease>
class [[nodiscard]] TScopedRelease {
 public:
  // Holds when Held (what the call took, e.g. a lock routine's true).
  explicit TScopedRelease(TRelease Release, bool Held = true)
      : FRelease(std::move(Release)), FHeld(Held), FUncaught(std::uncaught_exceptions()) {}
  ~TScopedRelease() {
    if (!FHeld) return;
    assert(std::uncaught_exceptions() > FUncaught && "left holding without an error: call Release or Keep");
    FHeld = false;
    try {
      FRelease();
    } catch (...) {
      // The error already leaving is the one reported.
    }
  }
  TScopedRelease(const TScopedRelease&) = delete;
  TScopedRelease& operator=(const TScopedRelease&) = delete;

  // Releases now (nothing when not held); a failure is raised.
  void Release() {
    if (!FHeld) return;
    FHeld = false;
    FRelease();
  }
  // Lets go without releasing.
  void Keep() noexcept { FHeld = false; }
  bool Held() const noexcept { return FHeld; }

 private:
  TRelease FRelease;
  bool FHeld;
  int FUncaught;
};

// Undoes a step when an error leaves the scope before Done(), under the same
// policy: the undo's own failure is swallowed, so the error on its way out is
// the one raised.
//
//   OpenFile();
//   TUndoOnError close([&] { CloseFile(); });
//   ReadHeader();  // may raise: the file closes, this error stays
//   close.Done();  // the normal way out: the file stays open
template <class TUndo>
class [[nodiscard]] TUndoOnError : private TScopedRelease<TUndo> {
 public:
  explicit TUndoOnError(TUndo Undo) : TScopedRelease<TUndo>(std::move(Undo)) {}
  void Done() noexcept { this->Keep(); }
};

}  // namespace kelvor

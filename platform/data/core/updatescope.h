// A scoped update bracket: BeginUpdate now, EndUpdate when the scope ends, for
// anything with that pair (string lists, collections). When the scope ends by
// an exception, that exception is the one that goes on: an error of EndUpdate
// itself is then dropped. Made from a pointer, an absent target (an item
// outside any collection) brackets nothing.
#pragma once

#include <exception>

namespace kelvor::platform {

template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& Target) : TUpdateScope(&Target) {}
  explicit TUpdateScope(T* Target) : FTarget(Target), FExceptions(std::uncaught_exceptions()) {
    if (FTarget != nullptr) FTarget->BeginUpdate();
  }
  ~TUpdateScope() noexcept(false) {
    if (FTarget == nullptr) return;
    if (std::uncaught_exceptions() == FExceptions) {
      FTarget->EndUpdate();
      return;
    }
    try {
      FTarget->EndUpdate();
    } catch (...) {
    }
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  T* FTarget;
  int FExceptions;
};

}  // namespace kelvor::platform

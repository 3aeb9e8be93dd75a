// A scoped update bracket: BeginUpdate now, EndUpdate when the scope ends, for
// anything with that pair (string lists, collections). When the scope ends by
// an exception, that exception is the one that goes on: an error of EndUpdate
// itself is then dropped.
#pragma once

#include <exception>

namespace kelvor::platform {

template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& Target) : FTarget(Target), FExceptions(std::uncaught_exceptions()) { FTarget.BeginUpdate(); }
  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() == FExceptions) {
      FTarget.EndUpdate();
      return;
    }
    try {
      FTarget.EndUpdate();
    } catch (...) {
    }
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  T& FTarget;
  int FExceptions;
};

}  // namespace kelvor::platform

// The floating-point errors of expression arithmetic: a result beyond the
// double range (overflow) or an operation without a result (a NaN, a currency
// value that does not fit 64 bits). C++ gives infinities and NaNs silently, so
// the operators check their results and raise these; they pass through the
// evaluator to its caller.
#pragma once

#include <stdexcept>

namespace kelvor {

class EFloatingPointError : public std::runtime_error {
 public:
  enum class TKind { Overflow, InvalidOperation };

  explicit EFloatingPointError(TKind NewKind)
      : std::runtime_error(NewKind == TKind::Overflow ? "Floating point overflow" : "Invalid floating point operation"),
        FKind(NewKind) {}
  TKind Kind() const { return FKind; }

 private:
  TKind FKind;
};

[[noreturn]] inline void RaiseFloatOverflow() { throw EFloatingPointError(EFloatingPointError::TKind::Overflow); }
[[noreturn]] inline void RaiseInvalidFloatOperation() {
  throw EFloatingPointError(EFloatingPointError::TKind::InvalidOperation);
}

}  // namespace kelvor

// Two-operand operators by operand type. The NULL rules come first, then the
// operand pair picks how values are read and what is computed; the result is
// stored in the width of the result node's type. Integer arithmetic is done
// on unsigned 64-bit values so that wrapping is defined; floating and currency
// results are checked for overflow explicitly.
#include "expressions/expoperators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "expressions/evaluate.h"
#include "expressions/fieldconvert.h"
#include "expressions/floaterror.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

constexpr long double kScale = kCurrencyScale;
constexpr long double kDayMSecs = kMSecsPerDay;
constexpr long double kTwoPow63 = 9223372036854775808.0L;

bool IsText(uint8_t t) { return t == fldString || t == fldBlob; }
bool IsSmallInteger(uint8_t t) { return t == fldSmallInt || t == fldInteger || t == fldWord; }
bool IsWhole(uint8_t t) { return IsSmallInteger(t) || t == fldLargeInt; }
bool IsNumber(uint8_t t) { return IsWhole(t) || t == fldFloat || t == fldBcd; }
bool IsBytes(uint8_t t) { return t == fldBytes || t == fldVarBytes; }
bool IsComparison(TExpOperator op) {
  return op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE;
}

std::string_view TextOf(const TExpToken& t) { return TextOfValue(t); }

int64_t WholeValue(const TExpToken& t) {
  switch (t.DataType) {
    case fldSmallInt:
      return t.ValueAs<int16_t>();
    case fldWord:
      return t.ValueAs<uint16_t>();
    case fldInteger:
      return t.ValueAs<int32_t>();
    default:
      return t.ValueAs<int64_t>();
  }
}

// A BCD operand in currency units; a value beyond 64 bits has no currency form.
int64_t CurrencyUnits(const TExpToken& t) {
  int64_t units = 0;
  if (!TryBcdValueToCurrency(t.ValueAs<TBcd>(), units)) RaiseInvalidFloatOperation();
  return units;
}

// A numeric operand in extended precision; in currency units when asked.
long double NumberValue(const TExpToken& t, bool inUnits) {
  switch (t.DataType) {
    case fldFloat:
      return inUnits ? t.ValueAs<double>() * kScale : t.ValueAs<double>();
    case fldBcd:
      return inUnits ? static_cast<long double>(CurrencyUnits(t)) : CurrencyUnits(t) / kScale;
    default:
      return inUnits ? WholeValue(t) * kScale : static_cast<long double>(WholeValue(t));
  }
}

// A date, time or timestamp operand in milliseconds (a date at its start).
long double MSecsValue(const TExpToken& t) {
  switch (t.DataType) {
    case fldDate:
      return t.ValueAs<int32_t>() * kDayMSecs;
    case fldTime:
      return t.ValueAs<int32_t>();
    default:
      return t.ValueAs<double>();
  }
}

bool IsTrue(const TExpToken& t) {
  return t.DataType == fldBoolean ? t.ValueAs<uint16_t>() != 0 : WholeValue(t) != 0;
}

// ---- Writing results ------------------------------------------------------

template <typename T>
void Store(TExpToken& result, const T& value) {
  if (result.Value() != nullptr && result.ValueBufferSize() >= static_cast<int32_t>(sizeof(T)))
    std::memcpy(result.Value(), &value, sizeof(T));
}

void StoreBoolean(TExpToken& result, bool value) { Store<uint16_t>(result, value ? 1 : 0); }

}  // namespace

void StoreWholeResult(TExpToken& result, uint64_t bits) {
  switch (result.DataType) {
    case fldSmallInt:
    case fldWord:
      Store(result, static_cast<uint16_t>(bits));
      break;
    case fldInteger:
    case fldDate:
    case fldTime:
      Store(result, static_cast<uint32_t>(bits));
      break;
    case fldLargeInt:
      Store(result, bits);
      break;
    case fldFloat:
    case fldTimestamp:
      Store(result, static_cast<double>(static_cast<int64_t>(bits)));
      break;
    default:
      break;
  }
}

void StoreFloatResult(TExpToken& result, long double value, long double a, long double b) {
  const auto d = static_cast<double>(value);
  if (std::isnan(d) && !std::isnan(a) && !std::isnan(b)) RaiseInvalidFloatOperation();
  if (std::isinf(d) && std::isfinite(a) && std::isfinite(b)) RaiseFloatOverflow();
  if (result.DataType == fldFloat || result.DataType == fldTimestamp) Store(result, d);
}

namespace {

// A currency result in units, rounded to a whole unit with ties to even.
void StoreCurrency(TExpToken& result, long double units, uint8_t decimals) {
  const long double whole = std::nearbyint(units);  // the default rounding mode: nearest, ties to even
  if (!(whole >= -kTwoPow63 && whole < kTwoPow63)) RaiseInvalidFloatOperation();
  const auto c = static_cast<int64_t>(whole);
  if (result.DataType == fldBcd)
    Store(result, CurrencyToBcdValue(decimals, c));
  else if (result.DataType == fldFloat)
    Store(result, static_cast<double>(c / kScale));
}

}  // namespace

void StoreNullResult(TExpToken& result) {
  if (result.Value() != nullptr)
    std::memset(result.Value(), 0, static_cast<size_t>(std::clamp(result.DataSize(), 0, result.ValueBufferSize())));
  result.IsNull = true;
}

namespace {

void NormalizeBooleanResult(TExpToken& result) {
  if (result.DataType == fldBoolean) Store(result, NormalizeBooleanValue(result.ValueAs<uint16_t>()));
}

// ---- Comparisons ------------------------------------------------------------

// The NULL rules of the comparisons; true when they decided `value`.
bool CompareNulls(TExpOperator op, const TExpToken& left, const TExpToken& right, bool& value) {
  const bool leftNull = left.IsNull, rightNull = right.IsNull;
  if (!leftNull && !rightNull) return false;
  const uint8_t l = left.DataType, r = right.DataType;
  switch (op) {
    case eoEQ:
      value = leftNull && rightNull;
      return true;
    case eoNE:
      value = !(leftNull && rightNull);
      return true;
    case eoGT:
    case eoLT:
      if (IsText(l) && IsText(r)) return false;  // the buffers are compared
      value = false;
      return true;
    default:  // eoGE, eoLE
      if (IsText(l) && (IsText(r) || r == 0)) return false;
      value = leftNull && rightNull;
      return true;
  }
}

// The comparison of a pair the type checker lets through; false for any other
// pair (nothing is written then).
bool CompareValues(TExpOperator op, const TExpToken& left, const TExpToken& right, uint32_t localeID, bool& value) {
  const uint8_t l = left.DataType, r = right.DataType;
  const bool equality = op == eoEQ || op == eoNE;
  if (IsText(l) && IsText(r)) {
    value = OrderHolds(op, OrderOfSign(LocaleCompare(localeID, TextOf(left), TextOf(right), false)));
    return true;
  }
  if (IsText(l) && r == 0) {
    if (equality) {
      value = op == eoNE;
      return true;
    }
    if (op != eoGE && op != eoLE) return false;
    value = OrderHolds(op, OrderOfSign(LocaleCompare(localeID, TextOf(left), TextOf(right), false)));
    return true;
  }
  if (l == 0) {
    if (!equality) return false;
    value = op == eoNE;
    return true;
  }
  if ((l == fldBoolean && (r == fldBoolean || IsWhole(r))) || (IsWhole(l) && r == fldBoolean)) {
    if (!equality) return false;
    value = (IsTrue(left) == IsTrue(right)) == (op == eoEQ);
    return true;
  }
  if (IsNumber(l) && IsNumber(r)) {
    if (IsWhole(l) && IsWhole(r)) {
      value = OrderHolds(op, OrderOf(WholeValue(left), WholeValue(right)));
    } else {
      const bool inUnits = l == fldBcd || r == fldBcd;
      value = OrderHolds(op, OrderOf(NumberValue(left, inUnits), NumberValue(right, inUnits)));
    }
    return true;
  }
  if (l == fldDate && r == fldDate) {
    value = OrderHolds(op, OrderOf(left.ValueAs<int32_t>(), right.ValueAs<int32_t>()));
    return true;
  }
  if ((l == fldDate || l == fldTimestamp) && (r == fldDate || r == fldTimestamp)) {
    value = OrderHolds(op, OrderOf(MSecsValue(left), MSecsValue(right)));
    return true;
  }
  if (l == fldTime && r == fldTime) {
    value = OrderHolds(op, OrderOf(left.ValueAs<int32_t>(), right.ValueAs<int32_t>()));
    return true;
  }
  if (IsBytes(l) && IsBytes(r)) {
    if (!equality) return false;
    const int32_t count = std::min({left.DataSize(), left.ValueBufferSize(), right.ValueBufferSize()});
    const bool same = count <= 0 || std::memcmp(left.Value(), right.Value(), static_cast<size_t>(count)) == 0;
    value = same == (op == eoEQ);
    return true;
  }
  return false;
}

void EvaluateComparison(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                        uint32_t localeID) {
  bool value = false;
  if (CompareNulls(op, left, right, value) || CompareValues(op, left, right, localeID, value))
    StoreBoolean(result, value);
}

// ---- Arithmetic -------------------------------------------------------------

void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (!IsText(result.DataType)) return;  // a pair the type checker refuses
  const std::string_view a = TextOf(left), b = TextOf(right);
  CheckTextResultSize(result, static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size()) + 1);
  const auto needed = static_cast<int32_t>(a.size() + b.size() + 1);
  if (result.DataSize() < needed) result.SetDataSize(needed);
  auto* out = reinterpret_cast<char*>(result.Value());
  std::memcpy(out, a.data(), a.size());
  std::memcpy(out + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = 0;
}

// Dates, times and timestamps with whole numbers and with each other; false
// when the pair is not one of them.
bool DateTimeArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const uint8_t l = left.DataType, r = right.DataType;
  const auto bits = [](const TExpToken& t) {
    return t.DataType == fldDate || t.DataType == fldTime ? static_cast<uint64_t>(t.ValueAs<int32_t>())
                                                          : static_cast<uint64_t>(WholeValue(t));
  };
  if (op == eoADD) {
    if (((l == fldDate || l == fldTime) && IsWhole(r)) || (IsWhole(l) && (r == fldDate || r == fldTime))) {
      StoreWholeResult(result, bits(left) + bits(right));
      return true;
    }
    if ((l == fldTimestamp && IsWhole(r)) || (IsWhole(l) && r == fldTimestamp)) {
      const long double a = l == fldTimestamp ? MSecsValue(left) : WholeValue(left);
      const long double b = r == fldTimestamp ? MSecsValue(right) : WholeValue(right);
      StoreFloatResult(result, a + b, a, b);
      return true;
    }
    return false;
  }
  if (op != eoSUB) return false;
  if ((l == fldDate && (r == fldDate || IsWhole(r))) || (l == fldTime && (r == fldTime || IsWhole(r)))) {
    StoreWholeResult(result, bits(left) - bits(right));
    return true;
  }
  if (l == fldTimestamp && (IsWhole(r) || r == fldDate || r == fldTime || r == fldTimestamp)) {
    const long double a = MSecsValue(left);
    const long double b = IsWhole(r) ? static_cast<long double>(WholeValue(right)) : MSecsValue(right);
    StoreFloatResult(result, a - b, a, b);
    return true;
  }
  return false;
}

// Float with any number: extended arithmetic. With a BCD operand the
// currency units are used (units ± float * 10,000, then back).
void FloatArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const bool leftBcd = left.DataType == fldBcd, rightBcd = right.DataType == fldBcd;
  const long double a = leftBcd ? CurrencyUnits(left) : NumberValue(left, false);
  const long double b = rightBcd ? CurrencyUnits(right) : NumberValue(right, false);
  if (op == eoDIV && b == 0) {
    result.IsNull = true;  // the buffer keeps its value
    return;
  }
  long double value;
  switch (op) {
    case eoADD:
      value = leftBcd ? (a + b * kScale) / kScale : rightBcd ? (a * kScale + b) / kScale : a + b;
      break;
    case eoSUB:
      value = leftBcd ? (a - b * kScale) / kScale : rightBcd ? (a * kScale - b) / kScale : a - b;
      break;
    case eoMUL:
      value = leftBcd || rightBcd ? a * b / kScale : a * b;
      break;
    case eoDIV:
      value = leftBcd ? a / b / kScale : rightBcd ? a / b * kScale : a / b;
      break;
    default:
      return;  // no MOD on floats
  }
  StoreFloatResult(result, value, a, b);
}

// BCD with a whole number or another BCD: currency units, rounded ties to
// even; the result takes the BCD operand's decimals (the left one of two).
void CurrencyArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const bool leftBcd = left.DataType == fldBcd, rightBcd = right.DataType == fldBcd;
  const uint8_t decimals = leftBcd ? left.DataDecimals : right.DataDecimals;
  // Units of the BCD operands; plain values of the whole ones.
  const long double a = leftBcd ? CurrencyUnits(left) : WholeValue(left);
  const long double b = rightBcd ? CurrencyUnits(right) : WholeValue(right);
  switch (op) {
    case eoADD:
      StoreCurrency(result, (leftBcd ? a : a * kScale) + (rightBcd ? b : b * kScale), decimals);
      break;
    case eoSUB:
      StoreCurrency(result, (leftBcd ? a : a * kScale) - (rightBcd ? b : b * kScale), decimals);
      break;
    case eoMUL:
      StoreCurrency(result, leftBcd && rightBcd ? a * b / kScale : a * b, decimals);
      break;
    case eoDIV:
      if (b == 0) {
        result.IsNull = true;
        return;
      }
      if (leftBcd && rightBcd)
        StoreCurrency(result, a / b * kScale, decimals);
      else if (leftBcd)
        StoreCurrency(result, a / b, decimals);
      else
        StoreCurrency(result, a / b * (kScale * kScale), decimals);
      break;
    default:
      break;  // no MOD on BCD
  }
}

void WholeArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const int64_t a = WholeValue(left), b = WholeValue(right);
  const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (op) {
    case eoADD:
      StoreWholeResult(result, ua + ub);
      break;
    case eoSUB:
      StoreWholeResult(result, ua - ub);
      break;
    case eoMUL:
      StoreWholeResult(result, ua * ub);
      break;
    case eoDIV:
      if (b == 0) {
        result.IsNull = true;
        return;
      }
      StoreFloatResult(result, static_cast<long double>(a) / b, a, b);
      break;
    case eoMOD:
      if (b == 0) {
        result.IsNull = true;
        return;
      }
      // x MOD -1 is 0 for every x (the lowest value divided by -1 does not fit).
      StoreWholeResult(result, b == -1 ? 0 : static_cast<uint64_t>(a % b));
      break;
    default:
      break;
  }
}

void EvaluateArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const uint8_t l = left.DataType, r = right.DataType;
  if (op == eoADD && IsText(l) && IsText(r)) {
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull) {
    StoreNullResult(result);
    return;
  }
  if (DateTimeArithmetic(op, left, right, result)) return;
  if (!IsNumber(l) || !IsNumber(r)) return;
  if (l == fldFloat || r == fldFloat)
    FloatArithmetic(op, left, right, result);
  else if (l == fldBcd || r == fldBcd)
    CurrencyArithmetic(op, left, right, result);
  else
    WholeArithmetic(op, left, right, result);
}

}  // namespace

std::string_view TextOfValue(const TExpToken& t) {
  if (t.Value() == nullptr) return {};
  const auto* data = reinterpret_cast<const char*>(t.Value());
  const auto size = static_cast<size_t>(t.ValueBufferSize());
  const void* zero = std::memchr(data, 0, size);
  return {data, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size};
}

void EvaluateBinaryOperator(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                            uint32_t localeID) {
  if (IsComparison(op)) {
    EvaluateComparison(op, left, right, result, localeID);
  } else if (op == eoAND) {
    StoreBoolean(result, left.ValueAs<uint16_t>() != 0 && right.ValueAs<uint16_t>() != 0);
  } else if (op == eoOR) {
    StoreBoolean(result, left.ValueAs<uint16_t>() != 0 || right.ValueAs<uint16_t>() != 0);
  } else if (op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV || op == eoMOD) {
    EvaluateArithmetic(op, left, right, result);
  }
  NormalizeBooleanResult(result);
}

void EvaluateStringCompare(TExpOperator op, int32_t partialLength, bool caseInsensitive, uint32_t localeID,
                           TExpToken& result, const TExpToken& right, const TExpToken& left) {
  if (op == eoEQ || op == eoNE) {
    bool equal = false;
    bool decided = true;
    if (left.IsNull || right.IsNull) {
      equal = left.IsNull && right.IsNull;
    } else if (left.DataType == 0 || right.DataType == 0) {
      equal = false;
    } else if (IsText(left.DataType) && IsText(right.DataType)) {
      equal = LocaleCompare(localeID, TextOf(left), TextOf(right), caseInsensitive,
                            static_cast<size_t>(std::max(partialLength, 0))) == 0;
    } else {
      decided = false;
    }
    if (decided) StoreBoolean(result, equal == (op == eoEQ));
  }
  NormalizeBooleanResult(result);
}

}  // namespace kelvor

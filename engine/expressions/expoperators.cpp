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

#include "expressions/evalerrors.h"
#include "expressions/fieldconvert.h"
#include "expressions/floaterror.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Computes one two-operand operation at a time from operand nodes that already hold their results,
// and writes into a Result node whose type the caller has set. EvaluateBinaryOperator sends
// comparisons through CompareNulls and then CompareValues, and arithmetic through text joining,
// the null check, the date and time pairs and finally the float, currency or whole-number routine.
// EvaluateStringCompare is a separate entry for equality with a length limit or without case. All
// state lies in the nodes. The code here sets Result.IsNull but does not clear it, so the flag
// must be right on entry.
constexpr long double kScale = kCurrencyScale;
constexpr long double kDayMSecs = kMSecsPerDay;
constexpr long double kTwoPow63 = 9223372036854775808.0L;

// Memos count as text, so they join and compare with strings and are likewise read up to their
// first zero byte.
bool IsText(uint8_t T) { return T == fldString || T == fldBlob; }
bool IsSmallInteger(uint8_t T) { return T == fldSmallInt || T == fldInteger || T == fldWord; }
bool IsWhole(uint8_t T) { return IsSmallInteger(T) || T == fldLargeInt; }
bool IsNumber(uint8_t T) { return IsWhole(T) || T == fldFloat || T == fldBcd; }
bool IsBytes(uint8_t T) { return T == fldBytes || T == fldVarBytes; }

std::string_view TextOf(const TExpToken& T) { return TextOfValue(T); }

// The default branch reads eight bytes, so callers test the type first. The word type is
// zero-extended: the bytes that give -1 as a small integer give 65535 as a word.
int64_t WholeValue(const TExpToken& T) {
  switch (T.DataType) {
    case fldSmallInt:
      return T.ValueAs<int16_t>();
    case fldWord:
      return T.ValueAs<uint16_t>();
    case fldInteger:
      return T.ValueAs<int32_t>();
    default:
      return T.ValueAs<int64_t>();
  }
}

// A BCD operand in currency units; a value beyond 64 bits has no currency
// form. A value the layout does not allow (a damaged record) is no number.
int64_t CurrencyUnits(const TExpToken& T) {
  const TBcd bcd = T.ValueAs<TBcd>();
  if (!BcdIsWellFormed(bcd)) RaiseMalformedExpression(T, "its decimal value is malformed");
  int64_t units = 0;
  if (!TryBcdValueToCurrency(bcd, units)) RaiseInvalidFloatOperation();
  return units;
}

// A numeric operand in extended precision; in currency units when asked.
long double NumberValue(const TExpToken& T, bool InUnits) {
  // In units, a float 1.5 becomes 15000 and a BCD 2.25 becomes 22500; otherwise the BCD is divided
  // back to 2.25. Units keep a BCD operand a whole number instead of a binary fraction.
  switch (T.DataType) {
    case fldFloat:
      return InUnits ? T.ValueAs<double>() * kScale : T.ValueAs<double>();
    case fldBcd:
      return InUnits ? static_cast<long double>(CurrencyUnits(T)) : CurrencyUnits(T) / kScale;
    default:
      return InUnits ? WholeValue(T) * kScale : static_cast<long double>(WholeValue(T));
  }
}

// A date, time or timestamp operand in milliseconds (a date at its start).
long double MSecsValue(const TExpToken& T) {
  // Dates hold a day number, times and timestamps already hold milliseconds. Day 2 thus becomes
  // 172,800,000, which makes a date comparable with a timestamp.
  switch (T.DataType) {
    case fldDate:
      return T.ValueAs<int32_t>() * kDayMSecs;
    case fldTime:
      return T.ValueAs<int32_t>();
    default:
      return T.ValueAs<double>();
  }
}

bool IsTrue(const TExpToken& T) {
  return T.DataType == fldBoolean ? T.ValueAs<uint16_t>() != 0 : WholeValue(T) != 0;
}

// ---- Writing results ------------------------------------------------------

template <typename T>
void Store(TExpToken& Result, const T& AValue) {
  // A missing or too small buffer makes the store a silent no-op, so the caller's choice of result
  // type and size decides whether the value arrives.
  if (Result.Value() != nullptr && Result.ValueBufferSize() >= static_cast<int32_t>(sizeof(T)))
    std::memcpy(Result.Value(), &AValue, sizeof(T));
}

void StoreBoolean(TExpToken& Result, bool Value) { Store<uint16_t>(Result, Value ? 1 : 0); }

}  // namespace

// Takes the result as raw 64-bit two's complement and keeps the low bits that fit the result type.
// For a 16-bit result 70000 is stored as 4464. Types not listed are left unwritten.
void StoreWholeResult(TExpToken& Result, uint64_t Bits) {
  switch (Result.DataType) {
    case fldSmallInt:
    case fldWord:
      Store(Result, static_cast<uint16_t>(Bits));
      break;
    case fldInteger:
    case fldDate:
    case fldTime:
      Store(Result, static_cast<uint32_t>(Bits));
      break;
    case fldLargeInt:
      Store(Result, Bits);
      break;
    case fldFloat:
    case fldTimestamp:
      // The step through the signed type is needed: -1 arrives as the largest unsigned value and
      // must become -1.0.
      Store(Result, static_cast<double>(static_cast<int64_t>(Bits)));
      break;
    default:
      break;
  }
}

// A and B are the operands and serve only to tell where a bad value came from. Infinity or NaN
// already present in an operand passes through; one that the operation produced raises an error.
void StoreFloatResult(TExpToken& Result, long double Value, long double A, long double B) {
  // Narrowing comes before the checks, so a value that fits extended precision but not a double is
  // also seen as overflow.
  const auto d = static_cast<double>(Value);
  if (std::isnan(d) && !std::isnan(A) && !std::isnan(B)) RaiseInvalidFloatOperation();
  if (std::isinf(d) && std::isfinite(A) && std::isfinite(B)) RaiseFloatOverflow();
  if (Result.DataType == fldFloat || Result.DataType == fldTimestamp) Store(Result, d);
}

namespace {

// A currency result in units, rounded to a whole unit with ties to even.
void StoreCurrency(TExpToken& Result, long double Units, uint8_t Decimals) {
  const long double whole = std::nearbyint(Units);  // the default rounding mode: nearest, ties to even
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // upper bound is exclusive because 2^63 itself does not fit the signed type, and the cast below
  // needs a value that fits.
  if (!(whole >= -kTwoPow63 && whole < kTwoPow63)) RaiseInvalidFloatOperation();
  const auto c = static_cast<int64_t>(whole);
  // 12345 units become the decimal 1.2345 in a BCD result, or the same number as a double in a
  // float result.
  if (Result.DataType == fldBcd)
    Store(Result, CurrencyToBcdValue(Decimals, c));
  else if (Result.DataType == fldFloat)
    Store(Result, static_cast<double>(c / kScale));
}

}  // namespace

// The bytes are cleared as well as the flag set, because AND and OR look at the operand's word
// without asking for its null flag. The clamp keeps the clearing inside the buffer.
void StoreNullResult(TExpToken& Result) {
  if (Result.Value() != nullptr)
    std::memset(Result.Value(), 0, static_cast<size_t>(std::clamp(Result.DataSize(), 0, Result.ValueBufferSize())));
  Result.IsNull = true;
}

namespace {

// Also runs when no branch stored anything, so it works on whatever word the boolean result
// already holds.
void NormalizeBooleanResult(TExpToken& Result) {
  if (Result.DataType == fldBoolean) Store(Result, NormalizeBooleanValue(Result.ValueAs<uint16_t>()));
}

// ---- Comparisons ------------------------------------------------------------

// The NULL rules of the comparisons; true when they decided `Value`.
bool CompareNulls(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, bool& Value) {
  // Equality treats NULL as a value of its own: NULL = NULL is true and NULL <> 5 is true. A false
  // return means the values still have to be compared.
  const bool leftNull = Left.IsNull, rightNull = Right.IsNull;
  if (!leftNull && !rightNull) return false;
  const uint8_t l = Left.DataType, r = Right.DataType;
  switch (Op) {
    case eoEQ:
      Value = leftNull && rightNull;
      return true;
    case eoNE:
      Value = !(leftNull && rightNull);
      return true;
    case eoGT:
    case eoLT:
      // TextOf ignores the null flag, so a NULL column, which holds zeros, reads as the empty
      // string and takes its place in the order from that.
      if (IsText(l) && IsText(r)) return false;  // the buffers are compared
      Value = false;
      return true;
    default:  // eoGE, eoLE
      // Type 0 is accepted only on the right here, matching the branch in CompareValues that
      // orders text against such an operand.
      if (IsText(l) && (IsText(r) || r == 0)) return false;
      // For the remaining types two NULLs satisfy >= and <=, while a single NULL makes both false.
      Value = leftNull && rightNull;
      return true;
  }
}

// The comparison of a pair the type checker lets through; false for any other
// pair (nothing is written then).
bool CompareValues(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, uint32_t LocaleID, bool& AValue) {
  const uint8_t l = Left.DataType, r = Right.DataType;
  const bool equality = Op == eoEQ || Op == eoNE;
  if (IsText(l) && IsText(r)) {
    AValue = OrderHolds(Op, OrderOfSign(LocaleCompare(LocaleID, TextOf(Left), TextOf(Right), false)));
    return true;
  }
  if (IsText(l) && r == 0) {
    // For = and <> this point is reached only when neither operand is NULL, since CompareNulls
    // decides the others. An operand of type 0 then equals nothing.
    if (equality) {
      AValue = Op == eoNE;
      return true;
    }
    if (Op != eoGE && Op != eoLE) return false;
    AValue = OrderHolds(Op, OrderOfSign(LocaleCompare(LocaleID, TextOf(Left), TextOf(Right), false)));
    return true;
  }
  if (l == 0) {
    if (!equality) return false;
    AValue = Op == eoNE;
    return true;
  }
  if ((l == fldBoolean && (r == fldBoolean || IsWhole(r))) || (IsWhole(l) && r == fldBoolean)) {
    if (!equality) return false;
    // Truth is compared, not the number: 5 = true holds because both sides are true. The outer
    // comparison turns the answer round for <>.
    AValue = (IsTrue(Left) == IsTrue(Right)) == (Op == eoEQ);
    return true;
  }
  if (IsNumber(l) && IsNumber(r)) {
    // Whole numbers are compared as 64-bit integers, so large values do not depend on the
    // precision of long double.
    if (IsWhole(l) && IsWhole(r)) {
      AValue = OrderHolds(Op, OrderOf(WholeValue(Left), WholeValue(Right)));
    } else {
      // One BCD operand puts both sides into units, so a float 1.5 and a BCD 1.50 meet as 15000
      // and 15000.
      const bool inUnits = l == fldBcd || r == fldBcd;
      AValue = OrderHolds(Op, OrderOf(NumberValue(Left, inUnits), NumberValue(Right, inUnits)));
    }
    return true;
  }
  if (l == fldDate && r == fldDate) {
    AValue = OrderHolds(Op, OrderOf(Left.ValueAs<int32_t>(), Right.ValueAs<int32_t>()));
    return true;
  }
  // Two dates were handled above by day number. In a mixed pair the date stands for its first
  // millisecond, so it equals a timestamp only at midnight.
  if ((l == fldDate || l == fldTimestamp) && (r == fldDate || r == fldTimestamp)) {
    AValue = OrderHolds(Op, OrderOf(MSecsValue(Left), MSecsValue(Right)));
    return true;
  }
  if (l == fldTime && r == fldTime) {
    AValue = OrderHolds(Op, OrderOf(Left.ValueAs<int32_t>(), Right.ValueAs<int32_t>()));
    return true;
  }
  if (IsBytes(l) && IsBytes(r)) {
    if (!equality) return false;
    // The count is held to both buffers so that memcmp reads past neither. With nothing to compare
    // the operands count as equal, and the pointers are not touched.
    const int32_t count = std::min({Left.DataSize(), Left.ValueBufferSize(), Right.ValueBufferSize()});
    const bool same = count <= 0 || std::memcmp(Left.Value(), Right.Value(), static_cast<size_t>(count)) == 0;
    AValue = same == (Op == eoEQ);
    return true;
  }
  return false;
}

void EvaluateComparison(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result,
                        uint32_t LocaleID) {
  bool value = false;
  if (CompareNulls(Op, Left, Right, value) || CompareValues(Op, Left, Right, LocaleID, value))
    StoreBoolean(Result, value);
}

// ---- Arithmetic -------------------------------------------------------------

void Concatenate(const TExpToken& Left, const TExpToken& Right, TExpToken& Result) {
  if (!IsText(Result.DataType)) return;  // a pair the type checker refuses
  const std::string_view a = TextOf(Left), b = TextOf(Right);
  // The length is added in 64 bits and checked before it is narrowed to 32 bits below. 'ab' and
  // 'cd' need 5 bytes with the terminator.
  CheckTextResultSize(Result, static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size()) + 1);
  const auto needed = static_cast<int32_t>(a.size() + b.size() + 1);
  if (Result.DataSize() < needed) Result.SetDataSize(needed);
  // The pointer is fetched after the size change, in case that moves the buffer. Both views still
  // point into the operands, so Result must be a different node.
  auto* out = reinterpret_cast<char*>(Result.Value());
  std::memcpy(out, a.data(), a.size());
  std::memcpy(out + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = 0;
}

// Dates, times and timestamps with whole numbers and with each other; false
// when the pair is not one of them.
bool DateTimeArithmetic(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result) {
  const uint8_t l = Left.DataType, r = Right.DataType;
  // Negative values are sign-extended before the unsigned arithmetic, so day 10 minus day 12
  // leaves the bits of -2 in the result.
  const auto bits = [](const TExpToken& T) {
    return T.DataType == fldDate || T.DataType == fldTime ? static_cast<uint64_t>(T.ValueAs<int32_t>())
                                                          : static_cast<uint64_t>(WholeValue(T));
  };
  if (Op == eoADD) {
    // The whole number counts the operand's own unit: days for a date, milliseconds for a time.
    if (((l == fldDate || l == fldTime) && IsWhole(r)) || (IsWhole(l) && (r == fldDate || r == fldTime))) {
      StoreWholeResult(Result, bits(Left) + bits(Right));
      return true;
    }
    if ((l == fldTimestamp && IsWhole(r)) || (IsWhole(l) && r == fldTimestamp)) {
      const long double a = l == fldTimestamp ? MSecsValue(Left) : WholeValue(Left);
      const long double b = r == fldTimestamp ? MSecsValue(Right) : WholeValue(Right);
      StoreFloatResult(Result, a + b, a, b);
      return true;
    }
    return false;
  }
  if (Op != eoSUB) return false;
  // Subtraction is not symmetric: a whole number minus a date or time is no valid pair and falls
  // through to false.
  if ((l == fldDate && (r == fldDate || IsWhole(r))) || (l == fldTime && (r == fldTime || IsWhole(r)))) {
    StoreWholeResult(Result, bits(Left) - bits(Right));
    return true;
  }
  if (l == fldTimestamp && (IsWhole(r) || r == fldDate || r == fldTime || r == fldTimestamp)) {
    const long double a = MSecsValue(Left);
    // A whole number is taken as milliseconds, while a date is scaled to its start. A timestamp
    // minus its own date therefore gives the milliseconds since midnight.
    const long double b = IsWhole(r) ? static_cast<long double>(WholeValue(Right)) : MSecsValue(Right);
    StoreFloatResult(Result, a - b, a, b);
    return true;
  }
  return false;
}

// Float with any number: extended arithmetic. With a BCD operand the
// currency units are used (units ± float * 10,000, then back).
void FloatArithmetic(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result) {
  // At least one operand is a float here, so at most one is a BCD, and the chains below need no
  // case for two.
  const bool leftBcd = Left.DataType == fldBcd, rightBcd = Right.DataType == fldBcd;
  const long double a = leftBcd ? CurrencyUnits(Left) : NumberValue(Left, false);
  const long double b = rightBcd ? CurrencyUnits(Right) : NumberValue(Right, false);
  if (Op == eoDIV && b == 0) {
    Result.IsNull = true;  // the buffer keeps its value
    return;
  }
  long double value;
  switch (Op) {
    case eoADD:
      // With BCD 1.25 and float 0.5 this is (12500 + 5000) / 10000 = 1.75.
      value = leftBcd ? (a + b * kScale) / kScale : rightBcd ? (a * kScale + b) / kScale : a + b;
      break;
    case eoSUB:
      value = leftBcd ? (a - b * kScale) / kScale : rightBcd ? (a * kScale - b) / kScale : a - b;
      break;
    case eoMUL:
      value = leftBcd || rightBcd ? a * b / kScale : a * b;
      break;
    case eoDIV:
      // A BCD dividend leaves the scale in the quotient, a BCD divisor leaves its inverse: 20000 /
      // 4 / 10000 = 0.5, and 3 / 20000 * 10000 = 1.5.
      value = leftBcd ? a / b / kScale : rightBcd ? a / b * kScale : a / b;
      break;
    default:
      return;  // no MOD on floats
  }
  StoreFloatResult(Result, value, a, b);
}

// BCD with a whole number or another BCD: currency units, rounded ties to
// even; the result takes the BCD operand's decimals (the left one of two).
void CurrencyArithmetic(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result) {
  const bool leftBcd = Left.DataType == fldBcd, rightBcd = Right.DataType == fldBcd;
  const uint8_t decimals = leftBcd ? Left.DataDecimals : Right.DataDecimals;
  // Units of the BCD operands; plain values of the whole ones.
  const long double a = leftBcd ? CurrencyUnits(Left) : WholeValue(Left);
  const long double b = rightBcd ? CurrencyUnits(Right) : WholeValue(Right);
  switch (Op) {
    case eoADD:
      // A whole operand is lifted to units first: 1.50 + 2 becomes 15000 + 20000 = 35000.
      StoreCurrency(Result, (leftBcd ? a : a * kScale) + (rightBcd ? b : b * kScale), decimals);
      break;
    case eoSUB:
      StoreCurrency(Result, (leftBcd ? a : a * kScale) - (rightBcd ? b : b * kScale), decimals);
      break;
    case eoMUL:
      // Units times units carry the scale twice, so 20000 * 15000 is divided once to give 30000,
      // that is 3.00. With one whole operand the product is already in units.
      StoreCurrency(Result, leftBcd && rightBcd ? a * b / kScale : a * b, decimals);
      break;
    case eoDIV:
      if (b == 0) {
        Result.IsNull = true;
        return;
      }
      // Each case must end in units. 3.00 / 2.00 is 30000 / 20000 * 10000 = 15000; 3.00 / 2 is
      // 30000 / 2 = 15000; 3 / 2.00 needs the scale twice, 3 / 20000 * 100,000,000 = 15000.
      if (leftBcd && rightBcd)
        StoreCurrency(Result, a / b * kScale, decimals);
      else if (leftBcd)
        StoreCurrency(Result, a / b, decimals);
      else
        StoreCurrency(Result, a / b * (kScale * kScale), decimals);
      break;
    default:
      break;  // no MOD on BCD
  }
}

void WholeArithmetic(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result) {
  const int64_t a = WholeValue(Left), b = WholeValue(Right);
  const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  switch (Op) {
    case eoADD:
      StoreWholeResult(Result, ua + ub);
      break;
    case eoSUB:
      StoreWholeResult(Result, ua - ub);
      break;
    case eoMUL:
      StoreWholeResult(Result, ua * ub);
      break;
    case eoDIV:
      if (b == 0) {
        Result.IsNull = true;
        return;
      }
      // Division yields a fraction, 7 / 2 = 3.5, and is stored only when the result node is a
      // float or timestamp.
      StoreFloatResult(Result, static_cast<long double>(a) / b, a, b);
      break;
    case eoMOD:
      // The remainder takes the sign of the dividend, so -7 MOD 3 is -1. A zero divisor must be
      // caught first, as the integer remainder is undefined for it.
      if (b == 0) {
        Result.IsNull = true;
        return;
      }
      // x MOD -1 is 0 for every x (the lowest value divided by -1 does not fit).
      StoreWholeResult(Result, b == -1 ? 0 : static_cast<uint64_t>(a % b));
      break;
    default:
      break;
  }
}

void EvaluateArithmetic(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result) {
  const uint8_t l = Left.DataType, r = Right.DataType;
  // Text is joined before the null check, so a NULL column holding zeros adds an empty string
  // instead of making the result NULL.
  if (Op == eoADD && IsText(l) && IsText(r)) {
    Concatenate(Left, Right, Result);
    return;
  }
  if (Left.IsNull || Right.IsNull) {
    StoreNullResult(Result);
    return;
  }
  // Must precede the number test, which would turn away every pair containing a date, time or
  // timestamp.
  if (DateTimeArithmetic(Op, Left, Right, Result)) return;
  if (!IsNumber(l) || !IsNumber(r)) return;
  // Float outranks BCD, and BCD outranks whole numbers, so a float with a BCD is computed as a
  // float.
  if (l == fldFloat || r == fldFloat)
    FloatArithmetic(Op, Left, Right, Result);
  else if (l == fldBcd || r == fldBcd)
    CurrencyArithmetic(Op, Left, Right, Result);
  else
    WholeArithmetic(Op, Left, Right, Result);
}

}  // namespace

// Returns a view into the node's buffer, valid only while that buffer stays in place and
// unchanged. The null flag is not consulted.
std::string_view TextOfValue(const TExpToken& Token) {
  if (Token.Value() == nullptr) return {};
  const auto* data = reinterpret_cast<const char*>(Token.Value());
  const auto size = static_cast<size_t>(Token.ValueBufferSize());
  // The search is bounded by the buffer size, so a value without a terminator yields the whole
  // buffer.
  const void* zero = std::memchr(data, 0, size);
  return {data, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size};
}

void EvaluateBinaryOperator(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result,
                            uint32_t LocaleID) {
  if (IsComparisonOperator(Op)) {
    EvaluateComparison(Op, Left, Right, Result, LocaleID);
  } else if (Op == eoAND) {
    // Both operands are already evaluated here; any word other than 0 counts as true.
    StoreBoolean(Result, Left.ValueAs<uint16_t>() != 0 && Right.ValueAs<uint16_t>() != 0);
  } else if (Op == eoOR) {
    StoreBoolean(Result, Left.ValueAs<uint16_t>() != 0 || Right.ValueAs<uint16_t>() != 0);
  } else if (Op == eoADD || Op == eoSUB || Op == eoMUL || Op == eoDIV || Op == eoMOD) {
    EvaluateArithmetic(Op, Left, Right, Result);
  }
  NormalizeBooleanResult(Result);
}

// Right comes before Left in the parameter list, unlike in EvaluateBinaryOperator. Operators other
// than = and <> only have their boolean result normalized.
void EvaluateStringCompare(TExpOperator Op, int32_t PartialLength, bool CaseInsensitive, uint32_t LocaleID,
                           TExpToken& Result, const TExpToken& Right, const TExpToken& Left) {
  if (Op == eoEQ || Op == eoNE) {
    bool equal = false;
    bool decided = true;
    if (Left.IsNull || Right.IsNull) {
      equal = Left.IsNull && Right.IsNull;
    } else if (Left.DataType == 0 || Right.DataType == 0) {
      equal = false;
    } else if (IsText(Left.DataType) && IsText(Right.DataType)) {
      // A negative length is raised to 0 before the cast, which would otherwise turn -1 into a
      // huge count.
      equal = LocaleCompare(LocaleID, TextOf(Left), TextOf(Right), CaseInsensitive,
                            static_cast<size_t>(std::max(PartialLength, 0))) == 0;
    } else {
      // Pairs that are not both text leave the stored result as it was.
      decided = false;
    }
    // For <> the right side is false, so unequal operands give true.
    if (decided) StoreBoolean(Result, equal == (Op == eoEQ));
  }
  NormalizeBooleanResult(Result);
}

}  // namespace kelvor

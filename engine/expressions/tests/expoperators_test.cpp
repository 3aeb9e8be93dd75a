// Two-operand operators by type: one table of operand types and values with
// the expected result, NULL, untouched result or raised error; then string
// concatenation and the folded string comparison.
#include "expressions/expoperators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "expressions/floaterror.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor {
namespace expoperators_test {
namespace {

// Each row of a case table goes through Check, which loads two operand tokens, fills the result's
// buffer with this byte, runs the operator and compares flag and bytes with the row's expectation.
// Concatenation and the string comparison build their tokens themselves, as they need a particular
// starting size or extra arguments. The last test keeps no expected values and checks only limits
// that hold for all the pairs it forms. The byte is neither 0 nor 1, so a buffer left alone can be
// told from one cleared for NULL and from one holding a boolean.
constexpr uint8_t kSentinel = 0xAB;

// An operand or expected result as raw bytes in the machine's own layout, so one table can mix all
// types. The size of Bytes becomes the token's data size, which is why strings carry their
// terminator here.
struct TVal {
  uint8_t Type = 0;
  std::vector<uint8_t> Bytes;
  bool Null = false;
  uint8_t Decimals = 0;
};

// The width comes from the C++ type of the argument, not from the field type. The wrappers below
// therefore fix the parameter type: I(1) makes four bytes and L(1) eight, though both are given
// the same literal.
template <typename T>
TVal Of(uint8_t Type, T Value) {
  TVal v{Type, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(v.Bytes.data(), &Value, sizeof(T));
  return v;
}
TVal S16(int16_t V) { return Of(fldSmallInt, V); }
TVal W(uint16_t V) { return Of(fldWord, V); }
TVal I(int32_t V) { return Of(fldInteger, V); }
TVal L(int64_t V) { return Of(fldLargeInt, V); }
TVal F(double V) { return Of(fldFloat, V); }
// Takes the whole 16-bit word instead of a bool, so that tests can pass true values other than 1,
// such as 0xFFFF.
TVal Bool(uint16_t Word) { return Of(fldBoolean, Word); }
TVal D(int32_t Day) { return Of(fldDate, Day); }
TVal T(int32_t Ms) { return Of(fldTime, Ms); }
TVal Ts(double Ms) { return Of(fldTimestamp, Ms); }
// Units are ten-thousandths whatever ADecimals says: Bcd(125000, 2) is 12.5 and Bcd(1, 4) is
// 0.0001. The decimals go both into the BCD bytes and into the token, and since results are
// compared byte for byte, an expected value must name the right decimals as well as the right
// amount.
TVal Bcd(int64_t Units, uint8_t ADecimals) {
  TVal v = Of(fldBcd, CurrencyToBcdValue(ADecimals, Units));
  v.Decimals = ADecimals;
  return v;
}
// The terminating zero counts in the size, so "ab" takes three bytes. The sizes in the
// concatenation test build on this.
TVal Txt(const std::string& S, uint8_t Type = fldString) {
  TVal v{Type, std::vector<uint8_t>(S.begin(), S.end())};
  v.Bytes.push_back(0);
  return v;
}
TVal Memo(const std::string& S) { return Txt(S, fldBlob); }
TVal Raw(uint8_t Type, std::initializer_list<uint8_t> Bytes) { return TVal{Type, Bytes}; }
// An operand without a type: type 0 and a single zero byte.
TVal Untyped() { return TVal{0, std::vector<uint8_t>(1)}; }
// A NULL operand: zeros in the width of its type, as a NULL column holds.
TVal Null(TVal V) {
  std::fill(V.Bytes.begin(), V.Bytes.end(), 0);
  V.Null = true;
  return V;
}
// A NULL operand whose buffer still holds a value (an operator only set the flag).
TVal Flagged(TVal V) {
  V.Null = true;
  return V;
}
// Only a result type (for NULL, untouched and error outcomes).
TVal Type(uint8_t AType) { return TVal{AType, {}}; }

// The size is set before the copy, since the copy needs a buffer of that width. The copy is
// skipped for an operand without bytes, such as Raw(fldVarBytes, {}), where data() may be a null
// pointer.
void Load(TExpToken& T, const TVal& V) {
  T.DataType = V.Type;
  T.SubType = V.Type == fldBlob ? fstMemo : 0;
  T.DataDecimals = V.Decimals;
  T.SetDataSize(static_cast<int32_t>(V.Bytes.size()));
  if (!V.Bytes.empty()) std::memcpy(T.Value(), V.Bytes.data(), V.Bytes.size());
  T.IsNull = V.Null;
}

// Width in bytes of a result of each type, used to size the result before the call as the
// operators expect it. The default serves types without a fixed width, such as strings, so 16 is
// only a starting size there.
int32_t TypeSize(uint8_t Type) {
  switch (Type) {
    case fldBoolean: case fldSmallInt: case fldWord: return 2;
    case fldInteger: case fldDate: case fldTime: return 4;
    case fldLargeInt: case fldFloat: case fldTimestamp: return 8;
    case fldBcd: return 34;
    default: return 16;
  }
}

// Value, Null, NullKeepsBuffer and Untouched are told apart by flag and buffer together. Null
// means flagged with zeroed data, NullKeepsBuffer flagged with the sentinel still in place, and
// Untouched neither flagged nor written. Overflow and Invalid expect an EFloatingPointError of
// that kind.
enum class TOutcome { Value, Null, NullKeepsBuffer, Untouched, Overflow, Invalid };

// Expected.Type is an input as well as an expectation: Check gives it to the result token before
// the call. A row thus also states which result type the operator is asked to fill.
struct TOpCase {
  const char* Name;
  TExpOperator Op;
  TVal Left, Right;
  TOutcome Outcome;
  TVal Expected;  // the result's type and, for values, its bytes
};

TOpCase Is(const char* Name, TExpOperator Op, TVal L, TVal R, TVal Expected) {
  return {Name, Op, std::move(L), std::move(R), TOutcome::Value, std::move(Expected)};
}
// For rows that have no value to compare: only the result type is kept, and Expected.Bytes stays
// empty.
TOpCase Gives(const char* Name, TExpOperator Op, TVal L, TVal R, TOutcome Outcome, uint8_t ResultType) {
  return {Name, Op, std::move(L), std::move(R), Outcome, Type(ResultType)};
}

// Runs one row with fresh tokens, so no row depends on an earlier one. Outcomes that raise are
// settled in the first switch, the others in the second.
void Check(const TOpCase& C) {
  SCOPED_TRACE(C.Name);
  TExpToken left, right, result;
  Load(left, C.Left);
  Load(right, C.Right);
  result.DataType = C.Expected.Type;
  result.SetDataSize(TypeSize(C.Expected.Type));
  // The whole buffer is filled, not just the data size, so that bytes beyond a narrow result are
  // known too.
  std::memset(result.Value(), kSentinel, static_cast<size_t>(result.ValueBufferSize()));
  // 34 bytes is the width of a BCD value, the widest fixed one in TypeSize. Reading that many from
  // any result, even a two-byte boolean, relies on the value buffer having at least 34 bytes
  // whatever the data size.
  const std::vector<uint8_t> sentinel(34, kSentinel);
  // Copies the bytes at the moment it is called, so it must be called after the operator has run.
  const auto head = [&](size_t N) { return std::vector<uint8_t>(result.Value(), result.Value() + N); };
  switch (C.Outcome) {
    case TOutcome::Overflow:
    case TOutcome::Invalid:
      try {
        EvaluateBinaryOperator(C.Op, left, right, result, 0);
        // Reached only when the call returns normally. An exception of another type is not caught
        // here and fails the test by itself.
        ADD_FAILURE() << "no floating-point error";
      } catch (const EFloatingPointError& e) {
        EXPECT_EQ(e.Kind(), C.Outcome == TOutcome::Overflow ? EFloatingPointError::TKind::Overflow
                                                            : EFloatingPointError::TKind::InvalidOperation);
      }
      // After an error neither flag nor buffer is checked; these rows promise nothing about them.
      return;
    default:
      EvaluateBinaryOperator(C.Op, left, right, result, 0);
  }
  switch (C.Outcome) {
    case TOutcome::Value:
      EXPECT_FALSE(result.IsNull);
      // A comparison of bytes, not of numbers: a float must match to the last bit, and 0.0 would
      // not pass for -0.0.
      EXPECT_EQ(head(C.Expected.Bytes.size()), C.Expected.Bytes);
      break;
    case TOutcome::Null:
      EXPECT_TRUE(result.IsNull);
      // Only the data size must be zero; bytes behind it may still hold the sentinel.
      EXPECT_EQ(head(static_cast<size_t>(result.DataSize())), std::vector<uint8_t>(result.DataSize(), 0));
      break;
    case TOutcome::NullKeepsBuffer:
      EXPECT_TRUE(result.IsNull);
      EXPECT_EQ(head(34), sentinel);
      break;
    default:  // Untouched
      EXPECT_FALSE(result.IsNull);
      EXPECT_EQ(head(34), sentinel);
      break;
  }
}

// True results must be exactly the word 1. An operator that passed on an operand's 0xFFFF would
// fail against this.
const TVal kTrue = Bool(1);
const TVal kFalse = Bool(0);

// For = and <>, two NULLs are equal and a NULL differs from every value tried, even from the 0 its
// buffer holds. Ordering a NULL number against a value gives false either way round, while NULL >=
// NULL is true because the two count as equal.
TEST(EvaluateBinaryOperator, Comparisons) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t day = 739000;
  // Timestamps are milliseconds in a double, here about 6.4e13. That is far below 2^53, so adding
  // a single millisecond is exact and the neighbouring rows really differ.
  const double midnight = static_cast<double>(day) * kMSecsPerDay;
  // Some expectations are not what they seem. The float literal 9223372036854775807.0 rounds to
  // 2^63, one more than INT64_MAX, so the two are unequal only if compared with more than 53 bits.
  // Null(Txt("xyz")) has zeroed bytes and orders as an empty string, while Flagged(Txt("b")) still
  // orders as "b". In the refused pairs at the end, true says nothing about the operands: the
  // sentinel word 0xABAB is nonzero and is normalised to 1.
  const TOpCase cases[] = {
      // Numbers of every width against each other.
      Is("1 = 1", eoEQ, I(1), I(1), kTrue),
      Is("1 <> 2", eoNE, I(1), I(2), kTrue),
      Is("smallint -1 < word 65535", eoLT, S16(-1), W(65535), kTrue),
      Is("largeint limits", eoGT, L(INT64_MAX), L(INT64_MAX - 1), kTrue),
      Is("largeint against float in extended precision", eoEQ, L(INT64_MAX), F(9223372036854775807.0), kFalse),
      Is("integer >= float", eoGE, I(3), F(2.5), kTrue),
      Is("word <= largeint", eoLE, W(7), L(7), kTrue),
      Is("bcd = float", eoEQ, Bcd(125000, 2), F(12.5), kTrue),
      Is("bcd > integer", eoGT, Bcd(125000, 2), I(12), kTrue),
      Is("bcd = integer in units", eoEQ, Bcd(120000, 2), I(12), kTrue),
      Is("bcd < bcd", eoLT, Bcd(1, 4), Bcd(2, 4), kTrue),
      Is("NaN = NaN", eoEQ, F(nan), F(nan), kFalse),
      Is("NaN <> 1", eoNE, F(nan), F(1), kTrue),
      Is("NaN < 1", eoLT, F(nan), F(1), kFalse),
      // NULL rules.
      Is("NULL = NULL", eoEQ, Null(I(0)), Null(I(0)), kTrue),
      Is("NULL = 1", eoEQ, Null(I(0)), I(1), kFalse),
      Is("NULL <> NULL", eoNE, Null(I(0)), Null(I(0)), kFalse),
      Is("1 <> NULL", eoNE, I(1), Null(I(0)), kTrue),
      Is("5 > NULL", eoGT, I(5), Null(I(0)), kFalse),
      Is("NULL < NULL", eoLT, Null(I(0)), Null(I(0)), kFalse),
      Is("NULL >= NULL", eoGE, Null(I(0)), Null(I(0)), kTrue),
      Is("NULL <= 1", eoLE, Null(I(0)), I(1), kFalse),
      Is("NULL holding 0 = 0", eoEQ, Null(I(0)), I(0), kFalse),
      // Strings: case-sensitive, whole strings; NULL strings compare by their buffers for < > <= >=.
      Is("abc = abc", eoEQ, Txt("abc"), Txt("abc"), kTrue),
      Is("abc = ABC", eoEQ, Txt("abc"), Txt("ABC"), kFalse),
      Is("a < b", eoLT, Txt("a"), Txt("b"), kTrue),
      Is("ab > a", eoGT, Txt("ab"), Txt("a"), kTrue),
      Is("abc > NULL string", eoGT, Txt("abc"), Null(Txt("xyz")), kTrue),
      Is("NULL string < abc", eoLT, Null(Txt("xyz")), Txt("abc"), kTrue),
      Is("abc = NULL string", eoEQ, Txt("abc"), Null(Txt("")), kFalse),
      Is("NULL string >= NULL string", eoGE, Null(Txt("x")), Null(Txt("y")), kTrue),
      Is("flagged string compares its buffer", eoGT, Flagged(Txt("b")), Txt("a"), kTrue),
      Is("memo = string", eoEQ, Memo("note"), Txt("note"), kTrue),
      Is("string = untyped", eoEQ, Txt("abc"), Untyped(), kFalse),
      Is("string <> untyped", eoNE, Txt("abc"), Untyped(), kTrue),
      Is("string >= untyped NULL", eoGE, Txt("abc"), Null(Untyped()), kTrue),
      Is("string <= untyped NULL", eoLE, Txt("abc"), Null(Untyped()), kFalse),
      Is("string = untyped NULL", eoEQ, Txt("abc"), Null(Untyped()), kFalse),
      Is("untyped = 1", eoEQ, Untyped(), I(1), kFalse),
      Is("untyped <> 1", eoNE, Untyped(), I(1), kTrue),
      // Booleans against booleans and whole numbers.
      Is("true = 7", eoEQ, Bool(0xFFFF), I(7), kTrue),
      Is("true = 0", eoEQ, Bool(1), I(0), kFalse),
      Is("true <> 0", eoNE, Bool(1), I(0), kTrue),
      Is("0 = false", eoEQ, L(0), kFalse, kTrue),
      Is("1 = 0xFFFF", eoEQ, Bool(1), Bool(0xFFFF), kTrue),
      // Dates, times, timestamps.
      Is("date < next date", eoLT, D(day), D(day + 1), kTrue),
      Is("date = its midnight", eoEQ, D(day), Ts(midnight), kTrue),
      Is("date <> a millisecond later", eoNE, D(day), Ts(midnight + 1), kTrue),
      Is("date < a millisecond later", eoLT, D(day), Ts(midnight + 1), kTrue),
      Is("timestamp >= date", eoGE, Ts(midnight), D(day), kTrue),
      Is("timestamp > timestamp", eoGT, Ts(midnight + 2), Ts(midnight + 1), kTrue),
      Is("time < time", eoLT, T(1), T(2), kTrue),
      // Bytes over the left operand's size.
      Is("bytes equal over the left size", eoEQ, Raw(fldBytes, {1, 2, 3}), Raw(fldVarBytes, {1, 2, 3, 4}), kTrue),
      Is("bytes differ", eoNE, Raw(fldBytes, {1, 2, 3}), Raw(fldBytes, {1, 2, 9}), kTrue),
      // Pairs the type checker refuses: nothing is written, the boolean word is normalised.
      Is("date = integer", eoEQ, D(1), I(1), kTrue),
      Is("bytes < bytes", eoLT, Raw(fldBytes, {1}), Raw(fldBytes, {2}), kTrue),
  };
  for (const TOpCase& c : cases) Check(c);
}

// AND and OR go by the words and not by the NULL flag, and their result is never NULL in these
// rows. Flagged(Bool(1)) therefore counts as true, while Null(Bool(1)) has had its word cleared
// and counts as false.
TEST(EvaluateBinaryOperator, AndOrUseTheWords) {
  const TOpCase cases[] = {
      Is("1 AND 0", eoAND, Bool(1), Bool(0), kFalse),
      Is("0xFFFF AND 2", eoAND, Bool(0xFFFF), Bool(2), kTrue),
      Is("0 OR 0", eoOR, Bool(0), Bool(0), kFalse),
      Is("0 OR 0xFFFF", eoOR, Bool(0), Bool(0xFFFF), kTrue),
      Is("flagged NULL holding true", eoAND, Flagged(Bool(1)), Bool(1), kTrue),
      Is("NULL holding zero", eoOR, Null(Bool(1)), Bool(0), kFalse),
  };
  for (const TOpCase& c : cases) Check(c);
}

// The width of the result decides where a sum wraps: INT32_MAX + 1 becomes INT32_MIN in an integer
// but 2147483648 in a largeint. Division of whole numbers gives a float, and MOD takes the sign of
// the left operand, so -7 MOD 2 is -1 and 7 MOD -2 is 1.
TEST(EvaluateBinaryOperator, WholeNumberArithmetic) {
  // 65536 * 65536 is 2^32, whose low 32 bits are 0. The smallest value with -1 needs care in both
  // operators, because the plain C++ quotient and remainder are undefined there; the rows ask for
  // 2147483648.0 and 0. A zero divisor sets the flag and leaves the buffer, but a NULL operand is
  // looked at first: NULL / 0 gives a zeroed NULL.
  const TOpCase cases[] = {
      Is("7 / 2", eoDIV, I(7), I(2), F(3.5)),
      Is("7 MOD 2", eoMOD, I(7), I(2), I(1)),
      Is("-7 MOD 2", eoMOD, I(-7), I(2), I(-1)),
      Is("7 MOD -2", eoMOD, I(7), I(-2), I(1)),
      Is("integer wraps", eoADD, I(INT32_MAX), I(1), I(INT32_MIN)),
      Is("with a largeint it does not", eoADD, I(INT32_MAX), L(1), L(2147483648)),
      Is("largeint wraps", eoADD, L(INT64_MAX), L(1), L(INT64_MIN)),
      Is("integer wraps down", eoSUB, I(INT32_MIN), I(1), I(INT32_MAX)),
      Is("integer product wraps", eoMUL, I(65536), I(65536), I(0)),
      Is("largeint product wraps", eoMUL, L(INT64_MIN), L(-1), L(INT64_MIN)),
      Is("smallints give an integer", eoADD, S16(32767), S16(1), I(32768)),
      Is("words give an integer", eoADD, W(65535), W(1), I(65536)),
      Is("INT_MIN / -1", eoDIV, I(INT32_MIN), I(-1), F(2147483648.0)),
      Is("INT64_MIN / -1", eoDIV, L(INT64_MIN), L(-1), F(9223372036854775808.0)),
      Is("INT_MIN MOD -1", eoMOD, I(INT32_MIN), I(-1), I(0)),
      Is("INT64_MIN MOD -1", eoMOD, L(INT64_MIN), L(-1), L(0)),
      Is("integer MOD largeint", eoMOD, I(5), L(3), L(2)),
      Is("largeint MOD integer", eoMOD, L(-7), I(2), L(-1)),
      Gives("1 / 0", eoDIV, I(1), I(0), TOutcome::NullKeepsBuffer, fldFloat),
      Gives("1 MOD 0", eoMOD, I(1), I(0), TOutcome::NullKeepsBuffer, fldInteger),
      Gives("largeint / 0", eoDIV, L(1), L(0), TOutcome::NullKeepsBuffer, fldFloat),
      Gives("largeint MOD 0", eoMOD, L(INT64_MIN), L(0), TOutcome::NullKeepsBuffer, fldLargeInt),
      Gives("NULL + 1", eoADD, Null(I(0)), I(1), TOutcome::Null, fldInteger),
      Gives("1 * NULL", eoMUL, I(1), Null(I(0)), TOutcome::Null, fldInteger),
      Gives("NULL / 0", eoDIV, Null(I(0)), I(0), TOutcome::Null, fldFloat),
      Gives("NULL MOD NULL", eoMOD, Null(L(0)), Null(L(0)), TOutcome::Null, fldLargeInt),
      Gives("float MOD is refused", eoMOD, F(7), F(2), TOutcome::Untouched, fldFloat),
      Gives("other operators write nothing", eoLIKE, I(1), I(1), TOutcome::Untouched, fldInteger),
  };
  for (const TOpCase& c : cases) Check(c);
}

// Results too large for a double must raise instead of yielding infinity: 1e308 / 1e-10 would be
// 1e318, beyond the limit of about 1.8e308. Division by zero raises nothing and gives NULL, with
// -0.0 counting as zero too.
TEST(EvaluateBinaryOperator, FloatArithmetic) {
  const double inf = std::numeric_limits<double>::infinity();
  const TOpCase cases[] = {
      Is("float + integer", eoADD, F(1.5), I(2), F(3.5)),
      Is("integer - float", eoSUB, I(2), F(0.5), F(1.5)),
      Is("largeint + float in extended precision", eoADD, L(INT64_MAX), F(1), F(9223372036854775808.0)),
      Is("integer / float", eoDIV, I(1), F(4), F(0.25)),
      Gives("1.5 / 0.0", eoDIV, F(1.5), F(0.0), TOutcome::NullKeepsBuffer, fldFloat),
      Gives("1.5 / -0.0", eoDIV, F(1.5), F(-0.0), TOutcome::NullKeepsBuffer, fldFloat),
      Gives("NULL float - 1", eoSUB, Null(F(0)), F(1), TOutcome::Null, fldFloat),
      Gives("overflowing product", eoMUL, F(1e308), F(10), TOutcome::Overflow, fldFloat),
      Gives("overflowing sum", eoADD, F(1.7e308), F(1.7e308), TOutcome::Overflow, fldFloat),
      Gives("overflowing quotient", eoDIV, F(1e308), F(1e-10), TOutcome::Overflow, fldFloat),
      Gives("infinity - infinity", eoSUB, F(inf), F(inf), TOutcome::Invalid, fldFloat),
  };
  for (const TOpCase& c : cases) Check(c);
}

// Currency is computed in whole ten-thousandths, so a product is units times units over 10000:
// 25000 * 40000 / 10000 = 100000, which is 2.5 * 4 = 10. Unlike whole numbers it does not wrap: a
// result beyond 64-bit units raises the invalid operation error. With a float operand the result
// is a float instead.
TEST(EvaluateBinaryOperator, CurrencyArithmetic) {
  // The decimals of a result do not round its value: 1.0000 with 2 decimals plus 0.0005 stays
  // 10005 units, marked with 2 decimals. Ties show the rounding: 1 * 5000 / 10000 is 0.5 unit and
  // goes to 0, 3 * 5000 / 10000 is 1.5 and goes to 2, and 5 / 2 is 2.5 and goes to 2 as well. A
  // quotient is scaled up before dividing: 10000 * 10000 / 30000 gives 3333.
  const TOpCase cases[] = {
      Is("bcd + integer", eoADD, Bcd(10000, 2), I(2), Bcd(30000, 2)),
      Is("integer - bcd", eoSUB, I(2), Bcd(10000, 2), Bcd(10000, 2)),
      Is("bcd * largeint", eoMUL, Bcd(15000, 2), L(3), Bcd(45000, 2)),
      Is("bcd + bcd takes the left decimals", eoADD, Bcd(10000, 2), Bcd(5, 4), Bcd(10005, 2)),
      Is("bcd * bcd", eoMUL, Bcd(25000, 4), Bcd(40000, 4), Bcd(100000, 4)),
      // Ties to even at the whole unit.
      Is("0.5 unit rounds to 0", eoMUL, Bcd(1, 4), Bcd(5000, 4), Bcd(0, 4)),
      Is("1.5 units round to 2", eoMUL, Bcd(3, 4), Bcd(5000, 4), Bcd(2, 4)),
      Is("2.5 units round to 2", eoMUL, Bcd(5, 4), Bcd(5000, 4), Bcd(2, 4)),
      Is("-1.5 units round to -2", eoMUL, Bcd(-3, 4), Bcd(5000, 4), Bcd(-2, 4)),
      Is("3.5 units round to 4", eoDIV, Bcd(7, 4), I(2), Bcd(4, 4)),
      Is("bcd / integer tie", eoDIV, Bcd(5, 4), I(2), Bcd(2, 4)),
      Is("bcd / bcd", eoDIV, Bcd(10000, 4), Bcd(30000, 4), Bcd(3333, 4)),
      Is("integer / bcd", eoDIV, I(1), Bcd(30000, 4), Bcd(3333, 4)),
      Is("integer / bcd, whole", eoDIV, I(10), Bcd(40000, 2), Bcd(25000, 2)),
      Is("bcd + float", eoADD, Bcd(125000, 2), F(0.25), F(12.75)),
      Is("float - bcd", eoSUB, F(1), Bcd(5000, 2), F(0.5)),
      Is("bcd * float", eoMUL, Bcd(125000, 2), F(2), F(25.0)),
      Is("bcd / float", eoDIV, Bcd(125000, 2), F(2), F(6.25)),
      Is("float / bcd", eoDIV, F(25), Bcd(125000, 2), F(2.0)),
      Gives("bcd / 0", eoDIV, Bcd(10000, 2), I(0), TOutcome::NullKeepsBuffer, fldBcd),
      Gives("integer / zero bcd", eoDIV, I(1), Bcd(0, 2), TOutcome::NullKeepsBuffer, fldBcd),
      Gives("float / zero bcd", eoDIV, F(1), Bcd(0, 2), TOutcome::NullKeepsBuffer, fldFloat),
      Gives("NULL bcd + 1", eoADD, Null(Bcd(0, 2)), I(1), TOutcome::Null, fldBcd),
      Gives("beyond the currency range", eoADD, Bcd(INT64_MAX, 4), I(1), TOutcome::Invalid, fldBcd),
      Gives("product beyond the range", eoMUL, Bcd(INT64_MAX, 4), L(2), TOutcome::Invalid, fldBcd),
      Gives("bcd MOD is refused", eoMOD, Bcd(10000, 2), I(3), TOutcome::Untouched, fldBcd),
  };
  for (const TOpCase& c : cases) Check(c);
}

// The unit of a whole number follows the other operand: days for a date, milliseconds for a time
// or timestamp. Differences of two dates or two times are integers, and those taken from a
// timestamp are floats in milliseconds.
TEST(EvaluateBinaryOperator, DateTimeArithmetic) {
  const int32_t day = 739000;
  // Five seconds past midnight of the day, so that subtracting the date, which counts as its
  // midnight, leaves 5000.
  const double stamp = static_cast<double>(day) * kMSecsPerDay + 5000;
  // 2^32 + 1 has 1 in its low 32 bits, so the date moves by one day only. Times are plain sums and
  // may leave the range of a day: 5 - 10 gives -5, and 1000 plus a day gives 86401000.
  const TOpCase cases[] = {
      Is("date + 1", eoADD, D(day), I(1), D(day + 1)),
      Is("1 + date", eoADD, S16(1), D(day), D(day + 1)),
      Is("date + largeint adds its low 32 bits", eoADD, D(day), L((int64_t{1} << 32) + 1), D(day + 1)),
      Is("date - 1", eoSUB, D(day), W(1), D(day - 1)),
      Is("date - date", eoSUB, D(day), D(day - 10), I(10)),
      Is("time + a day stays unreduced", eoADD, T(1000), I(86400000), T(86401000)),
      Is("time - n", eoSUB, T(5), I(10), T(-5)),
      Is("time - time", eoSUB, T(5), T(7), I(-2)),
      Is("timestamp + 1 ms", eoADD, Ts(stamp), I(1), Ts(stamp + 1)),
      Is("n + timestamp", eoADD, L(1000), Ts(stamp), Ts(stamp + 1000)),
      Is("timestamp - n", eoSUB, Ts(stamp), I(5000), Ts(stamp - 5000)),
      Is("timestamp - date", eoSUB, Ts(stamp), D(day), F(5000.0)),
      Is("timestamp - time", eoSUB, Ts(stamp), T(2000), F(stamp - 2000)),
      Is("timestamp - timestamp", eoSUB, Ts(stamp), Ts(stamp - 86400000.0), F(86400000.0)),
      Gives("NULL date + 1", eoADD, Null(D(0)), I(1), TOutcome::Null, fldDate),
      Gives("date * 2 is refused", eoMUL, D(day), I(2), TOutcome::Untouched, fldDate),
      Gives("n - date is refused", eoSUB, I(1), D(day), TOutcome::Untouched, fldDate),
  };
  for (const TOpCase& c : cases) Check(c);
}

// A NULL operand adds nothing and does not make the result NULL, unlike in arithmetic: NULL + "cd"
// is "cd". Check does not fit here, since the operator itself changes the result's size.
TEST(EvaluateBinaryOperator, ConcatenationSizesItsResult) {
  struct TCat {
    TVal Left, Right;
    std::string Text;
    uint8_t ResultType;
  };
  const TCat cases[] = {
      {Txt("ab"), Txt("cd"), "abcd", fldString},
      {Null(Txt("xyz")), Txt("cd"), "cd", fldString},
      {Txt("ab"), Null(Txt("")), "ab", fldString},
      {Memo("ab"), Txt("cd"), "abcd", fldBlob},
  };
  for (const TCat& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpToken left, right, result;
    Load(left, c.Left);
    Load(right, c.Right);
    result.DataType = c.ResultType;
    // Room for the terminator alone, so the operator has to enlarge the result: "abcd" must end
    // with a size of 5.
    result.SetDataSize(1);
    EvaluateBinaryOperator(eoADD, left, right, result, 0);
    EXPECT_FALSE(result.IsNull);
    EXPECT_EQ(result.StringValue(), c.Text);
    EXPECT_EQ(result.DataSize(), static_cast<int32_t>(c.Text.size() + 1));
  }
  // A result sized by the evaluator (left size + right size - 1) keeps that size.
  TExpToken left, right, result;
  Load(left, Txt("ab"));
  Load(right, Txt("cd"));
  result.DataType = fldString;
  // "ab" and "cd" take three bytes each with their terminators, and the joined text needs only
  // one: 3 + 3 - 1 = 5.
  result.SetDataSize(5);
  EvaluateBinaryOperator(eoADD, left, right, result, 0);
  EXPECT_EQ(result.StringValue(), "abcd");
  EXPECT_EQ(result.DataSize(), 5);
}

// Partial limits how many characters are compared, and 0 means the whole strings: "abc" and "abx"
// are equal over 2 and differ over 3. NULL equals NULL but not an empty string, although both hold
// the same bytes here, so the flag must be looked at.
TEST(EvaluateStringCompare, PartialLengthCaseAndNulls) {
  struct TCmp {
    const char* Name;
    TExpOperator Op;
    int32_t Partial;
    bool NoCase;
    TVal Left, Right;
    uint16_t Expected;
  };
  const TCmp cases[] = {
      {"equal", eoEQ, 0, false, Txt("abc"), Txt("abc"), 1},
      {"case counts", eoEQ, 0, false, Txt("abc"), Txt("ABC"), 0},
      {"case ignored", eoEQ, 0, true, Txt("abc"), Txt("ABC"), 1},
      {"partial", eoEQ, 2, false, Txt("abc"), Txt("abx"), 1},
      {"partial and case", eoNE, 3, true, Txt("ABCd"), Txt("abcX"), 0},
      {"beyond partial", eoNE, 3, false, Txt("abc"), Txt("abx"), 1},
      {"NULL = NULL", eoEQ, 0, false, Null(Txt("")), Null(Txt("")), 1},
      {"NULL = empty", eoEQ, 0, false, Null(Txt("")), Txt(""), 0},
      {"NULL <> text", eoNE, 0, false, Txt("a"), Null(Txt("")), 1},
      {"untyped", eoEQ, 0, false, Txt("a"), Untyped(), 0},
      {"untyped left", eoNE, 0, false, Untyped(), Txt("a"), 1},
      {"memo", eoEQ, 0, true, Memo("Note"), Txt("NOTE"), 1},
  };
  for (const TCmp& c : cases) {
    SCOPED_TRACE(c.Name);
    TExpToken left, right, result;
    Load(left, c.Left);
    Load(right, c.Right);
    result.DataType = fldBoolean;
    result.SetDataSize(2);
    // The result comes before the operands and the right operand before the left, the reverse of
    // EvaluateBinaryOperator. All three are tokens, so the compiler does not notice a swap.
    EvaluateStringCompare(c.Op, c.Partial, c.NoCase, 0, result, right, left);
    EXPECT_EQ(result.ValueAs<uint16_t>(), c.Expected);
  }
  // Other operators write nothing; the boolean word is still normalised.
  TExpToken left, right, result;
  Load(left, Txt("a"));
  Load(right, Txt("b"));
  result.DataType = fldBoolean;
  result.SetDataSize(2);
  // 0xFFFF is nonzero but not the normal form of true, so reading 1 afterwards shows that the word
  // was normalised.
  std::memset(result.Value(), 0xFF, 2);
  EvaluateStringCompare(eoLT, 0, false, 0, result, right, left);
  EXPECT_EQ(result.ValueAs<uint16_t>(), 1);
}

TEST(EvaluateStringCompare, UsesTheLocaleCollation) {
  TExpToken left, right, result;
  // The escape \xE9 ends at the t, which is no hexadecimal digit. A letter from A to F right
  // behind it would be taken into the escape.
  Load(left, Txt("\xE9t\xE9"));  // accented, Windows-1252
  Load(right, Txt("ETE"));
  result.DataType = fldBoolean;
  result.SetDataSize(2);
  // 0x0409 is the Windows locale identifier for English (United States).
  EvaluateStringCompare(eoEQ, 0, true, 0x0409, result, right, left);
  EXPECT_EQ(result.ValueAs<uint16_t>(), 1);  // case and accents ignored under English
  // The same result token is used again and still holds 1, so the 0 expected next has to be
  // written by this call.
  EvaluateStringCompare(eoEQ, 0, true, 0, result, right, left);
  EXPECT_EQ(result.ValueAs<uint16_t>(), 0);  // byte order under locale 0
}

// Every operator over every pair of operand types, with values at the limits
// of each type: no undefined behaviour (the suite runs under the sanitizers),
// nothing written past the result type's width, booleans always 0 or 1, and
// the only error the floating-point one.
TEST(EvaluateBinaryOperator, EveryPairAtTheLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values are chosen to meet each other: INT64_MIN with -1 for quotient, product and
  // remainder, the zeros as divisors, infinity with itself, and huge timestamps against day
  // numbers. The flagged INT64_MIN is a NULL whose buffer still holds a limit value.
  const std::vector<TVal> values = {
      Txt("zz"),         Memo(""),           Untyped(),          Bool(0xFFFF),       S16(INT16_MIN),
      W(65535),          I(INT32_MIN),       I(-1),              I(0),               L(INT64_MIN),
      L(-1),             F(-1.7e308),        F(inf),             F(0.0),             Bcd(INT64_MIN, 4),
      Bcd(-1, 4),        Bcd(0, 2),          D(kMaxDayNumber),   D(INT32_MIN),       T(INT32_MAX),
      Ts(1.7e308),       Ts(-1.7e308),       Raw(fldBytes, {1}), Raw(fldVarBytes, {}),
      Null(I(0)),        Null(Txt("")),      Flagged(L(INT64_MIN))};
  const TExpOperator ops[] = {eoEQ, eoNE,  eoGT,  eoLT,  eoGE,  eoLE,  eoAND,
                              eoOR, eoADD, eoSUB, eoMUL, eoDIV, eoMOD};
  // Every result type is tried with every pair, including combinations that make no sense, such as
  // a date from two strings. With 27 values, 13 operators and 9 types this makes 27 * 27 * 13 * 9
  // = 85293 evaluations, so a new value adds several thousand.
  const uint8_t resultTypes[] = {fldBoolean, fldInteger, fldLargeInt, fldFloat, fldBcd,
                                 fldDate,    fldTime,    fldTimestamp, fldString};
  for (const TVal& l : values) {
    for (const TVal& r : values) {
      for (TExpOperator op : ops) {
        for (uint8_t type : resultTypes) {
          SCOPED_TRACE(testing::Message() << int(l.Type) << " op " << int(op) << " " << int(r.Type) << " -> "
                                          << int(type));
          // New tokens for every evaluation, so that a size or flag left by one operator cannot
          // affect the next.
          TExpToken left, right, result;
          Load(left, l);
          Load(right, r);
          result.DataType = type;
          result.SetDataSize(TypeSize(type));
          // Fills past the data size as well, which the check of the byte behind the result
          // depends on.
          std::memset(result.Value(), kSentinel, static_cast<size_t>(result.ValueBufferSize()));
          bool raised = false;
          try {
            EvaluateBinaryOperator(op, left, right, result, 0);
          } catch (const EFloatingPointError&) {
            raised = true;
          }
          // After an error the word may still be the sentinel, which is above 1, so it is checked
          // only when the call returned.
          if (type == fldBoolean && !raised) {
            EXPECT_LE(result.ValueAs<uint16_t>(), 1);
          }
          // Strings are left out because concatenation may enlarge its result beyond the starting
          // 16 bytes.
          if (type != fldString) {
            const auto width = static_cast<size_t>(TypeSize(type));
            // Looks at the first byte behind the result, for example index 2 for a boolean and 34
            // for a BCD, and also after an error. The value buffer must therefore be at least one
            // byte longer than the widest fixed type.
            EXPECT_EQ(result.Value()[width], kSentinel);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace expoperators_test
}  // namespace kelvor

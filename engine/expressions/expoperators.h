// The two-operand operators of the expression evaluator by operand type:
// comparisons, AND and OR, and the arithmetic + - * / MOD, writing their
// result into the result node, whose type, size and decimals the type checker
// has set. Also the string comparison of folded filter conditions, with a
// partial length and a case flag.
//
// Operands are read in their own width (smallint int16, word uint16, integer
// int32, largeint int64, float double, BCD as a currency value in units of
// 1/10,000, date day number, time ms, timestamp ms as double). Mixed numeric
// work is done in long double (x86-64 80-bit extended precision); integer
// arithmetic wraps; currency results round ties to even. Float results beyond
// the double range and currency results beyond 64 bits raise
// EFloatingPointError (floaterror.h). Division and MOD by zero give NULL.
#pragma once

#include <cstdint>
#include <string_view>

#include "expressions/exptoken.h"

namespace kelvor {

// Applies eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoAND, eoOR, eoADD, eoSUB, eoMUL,
// eoDIV or eoMOD to the evaluated operands. Writes the result's value and, for
// NULL results, its null flag (a NULL arithmetic result also has DataSize zero
// bytes). Any other operator, and operand pairs the type checker refuses,
// write nothing. A boolean result is normalised to 0 or 1 in every case.
// Concatenation (eoADD of two texts into a text result) grows the result's
// DataSize when it is smaller than the joined text and its terminator.
void EvaluateBinaryOperator(TExpOperator op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                            uint32_t localeID);

// eoEQ or eoNE of two string or BLOB operands under the locale's comparison:
// only the first `partialLength` characters when it is above 0, letter case
// ignored when `caseInsensitive`. Other operators write nothing.
void EvaluateStringCompare(TExpOperator op, int32_t partialLength, bool caseInsensitive, uint32_t localeID,
                           TExpToken& result, const TExpToken& right, const TExpToken& left);

// ---- Pieces shared with prepared expressions ----------------------------------

// How two values stand: a NaN makes them unordered.
enum class TOrder : uint8_t { Less, Equal, Greater, Unordered };

template <typename T>
TOrder OrderOf(T a, T b) {
  if (a < b) return TOrder::Less;
  if (a > b) return TOrder::Greater;
  if (a == b) return TOrder::Equal;
  return TOrder::Unordered;
}

inline TOrder OrderOfSign(int sign) { return sign < 0 ? TOrder::Less : (sign > 0 ? TOrder::Greater : TOrder::Equal); }

// Whether the comparison `op` (eoEQ .. eoLE) holds for two values in that order.
inline bool OrderHolds(TExpOperator op, TOrder order) {
  switch (op) {
    case eoEQ: return order == TOrder::Equal;
    case eoNE: return order != TOrder::Equal;
    case eoGT: return order == TOrder::Greater;
    case eoLT: return order == TOrder::Less;
    case eoGE: return order == TOrder::Greater || order == TOrder::Equal;
    default: return order == TOrder::Less || order == TOrder::Equal;  // eoLE
  }
}

// The text in a node's buffer up to its terminator (the whole buffer is searched).
std::string_view TextOfValue(const TExpToken& token);

// An integer result, as wrapping bits, stored in the width of the result's
// type (a float or timestamp result takes the bits as a signed number).
void StoreWholeResult(TExpToken& result, uint64_t bits);
// A floating result: raises when the double cannot hold it (an overflow from
// finite operands, a NaN from operands that were numbers); stored only into a
// float or timestamp result.
void StoreFloatResult(TExpToken& result, long double value, long double a, long double b);
// A NULL arithmetic result: zeros over its size and the null flag.
void StoreNullResult(TExpToken& result);

}  // namespace kelvor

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
void EvaluateBinaryOperator(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, TExpToken& Result,
                            uint32_t LocaleID);

// eoEQ or eoNE of two string or BLOB operands under the locale's comparison:
// only the first `PartialLength` characters when it is above 0, letter case
// ignored when `CaseInsensitive`. Other operators write nothing.
void EvaluateStringCompare(TExpOperator Op, int32_t PartialLength, bool CaseInsensitive, uint32_t LocaleID,
                           TExpToken& Result, const TExpToken& Right, const TExpToken& Left);

// ---- Pieces shared with prepared expressions ----------------------------------

// How two values stand: a NaN makes them unordered.
enum class TOrder : uint8_t { Less, Equal, Greater, Unordered };

template <typename T>
TOrder OrderOf(T A, T B) {
  if (A < B) return TOrder::Less;
  if (A > B) return TOrder::Greater;
  if (A == B) return TOrder::Equal;
  return TOrder::Unordered;
}

inline TOrder OrderOfSign(int Sign) { return Sign < 0 ? TOrder::Less : (Sign > 0 ? TOrder::Greater : TOrder::Equal); }

// Whether the comparison `Op` (eoEQ .. eoLE) holds for two values in that order.
inline bool OrderHolds(TExpOperator Op, TOrder Order) {
  switch (Op) {
    case eoEQ: return Order == TOrder::Equal;
    case eoNE: return Order != TOrder::Equal;
    case eoGT: return Order == TOrder::Greater;
    case eoLT: return Order == TOrder::Less;
    case eoGE: return Order == TOrder::Greater || Order == TOrder::Equal;
    default: return Order == TOrder::Less || Order == TOrder::Equal;  // eoLE
  }
}

// The text in a node's buffer up to its terminator (the whole buffer is searched).
std::string_view TextOfValue(const TExpToken& Token);

// An integer result, as wrapping bits, stored in the width of the result's
// type (a float or timestamp result takes the bits as a signed number).
void StoreWholeResult(TExpToken& Result, uint64_t Bits);
// A floating result: raises when the double cannot hold it (an overflow from
// finite operands, a NaN from operands that were numbers); stored only into a
// float or timestamp result.
void StoreFloatResult(TExpToken& Result, long double Value, long double A, long double B);
// A NULL arithmetic result: zeros over its size and the null flag.
void StoreNullResult(TExpToken& Result);

}  // namespace kelvor

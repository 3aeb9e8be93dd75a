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

}  // namespace kelvor

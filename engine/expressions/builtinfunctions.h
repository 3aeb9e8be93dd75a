// The built-in scalar functions of the expression language: string,
// conditional, numeric, time-span, text-search, table and current-value
// functions, plus the dispatch of CAST, EXTRACT and custom functions. The
// evaluator's function dispatch hands every etFUNC node it does not handle
// itself (aggregates, sub-select existence) here.
//
// NULL handling follows each function: string functions read a NULL string as
// the empty text and most give NULL for an empty result; numeric functions
// give NULL for a NULL argument; ACOS, ASIN, COT, EXP, LOG and LOG10 give NULL
// where they have no finite result; the other numeric functions raise
// EFloatingPointError (SQRT(-1), an overflowing POWER).
#pragma once

#include <cstdint>

#include "expressions/evaluate.h"

namespace kelvor {

// Evaluates the function node `Node` (IsNull already cleared), its arguments
// through EvaluateExpression with `Context`. False, with nothing evaluated,
// for an operator that is not a scalar function. A string result beyond
// kMaxTextResultSize raises KELVOR_SQLPARSE before it is built.
bool EvaluateScalarFunction(TExpToken& Node, const TEvaluationContext& Context);

// Readers of count and number arguments: smallint, word, integer and largeint
// (its low 32 bits) as a 32-bit integer, other types 0; and those plus float
// and BCD as an extended float, other types 0.
int32_t IntegerValueOf(const TExpToken& Token);
long double FloatValueOf(const TExpToken& Token);

}  // namespace kelvor

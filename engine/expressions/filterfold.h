// Filter folding: before a type-checked expression is used as a filter, a
// working copy is made in which everything that does not depend on the record
// is computed once. Constant sides of comparisons take the type of the column
// side; string equality against a constant ending in "*" and LIKE with only a
// trailing "%" run become prefix comparisons (etCOMPARE); comparisons of UPPER
// or LOWER on both sides are flagged case-insensitive. The folded tree is what
// a filter evaluates record by record and what the filter optimiser examines.
//
// A constant that does not convert exactly to its column's type (2.7 against
// an integer column, 100000 against a smallint, a timestamp against a date)
// never changes which records a comparison selects: = becomes always false,
// <> always true, and <, <=, >, >= move to the nearest value of the column's
// type on the right side (IntCol < 2.7 becomes IntCol <= 2). Such constants
// in IN lists and BETWEEN bounds keep their own type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "expressions/evaluate.h"

namespace kelvor {

// The folded copy of Tree (owned by the caller); nullptr for an etNULL or etTUPLE
// root. Subtrees without columns are evaluated with Context (no record) and
// keep the values they computed. CaseInsensitive makes every string equality
// with a constant a case-insensitive etCOMPARE; NoPartialMatch keeps a
// trailing "*" an ordinary character.
TExpTokenPtr FoldFilterExpression(TExpToken& Tree, const TEvaluationContext& Context, bool NoPartialMatch,
                                  bool CaseInsensitive);

// Evaluates Source now (no record) and returns a constant holding its value
// converted to Reference's type (strings and values already of that type are
// not converted); InvalidValue is set when the value had to be clamped. A
// pair without a numeric or date conversion keeps Source's type.
TExpTokenPtr EvaluateToConstant(const TExpToken& Reference, TExpToken& Source, const TEvaluationContext& Context);

// Puts Source's value now in Constant, as EvaluateToConstant(Constant,
// Source) gives it (a join filter's parameter for the next outer row);
// false when Constant held that value already (the same type, nullness and
// bytes).
bool RefreshConstant(TExpToken& Constant, TExpToken& Source, const TEvaluationContext& Context);

// The numeric and date conversion of constants with clamping. Source and
// Target point at values in their types' encodings (Target room for 34 bytes).
// Float and BCD sources are truncated toward zero first; a value outside the
// target's range becomes its nearest limit and sets Overflow. False, with
// Target untouched, for a pair without such a conversion.
bool ConvertConstantValue(uint8_t SourceType, const void* SourceValue, uint8_t TargetType, uint8_t TargetDecimals,
                          void* TargetValue, bool& Overflow);

// Whether a pattern's only wildcards are a run at its end (an escaped
// wildcard counts as a character).
bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, std::optional<char> Escape);

}  // namespace kelvor

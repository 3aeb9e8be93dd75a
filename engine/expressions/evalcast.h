// The three function kinds of the evaluator that need more than a line: CAST
// (also the assignment with which IF, IFNULL, COALESCE and CASE put a branch
// value into their node), EXTRACT of date and time parts, and calls of the
// host's custom functions through the engine's custom-function hook.
#pragma once

#include <cstdint>

#include "expressions/evaluate.h"

namespace kelvor {

// Assigns the evaluated Source's value to Target, converted to Target's data
// type, size and decimals. A NULL Source, or a conversion that fails, makes
// Target NULL with zeros in its buffer. Between a BLOB and any other type the
// bytes pass unconverted (a string Target is cut to its size). A boolean
// Target is normalised to 0 or 1. Target's null flag is not cleared here.
void EvaluateCast(TExpToken& Target, const TExpToken& Source);

// The date or time part that Node's operator (eoEXTRACTYEAR ..
// eoEXTRACTMSECOND) names, of the evaluated Source, as a 32-bit integer in
// Node: parts a value does not have (the hour of a date, the year of a time)
// are 0. A NULL Source makes Node NULL.
void EvaluateExtract(const TExpToken& Source, TExpToken& Node);

// Evaluates an eoCUSTOMFUNC node: looks its definition up by name on first
// use, evaluates the arguments the definition declares, packs them into a
// parameter record and runs the host's function through the engine's hook.
// No definition, no hook, no result, or an error raised by the hook make the
// node NULL; errors of the arguments' evaluation pass through.
//
// Parameter record: for each parameter in order a slot of one null byte (1:
// has a value) and DataSize value bytes, at the parameter definition's
// Offset. A BLOB argument, and a string longer than 512 characters (passed as
// a memo), take a 12-byte slot: int32 length (a memo leaves out its
// terminator) and the 64-bit address of the argument's value, valid during
// the call only. Strings lose trailing blanks (not fixed-length ones) and
// count as NULL when nothing is left.
void EvaluateCustomFunction(TExpToken& Node, const TEvaluationContext& Context);

// Longest string passed in place; longer ones go as memos.
inline constexpr int32_t kMaxInlineParamText = 512;
// Size of a BLOB slot: int32 length and a 64-bit address.
inline constexpr int32_t kBlobParamSlotSize = 12;

}  // namespace kelvor

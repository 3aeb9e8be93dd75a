// The errors the evaluation of an expression tree raises about the tree
// itself: a node it cannot evaluate, and a text result beyond the one size
// limit. The evaluator, the operators, the functions and prepared
// expressions share them.
#pragma once

#include <cstdint>
#include <string_view>

#include "expressions/exptoken.h"

namespace kelvor {

// Raises KELVOR_SQLPARSE "Internal error: ..." for a malformed node, naming it.
[[noreturn]] void RaiseMalformedExpression(const TExpToken& Token, std::string_view What);

// A text result of `Size` bytes (with its terminator, computed in 64 bits)
// that `Token` is about to build: beyond kMaxTextResultSize it raises
// KELVOR_SQLPARSE naming the node, before anything is allocated.
void CheckTextResultSize(const TExpToken& Token, int64_t Size);

}  // namespace kelvor

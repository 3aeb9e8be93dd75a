// The dispatch point of function calls (etFUNC nodes) during evaluation. The
// evaluator hands every function node here; the aggregate pass-through and
// the sub-select existence tests live here, and the built-in, custom, CAST and
// EXTRACT functions plug in beside them by operator.
#pragma once

#include "expressions/evaluate.h"

namespace kelvor {

// Evaluates the function node `Node` (its IsNull already cleared). Arguments
// are evaluated in order through EvaluateExpression with the same context.
// Aggregates (eoSUM to eoSTDDEV and eoLIST) evaluate argument 0 and copy its
// value into the node (eoLIST also evaluates its separator, argument 1, when
// present): accumulating rows is the SQL engine's work. eoSUBEXISTS and
// eoNOTSUBEXISTS do nothing. A function that this engine cannot evaluate, and
// a call whose required arguments are missing, raise KELVOR_SQLPARSE before
// any argument is evaluated.
void EvaluateFunction(TExpToken& Node, const TEvaluationContext& Context);

}  // namespace kelvor

// Function calls during evaluation, dispatched by operator.
#include "expressions/evalfunctions.h"

#include "expressions/builtinfunctions.h"
#include "expressions/exptree.h"

namespace kelvor {

namespace {

TExpToken& RequiredArgument(const TExpToken& node, int32_t index) {
  TExpToken* argument = node.ArgumentAt(index);
  if (argument == nullptr) RaiseMalformedExpression(node, "an argument is missing");
  return *argument;
}

void EvaluateAggregate(TExpToken& node, const TEvaluationContext& context) {
  TExpToken& value = RequiredArgument(node, 0);
  TExpToken* separator = nullptr;
  if (node.TokenOperator == eoLIST && node.ArgumentCount() > 1) separator = &RequiredArgument(node, 1);
  EvaluateExpression(value, context);
  if (separator != nullptr) EvaluateExpression(*separator, context);
  node.CopyValue(value);
}

}  // namespace

void EvaluateFunction(TExpToken& Node, const TEvaluationContext& Context) {
  if (IsAggregateOperator(Node.TokenOperator)) {
    EvaluateAggregate(Node, Context);
    return;
  }
  switch (Node.TokenOperator) {
    case eoSUBEXISTS:
    case eoNOTSUBEXISTS:
      return;
    default:
      if (EvaluateScalarFunction(Node, Context)) return;
      RaiseMalformedExpression(Node, "the function is not available");
  }
}

}  // namespace kelvor

// Function calls during evaluation, dispatched by operator.
#include "expressions/evalfunctions.h"

#include "expressions/builtinfunctions.h"
#include "expressions/exptree.h"

namespace kelvor {

namespace {

// Lets callers use the argument by reference without a null test of their own.
TExpToken& RequiredArgument(const TExpToken& Node, int32_t Index) {
  TExpToken* argument = Node.ArgumentAt(Index);
  if (argument == nullptr) RaiseMalformedExpression(Node, "an argument is missing");
  return *argument;
}

// Both arguments are looked up before either is evaluated, so a missing separator raises before
// any work is done. The separator's value stays in its own node; only argument 0 is copied.
void EvaluateAggregate(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& value = RequiredArgument(Node, 0);
  TExpToken* separator = nullptr;
  if (Node.TokenOperator == eoLIST && Node.ArgumentCount() > 1) separator = &RequiredArgument(Node, 1);
  EvaluateExpression(value, Context);
  if (separator != nullptr) EvaluateExpression(*separator, Context);
  Node.CopyValue(value);
}

}  // namespace

// Aggregates are taken out first and never reach EvaluateScalarFunction. A false return from that
// function means it did not handle the operator, which becomes an error here.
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

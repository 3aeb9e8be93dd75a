// Expressions prepared once for evaluation record by record: cursor filters,
// join conditions, SQL WHERE conditions and computed values. Preparing a
// type-checked (and usually folded) tree settles, once, every node's operand
// types, the operation it needs, how each column is read and the constants'
// values; evaluating it for a record then costs only the work the
// expression really needs: columns are read in their own type straight from
// the record buffer (when the field source tells where they lie), operators
// run without deciding types again, nothing is allocated per record, texts
// are scanned for their terminator once, case mapping goes through a table
// built once for the locale, and a constant's text is compared without
// converting it again.
//
// The result is exactly what EvaluateExpression gives for the same tree and
// record: the root node's value, null flag, size and type, and the same
// errors. Functions without a prepared form (custom functions, sub-selects,
// the numeric and string functions outside the common ones, ...) are
// evaluated by the general tree walk, their subtrees included.
//
// The tree stays owned by the caller; it must outlive the prepared form and
// keep its shape and types. Node values are read and written in place as the
// tree walk does, except for nodes whose value only their prepared parent
// reads: columns read in place, constants, boolean words handed straight to
// the parent, and integer operations and CASE, IF or IFNULL choices of
// integers kept in a register leave their own nodes untouched. The root
// always holds the result. Evaluating records that lie at a steady stride
// (a block's records one after another) asks the record ahead into the
// processor's cache. A caller that changes a constant's value (the
// SQL engine refreshing parameters and outer values) calls
// RefreshConstants() before the next evaluation. Like the tree, a prepared
// form serves one caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "expressions/evaluate.h"

namespace kelvor {

class TCompiledExpression {
 public:
  // Prepares `Tree` for evaluation with `Context`'s field source, sub-select
  // service and locale (Context.Data and Context.Depth are not used).
  TCompiledExpression(TExpToken& Tree, const TEvaluationContext& Context);
  ~TCompiledExpression();
  TCompiledExpression(const TCompiledExpression&) = delete;
  TCompiledExpression& operator=(const TCompiledExpression&) = delete;

  // Evaluates the tree for the record `Data`; the result is in the root node.
  void Evaluate(const void* Data);
  // Evaluate, then whether the root's boolean word is not 0 (a filter's answer).
  bool Matches(const void* Data);
  // Reads the constants again and settles what depends on them.
  void RefreshConstants();

  // Nodes left to the general tree walk (with their subtrees), for tests and
  // query plans.
  int32_t GeneralNodeCount() const;

  struct TProgram;

 private:
  TExpToken& FTree;
  TEvaluationContext FContext;
  std::unique_ptr<TProgram> FProgram;
};

}  // namespace kelvor

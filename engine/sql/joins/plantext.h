// The lines the join code and the optimiser write into a statement's plan:
// the notes on conditions, the join filters and join scan conditions, the
// WHERE section and the placement of each WHERE condition, and the join
// ordering with its description of the join tree. All their texts live here.
//
// Lines go to a plan sink, one line per call; the statement's plan writer
// behind it wraps long lines. No sink (nullptr) means no plan is being written.
#pragma once

#include <cstdint>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TPlanSink {
 public:
  // One line; an empty text is an empty line.
  virtual void AddLine(const AnsiString& Line) = 0;

 protected:
  ~TPlanSink() = default;
};

// A sink that keeps the lines.
class TPlanLines final : public TPlanSink {
 public:
  void AddLine(const AnsiString& Line) override { Lines.push_back(Line); }
  std::vector<AnsiString> Lines;
};

// "UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED".
const char* OptimizeLevelText(TOptimizeLevel Level);

namespace plan {

// The notes on an optimised TEXTSEARCH and on a NOT in Condition, each with an empty line.
void ConditionNotes(TPlanSink& Plan, const TExpToken& Condition);
// "The expression:", empty line, the condition's text, empty line.
void Expression(TPlanSink& Plan, const TExpToken& Condition);
// The level of a join filter ("is " or "has been rewritten and is " + level,
// with its cost per candidate row when costs are taken into account), empty line.
void JoinFilterLevel(TPlanSink& Plan, bool Rewritten, TOptimizeLevel Level, bool WithCosts, int64_t Cost);
// A join scan condition of a target: its expression, "is UN-OPTIMIZED", empty line.
void JoinScanCondition(TPlanSink& Plan, const TExpToken& Condition);

// The head of the WHERE section with the notes that apply to Where.
void WhereHeader(TPlanSink& Plan, const TExpToken& Where);
// Where one WHERE condition went, each after its expression: a filter on the
// table before any joins; a check of every candidate row because the table
// is an outer join's target; a check of every candidate row because no
// index serves it.
void WhereFilter(TPlanSink& Plan, const TExpToken& Condition, bool Rewritten, TOptimizeLevel Level, int32_t Rows,
                 int64_t Cost, const TSourceTable& Table);
void WhereOuterJoinTarget(TPlanSink& Plan, const TExpToken& Condition, const TSourceTable& Table);
void WhereUnoptimized(TPlanSink& Plan, const TExpToken& Condition, const TSourceTable& Table);

// The join tree as one text (lines broken by CR LF): the driver table, then
// every join with its type and condition.
AnsiString DescribeJoins(const TDataQuery& Query);
// "Join Ordering" with the tree as declared, and, unless NOJOINOPTIMIZE, that
// a better order will be tried.
void JoinOrdering(TPlanSink& Plan, const TDataQuery& Query);
// The outcome: the new order (Kept), or that the joins stay as they are
// (already optimal, or NOJOINOPTIMIZE when no candidate was tried).
void JoinOrderingResult(TPlanSink& Plan, const TDataQuery& Query, bool Kept, bool Tried);

}  // namespace plan

}  // namespace kelvor

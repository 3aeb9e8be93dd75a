// Plan lines of the join code and the optimiser (see plantext.h).
#include "sql/joins/plantext.h"

#include <string>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "sql/model/join.h"

namespace kelvor {

namespace {

// Puts the decisions of the join code and the optimiser into words for a statement's plan. The
// functions in the plan namespace decide nothing about the query: they take an outcome as
// arguments, format it and pass it to the sink. A condition is printed by Expression, and the
// verdict line after it continues the same sentence, so the two must stay together and in that
// order. The join tree is built differently: DescribeJoins returns one text with its own line
// breaks, which the join ordering functions hand to the sink in a single call.
const char* const kLineBreak = "\r\n";

AnsiString TableAndAlias(const TSourceTable& Table) {
  return Table.TableName() + " table (" + Table.AliasName() + ")";
}

AnsiString Number(int64_t Value) { return AnsiString(std::to_string(Value)); }

}  // namespace

const char* OptimizeLevelText(TOptimizeLevel Level) {
  switch (Level) {
    case olFull: return "OPTIMIZED";
    case olPartial: return "PARTIALLY-OPTIMIZED";
    // Takes olNone and also any level without a case above, so a newly added level would read as
    // un-optimized until it gets its own case.
    default: return "UN-OPTIMIZED";
  }
}

namespace plan {

// The two notes are independent: a condition can get both, and one with neither writes nothing,
// not even an empty line.
void ConditionNotes(TPlanSink& Plan, const TExpToken& Condition) {
  if (ExpressionHasTextSearch(Condition)) {
    Plan.AddLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
                 "costs");
    Plan.AddLine({});
  }
  if (ExpressionHasNot(Condition)) {
    Plan.AddLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
                 "need for an additional record scan to remove deleted records");
    Plan.AddLine({});
  }
}

void Expression(TPlanSink& Plan, const TExpToken& Condition) {
  Plan.AddLine("The expression:");
  Plan.AddLine({});
  Plan.AddLine(ExpressionToText(&Condition));
  Plan.AddLine({});
}

// Writes only the verdict, so the caller has to print the condition with Expression first. A
// partial level, not rewritten, with a cost of 120 gives "is PARTIALLY-OPTIMIZED and is estimated
// to cost 120 bytes per candidate row".
void JoinFilterLevel(TPlanSink& Plan, bool Rewritten, TOptimizeLevel Level, bool WithCosts, int64_t Cost) {
  AnsiString line = AnsiString(Rewritten ? "has been rewritten and is " : "is ") + OptimizeLevelText(Level);
  if (WithCosts) line += " and is estimated to cost " + Number(Cost) + " bytes per candidate row";
  Plan.AddLine(line);
  Plan.AddLine({});
}

void JoinScanCondition(TPlanSink& Plan, const TExpToken& Condition) {
  Expression(Plan, Condition);
  Plan.AddLine("is UN-OPTIMIZED");
  Plan.AddLine({});
}

void WhereHeader(TPlanSink& Plan, const TExpToken& Where) {
  Plan.AddLine("WHERE Clause Execution");
  Plan.AddLine("----------------------");
  Plan.AddLine({});
  ConditionNotes(Plan, Where);
}

void WhereFilter(TPlanSink& Plan, const TExpToken& Condition, bool Rewritten, TOptimizeLevel Level, int32_t Rows,
                 int64_t Cost, const TSourceTable& Table) {
  Expression(Plan, Condition);
  // For olFull, 12 rows and a cost of 4096 this reads "is OPTIMIZED, covers 12 rows or index keys,
  // costs 4096 bytes, and will be applied to the" table "before any joins".
  Plan.AddLine(AnsiString(Rewritten ? "has been rewritten and is " : "is ") + OptimizeLevelText(Level) + ", covers " +
               Number(Rows) + " rows or index keys, costs " + Number(Cost) +
               " bytes, and will be applied to the " + TableAndAlias(Table) + " before any joins");
  Plan.AddLine({});
}

// Filtering the target before an outer join would make a dropped row look like a missing match and
// bring back its outer row with NULLs, so such a condition waits for the joined row.
void WhereOuterJoinTarget(TPlanSink& Plan, const TExpToken& Condition, const TSourceTable& Table) {
  Expression(Plan, Condition);
  Plan.AddLine("will be applied to each candidate row in the result set as the result set is generated due to the " +
               TableAndAlias(Table) + " being the target of an OUTER join");
  Plan.AddLine({});
}

void WhereUnoptimized(TPlanSink& Plan, const TExpToken& Condition, const TSourceTable& Table) {
  Expression(Plan, Condition);
  // The first literal is wrapped in an AnsiString because two plain character pointers cannot be
  // added.
  Plan.AddLine(AnsiString("is ") + OptimizeLevelText(olNone) + " and will be applied to each candidate row in the " +
               TableAndAlias(Table) + " as the result set is generated");
  Plan.AddLine({});
}

AnsiString DescribeJoins(const TDataQuery& Query) {
  const TSourceTable* master = Query.MasterSourceTable();
  // Without a driver table the text is empty, and JoinOrdering then shows an empty line in its
  // place.
  if (master == nullptr) return {};
  AnsiString text = "The driver table is the " + TableAndAlias(*master);
  for (const auto& table : Query.Parsed.SourceTables) {
    for (const auto& join : table->Joins) {
      const TSourceTable& target = *join->TargetTable;
      // The scan condition belongs to the target table, not to the join, so it is fetched from
      // there.
      const TExpToken* scan = target.JoinScanTokens.get();
      // A join whose condition was moved away entirely, with nothing on the target's scan, has no
      // expression to show and is left out of the text. A jtNone join is listed even so, as its
      // line needs no expression.
      if (join->JoinType != jtNone && join->JoinTokens == nullptr && scan == nullptr) continue;
      // The breaks come before each join, not after it, so the text never ends in an empty line.
      text += kLineBreak;
      text += kLineBreak;
      text += "The " + TableAndAlias(*table) + " is joined to the " + target.TableName() + " table (" +
              target.AliasName();
      if (join->JoinType == jtNone) {
        text += AnsiString(") with a ") + JoinTypeText(jtNone);
        continue;
      }
      text += AnsiString(") with the ") + JoinTypeText(join->JoinType) + " expression:" + kLineBreak + kLineBreak;
      if (join->JoinTokens != nullptr) {
        text += ExpressionToText(join->JoinTokens.get());
        if (scan != nullptr) text += " AND " + ExpressionToText(scan);
      } else {
        // The scan condition cannot be null here: a join with neither condition was skipped above.
        text += ExpressionToText(scan);
      }
    }
  }
  return text;
}

void JoinOrdering(TPlanSink& Plan, const TDataQuery& Query) {
  Plan.AddLine("Join Ordering");
  Plan.AddLine("-------------");
  Plan.AddLine({});
  Plan.AddLine(DescribeJoins(Query));
  Plan.AddLine({});
  if (Query.Parsed.NoJoinOptimizations) return;
  Plan.AddLine("Optimizer will attempt to re-order the joins to a more optimal order");
  Plan.AddLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins "
               "in their declared order");
  Plan.AddLine({});
}

// Kept outranks the other two outcomes. With NOJOINOPTIMIZE set but a candidate tried and not
// kept, the "already in optimal order" line is written.
void JoinOrderingResult(TPlanSink& Plan, const TDataQuery& Query, bool Kept, bool Tried) {
  if (Kept) {
    Plan.AddLine("Optimized Join Ordering");
    Plan.AddLine("-----------------------");
    Plan.AddLine({});
    Plan.AddLine(DescribeJoins(Query));
  } else if (!Tried && Query.Parsed.NoJoinOptimizations) {
    Plan.AddLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                 "clause");
  } else {
    Plan.AddLine("The joins are already in optimal order and cannot be optimized any further");
  }
  Plan.AddLine({});
}

}  // namespace plan

}  // namespace kelvor

// TJoin: one edge of a query's join tree. A source table keeps a list of
// joins in evaluation order, each leading to a target table with the join's
// type and condition. While the query runs, the condition becomes a filter
// on the target's cursor (the join filter), refreshed for every outer row;
// the join objects only keep its handle and the level the optimiser found.
//
// After the condition is reduced, every comparison between two tables has
// the column of the table the join starts from on the left and the target's
// column on the right.
#pragma once

#include <cstdint>

#include "cursor/filters/filter.h"
#include "cursor/filters/rangerows.h"
#include "expressions/exptoken.h"
#include "sql/model/querytypes.h"

namespace kelvor {

class TSourceTable;

class TJoin {
 public:
  TJoin(TSourceTable& Owner, TJoinType JoinType, TExpTokenPtr NextJoinToken, TSourceTable& TargetTable);
  // Drops the join filter from the target's cursor (never a remote call) and
  // frees the condition.
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TSourceTable& SourceTable() const { return *FSourceTable; }
  void SetSourceTable(TSourceTable& Value) { FSourceTable = &Value; }

  // With a condition the join takes JoinType and the condition is ANDed to
  // the one it has (the old one on the left); without one nothing changes.
  void AddJoinTokens(TJoinType NewJoinType, TExpTokenPtr NextJoinToken);
  // Mirrors every comparison of the condition (through NOT, AND, OR and the
  // other two-operand nodes).
  void FlipJoinTokens();
  // The condition compares a column of Parent (a comparison, also under AND
  // or OR, with a column on one side at least whose first column is
  // Parent's), or a join of the target depends on it.
  bool DependsUpon(const TSourceTable& Parent) const;
  // Drops the join filter from the target's cursor; the handle is forgotten.
  void DropJoinFilter() noexcept;
  // The handle forgotten after the target's cursor dropped the join filter
  // with its others.
  void ForgetJoinFilter() noexcept;

  TJoinType JoinType = jtNone;
  TSourceTable* TargetTable = nullptr;
  TExpTokenPtr JoinTokens;               // the condition; nullptr when none
  TFilterHandle JoinFilterHandle = 0;    // the filter on the target's cursor; 0 none
  const TExpToken* JoinFilterTree = nullptr;  // that filter's own tree (not owned), to know it again
  // With the join filter, kept as long as it is: its tree as it was handed
  // to the cursor, for reading its records from one key range for each
  // outer row (nullptr: no range serves it), and the rows of the last read.
  TExpTokenPtr RangeTree;
  TRangeRows RangeRows;
  TOptimizeLevel JoinOptimizeLevel = olNone;
  // The condition found to hold no statement parameter and no function
  // call (its tree as it was then; nullptr: not found so). The condition
  // takes its final form as the statement is prepared: its runs look once.
  const TExpToken* ReadsAlikeTree = nullptr;
  bool ScanTokensGenerated = false;      // the plan lines of the target's join scan condition were written

 private:
  TSourceTable* FSourceTable;
};

// A comparison (=, <>, >, <, >=, <=), also a folded string comparison.
bool IsComparisonNode(const TExpToken& Node);
// An AND or an OR node.
bool IsAndOrNode(const TExpToken& Node);

// The text of a join type in plan lines: "CARTESIAN JOIN", "INNER JOIN",
// "LEFT OUTER JOIN"; empty for the others (right outer joins are turned
// around before any plan line is written).
const char* JoinTypeText(TJoinType JoinType);

}  // namespace kelvor

// The join tree of a query: built from the FROM list and the JOIN clauses,
// checked, re-rooted at another table (RIGHT OUTER joins are turned into
// LEFT OUTER joins that way, and the join ordering makes a smaller table the
// driver), and freed of links other joins make redundant.
//
// The order of the source tables is the join order: the first table drives
// the nested loop.
#pragma once

#include "sql/model/dataquery.h"
#include "sql/model/join.h"

namespace kelvor {

class TJoinSetup {
 public:
  explicit TJoinSetup(TDataQuery& Query) : FQuery(Query) {}

  // Each source table gets an untyped link (no condition) to the next one in
  // text order.
  void LinkSourceTables();
  // Every JOIN ... ON in text order: its condition type-checked, the table it
  // joins from found and checked, and the join added there. Raises KELVOR_SQLPARSE at
  // the condition for a condition that names no other table, or names one
  // that comes later in the FROM list.
  void AddJoinExpressions(bool AllowUnknownTypes);
  // The table a JOIN condition for Target joins from; nullptr when none. A
  // comparison with Target's column on the left is turned around.
  TSourceTable* FindJoinSource(const TSourceTable& Target, TExpToken& Condition);
  // Until none is left: the first table under a RIGHT OUTER join becomes the
  // root of its part of the tree, the join turned into a LEFT OUTER join. A
  // statement that changes a table refuses to move that table away from the
  // front (KELVOR_SQLPARSE at the table). A turned-around condition that names a table
  // read after its target raises KELVOR_SQLPARSE at the condition.
  void ConvertRightOuterJoins();
  // Makes Table the root of its part of the tree: the parent (the table with
  // a join of JoinType to it; for RIGHT OUTER also the inner parent; else the
  // table linking to it) is re-rooted first, then its join to Table is turned
  // around and Table moves before it in the table list.
  void RerootJoinTree(TJoinType JoinType, TSourceTable& Table);
  // Drops untyped links to tables that a typed join reaches anyway, and the
  // link to the first table; two typed joins to one table raise KELVOR_SQLPARSE.
  void RemoveRedundantLinks();
  // Join orders 1, 2, ... in list order.
  void RenumberJoinOrders();
  // The tables sorted by join order (a stable sort) and renumbered.
  void SortByJoinOrder();

 private:
  TSourceTable* SourceOf(const TSourceTable& Target, TExpToken& Node);
  // Raises KELVOR_SQLPARSE at Condition when it names a table later in the join order than Target.
  void CheckJoinColumns(const TSourceTable& Target, const TSourceTable& Source, TExpToken& Condition,
                        TExpToken& Node);
  size_t IndexOf(const TSourceTable& Table) const;
  // Moves Table from its place to just before Before in the table list.
  void MoveBefore(TSourceTable& Table, TSourceTable& Before);

  TDataQuery& FQuery;
};

}  // namespace kelvor

// The reduction of join conditions: what an ON condition (or a join
// condition found in the WHERE clause) says about one table alone leaves the
// join. For an inner join it joins the WHERE condition, where it becomes a
// filter on its table; for a left outer join it stays in the join filter when
// the target's indexes serve it, and otherwise is checked on each row of the
// target (its join scan condition). What compares two tables stays: it is
// the join filter proper.
#pragma once

#include "sql/model/dataquery.h"
#include "sql/model/join.h"

namespace kelvor {

class TExpFieldSource;

class TJoinReduction {
 public:
  TJoinReduction(TDataQuery& Query, TExpFieldSource& Fields) : FQuery(Query), FFields(Fields) {}

  // Type-checks every join condition of every source table.
  void VerifyJoins(bool AllowUnknownTypes);
  // Reduces every join condition of every source table.
  void ReduceJoins();
  // Reduces one join's condition; nullptr when all of it went elsewhere.
  void ReduceJoinExpression(TJoin& Join);

 private:
  // What is left of Node (nullptr when it moved). Parent: the node above it in
  // the condition (nullptr at the top); InsideOr: it lies under an OR.
  TExpTokenPtr Reduce(TJoin& Join, TExpTokenPtr Node, TExpToken* Parent, bool InsideOr);
  TExpTokenPtr MoveToWhere(TExpTokenPtr Node);
  TExpTokenPtr MoveToScan(TJoin& Join, TExpTokenPtr Node);
  // A condition on one table: inner joins send it to WHERE (unless under an
  // OR), left outer joins keep it when inside an OR, under another node or
  // served by the target's indexes, and check it on the target's rows otherwise.
  TExpTokenPtr SingleTable(TJoin& Join, TExpTokenPtr Node, TExpToken* Parent, bool InsideOr);
  bool ServedByIndexes(TJoin& Join, TExpToken& Node);

  TDataQuery& FQuery;
  TExpFieldSource& FFields;
};

}  // namespace kelvor

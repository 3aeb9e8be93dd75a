// The split of a WHERE condition: what compares columns of two tables
// becomes a join condition (an inner join between them), what spans tables
// otherwise is checked on each candidate row (the scan conditions), and what
// reads one table stays in the WHERE condition to become a filter on that
// table's cursor.
#pragma once

#include "sql/model/dataquery.h"

namespace kelvor {

class TWhereSplit {
 public:
  explicit TWhereSplit(TDataQuery& Query) : FQuery(Query) {}

  // Splits the query's WHERE condition; when all of it goes elsewhere the
  // query has no WHERE condition any more.
  void SplitWhereExpression();

 private:
  // What stays of Node (nullptr when it moved).
  TExpTokenPtr Split(TExpTokenPtr Node);
  TExpTokenPtr MoveToScan(TExpTokenPtr Node);
  // A comparison between columns of two tables.
  TExpTokenPtr SplitJoinComparison(TExpTokenPtr Node);
  // The condition reads more than one table (or an IN sub-select).
  bool ReadsTables(TExpToken& Node);

  TDataQuery& FQuery;
};

}  // namespace kelvor

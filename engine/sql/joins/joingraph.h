// Questions about a query's join tree, asked by the WHERE split, the join
// set-up and the join ordering: who joins a table, whether it is an inner
// join's target or lies under an outer join, the root above it, and whether
// one table reaches another through joins.
#pragma once

#include "sql/model/dataquery.h"
#include "sql/model/join.h"

namespace kelvor {

// The join of that type whose target is Table, and the table it starts from; nullptr when none.
TJoin* JoinTo(const TDataQuery& Query, TJoinType JoinType, const TSourceTable& Table);
TSourceTable* JoinSourceOf(const TDataQuery& Query, TJoinType JoinType, const TSourceTable& Table);
// Some table has an inner join to Table.
bool IsInnerJoinTarget(const TDataQuery& Query, const TSourceTable& Table);
// Table, or a table it is inner-joined from (up the inner parents), is the
// target of a join of that type.
bool IsUnderJoin(const TDataQuery& Query, const TSourceTable& Table, TJoinType JoinType);
// The table reached from Table by following its parents through inner, else
// left outer, else right outer joins until none is left.
TSourceTable& RootOf(const TDataQuery& Query, TSourceTable& Table);
// Table is the target of a join of a real type other than Except.
bool IsTypedJoinTarget(const TDataQuery& Query, const TSourceTable& Table, const TJoin* Except);
// To is reached from From through joins (of any type), From itself excluded.
bool ReachesThroughJoins(const TSourceTable& From, const TSourceTable& To);

}  // namespace kelvor

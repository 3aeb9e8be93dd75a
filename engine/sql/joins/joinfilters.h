// The join filter: a join's condition made into a filter on its target's
// cursor for the current outer rows. Everything in the condition that reads
// other tables than the target becomes a parameter constant that keeps a
// link to the expression it stands for; refreshing the filter for the next
// outer row computes those constants again, and the cursor's filter
// optimiser answers it from the target's indexes where they serve.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cursor/filters/filter.h"
#include "expressions/evaluate.h"
#include "sql/model/dataquery.h"
#include "sql/model/join.h"

namespace kelvor {

class TDataCursor;

// The filter tree of Node (a join condition or a part of one) for the
// cursor of Target. Comparisons between the target and other tables get the
// target's side on the left (the operator mirrored); a comparison of UPPER
// or LOWER of one column on both sides is made case-insensitive. Parameter
// constants take their values from the current rows through Fields; for
// Planning they take a value of their type instead (the filter optimiser
// plans with it; the first refresh puts in the rows' values).
TExpTokenPtr BuildNextJoinFilter(TDataQuery& Query, const TSourceTable& Target, TExpToken& Node,
                                 TExpFieldSource& Fields, bool Planning);

// A copy of a tree over one source table whose columns the table's own
// cursor reads from its records (by their field numbers) as a filter.
TExpTokenPtr CursorFilterCopy(const TExpToken& Tree);

// A parameter constant of a join filter tree, with where the column it
// stands for lies when that is a column of a source table of a fixed-size
// type (a key number, the usual join): its bytes are then taken from the
// table's current row as it stands, without a look-up for each outer row.
struct TJoinParameter {
  TExpToken* Constant = nullptr;
  TSourceTable* Table = nullptr;  // nullptr: evaluated as any other parameter
  uint32_t Offset = 0;            // the column's not-null byte in Table's row; its value follows
  int32_t Size = 0;               // the value's bytes
  // The last refresh took the column's bytes as they are: the constant
  // holds a value of the column's type and size since (nothing else writes
  // it), so the next not-NULL value is taken without the checks of type and
  // size.
  bool Fixed = false;
};

// The parameter constants of a filter tree (collected once: the refresh
// for each outer row walks no tree), their columns located for reading
// through TSourceRowFields while the source tables' cursors stay open and
// their row buffers stay in place (one run); added after those Parameters
// holds.
void CollectJoinParameters(TExpToken& Tree, std::vector<TJoinParameter>& Parameters);
// Computes the parameter constants again for the current rows (Fields: a
// TSourceRowFields, as for CollectJoinParameters); false when every one
// kept its value.
bool RefreshJoinParameters(TDataQuery& Query, std::span<TJoinParameter> Parameters, TExpFieldSource& Fields);

// The filter of a handle on a cursor; nullptr when it has none of that handle.
const TFilter* FindCursorFilter(const TDataCursor& Cursor, TFilterHandle Handle);

// How far the target's indexes serve Node as (part of) the join filter of Join.
TOptimizeLevel JoinFilterLevel(TDataQuery& Query, TJoin& Join, TExpToken& Node, TExpFieldSource& Fields);

}  // namespace kelvor

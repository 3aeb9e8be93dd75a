// Table sets: which tables of a query an expression reads. A set is a text
// of table aliases joined by ";" (empty: no table). The join reduction, the
// WHERE split and the WHERE push-down use them to tell a condition on one
// table (a filter on its cursor) from one that spans tables (a join
// condition or a condition checked row by row).
#pragma once

#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// Merges two sets into Out. True exactly when the sets differ: two single
// aliases that differ (Out "A;B"), or lists of which neither holds the other
// (Out empty). Otherwise Out is the larger set (A when they are equal, the
// non-empty one when the other is empty). Aliases compare without case.
bool MergeTableSets(const AnsiString& A, const AnsiString& B, AnsiString& Out);

// Collects the aliases Expression reads into Tables and answers true when it
// cannot be given to a single table: an operator (other than a comparison
// between columns, which is a join condition) over sets that differ, or an
// IN / NOT IN sub-select. Column nodes are resolved against the source tables
// on the way and record their table, its alias and the column's number; a
// column of an IN sub-select whose result is copied is a value here.
bool ExpressionTables(const TDataQuery& Query, AnsiString& Tables, TExpToken& Expression);

// Through AND and OR: some comparison between two column expressions whose
// table sets differ.
bool ComparesTables(const TDataQuery& Query, TExpToken& Expression);

// The two sides of a comparison both read columns / one of them does.
bool ComparesColumns(const TExpToken& Comparison);
bool ComparesOneColumnSide(const TExpToken& Comparison);

}  // namespace kelvor

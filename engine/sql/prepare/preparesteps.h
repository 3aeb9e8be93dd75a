// The steps the preparation of SELECT, INSERT, UPDATE and DELETE share:
// opening the source and extra tables, the type checks of conditions, the
// aggregates of HAVING turned into result columns, the ORDER BY index match,
// the live-result decision and the simple function results.
#pragma once

#include "expressions/exptoken.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// Every source table in FROM order gets its join order (position + 1) and is
// opened with the query's live wish; the first one's locale becomes the
// query's unless a LOCALE clause gave one.
void OpenSourceTables(TDataQuery& Query);
// The tables LASTAUTOINC and IDENT_CURRENT name.
void OpenExtraTables(TDataQuery& Query);
// The join tree built from the FROM list and the JOIN clauses, RIGHT OUTER
// joins turned around; then the WHERE condition verified and split into
// what stays (single-table filters), join conditions and scan conditions.
void SetUpJoins(TDataQuery& Query);
void VerifyAndSplitWhere(TDataQuery& Query);
// After the tables found their join order: sorted by it, renumbered,
// redundant links dropped.
void OrderJoinedTables(TDataQuery& Query);
// The join conditions verified and reduced (what concerns one table leaves
// them), the WHERE split again, the scan conditions verified.
void ReduceJoinsAndVerifyScans(TDataQuery& Query);
// HAVING: its aggregates checked against the source tables, each turned into
// a reference to the result column computing it (refused when none does),
// then the whole condition checked against the result columns.
void VerifyHaving(TDataQuery& Query);
// Whether ORDER BY is served by an index of the first table (and which), or
// names an expression column. Sorted: for a result table, whose text order
// is the query's locale (a live result is the first table's cursor).
void FindOrderByIndex(TDataQuery& Query, bool Sorted);
// For a plain canned result without TOP: the index of the first table whose
// order, read forward or backward, is the ORDER BY's (Prepared.OrderRead*).
void FindOrderReadIndex(TDataQuery& Query);
// Whether each value that binds a leading key field of the order index
// (Prepared.OrderReadBoundValues) holds it to one key in this run: a ?
// marker's value and a carried one come with the run.
bool OrderReadValuesFixKeys(const TDataQuery& Query);
// A live result is wanted and nothing in the query needs its rows copied.
bool CanUseLiveResult(const TDataQuery& Query);
// One table, one result column: COUNT(*), or MIN or MAX of a column some
// index of the table leads with (that index remembered).
bool IsSimpleFunctionResult(TDataQuery& Query);

}  // namespace kelvor

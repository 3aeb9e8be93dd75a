// The WHERE push-down of a prepared SELECT kept from one run to the next.
// A statement run again with new values for its ? markers would otherwise
// drop its filters and push the WHERE condition down anew: copy it, weigh
// its terms against the indexes, choose the key ranges. What that decides
// depends on the markers' types and nullness, not on their values, so when
// every marker keeps its type, nullness and size the filters stay on the
// cursor: each constant that came from a marker names it (ParamExpToken)
// and takes its new value, and the filter's records are built again.
//
// Kept only where the decision cannot depend on a value: one source table,
// no join, no sub-query or merge partner, a result of its own (not the
// source cursor, which callers may filter), every condition a filter (no
// temporary scan), markers of fixed-size types (a string's length and a
// pattern's shape take part in choosing a range). A run that writes a plan
// pushes down afresh, so that the plan tells what it does.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/filters/rangerows.h"
#include "expressions/exptoken.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// Copy is a structural copy of Original: each of its constants whose
// original is one of Parameters is linked to it. The number linked, or -1
// when a marker's node cannot be linked (it is not a constant any longer).
int32_t LinkParameters(const TExpToken& Original, TExpToken& Copy, const std::vector<TExpToken*>& Parameters);
// CursorFilterCopy(Original) with its constants linked to Parameters as
// LinkParameters links them, made in one walk; Links receives the number
// linked (or -1, see LinkParameters).
TExpTokenPtr LinkedFilterCopy(const TExpToken& Original, const std::vector<TExpToken*>& Parameters,
                              int32_t& Links);
// Constants in Tree linked to a marker.
int32_t CountParameterLinks(const TExpToken& Tree);

// A run reads its rows once, in the source cursor's order, each making a
// result row, or only counts them (PlainRows), writes no plan, and its query
// may keep its push-down: a single WHERE filter need not build its bit set,
// its records may come from its key range (ReadKeptRange, CountKeptRange)
// on the first run as on later ones.
bool RangeReadable(const TDataQuery& Query, bool PlainRows);
// After a run's push-down (Reusable: TWherePushDown::Reusable()): the
// filters on the source table kept when the query qualifies, else forgotten.
// FiltersOff: the push-down left its filters switched off (a RangeReadable
// run): a single kept filter stays off for ReadKeptRange, else each is
// switched on, in the order they were installed.
void KeepPushDown(TDataQuery& Query, bool Reusable, bool FiltersOff = false);
// The kept filters serve this run: no plan is written, the markers keep
// their shapes, and the source cursor holds exactly the kept filters.
bool KeptPushDownUsable(TDataQuery& Query);
// Before the source table is refreshed: the kept filters switched off, so
// that a table changed meanwhile does not build them for the old values.
void SuspendKeptFilters(TDataQuery& Query);
// The kept filters take the markers' values of this run and are switched on
// again (their records built), in the order they were installed. With
// RangeRead (RangeReadable) a single filter stays off: ReadKeptRange decides
// at the first row whether one key range gives its records or its bit set
// is built.
void ReinstallKeptFilters(TDataQuery& Query, bool RangeRead);
// The records of the kept filter read from its key range, in the source
// cursor's order as it is now; nullptr when the filter's bit set serves
// (it is switched on then). For a run that KeepPushDown or
// ReinstallKeptFilters set up.
const TRangeRows* ReadKeptRange(TDataQuery& Query);
// The number of the kept filter's records, counted from its key range (see
// TDataCursor::CountRangeRecords); false when its bit set serves (it is
// switched on then). For a run that KeepPushDown or ReinstallKeptFilters
// set up.
bool CountKeptRange(TDataQuery& Query, int32_t& Count);

}  // namespace kelvor

// Reading the joined rows of a query: a nested loop over the join tree in
// odometer order (the last join advances first). Each source table reads its
// cursor into its current-row buffer, skipping rows its join scan condition
// refuses; each join refreshes its filter on the target's cursor for the
// current outer rows and reads the target from its start. A left outer
// join's target without a matching row still yields the outer row once; the
// target then stands at its end with a cleared row, so its columns read as
// NULL.
//
// A join whose filter one index key range answers whole reads its target
// from that range for each outer row (TDataCursor::ReadRangeRows): the rows
// and their order are the filter's, at a cost that follows the rows read.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "cursor/filters/rangerows.h"
#include "sql/joins/joinfilters.h"
#include "sql/joins/keptscan.h"
#include "sql/joins/plantext.h"
#include "sql/joins/rowcheck.h"
#include "sql/joins/sourcerows.h"
#include "sql/model/dataquery.h"
#include "sql/model/join.h"

namespace kelvor {

// Before each run: every join's filter leaves its target's cursor but for
// one the last run left switched off, when this run may keep it (no plan, a
// SELECT, no JOINOPTIMIZECOSTS); the plan lines of join scan conditions are
// to be written again, and no table stands at an end.
void ResetJoins(TDataQuery& Query);
// After ResetJoins: the filters on the source tables' cursors dropped, but
// for join filters kept that stand alone on their target's cursor.
void DropSourceFilters(TDataQuery& Query);
// After a run stopped inside a filter's pass (EFilterPassAborted): every
// filter on the source tables' cursors dropped, the join filters and the
// kept WHERE filters among them forgotten, so that the next run builds all
// of them afresh.
void AbandonSourceFilters(TDataQuery& Query);

class TJoinReader {
 public:
  // Plan: where the plan lines of join filters and join scan conditions go
  // (nil: no plan). SubSelects: runs IN sub-selects in conditions (nil: none).
  TJoinReader(TDataQuery& Query, TPlanSink* Plan, TSubSelectService* SubSelects = nullptr);
  ~TJoinReader();
  TJoinReader(const TJoinReader&) = delete;
  TJoinReader& operator=(const TJoinReader&) = delete;

  TSourceRowFields& RowFields() { return FRowFields; }

  // The driver table (the query's first) read from Rows, the records of its
  // WHERE filter read from one key range in its cursor's order, instead of
  // its cursor; nullptr: from its cursor. Set before its first row is read.
  void ReadDriverFrom(const TRangeRows* Rows) {
    FDriverRows = Rows;
    FDriverPosition = -1;
  }
  // The record number of the driver's current row.
  int32_t DriverRecordNumber();
  // For a SELECT read forward alone (first, then next rows): the inner
  // tables that no join filter narrows keep the rows of their first whole
  // pass for the later passes of the run (see keptscan.h). Set before the
  // first row is read.
  void KeepScans() { FKeepScans = FQuery.Parsed.QueryType == qtSelect; }
  // The driver table steps the other way round from the reading (its
  // cursor's index read from the end for the first rows), while the tables
  // joined to it keep reading forward: an ORDER BY an index gives backward.
  // Set before the first row is read.
  void ReadDriverBackward(bool Backward) { FDriverBackward = Backward; }

  // ---- Joined reading (answers: a joined row is current) ---------------------------------

  bool FirstRecordRead(TSourceTable& Table, TJoinType JoinType) {
    (void)JoinType;
    return ReadFromEdge(Table, false);
  }
  bool LastRecordRead(TSourceTable& Table, TJoinType JoinType) {
    (void)JoinType;
    return ReadFromEdge(Table, true);
  }
  bool NextRecordRead(TSourceTable& Table) { return ReadOn(Table, false); }
  bool PriorRecordRead(TSourceTable& Table) { return ReadOn(Table, true); }
  // Reads the table's row at its current position again (after a delete)
  // and the rows of its joins.
  bool RefreshRecordRead(TSourceTable& Table);

  // ---- Joins ------------------------------------------------------------------------------

  // Adds the join filter to the target's cursor (writing its plan lines),
  // or refreshes it for the current outer rows, and activates it; nothing
  // for a join without a condition.
  void BuildJoinFilter(TJoin& Join);
  // The join filter, then the target read from its start (its end when
  // walking backward). A left outer join always answers true: an outer row
  // without a match still makes a row.
  bool InitializeJoin(TJoin& Join, bool Backward = false);

  // ---- Scan conditions ------------------------------------------------------------------

  // Gives each AND-ed part of the query's scan conditions to the table at
  // which, in reading order, every table it reads has its row: the tables
  // read before it keep their rows while it moves, so a row of it that fails
  // the part is passed over as a row its join refused, before the tables
  // after it are read. A part stays with the whole row when it reads the
  // driver table alone or no table, runs a sub-select, or its table is not
  // reached through inner joins alone (an outer join would put its row
  // without a match in place of the refused rows). For one run.
  void PlaceScanConditions();
  // The scan conditions that were not placed hold for the current row.
  bool WholeRowPasses();

 private:
  // Single-table reading: the cursor read into the row buffer, forward or
  // backward, until a live row passes the join scan condition, or past the
  // end (the beginning) of the table.
  void Step(TSourceTable& Table, bool Backward);
  void StepFromEdge(TSourceTable& Table, bool Backward);
  void RefreshRecord(TSourceTable& Table);
  bool RowPasses(TSourceTable& Table);
  static bool PassedEnd(const TSourceTable& Table, bool Backward) {
    return Backward ? Table.BeginOfTable : Table.EndOfTable;
  }

  // The first (last) joined row from the table's start (end), the next
  // (prior) one, and the next (prior) row of Table's joins up to JoinPos, in
  // odometer order.
  bool ReadFromEdge(TSourceTable& Table, bool Backward);
  bool ReadOn(TSourceTable& Table, bool Backward);
  bool PriorJoinRead(TSourceTable& Table, int JoinPos, bool Backward);
  // Every join of Table started for its current row; when one has no row,
  // the joins before it move on (its condition may read their rows) until
  // all stand on rows, or they have none left (false).
  bool StartJoins(TSourceTable& Table, bool Backward);
  // Every join of a table that passed its end, so its targets stand at
  // their ends too and read as NULL (their own joins set up to be walked in
  // the same direction).
  void InitializeAllJoins(TSourceTable& Table, bool Backward);
  // Whether the tables joined from a table that passed its end are set to
  // their ends now. An inner join's target without a row makes no row: the
  // tables before it move on and the join starts again for their new rows
  // before anything reads the tables joined from it (each join's condition
  // and placed scan conditions read only tables before it in reading
  // order), and a read that ended is started again from the edge. Setting
  // them would cost a join filter refresh for every table below, for every
  // end, while a table joined through an outer join, or one set to its end
  // inside such a table, makes a row with them as they stand. A plan keeps
  // every step: its lines are written as the filters are first added.
  bool EndsKept() const { return FPlan != nullptr || FKeptEnds > 0; }
  bool IsMaster(const TSourceTable& Table) const { return &Table == FQuery.MasterSourceTable(); }
  // The direction Table itself steps in when the reading goes Backward.
  bool StepsBackward(const TSourceTable& Table, bool Backward) const {
    return FDriverBackward && IsMaster(Table) ? !Backward : Backward;
  }

  // A join's target read from one index key range for the current outer
  // rows, while the range answers the join filter whole; through the
  // filter's bit set otherwise.
  // The range tree and rows are the join's own (TJoin::RangeTree), kept
  // with its filter from run to run.
  struct TRangeTarget {
    TJoin* Join = nullptr;
    TFilterHandle Handle = 0;   // the join filter this run's state is for
    bool Reading = false;       // the target's rows come from the join's RangeRows
    // RangeRows hold the rows of the range tree's constants as they stand,
    // read in this run (a SELECT: no change of its own comes between).
    bool RowsCurrent = false;
    bool FilterActive = false;  // the join filter takes part in the target's cursor
    ptrdiff_t Position = -1;    // the current row; -1 and Rows.Count() are the ends
    // The parameter constants of the join's range tree: FParameters from
    // ParametersFrom on, ParametersCount of them.
    size_t ParametersFrom = 0;
    size_t ParametersCount = 0;
  };
  // The range state of a join, its filter added when it has none (made
  // anew for another filter handle).
  TRangeTarget& RangeTargetOf(TJoin& Join);
  // The range Table is read from now; nullptr when it reads its cursor.
  TRangeTarget* ReadingRange(const TSourceTable& Table);
  // The join filter added to the target's cursor with its plan lines, not
  // yet active.
  void AddJoinFilter(TJoin& Join);
  // Rows read from a key range and the current one among them.
  struct TRowsAt {
    const TRangeRows* Rows = nullptr;  // nullptr: Table reads its cursor
    ptrdiff_t* Position = nullptr;     // -1 and Rows->Count() are the ends
    TKeptScan* Kept = nullptr;         // reading its cursor: the rows its passes keep
  };
  // The kept rows of Table's passes; nullptr when it does not keep them.
  TKeptScan* KeptScanOf(const TSourceTable& Table);
  TRowsAt RowsOf(const TSourceTable& Table);
  // Step, Table reading from Range (RowsOf(Table)).
  void StepIn(TSourceTable& Table, bool Backward, const TRowsAt& Range);
  // One step along a range's rows into Table's row buffer: 0, or the end's answer.
  static uint16_t RangeStep(const TRowsAt& Range, TSourceTable& Table, bool Backward);

  struct TPlacedCondition {
    const TSourceTable* Table;
    TRowCheck Check;
  };
  // The check of Table's join scan condition (which it has).
  TRowCheck& JoinScanCheck(const TSourceTable& Table);

  TDataQuery& FQuery;
  TPlanSink* FPlan;
  TSubSelectService* FSubSelects;
  TSourceRowFields FRowFields;
  std::vector<TPlacedCondition> FPlaced;  // checked on each row of their table
  std::vector<TExpToken*> FWholeRow;      // the other parts, when some were placed
  struct TJoinScanCheck {
    const TSourceTable* Table;
    TRowCheck Check;
  };
  std::vector<TJoinScanCheck> FJoinScanChecks;
  // The range states of the run, room for one per join made at once; no
  // state is held across the making of another.
  std::vector<TRangeTarget> FRanges;
  // The target of each of FRanges' joins, for the look-ups by table.
  std::vector<const TSourceTable*> FRangeTables;
  // The parameter constants of the range states, one after the other.
  std::vector<TJoinParameter> FParameters;
  size_t FLastRange = 0;  // the range state RangeTargetOf answered last
  size_t FLastRead = 0;   // the range state ReadingRange answered last
  const TRangeRows* FDriverRows = nullptr;
  ptrdiff_t FDriverPosition = -1;
  int FKeptEnds = 0;  // InitializeAllJoins calls under way
  bool FKeepScans = false;
  bool FDriverBackward = false;
  struct TKeptScanOf {
    const TSourceTable* Table;
    std::unique_ptr<TKeptScan> Scan;  // nullptr: the table does not keep its rows
  };
  std::vector<TKeptScanOf> FKeptScans;
};

}  // namespace kelvor

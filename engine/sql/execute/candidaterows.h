// The candidate rows of a running query: the joined rows of its source
// tables read through the first table (which moves the tables joined behind
// it), the scan conditions tested on each, and the progress of the row loop
// reported through the statement's abort-progress callback.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sql/joins/joinreading.h"
#include "sql/joins/plantext.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// The progress of a row loop: rows seen against the rows there are, sent to
// the statement's abort-progress callback each time the percent done has
// grown by the session's progress step (every row for a step of 0).
class TRowProgress {
 public:
  explicit TRowProgress(TDataQuery& Query, int32_t TotalRows = 0) : FQuery(Query), FTotalRows(TotalRows) {}
  // A loop starts over TotalRows rows.
  void Start(int32_t TotalRows);
  // Whether the rows seen are counted for a callback: without one (or
  // without rows to count against) a row loop has nothing to report.
  bool Counts() const { return FCounts; }
  // A row seen (NewRow: one more row counted; a joined row of the same
  // driver row is not); false when the user asked to stop.
  bool RowSeen(bool NewRow = true);
  // After a loop that was not stopped: 100 when that was not the last value sent.
  void Finish();
  bool Aborted() const { return FAborted; }

 private:
  bool Report(uint16_t Percent);

  TDataQuery& FQuery;
  int32_t FTotalRows;
  int32_t FRowsSeen = 0;
  int32_t FLastPercent = -1;
  bool FAborted = false;
  bool FCounts = true;
};

class TCandidateRows {
 public:
  // Plan: where join filters write their lines (nullptr: no plan). SubSelects:
  // runs IN (SELECT ...) conditions (nullptr: none).
  TCandidateRows(TDataQuery& Query, TPlanSink* Plan, TSubSelectService* SubSelects);

  TJoinReader& Reader() { return FReader; }
  TSourceRowFields& Fields() { return FReader.RowFields(); }
  TSubSelectService* SubSelects() const { return FSubSelects; }

  // Each answers whether a joined row is current. FirstCandidate first
  // evaluates scan conditions that read no column: a false one means no rows.
  bool FirstCandidate();
  bool LastCandidate();
  bool NextCandidate();
  bool PriorCandidate();
  bool RefreshCandidate();

  // The current row passes the scan and the temporary scan conditions.
  bool ScanPasses();
  // Counts the current row (a new physical record of the first table is a
  // new row) and reports the percent done when it has grown by the
  // session's progress step since the last report (every row for a step of
  // 0); false when the user asked to stop.
  bool ReportProgress();
  // After a loop that was not stopped: 100 when that was not the last value sent.
  void FinishProgress() { FProgress.Finish(); }
  bool Aborted() const { return FProgress.Aborted(); }
  TRowProgress& Progress() { return FProgress; }

 private:
  bool Holds(TExpToken* Condition);
  // The loop starts over the rows of Master (the driver the ordering kept;
  // its filters applied, or its kept filter's key range read).
  void StartProgress(const TSourceTable& Master);

  TDataQuery& FQuery;
  TSubSelectService* FSubSelects;
  TJoinReader FReader;
  TRowProgress FProgress;
  int32_t FLastRecord = 0;
};

}  // namespace kelvor

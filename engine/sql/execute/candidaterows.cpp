// Candidate rows and progress of a running query (see candidaterows.h).
#include "sql/execute/candidaterows.h"

#include <cstdio>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "sql/joins/sourcerows.h"
#include "sql/optimizer/keptpushdown.h"

namespace kelvor {

TCandidateRows::TCandidateRows(TDataQuery& Query, TPlanSink* Plan, TSubSelectService* SubSelects)
    : FQuery(Query), FSubSelects(SubSelects), FReader(Query, Plan, SubSelects), FProgress(Query) {}

void TCandidateRows::StartProgress(const TSourceTable& Master) {
  FLastRecord = 0;
  // The driver's rows: its filtered cursor's, or those of its key range.
  const TRangeRows* rows = ReadKeptRange(FQuery);
  FReader.ReadDriverFrom(rows);
  FProgress.Start(rows != nullptr ? static_cast<int32_t>(rows->Count()) : Master.DataCursor()->RecordCount());
}

bool TCandidateRows::FirstCandidate() {
  for (TExpToken* condition : {FQuery.Prepared.ScanExpressionTokens.get(), FQuery.Run.TempScanExpressionTokens.get()}) {
    if (condition != nullptr && !ExpressionHasField(*condition) && !Holds(condition)) return false;
  }
  TSourceTable* master = FQuery.MasterSourceTable();
  if (master == nullptr) return false;
  StartProgress(*master);
  FReader.PlaceScanConditions();
  return FReader.FirstRecordRead(*master, jtNone);
}

bool TCandidateRows::LastCandidate() {
  TSourceTable* master = FQuery.MasterSourceTable();
  if (master == nullptr) return false;
  StartProgress(*master);
  FReader.PlaceScanConditions();
  return FReader.LastRecordRead(*master, jtNone);
}

bool TCandidateRows::NextCandidate() { return FReader.NextRecordRead(*FQuery.MasterSourceTable()); }
bool TCandidateRows::PriorCandidate() { return FReader.PriorRecordRead(*FQuery.MasterSourceTable()); }
bool TCandidateRows::RefreshCandidate() { return FReader.RefreshRecordRead(*FQuery.MasterSourceTable()); }

bool TCandidateRows::Holds(TExpToken* Condition) {
  return Condition == nullptr || ConditionHolds(FQuery, *Condition, FReader.RowFields(), FSubSelects);
}

bool TCandidateRows::ScanPasses() {
  return FReader.WholeRowPasses() && Holds(FQuery.Run.TempScanExpressionTokens.get());
}

bool TCandidateRows::ReportProgress() {
  if (FProgress.Aborted()) return false;
  if (!FProgress.Counts()) return true;
  // A new physical record of the first table is a new row.
  const int32_t record = FReader.DriverRecordNumber();
  const bool newRow = record != FLastRecord;
  FLastRecord = record;
  return FProgress.RowSeen(newRow);
}

// ---- Progress of a row loop ----------------------------------------------------------------------

void TRowProgress::Start(int32_t TotalRows) {
  FRowsSeen = 0;
  FTotalRows = TotalRows;
  // The statement's callback is set before its run: a loop without one
  // (or over no rows) sends nothing, and its rows need not be told apart.
  FCounts = TotalRows > 0 && FQuery.QueryStatement().Callbacks().AbortProgress != nullptr;
}

bool TRowProgress::Report(uint16_t Percent) {
  FLastPercent = Percent;
  FQuery.Run.ProgressPercent = Percent;
  const TStatementCallbacks& callbacks = FQuery.QueryStatement().Callbacks();
  if (callbacks.AbortProgress == nullptr) return true;
  bool abort = false;
  callbacks.AbortProgress(callbacks.AbortProgressClientData, Percent, abort);
  if (abort) FAborted = true;
  return !abort;
}

bool TRowProgress::RowSeen(bool NewRow) {
  if (FAborted) return false;
  if (NewRow) ++FRowsSeen;
  if (FTotalRows <= 0) return true;
  const int64_t percent = std::min<int64_t>(100, int64_t{FRowsSeen} * 100 / FTotalRows);
  // A step of 0 reports every row.
  if (percent - std::max<int32_t>(0, FLastPercent) >= FQuery.ProgressPercent()) {
    return Report(static_cast<uint16_t>(percent));
  }
  return true;
}

void TRowProgress::Finish() {
  if (!FAborted && FLastPercent != 100) Report(100);
}

}  // namespace kelvor

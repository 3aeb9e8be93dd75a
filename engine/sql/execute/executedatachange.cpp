// Execution of INSERT, UPDATE and DELETE: rows written through the target
// table's cursor (the first source table), which takes the record locks,
// checks the unique indexes and fires the triggers. INSERT ... VALUES writes
// its one row alone; the multi-row changes run in the transaction of
// changetransaction.h. A change the user stops through the abort-progress
// callback answers false: what it had not committed is rolled back.
#include <algorithm>
#include <optional>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "sql/execute/candidaterows.h"
#include "sql/execute/changetransaction.h"
#include "sql/execute/changevalues.h"
#include "sql/execute/executekinds.h"
#include "sql/execute/queryplan.h"
#include "sql/execute/resultrows.h"
#include "sql/execute/subselects.h"
#include "sql/joins/sourcerows.h"
#include "sql/model/dataquery.h"
#include "sql/optimizer/joinorder.h"
#include "sql/optimizer/wherepushdown.h"

namespace kelvor {

namespace {

// The physical records an UPDATE has changed: a row whose key moves forward
// in the scan order is met again and must not change twice.
class TRowsDone {
 public:
  bool Contains(int32_t Record) const {
    const auto at = static_cast<size_t>(Record);
    return Record > 0 && at / 64 < FWords.size() && (FWords[at / 64] >> (at % 64) & 1) != 0;
  }
  void Add(int32_t Record) {
    if (Record <= 0) return;
    const auto at = static_cast<size_t>(Record);
    if (at / 64 >= FWords.size()) FWords.resize(at / 64 + 1);
    FWords[at / 64] |= uint64_t{1} << (at % 64);
  }

 private:
  std::vector<uint64_t> FWords;
};

TEvaluationContext ValueContext(TDataQuery& Query, const void* Data, TExpFieldSource* Fields,
                                TSubSelectService* SubSelects) {
  TEvaluationContext context;
  context.Data = Data;
  context.FieldSource = Fields;
  context.SubSelects = SubSelects;
  context.LocaleID = static_cast<uint32_t>(Query.Parsed.LocaleID);
  return context;
}

// Appends a new row: the view refreshed, the record hash set, the unique
// indexes checked and auto-increment values given.
void AppendRow(TDataCursor& Target, uint8_t* Row) { Target.AppendRecord(Row); }

void InsertValues(TDataQuery& Query) {
  TDataCursor& target = *Query.MasterSourceTable()->DataCursor();
  Query.Run.RowsAffected = 0;
  std::vector<uint8_t> row(target.RecordSize());
  TRowBlobsScope blobs(target, Query.Prepared.HasBlobFields);
  target.InitRecord(row.data());
  TColumnValues(Query, target, false).Write(row.data(), ValueContext(Query, &Query, nullptr, nullptr));
  AppendRow(target, row.data());
  Query.Run.RowsAffected = 1;
}

// The end of a multi-row change: committed unless the user stopped it.
bool FinishChange(TChangeTransaction& Transaction, TRowProgress& Progress) {
  if (Progress.Aborted()) {
    Transaction.Abandon();
    return false;
  }
  Transaction.Commit();
  Progress.Finish();
  return !Progress.Aborted();
}

// The SELECT of INSERT ... SELECT; nil for INSERT ... VALUES.
TDataQuery* InsertedSelect(const TDataQuery& Query) {
  for (const auto& subQuery : Query.SubQueries) {
    if (subQuery->Parsed.SubSelectType == stInsertSelect) return subQuery.get();
  }
  return nullptr;
}

bool InsertSelect(TDataQuery& Query, TDataQuery& Select) {
  TDataCursor& source = *Select.ResultTable();
  TDataCursor& target = *Query.MasterSourceTable()->DataCursor();
  // A live result's values are the SELECT's expressions over its table's
  // row; a canned result's are references to its own columns.
  std::vector<uint8_t> resultRow;
  TSourceRowFields sourceFields;
  std::optional<TResultRowFields> resultFields;
  uint8_t* read = nullptr;
  TEvaluationContext context;
  if (Select.Prepared.LiveResult) {
    TSourceTable& table = *Select.MasterSourceTable();
    table.InitializeCurRecordBuffer();
    read = table.CurRecordBuffer();
    context = ValueContext(Query, &Select, &sourceFields, nullptr);
  } else {
    resultRow.resize(source.RecordSize());
    read = resultRow.data();
    resultFields.emplace(source);
    context = ValueContext(Query, read, &*resultFields, nullptr);
  }
  TRowProgress progress(Query, source.RecordCount());
  TChangeTransaction transaction(Query, target);
  TColumnValues values(Query, target, false);
  std::vector<uint8_t> row(target.RecordSize());
  source.SetToBegin();
  while (source.GetNextRecord(read) == 0) {
    if (!progress.RowSeen()) break;
    if (GetRecordStatus(read) == rsDeleted) continue;
    TRowBlobsScope blobs(target, Query.Prepared.HasBlobFields);
    target.InitRecord(row.data());
    values.Write(row.data(), context);
    AppendRow(target, row.data());
    transaction.RowChanged();
  }
  return FinishChange(transaction, progress);
}

// UPDATE and DELETE: the WHERE condition pushed down onto the source
// tables' cursors, the join order chosen (the target stays first), the scan
// conditions planned.
void SetUpChangedRows(TDataQuery& Query, TCandidateRows& Candidates, TQueryPlan* Plan) {
  TWherePushDown pushDown(Query, Plan);
  if (Query.Parsed.WhereExpressionTokens) {
    pushDown.WriteWherePlanHeader();
    pushDown.PushDownWhere(true);
  }
  if (Query.Parsed.JoinedResult) TJoinOrdering(Query, Candidates.Reader(), Plan).OptimizeJoinOrder();
  if (Query.Parsed.WhereExpressionTokens) pushDown.PushDownWhere(false);
  if (Plan != nullptr) PlanScanConditions(Query, *Plan);
}

// Changes the target's current row: read again and locked (8708 when
// another session changed it since the candidate was read), every SET
// column written, stored and unlocked. A failure on the way cancels the
// edit, releasing the lock, before it goes on.
void UpdateCurrentRow(TDataQuery& Query, TSourceTable& Target, TColumnValues& Values, TCandidateRows& Candidates,
                      std::vector<uint8_t>& Row) {
  TDataCursor& cursor = *Target.DataCursor();
  std::copy_n(Target.CurRecordBuffer(), Row.size(), Row.begin());
  TUndoOnError cancel([&] { cursor.CancelRecord(); });
  cursor.GetCurrentRecord(Row.data(), true);
  Values.Write(Row.data(), ValueContext(Query, &Query, &Candidates.Fields(), Candidates.SubSelects()));
  cursor.ModifyRecord(Row.data(), {.RefreshFilter = false});
  cancel.Done();
}

// What UPDATE and DELETE run with: the candidate rows with the WHERE
// condition pushed down, then the transaction, and change detection off on
// the cursors that read the target until the run ends.
struct TChangedRows {
  TChangedRows(TDataQuery& Query, TQueryPlan* Plan)
      : Target(*Query.MasterSourceTable()),
        Cursor(*Target.DataCursor()),
        SubSelects(Query, Plan),
        Candidates(Query, Plan, &SubSelects) {
    SetUpChangedRows(Query, Candidates, Plan);
    Transaction.emplace(Query, Cursor);
    NoDetection.emplace(Query);
  }
  bool Finish() { return FinishChange(*Transaction, Candidates.Progress()); }

  TSourceTable& Target;
  TDataCursor& Cursor;
  TSubSelects SubSelects;
  TCandidateRows Candidates;
  std::optional<TChangeTransaction> Transaction;
  std::optional<TNoChangeDetection> NoDetection;
};

bool UpdateRows(TDataQuery& Query, TQueryPlan* Plan) {
  TChangedRows run(Query, Plan);
  TCandidateRows& candidates = run.Candidates;
  TColumnValues values(Query, run.Cursor, true);
  TRowsDone done;
  std::vector<uint8_t> row(run.Cursor.RecordSize());
  for (bool read = candidates.FirstCandidate(); read; read = candidates.NextCandidate()) {
    if (!candidates.ReportProgress()) break;
    if (done.Contains(run.Cursor.PhysicalRecordNumber()) || !candidates.ScanPasses()) continue;
    TRowBlobsScope blobs(run.Cursor, Query.Prepared.HasBlobFields);
    UpdateCurrentRow(Query, run.Target, values, candidates, row);
    run.Cursor.GetCurrentRecord(row.data(), false);
    done.Add(run.Cursor.PhysicalRecordNumber());
    run.Transaction->RowChanged();
  }
  return run.Finish();
}

bool DeleteRows(TDataQuery& Query, TQueryPlan* Plan) {
  TChangedRows run(Query, Plan);
  TCandidateRows& candidates = run.Candidates;
  bool read = candidates.FirstCandidate();
  while (read) {
    if (!candidates.ReportProgress()) break;
    if (!candidates.ScanPasses()) {
      read = candidates.NextCandidate();
      continue;
    }
    run.Cursor.DeleteRecord(run.Target.CurRecordBuffer(), false);
    run.Transaction->RowChanged();
    // The next row has taken the deleted row's place.
    read = candidates.RefreshCandidate();
  }
  return run.Finish();
}

// Runs one change with the sources made ready and the plan written.
template <class TChange>
bool RunChange(TDataQuery& Query, TChange&& Change) {
  std::optional<TQueryPlan> plan;
  if (Query.GeneratePlan()) plan.emplace(Query);
  TQueryPlan* planLines = plan ? &*plan : nullptr;
  PrepareSourcesForRun(Query, planLines);
  return Change(planLines);
}

}  // namespace

bool ExecuteInsert(TDataQuery& Query) {
  return RunChange(Query, [&](TQueryPlan*) {
    TDataQuery* select = InsertedSelect(Query);
    if (select == nullptr) {
      InsertValues(Query);
      return true;
    }
    return InsertSelect(Query, *select);
  });
}

bool ExecuteUpdate(TDataQuery& Query) {
  return RunChange(Query, [&](TQueryPlan* Plan) { return UpdateRows(Query, Plan); });
}

bool ExecuteDelete(TDataQuery& Query) {
  return RunChange(Query, [&](TQueryPlan* Plan) { return DeleteRows(Query, Plan); });
}

}  // namespace kelvor

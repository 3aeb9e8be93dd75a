// Execution of SELECT: the filters and result left by an earlier run reset,
// the source tables refreshed, then either the live road (the WHERE
// conditions become filters on the first table's own cursor, which is the
// result) or the canned road (conditions pushed down, joins ordered, and the
// result table filled by its producer and merged with its partners). Each
// road writes its part of the plan.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "sql/execute/candidaterows.h"
#include "sql/execute/executekinds.h"
#include "sql/execute/queryplan.h"
#include "sql/execute/resultrows.h"
#include "sql/execute/subselects.h"
#include "sql/joins/joinreading.h"
#include "sql/model/columnbinding.h"
#include "sql/model/dataquery.h"
#include "sql/model/join.h"
#include "sql/model/resultcursor.h"
#include "sql/optimizer/joinorder.h"
#include "sql/optimizer/keptpushdown.h"
#include "sql/optimizer/wherepushdown.h"
#include "sql/prepare/preparesteps.h"

namespace kelvor {

namespace {

AnsiString NumberText(int64_t Value) { return AnsiString(std::to_string(Value)); }

// The line telling in which index order the first table is read.
AnsiString IndexOrderLine(const TDataQuery& Query, uint8_t IndexPos) {
  const TSourceTable& table = *Query.MasterSourceTable();
  if (IndexPos == kNoIndexSlot) return "Result set will be in physical record order for the table " + table.TableName();
  if (IndexPos == 0) return "Result set will be ordered by the primary index for the table " + table.TableName();
  const AnsiString name(table.DataCursor()->GetIndexDefinition(IndexPos).IndexName.View());
  return "Result set will be ordered by the secondary index " + name + " for the table " + table.TableName();
}

// The cursor of an earlier source table of the query on the same table
// object as Cursor; nullptr when none.
const TDataCursor* EarlierCursorOfTable(const TDataQuery& Query, size_t Position, const TDataCursor& Cursor) {
  for (size_t i = 0; i < Position; ++i) {
    const TDataCursor* earlier = Query.Parsed.SourceTables[i]->DataCursor();
    if (earlier->DataTable() != nullptr && earlier->DataTable() == Cursor.DataTable()) return earlier;
  }
  return nullptr;
}

void DescribeTables(TDataQuery& Query, TQueryPlan* Plan) {
  if (Plan != nullptr) Plan->Section("Tables Involved");
  const auto& tables = Query.Parsed.SourceTables;
  for (size_t position = 0; position < tables.size(); ++position) {
    const auto& table = tables[position];
    TDataCursor& cursor = *table->DataCursor();
    // A table read under several names (a self-join) is checked for other
    // workstations' changes once per run: its other cursors take over what
    // that check found a moment ago.
    if (const TDataCursor* earlier = EarlierCursorOfTable(Query, position, cursor))
      cursor.RefreshBeside(*earlier);
    else
      cursor.Refresh();
    if (Plan == nullptr) continue;
    Plan->AddLine(table->TableName() + " (" + table->AliasName() + ") table opened " +
                  (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                  NumberText(cursor.TotalRecordCount()) + " rows");
  }
  if (Plan != nullptr) Plan->AddLine({});
}

void RefreshExtraTables(TDataQuery& Query) {
  for (auto& table : Query.Prepared.ExtraTables) {
    if (!table->IsOpen()) Query.ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->DataCursor()->Refresh();
  }
}

// With ? markers the values of this run are type-checked again.
void VerifyParameters(TDataQuery& Query) {
  if (Query.QueryStatement().ParametersCount() == 0) return;
  if (Query.Parsed.WhereExpressionTokens) VerifyCondition(Query, *Query.Parsed.WhereExpressionTokens, true);
  if (Query.Prepared.ScanExpressionTokens) VerifyCondition(Query, *Query.Prepared.ScanExpressionTokens, true);
  for (auto& table : Query.Parsed.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->JoinTokens) VerifyCondition(Query, *join->JoinTokens, true);
    }
  }
}

void ExecuteLiveSelect(TDataQuery& Query, TQueryPlan* Plan) {
  TDataCursor& result = *Query.ResultTable();
  if (Plan != nullptr) {
    Plan->Section("Result Set Generation");
    Plan->Paragraph("Result set will be live");
    Plan->Paragraph("Result set will consist of one or more rows");
    Plan->Paragraph(IndexOrderLine(Query, result.IndexPos()));
  }
  if (Query.Parsed.WhereExpressionTokens) {
    TWherePushDown pushDown(Query, Plan);
    pushDown.WriteWherePlanHeader();
    pushDown.PushDownWhere(false);
  }
}

// The carried equalities take their values (a ? marker's may change from
// run to run), and a plain read whose order an index of another table than
// the first gives (every join inner) is driven from that table, when the
// caller asked for rows made as read, the join conditions allow it (each
// reads only tables before its target), no condition was placed for the
// declared order, and this run's values hold the bound key fields to one
// key each. A result made whole at once keeps the declared driver: joining
// each of the order table's rows to the others costs more than sorting.
void DriveFromOrderTable(TDataQuery& Query, TJoinReader& Reader) {
  TPreparedPlan& prepared = Query.Prepared;
  for (const auto& carried : prepared.OrderReadCarried) carried.Constant->CopyValue(*carried.Source);
  TSourceTable* previous = Query.MasterSourceTable();
  if (!prepared.OrderReadIndex || previous == nullptr || prepared.OrderReadTable == previous ||
      Query.Parsed.NoJoinOptimizations || !Query.QueryStatement().RowsAsRead()) {
    return;
  }
  TSourceTable* table = nullptr;
  for (auto& each : Query.Parsed.SourceTables) {
    if (each->JoinScanTokens != nullptr) return;
    if (each.get() == prepared.OrderReadTable) table = each.get();
  }
  if (table == nullptr || !table->IsOpen() || !OrderReadValuesFixKeys(Query)) return;
  TJoinOrdering ordering(Query, Reader, nullptr);
  ordering.RestoreDriver(*table);
  if (!ordering.JoinConditionsInOrder()) ordering.RestoreDriver(*previous);
}

// Whether this run reads the driver in the ORDER BY's index order: the
// index chosen when prepared, the same first table, the key fields it is
// read within held to one key by this run's values, and every join answered
// by its target's indexes (a join read row by row behind a large driver
// would cost more than the sort it saves).
bool ReadsInIndexOrder(TDataQuery& Query, TJoinReader& Reader) {
  const TPreparedPlan& prepared = Query.Prepared;
  if (!prepared.OrderReadIndex || prepared.OrderReadTable != Query.MasterSourceTable()) return false;
  if (Query.MasterSourceTable() == nullptr || !Query.MasterSourceTable()->IsOpen()) return false;
  if (prepared.OrderReadIndexPos > Query.MasterSourceTable()->DataCursor()->IndexCount()) return false;
  if (!OrderReadValuesFixKeys(Query)) return false;
  return !Query.Parsed.JoinedResult || TJoinOrdering(Query, Reader, nullptr).ComputeJoinLevel() == olFull;
}

void PlanCannedResult(TDataQuery& Query, TQueryPlan& Plan) {
  TDataCursor& result = *Query.ResultTable();
  Plan.Section("Result Set Generation");
  Plan.Paragraph("Result set will be canned");
  const bool grouped = Query.Parsed.GroupedResult && !Query.Prepared.SingleRowResult;
  if (Query.Parsed.IdentityOnly) {
    Plan.Paragraph("Result set will consist of one or more rows");
  } else if (Query.Parsed.GroupedResult && Query.Prepared.SingleRowResult) {
    Plan.Paragraph("Result set will consist of one grouped row");
  } else if (grouped) {
    Plan.Paragraph("Result set will consist of one or more grouped rows");
    Plan.Paragraph("Result set will be grouped by the following column(s) using a temporary index:");
    const TIndexDefinition& groupBy = result.GetIndexDefinition(1);
    for (uint8_t i = 0; i < groupBy.KeyFieldCount; ++i) {
      Plan.AddLine(AnsiString(result.GetFieldDefinition(groupBy.KeyFields[i]).FieldName.View()));
    }
    Plan.AddLine({});
    if (Query.Parsed.HavingExpressionTokens) {
      plan::Expression(Plan, *Query.Parsed.HavingExpressionTokens);
      Plan.Paragraph("will be applied to each grouped row in the result set after the result set is generated");
    }
  } else if (Query.Parsed.DistinctResult) {
    Plan.Paragraph("Result set will consist of one or more distinct rows");
    Plan.Paragraph("Duplicate result set rows will be removed using a temporary index on all of the result set "
                   "columns");
  } else {
    Plan.Paragraph("Result set will consist of one or more rows");
  }
  if (Query.Parsed.OrderedResult && Query.Prepared.OrderByExistingIndex) {
    Plan.Paragraph(IndexOrderLine(Query, Query.Prepared.OrderByIndexPos));
  } else if (Query.Parsed.OrderedResult && !Query.Parsed.OrderByFields.empty()) {
    Plan.Paragraph(Query.Parsed.OrderByCaseInsensitive
                       ? "Result set will be ordered by the following column(s) using a case-insensitive temporary "
                         "index:"
                       : "Result set will be ordered by the following column(s) using a case-sensitive temporary "
                         "index:");
    const TIndexDefinition& primary = result.GetIndexDefinition(0);
    for (uint8_t i = 0; i < primary.KeyFieldCount; ++i) {
      const uint16_t field = primary.KeyFields[i];
      if (field == kRecordIDFieldNum || field == kRecordHashFieldNum) continue;
      Plan.AddLine(AnsiString(result.GetFieldDefinition(field).FieldName.View()) +
                   (primary.KeyDescendingFields[i] != 0 ? " DESC" : " ASC"));
    }
    Plan.AddLine({});
  } else if (grouped) {
    Plan.Paragraph("Result set will be ordered by the temporary index created for the grouping");
  }
  if (Query.Run.ReadInOrder) {
    Plan.Paragraph("Result set rows will be produced in order, the table " + Query.MasterSourceTable()->TableName() +
                   " read " + (Query.Prepared.OrderReadBackward ? "backward" : "forward") + " by its index " +
                   AnsiString(Query.MasterSourceTable()
                                  ->DataCursor()
                                  ->GetIndexDefinition(Query.Prepared.OrderReadIndexPos)
                                  .IndexName.View()) +
                   (Query.Prepared.OrderReadBoundFields == 0
                        ? AnsiString()
                        : " within the one value the WHERE condition gives its first " +
                              NumberText(Query.Prepared.OrderReadBoundFields) + " key field(s)"));
  }
  if (!Query.MergeQueries.empty()) {
    Plan.Paragraph("Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
                   "operations, and any distinct merging will use a temporary index");
  }
}

void PlanExecution(TDataQuery& Query, TQueryPlan& Plan) {
  PlanScanConditions(Query, Plan);
  if (!Query.Parsed.JoinedResult) return;
  Plan.Section("Join Execution");
  if (Query.Parsed.JoinOptimizeCosts) {
    Plan.AddLine("Costs ARE being taken into account when executing this join");
    Plan.AddLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
                 "considering costs when optimizing this join");
  } else {
    Plan.AddLine("Costs ARE NOT being taken into account when executing this join");
    Plan.AddLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                 "consider costs when optimizing this join");
  }
  Plan.AddLine({});
}

// Whether this run's plain rows may be made as the result is read: the
// caller asked for it, the driver is read in the result's order, the rows
// join several tables (a one-table result orders its equal keys by the
// source's record IDs), and nothing a later chunk would need is gone by
// then (a plan, sub-selects, a row limit, the tables of LASTAUTOINC). The
// values of ? markers stay until the statement is given new ones, which
// makes the rest first.
bool MadeAsRead(TDataQuery& Query, const TQueryPlan* Plan) {
  return Query.QueryStatement().RowsAsRead() && Query.Run.ReadInOrder && Plan == nullptr &&
         Query.Parsed.SourceTables.size() > 1 && Query.SubQueries.empty() && Query.Prepared.ExtraTables.empty() &&
         Query.MaxNumOfRows < 0 &&
         Query.Parsed.ResultTableName.empty() && dynamic_cast<TResultCursor*>(Query.ResultTable()) != nullptr;
}

// The rows of a result made as read that its first chunk did not make:
// each later chunk refreshes the source tables (other workstations'
// changes), starts the joins afresh and reads the driver on by key from
// where the last chunk stopped. Chunks grow from a screen's worth to
// bounded steps; every row left is made in one pass.
//
// Asked for its end, the result is made again from there: the driver read
// against the result's order finds where a chunk of its last rows begins
// (at an order key), and the rows from there to the end are made in the
// result's order. Each further chunk is made the same way before the rows
// made, whole order keys at a time: the result table orders equal keys by
// their insertion, and rows of one key never come in two chunks.
class TRowsAsRead final : public TRowSupply {
 public:
  static constexpr int64_t kFirstChunk = 200;

  TRowsAsRead(TDataQuery& Query, TRowChunkState State) : FQuery(Query), FState(std::move(State)) {}

  bool MakeMore() override {
    FChunk = std::min<int64_t>(FChunk * 2, kLargestChunk);
    return FFromEnd ? MakeChunkBefore(FChunk) : MakeChunk(FChunk);
  }
  void MakeAll() override {
    if (FFromEnd) MakeChunkBefore(-1); else MakeChunk(-1);
  }
  bool MakeFromStart() override {
    FState = TRowChunkState{};
    FChunk = kFirstChunk;
    FFromEnd = false;
    return MakeChunk(FChunk);
  }
  bool MakesFromEnd() const override { return TResultRows::OrderKeyInDriverIndex(FQuery); }
  bool MakeFromEnd() override {
    FState = TRowChunkState{};
    FChunk = kFirstChunk;
    FFromEnd = true;
    return MakeChunkBefore(FChunk);
  }

 private:
  static constexpr int64_t kLargestChunk = 8192;

  // The joins started afresh for candidates whose driver is read in the
  // result's order, or (Against) against it.
  class TChunkRead {
   public:
    TChunkRead(TDataQuery& Query, bool Against)
        : FCandidates(JoinsReset(Query), nullptr, nullptr), FRows(Query, FCandidates) {
      FCandidates.Reader().KeepScans();
      FCandidates.Reader().ReadDriverBackward(Query.Prepared.OrderReadBackward != Against);
    }
    TResultRows& Rows() { return FRows; }

   private:
    static TDataQuery& JoinsReset(TDataQuery& Query) {
      ResetJoins(Query);
      return Query;
    }

    TCandidateRows FCandidates;
    TResultRows FRows;
  };

  bool MakeChunk(int64_t Limit) {
    DescribeTables(FQuery, nullptr);
    TChunkRead read(FQuery, false);
    return Made(read.Rows().GeneratePlainRowChunk(FState, Limit));
  }

  // Limit: at least that many rows before those made (every one when negative).
  bool MakeChunkBefore(int64_t Limit) {
    DescribeTables(FQuery, nullptr);
    std::vector<uint8_t> start;
    bool startFound = false;
    if (Limit >= 0) {
      TChunkRead back(FQuery, true);
      startFound = back.Rows().FindEarlierChunkStart(FState, Limit, start);
    }
    TChunkRead read(FQuery, false);
    return Made(read.Rows().GeneratePlainRowsBefore(FState, startFound ? start.data() : nullptr));
  }

  bool Made(bool More) {
    // Whole now: the run's count is every row made.
    if (!More) FQuery.Run.RowsAffected = static_cast<int32_t>(FState.RowsMade);
    return More;
  }

  TDataQuery& FQuery;
  TRowChunkState FState;
  int64_t FChunk = kFirstChunk;
  bool FFromEnd = false;
};

// For a canned run, the source cursors' filter passes ask the statement's
// abort-progress callback too (a pass over a large table can be most of
// such a run), with the percentage the row loops reported last (0 before
// the first row): the percentages count rows. The first answer to stop ends
// the run (EFilterPassAborted); passes on the way out are not asked again,
// so they cannot stop the unwinding.
class TFilterPassesAsk {
 public:
  explicit TFilterPassesAsk(TDataQuery& Query) : FQuery(Query) {
    Query.Run.ProgressPercent = 0;
    if (Query.QueryStatement().Callbacks().AbortProgress == nullptr) return;
    for (auto& table : Query.Parsed.SourceTables)
      if (table->IsOpen()) table->DataCursor()->SetAbortProgressCallback(this, &Ask);
    FSet = true;
  }
  ~TFilterPassesAsk() {
    if (!FSet) return;
    for (auto& table : FQuery.Parsed.SourceTables)
      if (table->IsOpen()) table->DataCursor()->SetAbortProgressCallback(nullptr, nullptr);
  }
  TFilterPassesAsk(const TFilterPassesAsk&) = delete;
  TFilterPassesAsk& operator=(const TFilterPassesAsk&) = delete;

 private:
  static void Ask(void* ClientData, uint16_t, bool& Abort) {
    auto& self = *static_cast<TFilterPassesAsk*>(ClientData);
    if (self.FStopped) return;
    const TStatementCallbacks& callbacks = self.FQuery.QueryStatement().Callbacks();
    if (callbacks.AbortProgress == nullptr) return;
    callbacks.AbortProgress(callbacks.AbortProgressClientData, self.FQuery.Run.ProgressPercent, Abort);
    self.FStopped = Abort;
  }

  TDataQuery& FQuery;
  bool FSet = false;
  bool FStopped = false;
};

// KeptWhere: the last run's WHERE filters serve (see keptpushdown.h).
bool ExecuteCannedSelect(TDataQuery& Query, TQueryPlan* Plan, TSubSelects& SubSelects, bool KeptWhere) {
  TDataCursor& result = *Query.ResultTable();
  TCandidateRows candidates(Query, Plan, &SubSelects);
  DriveFromOrderTable(Query, candidates.Reader());
  Query.Run.ReadInOrder = ReadsInIndexOrder(Query, candidates.Reader());
  candidates.Reader().ReadDriverBackward(Query.Run.ReadInOrder && Query.Prepared.OrderReadBackward);
  if (Plan != nullptr) PlanCannedResult(Query, *Plan);
  // Filters a caller put on the last run's rows go; without any, the drop
  // would only search the cursor's old position again, which emptying the
  // table resets anyway.
  if (result.Filters().Count() != 0) result.DropFilter(0, true);
  // A table taken up emptied that nobody has had since is empty already.
  if (!std::exchange(Query.Run.ResultEmptied, false)) result.EmptyTable();
  if (Query.Parsed.DistinctResult && !Query.Parsed.GroupedResult) {
    result.SetIndexName("Distinct");
  } else if (Query.Parsed.GroupedResult && !Query.Parsed.IdentityOnly) {
    if (Query.Prepared.SingleRowResult) result.SetIndexPos(0); else result.SetIndexName("GroupBy");
  } else if (Query.Parsed.SubSelectType == stSubSelect || Query.Parsed.MergeType != mtNone) {
    result.SetIndexPos(kNoIndexSlot);
  } else {
    result.SetIndexPos(0);
  }
  // The result rows read the candidates forward alone.
  candidates.Reader().KeepScans();
  std::unique_ptr<TRowsAsRead> rowsLeft;
  TResultRows rows(Query, candidates);
  if (Query.Parsed.IdentityOnly) {
    rows.GenerateIdentityRow();
  } else {
    // Plain rows read the driver once, each row making a result row, and a
    // lone COUNT(*) counts the driver's rows: its one WHERE filter's records
    // may come straight from their key range, on the first run as on later
    // ones.
    const bool countOnly = Query.Prepared.SimpleFunctionResult &&
                           Query.Parsed.ResultFields.front()->CalculationType == rcCount;
    const bool rangeRead =
        RangeReadable(Query, (!Query.Parsed.GroupedResult && !Query.Parsed.DistinctResult) || countOnly);
    if (KeptWhere) {
      ReinstallKeptFilters(Query, rangeRead);
    } else {
      TWherePushDown pushDown(Query, Plan, !rangeRead);
      // A driver read within its bound key: the range holds the terms that
      // bind it, which as filters would only be built over that range again.
      if (TResultRows::DriverReadWithinBoundKey(Query)) {
        pushDown.SetBoundByRange(Query.Prepared.OrderReadBoundValues);
      }
      if (Query.Parsed.WhereExpressionTokens) {
        pushDown.WriteWherePlanHeader();
        pushDown.PushDownWhere(true);
      }
      if (Query.Parsed.JoinedResult && !Query.Prepared.OrderByExistingIndex) {
        TJoinOrdering ordering(Query, candidates.Reader(), Plan);
        if (Query.Run.ReadInOrder) ordering.KeepDeclaredOrder(); else ordering.OptimizeJoinOrder();
      }
      if (Query.Parsed.WhereExpressionTokens) pushDown.PushDownWhere(false);
      KeepPushDown(Query, pushDown.Reusable(), rangeRead);
    }
    if (Plan != nullptr) PlanExecution(Query, *Plan);
    bool completed;
    if (MadeAsRead(Query, Plan)) {
      TRowChunkState state;
      if (rows.GeneratePlainRowChunk(state, TRowsAsRead::kFirstChunk)) {
        rowsLeft = std::make_unique<TRowsAsRead>(Query, std::move(state));
      }
      completed = true;
    } else if (Query.Parsed.GroupedResult && Query.Prepared.SingleRowResult) {
      completed = rows.GenerateSingleGroupedRow();
    } else if (Query.Parsed.GroupedResult) {
      completed = rows.GenerateGroupedRows();
    } else if (Query.Parsed.DistinctResult) {
      completed = rows.GenerateDistinctRows();
    } else {
      completed = rows.GeneratePlainRows();
    }
    if (!completed) return false;
    rows.MergeResults();
  }
  // The rows were written without refreshing the cursor's view. A result
  // read in its primary order with no filter or range shows the extent each
  // append kept, and an exclusive table has no stamps of others to follow:
  // there the refresh would only search the old position, which the move to
  // the first row replaces.
  if (!result.Exclusive() || result.IndexPos() != 0 || result.FiltersInEffect() || result.RangeInEffect()) {
    result.ForceRefresh();
  }
  result.SetIndexPos(0);
  result.SetToBegin();
  Query.Run.SetRowSupply(std::move(rowsLeft));
  return true;
}

// What one run leaves that the next starts without, filters aside.
void ResetRunState(TDataQuery& Query) {
  Query.Run.WhereCostSet = false;
  Query.Run.TotalWhereCost = 0;
  ResetJoins(Query);
  Query.Run.TempScanExpressionTokens.reset();
  Query.Run.HasTempScanExpressions = false;
  Query.Run.ReadInOrder = false;
}

// A run on the last run's WHERE filters: the markers kept their types, so
// the trees need no new type check.
void PrepareKeptSourcesForRun(TDataQuery& Query, TQueryPlan* Plan) {
  ResetRunState(Query);
  SuspendKeptFilters(Query);
  DescribeTables(Query, Plan);
  RefreshExtraTables(Query);
}

}  // namespace

void ResetForExecution(TDataQuery& Query) {
  ResetRunState(Query);
  // Nothing kept since they were made: no new ones built and moved in.
  if (Query.Run.KeptWhere.Used) Query.Run.KeptWhere = {};
  DropSourceFilters(Query);
}

void PrepareSourcesForRun(TDataQuery& Query, TQueryPlan* Plan) {
  ResetForExecution(Query);
  VerifyParameters(Query);
  DescribeTables(Query, Plan);
  RefreshExtraTables(Query);
}

bool ExecuteSelect(TDataQuery& Query, TDataCursor*& ResultSet) {
  std::optional<TQueryPlan> plan;
  if (Query.GeneratePlan()) plan.emplace(Query);
  TQueryPlan* planLines = plan ? &*plan : nullptr;
  ResultSet = nullptr;
  bool completed = true;
  // The rows an earlier run left to make go with that run.
  Query.Run.SetRowSupply(nullptr);
  const bool keptWhere = KeptPushDownUsable(Query);
  if (keptWhere) {
    PrepareKeptSourcesForRun(Query, planLines);
  } else if (!Query.Parsed.IdentityOnly) {
    PrepareSourcesForRun(Query, planLines);
  }
  TSubSelects subSelects(Query, planLines);
  if (Query.Prepared.LiveResult) {
    ExecuteLiveSelect(Query, planLines);
    Query.ResultTable()->SetToBegin();
  } else {
    TFilterPassesAsk ask(Query);
    try {
      completed = ExecuteCannedSelect(Query, planLines, subSelects, keptWhere);
    } catch (const EFilterPassAborted&) {
      // Stopped in a filter's pass: its set is half built. The result holds
      // what was made by then (nothing made is still to come).
      AbandonSourceFilters(Query);
      TDataCursor& result = *Query.ResultTable();
      result.ForceRefresh();
      result.SetIndexPos(0);
      result.SetToBegin();
      completed = false;
    }
  }
  TDataCursor& result = *Query.ResultTable();
  // A result made as read is counted when asked (TQueryStatement::RowsAffected).
  Query.Run.RowsAffected = RowsPending(&result) ? 0 : result.RecordCount();
  ResultSet = &result;
  Query.Run.IsOpen = true;
  return completed;
}

}  // namespace kelvor

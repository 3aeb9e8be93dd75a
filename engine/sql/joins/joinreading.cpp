// Nested-loop reading of joined rows (see joinreading.h).
#include "sql/joins/joinreading.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <span>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "expressions/pendingnodes.h"
#include "foundation/engine/errors.h"
#include "sql/joins/joinfilters.h"

namespace kelvor {

namespace {

// The table stands at an end: its row reads as NULL.
void ClearRow(TSourceTable& Table) { Table.DataCursor()->ClearRecord(Table.CurRecordBuffer()); }

// Visit(Join) for every join of Query whose target is Table.
template <class TVisit>
void ForEachJoinTargeting(const TDataQuery& Query, const TSourceTable& Table, TVisit&& Visit) {
  for (const auto& source : Query.Parsed.SourceTables) {
    for (const auto& join : source->Joins) {
      if (join->TargetTable == &Table) Visit(*join);
    }
  }
}

// Whether Condition reads alike on every run: no statement parameter (a
// kept filter holds the value it was built with, not the next run's) and no
// function call (whose value may change between runs, as the date's). Its
// answer is kept with the join (TJoin::ReadsAlikeTree).
bool ReadsAlikeOnEveryRun(const std::vector<TExpToken*>& Parameters, const TExpToken& Condition) {
  // The pending nodes stay in the frame unless the tree is wide (a long
  // chain of AND or OR down its left operands is walked without growing
  // them).
  TPendingNodes<const TExpToken*> pending(&Condition);
  while (!pending.Empty()) {
    for (const TExpToken* node = pending.Pop(); node != nullptr; node = node->LeftExpToken()) {
      if (node->TokenType == etFUNC ||
          std::find(Parameters.begin(), Parameters.end(), node) != Parameters.end())
        return false;
      if (node->RightExpToken() != nullptr) pending.Push(node->RightExpToken());
      for (int32_t i = 0; i < node->ArgumentCount(); ++i) {
        if (const TExpToken* argument = node->ArgumentAt(i); argument != nullptr) pending.Push(argument);
      }
    }
  }
  return true;
}

// The join filter the last run left on the target's cursor serves this run
// as it is: its tree depends only on the join and its target, and its
// constants are worked out for each outer row (unless the condition holds a
// statement parameter or a function call). Not when this run writes a
// plan (the filter's lines are written as it is added), for a data change,
// when costs take part in the filter's optimisation, or when the filter's
// records are in effect (they are for the last run's last outer row, and
// the tables are refreshed and the join order found before any join is
// read): a filter that a key range served stays switched off.
bool JoinFilterKept(const TDataQuery& Query, TJoin& Join) {
  if (Join.JoinFilterHandle == 0 || Query.GeneratePlan() || Query.Parsed.QueryType != qtSelect ||
      Query.Parsed.JoinOptimizeCosts || Join.TargetTable == nullptr || !Join.TargetTable->IsOpen() ||
      Join.JoinTokens == nullptr)
    return false;
  const TFilter* filter = FindCursorFilter(*Join.TargetTable->DataCursor(), Join.JoinFilterHandle);
  if (filter == nullptr || filter->FilterTokens() != Join.JoinFilterTree || filter->IsActive()) return false;
  if (Join.ReadsAlikeTree == Join.JoinTokens.get()) return true;
  if (!ReadsAlikeOnEveryRun(Query.QueryStatement().ConstantParameters(), *Join.JoinTokens)) return false;
  Join.ReadsAlikeTree = Join.JoinTokens.get();
  return true;
}

}  // namespace

void ResetJoins(TDataQuery& Query) {
  for (auto& table : Query.Parsed.SourceTables) {
    for (auto& join : table->Joins) {
      if (!JoinFilterKept(Query, *join)) join->DropJoinFilter();
      join->ScanTokensGenerated = false;
    }
    table->EndOfTable = false;
    table->BeginOfTable = false;
  }
}

void DropSourceFilters(TDataQuery& Query) {
  // The joins and their targets gathered in one pass: each table looks
  // among them, not through every table's joins again.
  std::vector<TJoin*> joins;
  joins.reserve(Query.Parsed.SourceTables.size());
  for (const auto& source : Query.Parsed.SourceTables) {
    for (const auto& join : source->Joins) {
      if (join->TargetTable != nullptr) joins.push_back(join.get());
    }
  }
  const auto forEachJoinTargeting = [&](const TSourceTable& Table, auto&& Visit) {
    for (TJoin* join : joins) {
      if (join->TargetTable == &Table) Visit(*join);
    }
  };
  for (auto& table : Query.Parsed.SourceTables) {
    if (!table->IsOpen()) continue;
    TDataCursor& cursor = *table->DataCursor();
    int32_t kept = 0;
    forEachJoinTargeting(*table, [&](const TJoin& Join) { kept += Join.JoinFilterHandle != 0 ? 1 : 0; });
    // ResetJoins found each kept filter on the cursor: the same count means
    // there is nothing else.
    if (kept > 0 && kept == cursor.Filters().Count()) continue;
    // A cursor without filters or a range (a statement's first run) has
    // nothing to drop or show anew: the run's refresh and reads follow.
    if (cursor.Filters().Count() == 0 && !cursor.RangeInEffect()) {
      forEachJoinTargeting(*table, [](TJoin& Join) { Join.ForgetJoinFilter(); });
      continue;
    }
    cursor.DropFilter(0, true);
    forEachJoinTargeting(*table, [](TJoin& Join) { Join.ForgetJoinFilter(); });
  }
}

void AbandonSourceFilters(TDataQuery& Query) {
  Query.Run.KeptWhere = {};
  for (auto& table : Query.Parsed.SourceTables) {
    for (auto& join : table->Joins) join->ForgetJoinFilter();
    if (table->IsOpen() && table->DataCursor()->Filters().Count() != 0)
      table->DataCursor()->DropFilter(0, true);
  }
}

// ---- Single-table reading ------------------------------------------------------------------------

bool TJoinReader::RowPasses(TSourceTable& Table) {
  if (Table.CurRecordBuffer()[0] != 0) return false;  // a deleted row
  if (Table.JoinScanTokens != nullptr && !JoinScanCheck(Table).Holds(FQuery, FRowFields, FSubSelects))
    return false;
  for (TPlacedCondition& placed : FPlaced) {
    if (placed.Table == &Table && !placed.Check.Holds(FQuery, FRowFields, FSubSelects)) return false;
  }
  return true;
}

TRowCheck& TJoinReader::JoinScanCheck(const TSourceTable& Table) {
  // A table's condition stays as it is through a run (the joins were
  // reduced when the statement was prepared).
  for (TJoinScanCheck& scan : FJoinScanChecks) {
    if (scan.Table != &Table) continue;
    assert(&scan.Check.Condition() == Table.JoinScanTokens.get());
    return scan.Check;
  }
  return FJoinScanChecks.emplace_back(TJoinScanCheck{&Table, TRowCheck(*Table.JoinScanTokens)}).Check;
}

// ---- Scan conditions -----------------------------------------------------------------------------

namespace {

// The parts of an AND chain.
void CollectConjuncts(TExpToken& Node, std::vector<TExpToken*>& Parts) {
  if (Node.TokenType == etBINARY && Node.TokenOperator == eoAND && Node.LeftExpToken() != nullptr &&
      Node.RightExpToken() != nullptr) {
    CollectConjuncts(*Node.LeftExpToken(), Parts);
    CollectConjuncts(*Node.RightExpToken(), Parts);
    return;
  }
  Parts.push_back(&Node);
}

// The tables of a query in reading order (the join tree from the driver,
// each table before the targets of its joins, those in the joins' order),
// and whether a table is reached through inner joins alone.
struct TReadingOrder {
  std::vector<const TSourceTable*> Tables;
  std::vector<bool> Inner;

  void Add(const TSourceTable& Table, bool InnerPath) {
    Tables.push_back(&Table);
    Inner.push_back(InnerPath);
    for (const auto& join : Table.Joins) {
      if (join->TargetTable == nullptr) continue;
      Add(*join->TargetTable, InnerPath && (join->JoinType == jtInner || join->JoinType == jtNone));
    }
  }
  // The position of a table; -1 when it is not in the tree.
  int Position(const void* Table) const {
    for (size_t i = 0; i < Tables.size(); ++i)
      if (Tables[i] == Table) return static_cast<int>(i);
    return -1;
  }
};

// The last position in reading order among the tables Node reads; -1 when
// some column is not bound to a table of the tree or a sub-select runs.
int LastTablePosition(const TReadingOrder& Order, const TExpToken& Node) {
  if (Node.TokenOperator == eoSUBIN || Node.TokenOperator == eoNOTSUBIN) return -1;
  int last = 0;
  if (Node.TokenType == etFIELD) {
    last = Order.Position(Node.DataSource);
    if (last < 0) return -1;
  }
  const auto visit = [&](const TExpToken* Operand) {
    if (Operand == nullptr || last < 0) return;
    const int position = LastTablePosition(Order, *Operand);
    last = position < 0 ? -1 : std::max(last, position);
  };
  visit(Node.LeftExpToken());
  visit(Node.RightExpToken());
  for (int32_t i = 0; i < Node.ArgumentCount(); ++i) visit(Node.ArgumentAt(i));
  return last;
}

}  // namespace

void TJoinReader::PlaceScanConditions() {
  FPlaced.clear();
  FWholeRow.clear();
  const TSourceTable* master = FQuery.MasterSourceTable();
  if (FQuery.Prepared.ScanExpressionTokens == nullptr || master == nullptr || master->Joins.empty()) return;
  TReadingOrder order;
  order.Add(*master, true);
  std::vector<TExpToken*> parts;
  CollectConjuncts(*FQuery.Prepared.ScanExpressionTokens, parts);
  for (TExpToken* part : parts) {
    const int last = LastTablePosition(order, *part);
    if (last > 0 && order.Inner[static_cast<size_t>(last)])
      FPlaced.push_back({order.Tables[static_cast<size_t>(last)], TRowCheck(*part)});
    else
      FWholeRow.push_back(part);
  }
}

bool TJoinReader::WholeRowPasses() {
  if (FPlaced.empty()) {
    return FQuery.Prepared.ScanExpressionTokens == nullptr ||
           ConditionHolds(FQuery, *FQuery.Prepared.ScanExpressionTokens, FRowFields, FSubSelects);
  }
  for (TExpToken* part : FWholeRow) {
    if (!ConditionHolds(FQuery, *part, FRowFields, FSubSelects)) return false;
  }
  return true;
}

void TJoinReader::Step(TSourceTable& Table, bool Backward) { StepIn(Table, Backward, RowsOf(Table)); }

void TJoinReader::StepIn(TSourceTable& Table, bool Backward, const TRowsAt& Range) {
  assert(Table.CurRecordBuffer() != nullptr);
  TDataCursor& cursor = *Table.DataCursor();
  bool& passedEnd = Backward ? Table.BeginOfTable : Table.EndOfTable;
  (Backward ? Table.EndOfTable : Table.BeginOfTable) = false;
  for (;;) {
    uint16_t answer;
    if (Range.Rows != nullptr) {
      answer = RangeStep(Range, Table, Backward);
    } else if (Range.Kept == nullptr) {
      answer = Backward ? cursor.GetPriorRecord(Table.CurRecordBuffer())
                        : cursor.GetNextRecord(Table.CurRecordBuffer());
    } else {
      assert(!Backward && "kept scans are read forward alone");
      if (Range.Kept->Replaying()) {
        answer = Range.Kept->Next(Table.CurRecordBuffer()) ? 0 : KELVOR_EOF;
      } else {
        answer = cursor.GetNextRecord(Table.CurRecordBuffer());
        if (answer == 0)
          Range.Kept->Add(Table.CurRecordBuffer());
        else
          Range.Kept->Finish(cursor);
      }
    }
    if (answer != 0) {
      passedEnd = true;
      ClearRow(Table);
      return;
    }
    passedEnd = false;
    if (RowPasses(Table)) return;
  }
}

void TJoinReader::StepFromEdge(TSourceTable& Table, bool Backward) {
  // The step reads the edge record itself: nothing is read to stand at the end.
  const TRowsAt range = RowsOf(Table);
  if (range.Rows != nullptr)
    *range.Position = Backward ? static_cast<ptrdiff_t>(range.Rows->Count()) : -1;
  else if (range.Kept == nullptr || !range.Kept->StartPass(*Table.DataCursor()))
    Table.DataCursor()->SetToEdgeUnread(!Backward);
  StepIn(Table, Backward, range);
}

void TJoinReader::RefreshRecord(TSourceTable& Table) {
  // Only data changes read a row again; they read their target's cursor.
  assert(RowsOf(Table).Rows == nullptr);
  const uint16_t answer = Table.DataCursor()->GetCurrentRecord(Table.CurRecordBuffer(), false);
  if (answer == 0) {
    Table.BeginOfTable = false;
    Table.EndOfTable = false;
    if (RowPasses(Table)) return;
  } else if (answer == KELVOR_EOF) {
    Table.EndOfTable = true;
    ClearRow(Table);
    return;
  }
  Step(Table, false);
}

// ---- Joins ---------------------------------------------------------------------------------------

uint16_t TJoinReader::RangeStep(const TRowsAt& Range, TSourceTable& Table, bool Backward) {
  const auto count = static_cast<ptrdiff_t>(Range.Rows->Count());
  ptrdiff_t& position = *Range.Position;
  position += Backward ? -1 : 1;
  if (position < 0 || position >= count) {
    position = Backward ? -1 : count;
    return Backward ? KELVOR_BOF : KELVOR_EOF;
  }
  Table.DataCursor()->CopyRangeRow(*Range.Rows, static_cast<size_t>(position), Table.CurRecordBuffer());
  return 0;
}

TJoinReader::TRowsAt TJoinReader::RowsOf(const TSourceTable& Table) {
  if (FDriverRows != nullptr && IsMaster(Table)) return {FDriverRows, &FDriverPosition};
  if (TRangeTarget* range = ReadingRange(Table); range != nullptr) return {&range->Join->RangeRows, &range->Position};
  return {nullptr, nullptr, KeptScanOf(Table)};
}

TKeptScan* TJoinReader::KeptScanOf(const TSourceTable& Table) {
  if (!FKeepScans || IsMaster(Table)) return nullptr;
  for (const TKeptScanOf& kept : FKeptScans) {
    if (kept.Table == &Table) return kept.Scan.get();
  }
  // A table shows the same rows on every pass of the run while no join
  // filter on its cursor follows the outer rows, no filter of it answers
  // differently from call to call, and no read of it takes the table's
  // lock to find other workstations' changes.
  bool keeps = Table.IsOpen() && !Table.DataCursor()->IsRemote() &&
               !Table.DataCursor()->StrictChangeDetection() && !Table.DataCursor()->Filters().NeedRefresh();
  ForEachJoinTargeting(FQuery, Table,
                       [&](const TJoin& Join) { keeps = keeps && Join.JoinTokens == nullptr; });
  FKeptScans.push_back({&Table, keeps ? std::make_unique<TKeptScan>() : nullptr});
  return FKeptScans.back().Scan.get();
}

int32_t TJoinReader::DriverRecordNumber() {
  if (FDriverRows == nullptr) return FQuery.MasterSourceTable()->DataCursor()->PhysicalRecordNumber();
  if (FDriverPosition < 0 || FDriverPosition >= static_cast<ptrdiff_t>(FDriverRows->Count())) return 0;
  return FDriverRows->RecordNumber(static_cast<size_t>(FDriverPosition));
}

TJoinReader::TRangeTarget* TJoinReader::ReadingRange(const TSourceTable& Table) {
  // Mostly the target of the join whose filter was built last (a table read
  // from its start after its filter), or, as the tables move on one after
  // the other up the join tree, the one made before the target asked for
  // last, or that one again.
  for (const size_t guess : {FLastRange, FLastRead - 1, FLastRead}) {
    if (guess < FRanges.size() && FRangeTables[guess] == &Table && FRanges[guess].Reading) {
      FLastRead = guess;
      return &FRanges[guess];
    }
  }
  for (size_t i = 0; i < FRangeTables.size(); ++i) {
    if (FRangeTables[i] == &Table && FRanges[i].Reading) {
      FLastRead = i;
      return &FRanges[i];
    }
  }
  return nullptr;
}

TJoinReader::TJoinReader(TDataQuery& Query, TPlanSink* Plan, TSubSelectService* SubSelects)
    : FQuery(Query), FPlan(Plan), FSubSelects(SubSelects) {
  // A run makes one range state per join at most: room for them at once.
  size_t joins = 0;
  for (const auto& table : Query.Parsed.SourceTables) joins += table->Joins.size();
  FRanges.reserve(joins);
  FRangeTables.reserve(joins);
  // Mostly one parameter a join (the outer key column).
  FParameters.reserve(joins);
}

TJoinReader::~TJoinReader() {
  // The joins keep their filters and range trees for the next run, not the
  // rows read last; what was looked up on the target's cursor is parked: it
  // serves the next run only while the cursor, its table's files and their
  // definitions are found as they were (see TRangeRows::ResumeChecks). The
  // lookups of whole keys stay with the join for its next run; they go to
  // the target's table when the join filter is dropped (TJoin::DropJoinFilter).
  for (const TRangeTarget& range : FRanges) {
    range.Join->RangeRows.ReleaseRows();
    range.Join->RangeRows.ParkChecks();
  }
}

TJoinReader::TRangeTarget& TJoinReader::RangeTargetOf(TJoin& Join) {
  // The joins' filters are built in the order their states were made, one
  // after the other down the join tree for each outer row: the one after
  // the last, or the last again, is mostly the one asked for.
  auto found = FRanges.end();
  for (const size_t guess : {FLastRange + 1, FLastRange}) {
    if (guess < FRanges.size() && FRanges[guess].Join == &Join) {
      found = FRanges.begin() + static_cast<ptrdiff_t>(guess);
      break;
    }
  }
  if (found == FRanges.end())
    found = std::find_if(FRanges.begin(), FRanges.end(),
                         [&](const TRangeTarget& Range) { return Range.Join == &Join; });
  if (found == FRanges.end()) {
    // A filter kept from the last run stays only alone on the target's
    // cursor: a run that adds it anew adds it after this run's WHERE filters.
    if (Join.JoinFilterHandle != 0 && Join.TargetTable->DataCursor()->Filters().Count() != 1) Join.DropJoinFilter();
    found = FRanges.insert(FRanges.end(), TRangeTarget{});
    found->Join = &Join;
    FRangeTables.push_back(Join.TargetTable);
  }
  FLastRange = static_cast<size_t>(found - FRanges.begin());
  TRangeTarget& range = *found;
  if (Join.JoinFilterHandle == 0) AddJoinFilter(Join);
  if (range.Handle == Join.JoinFilterHandle) return range;
  // Another filter (a kept one, or one added this run): not yet active.
  range = TRangeTarget{};
  range.Join = &Join;
  range.Handle = Join.JoinFilterHandle;
  // The target's cursor stays open through the run, its definitions as they
  // are: its range reads look them up once (or take over those of the last
  // run, when nothing they depend on changed since).
  Join.RangeRows.ResumeChecks();
  if (Join.RangeTree != nullptr) {
    range.ParametersFrom = FParameters.size();
    CollectJoinParameters(*Join.RangeTree, FParameters);
    range.ParametersCount = FParameters.size() - range.ParametersFrom;
  }
  return range;
}

void TJoinReader::AddJoinFilter(TJoin& Join) {
  TDataCursor& cursor = *Join.TargetTable->DataCursor();
  TExpTokenPtr tree = BuildNextJoinFilter(FQuery, *Join.TargetTable, *Join.JoinTokens, FRowFields, true);
  // The filter's tree as it was handed to the cursor, for the range reads;
  // its constants are worked out for each outer row.
  TExpTokenPtr rangeTree = BuildNextJoinFilter(FQuery, *Join.TargetTable, *Join.JoinTokens, FRowFields, true);
  const TFilterHandle handle =
      cursor.AddFilter(&FQuery, std::nullopt, tree.get(), nullptr,
                       {.FreeTokens = true, .UseExisting = true, .CalculateCosts = FQuery.Parsed.JoinOptimizeCosts});
  tree.release();  // the filter's now
  Join.ForgetJoinFilter();
  Join.JoinFilterHandle = handle;
  Join.RangeTree = std::move(rangeTree);
  const TFilter& filter = *FindCursorFilter(cursor, handle);
  Join.JoinFilterTree = filter.FilterTokens();
  Join.JoinOptimizeLevel = filter.OptimizeLevel();
  if (FPlan != nullptr) {
    plan::ConditionNotes(*FPlan, *Join.JoinTokens);
    plan::Expression(*FPlan, *Join.JoinTokens);
    plan::JoinFilterLevel(*FPlan, filter.Rewritten(), filter.OptimizeLevel(), FQuery.Parsed.JoinOptimizeCosts,
                          filter.FilterTokens()->OptimizeCost);
  }
}

void TJoinReader::BuildJoinFilter(TJoin& Join) {
  if (Join.JoinTokens == nullptr) return;
  TDataCursor& cursor = *Join.TargetTable->DataCursor();
  TRangeTarget& range = RangeTargetOf(Join);
  if (Join.RangeTree != nullptr) {
    // The same constants as for the rows read last (the same inner key for
    // the next outer row): those rows serve again.
    const bool changed = RefreshJoinParameters(
        FQuery, std::span(FParameters).subspan(range.ParametersFrom, range.ParametersCount), FRowFields);
    if (!changed && range.RowsCurrent) return;
    range.Reading = cursor.ReadRangeRows(*Join.RangeTree, Join.JoinFilterHandle, Join.RangeRows);
    range.RowsCurrent = range.Reading && FQuery.Parsed.QueryType == qtSelect;
    if (range.Reading) return;
    // No range serves the filter's shape: it is not tried again while the
    // filter is kept.
    if (!Join.RangeRows.MayServe(*Join.RangeTree)) {
      Join.RangeTree.reset();
      Join.RangeRows = TRangeRows{};  // its choice named the tree
    }
  }
  // The filter's constants for the current outer rows, then its records;
  // the target moves to an edge next (ReadFromEdge): where the cursor stood
  // before does not count.
  cursor.ResetFilter(Join.JoinFilterHandle, &FQuery, &FRowFields, static_cast<uint32_t>(FQuery.Parsed.LocaleID),
                     false);
  if (range.FilterActive) return;
  cursor.ActivateFilter(Join.JoinFilterHandle);
  range.FilterActive = true;
}

bool TJoinReader::InitializeJoin(TJoin& Join, bool Backward) {
  BuildJoinFilter(Join);
  TSourceTable& target = *Join.TargetTable;
  if (FPlan != nullptr && !Join.ScanTokensGenerated && target.JoinScanTokens != nullptr) {
    plan::JoinScanCondition(*FPlan, *target.JoinScanTokens);
    Join.ScanTokensGenerated = true;
  }
  const bool found = ReadFromEdge(target, Backward);
  // The target without a row stands for the row only through an outer
  // join, or inside tables set to their ends: only then do the tables
  // joined from it take their ends too (see EndsKept).
  if (!found && (Join.JoinType == jtLeftOuter || EndsKept())) InitializeAllJoins(target, Backward);
  return Join.JoinType == jtLeftOuter || found;
}

void TJoinReader::InitializeAllJoins(TSourceTable& Table, bool Backward) {
  struct TKeptScope {
    int& Depth;
    explicit TKeptScope(int& Value) : Depth(++Value) {}
    ~TKeptScope() { --Depth; }
  } kept(FKeptEnds);
  for (auto& join : Table.Joins) InitializeJoin(*join, Backward);
}

// ---- Joined reading ------------------------------------------------------------------------------

bool TJoinReader::StartJoins(TSourceTable& Table, bool Backward) {
  size_t position = 0;
  while (position < Table.Joins.size()) {
    if (InitializeJoin(*Table.Joins[position], Backward)) {
      ++position;
      continue;
    }
    // No row of this join for the rows the joins before it stand on (its
    // condition may read them): those move on first, in odometer order.
    if (!PriorJoinRead(Table, static_cast<int>(position) - 1, Backward)) return false;
  }
  return true;
}

bool TJoinReader::ReadFromEdge(TSourceTable& Table, bool Backward) {
  const bool stepBack = StepsBackward(Table, Backward);
  StepFromEdge(Table, stepBack);
  while (!PassedEnd(Table, stepBack)) {
    if (StartJoins(Table, Backward)) return true;
    Step(Table, stepBack);
  }
  // The tables joined from here take their ends in InitializeJoin, when
  // they are kept.
  return false;
}

bool TJoinReader::ReadOn(TSourceTable& Table, bool Backward) {
  const bool stepBack = StepsBackward(Table, Backward);
  if (Table.Joins.empty()) {
    Step(Table, stepBack);
    return !PassedEnd(Table, stepBack);
  }
  if (PriorJoinRead(Table, static_cast<int>(Table.Joins.size()) - 1, Backward)) return true;
  for (;;) {
    Step(Table, stepBack);
    if (PassedEnd(Table, stepBack)) {
      if (!IsMaster(Table) && EndsKept()) InitializeAllJoins(Table, Backward);
      return false;
    }
    if (StartJoins(Table, Backward)) return true;
  }
}

bool TJoinReader::PriorJoinRead(TSourceTable& Table, int JoinPos, bool Backward) {
  if (JoinPos < 0) return false;
  TJoin& join = *Table.Joins[static_cast<size_t>(JoinPos)];
  if (ReadOn(*join.TargetTable, Backward)) return true;
  // The joins before it move on; this one starts again for their new rows
  // (its condition may read them).
  while (PriorJoinRead(Table, JoinPos - 1, Backward)) {
    if (InitializeJoin(join, Backward)) return true;
  }
  return false;
}

bool TJoinReader::RefreshRecordRead(TSourceTable& Table) {
  RefreshRecord(Table);
  for (;;) {
    if (Table.EndOfTable) {
      InitializeAllJoins(Table, false);
      return false;
    }
    if (StartJoins(Table, false)) return true;
    Step(Table, false);
  }
}

}  // namespace kelvor

// The join ordering (see joinorder.h).
#include "sql/optimizer/joinorder.h"

#include <algorithm>

#include "cursor/facade/datacursor.h"
#include "cursor/filters/filteroptimizer.h"
#include "sql/joins/joinfilters.h"
#include "sql/joins/joingraph.h"
#include "sql/optimizer/joinsetup.h"

namespace kelvor {

namespace {

// The new level is kept only when it does not lower the old one.
bool LevelKept(TOptimizeLevel Old, TOptimizeLevel New) {
  switch (Old) {
    case olFull: return New == olFull;
    case olPartial: return New != olNone;
    default: return true;
  }
}

// The highest join order of the tables Node reads (0 without columns).
uint16_t LatestTableRead(const TDataQuery& Query, const TExpToken& Node) {
  if (Node.TokenType == etFIELD) {
    const auto* owner = static_cast<const TDataQuery*>(Node.SourceObject);
    if (owner != nullptr && owner != &Query) return 0;
    const TSourceTable* table = Query.ColumnSourceTable(Node);
    return table != nullptr ? table->JoinOrder : 0;
  }
  uint16_t latest = 0;
  if (Node.LeftExpToken() != nullptr) latest = std::max(latest, LatestTableRead(Query, *Node.LeftExpToken()));
  if (Node.RightExpToken() != nullptr) latest = std::max(latest, LatestTableRead(Query, *Node.RightExpToken()));
  for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
    if (const TExpToken* argument = Node.ArgumentAt(i); argument != nullptr)
      latest = std::max(latest, LatestTableRead(Query, *argument));
  }
  return latest;
}

}  // namespace

TOptimizeLevel TJoinOrdering::ComputeJoinLevel() {
  TOptimizeLevel level = olFull;
  for (auto& table : FQuery.Parsed.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->JoinTokens == nullptr) continue;
      // Only planned: the filter itself is added (and its plan lines
      // written) when the join is first read, in the order finally kept.
      join->JoinOptimizeLevel = JoinFilterLevel(FQuery, *join, *join->JoinTokens, FReader.RowFields());
      level = EvaluateAndOptimizeLevels(level, join->JoinOptimizeLevel);
    }
  }
  return level;
}

TSourceTable* TJoinOrdering::SmallestCandidate(int32_t Below) {
  TSourceTable* master = FQuery.MasterSourceTable();
  TSourceTable* kept = nullptr;
  int32_t keptCount = Below;
  for (auto& each : FQuery.Parsed.SourceTables) {
    TSourceTable& table = *each;
    // The count first: the walks over the joins below (each through every
    // table) are asked only of a table that would be kept.
    const int32_t count = table.DataCursor()->RecordCount();
    if (kept != nullptr ? count >= keptCount : count >= Below) continue;
    TSourceTable* parent = JoinSourceOf(FQuery, jtInner, table);
    if (parent == nullptr) continue;
    if (std::find(FTriedDrivers.begin(), FTriedDrivers.end(), &table) != FTriedDrivers.end()) continue;
    if (IsUnderJoin(FQuery, *parent, jtLeftOuter)) continue;
    if (FQuery.Parsed.QueryType != qtSelect && (&table == master || &RootOf(FQuery, table) == master)) continue;
    kept = &table;
    keptCount = count;
  }
  return kept;
}

bool TJoinOrdering::HasSmallerDriver() {
  if (FQuery.Parsed.NoJoinOptimizations) return false;
  for (auto& table : FQuery.Parsed.SourceTables) {
    if (table->JoinScanTokens != nullptr) return false;
  }
  TSourceTable* master = FQuery.MasterSourceTable();
  TSourceTable* candidate = SmallestCandidate(master->DataCursor()->RecordCount());
  return candidate != nullptr && candidate != master;
}

TSourceTable* TJoinOrdering::MakeSmallerDriver() {
  TSourceTable* master = FQuery.MasterSourceTable();
  if (TSourceTable* candidate = SmallestCandidate(master->DataCursor()->RecordCount()); candidate != nullptr) {
    TJoinSetup setup(FQuery);
    setup.RerootJoinTree(jtInner, *candidate);
    setup.RenumberJoinOrders();
  }
  return master;
}

void TJoinOrdering::RestoreDriver(TSourceTable& Table) {
  TJoinSetup setup(FQuery);
  setup.RerootJoinTree(jtInner, Table);
  setup.RenumberJoinOrders();
}

bool TJoinOrdering::JoinConditionsInOrder() {
  for (auto& table : FQuery.Parsed.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->JoinTokens != nullptr && LatestTableRead(FQuery, *join->JoinTokens) > join->TargetTable->JoinOrder)
        return false;
    }
  }
  return true;
}

void TJoinOrdering::OptimizeJoinOrder() {
  FTriedDrivers.clear();
  // Without a plan to write and without a driver to try, the joins' levels
  // are not needed: each join's filter finds its own when it is added.
  if (FPlan == nullptr && !HasSmallerDriver()) return;
  const TOptimizeLevel before = ComputeJoinLevel();
  if (FPlan != nullptr) plan::JoinOrdering(*FPlan, FQuery);
  bool tried = false;
  bool kept = false;
  for (size_t round = 0; round < FQuery.Parsed.SourceTables.size(); ++round) {
    if (!HasSmallerDriver()) break;
    tried = true;
    TSourceTable* previous = MakeSmallerDriver();
    FTriedDrivers.push_back(FQuery.MasterSourceTable());
    if (LevelKept(before, ComputeJoinLevel()) && JoinConditionsInOrder()) {
      kept = true;
      break;
    }
    RestoreDriver(*previous);
  }
  if (FPlan != nullptr) plan::JoinOrderingResult(*FPlan, FQuery, kept, tried);
}

void TJoinOrdering::KeepDeclaredOrder() {
  if (FPlan == nullptr) return;
  ComputeJoinLevel();
  plan::JoinOrdering(*FPlan, FQuery);
  plan::JoinOrderingResult(*FPlan, FQuery, false, false);
}

}  // namespace kelvor

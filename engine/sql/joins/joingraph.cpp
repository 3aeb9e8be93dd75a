// Questions about the join tree (see joingraph.h).
#include "sql/joins/joingraph.h"

#include <vector>

namespace kelvor {

// Source tables are asked in their listed order and the first join found wins, so if several
// tables join Table this way, the earliest listed decides.
TJoin* JoinTo(const TDataQuery& Query, TJoinType JoinType, const TSourceTable& Table) {
  for (const auto& source : Query.Parsed.SourceTables) {
    if (TJoin* join = source->GetJoin(JoinType, Table); join != nullptr) return join;
  }
  return nullptr;
}

TSourceTable* JoinSourceOf(const TDataQuery& Query, TJoinType JoinType, const TSourceTable& Table) {
  TJoin* join = JoinTo(Query, JoinType, Table);
  return join != nullptr ? &join->SourceTable() : nullptr;
}

bool IsInnerJoinTarget(const TDataQuery& Query, const TSourceTable& Table) {
  return JoinTo(Query, jtInner, Table) != nullptr;
}

// Climbs through inner parents only. With C left outer joined to A and A inner joined to B, asking
// about B for jtLeftOuter finds nothing at B, moves to A and finds C's join there.
bool IsUnderJoin(const TDataQuery& Query, const TSourceTable& Table, TJoinType JoinType) {
  // The tree has no cycles; the bound only keeps a malformed one from looping.
  const TSourceTable* table = &Table;
  for (size_t step = 0; table != nullptr && step <= Query.Parsed.SourceTables.size(); ++step) {
    if (JoinTo(Query, JoinType, *table) != nullptr) return true;
    table = JoinSourceOf(Query, jtInner, *table);
  }
  return false;
}

TSourceTable& RootOf(const TDataQuery& Query, TSourceTable& Table) {
  TSourceTable* table = &Table;
  for (size_t step = 0; step <= Query.Parsed.SourceTables.size(); ++step) {
    TSourceTable* parent = JoinSourceOf(Query, jtInner, *table);
    // The outer kinds are tried only when no inner parent exists, so an inner parent wins over an
    // outer one.
    if (parent == nullptr) parent = JoinSourceOf(Query, jtLeftOuter, *table);
    if (parent == nullptr) parent = JoinSourceOf(Query, jtRightOuter, *table);
    if (parent == nullptr) break;
    table = parent;
  }
  return *table;
}

bool IsTypedJoinTarget(const TDataQuery& Query, const TSourceTable& Table, const TJoin* Except) {
  for (const auto& source : Query.Parsed.SourceTables) {
    for (const auto& join : source->Joins) {
      // Joins are told apart by address: a null Except leaves none out.
      if (join.get() != Except && join->JoinType != jtNone && join->TargetTable == &Table) return true;
    }
  }
  return false;
}

bool ReachesThroughJoins(const TSourceTable& From, const TSourceTable& To) {
  std::vector<const TSourceTable*> seen{&From};
  std::vector<const TSourceTable*> open{&From};
  while (!open.empty()) {
    const TSourceTable* table = open.back();
    open.pop_back();
    for (const auto& join : table->Joins) {
      const TSourceTable* target = join->TargetTable;
      // Tested before the look-up in seen, which holds From from the start: when To is From, the
      // answer is true only if some join leads back to it.
      if (target == &To) return true;
      bool known = false;
      for (const TSourceTable* s : seen) known = known || s == target;
      if (!known) {
        // Marked when pushed, so a table is expanded once at most and the walk ends even on a
        // cycle.
        seen.push_back(target);
        open.push_back(target);
      }
    }
  }
  return false;
}

}  // namespace kelvor

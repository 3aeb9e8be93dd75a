// Join objects and the join lists of source tables.
#include "sql/model/join.h"

#include <algorithm>

#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "sql/model/columnscope.h"
#include "sql/model/sourcetable.h"

namespace kelvor {

// An etBINARY node may be a comparison, a logical operator or something else, so the operator
// decides; AND and OR give false here.
bool IsComparisonNode(const TExpToken& Node) {
  if (Node.TokenType != etBINARY && Node.TokenType != etCOMPARE) return false;
  switch (Node.TokenOperator) {
    case eoEQ: case eoNE: case eoGT: case eoLT: case eoGE: case eoLE: return true;
    default: return false;
  }
}

bool IsAndOrNode(const TExpToken& Node) {
  return Node.TokenType == etBINARY && (Node.TokenOperator == eoAND || Node.TokenOperator == eoOR);
}

namespace {

// Walks down through unary and binary nodes and stops at each comparison, whose operands are not
// searched further. The comparison test must come before the etBINARY test, since a comparison can
// be etBINARY itself and would otherwise be descended into, not flipped.
void FlipComparisons(TExpToken& Node) {
  if (Node.TokenType == etUNARY) {
    if (Node.LeftExpToken() != nullptr) FlipComparisons(*Node.LeftExpToken());
  } else if (IsComparisonNode(Node)) {
    FlipComparison(Node);
  } else if (Node.TokenType == etBINARY) {
    if (Node.LeftExpToken() != nullptr) FlipComparisons(*Node.LeftExpToken());
    if (Node.RightExpToken() != nullptr) FlipComparisons(*Node.RightExpToken());
  }
}

// A side of a comparison whose first column belongs to Parent.
bool SideReads(const TColumnScope& Scope, TExpToken* Side, const TSourceTable& Parent) {
  if (Side == nullptr) return false;
  TExpToken* field = FindFirstFieldToken(*Side);
  // One column speaks for the whole side: for A.X + B.Y only the column found first is looked up,
  // and the other table goes unnoticed.
  return field != nullptr && Scope.ColumnSourceTable(*field) == &Parent;
}

bool ComparesColumnOf(const TColumnScope& Scope, const TExpToken& Node, const TSourceTable& Parent) {
  if (IsComparisonNode(Node))
    return SideReads(Scope, Node.LeftExpToken(), Parent) || SideReads(Scope, Node.RightExpToken(), Parent);
  if (IsAndOrNode(Node)) {
    return (Node.LeftExpToken() != nullptr && ComparesColumnOf(Scope, *Node.LeftExpToken(), Parent)) ||
           (Node.RightExpToken() != nullptr && ComparesColumnOf(Scope, *Node.RightExpToken(), Parent));
  }
  return false;
}

}  // namespace

// The join owns its condition tree but only points at the two tables, which must outlive it or at
// least its filter.
TJoin::TJoin(TSourceTable& Owner, TJoinType JoinType, TExpTokenPtr NextJoinToken, TSourceTable& TargetTable)
    : JoinType(JoinType), TargetTable(&TargetTable), JoinTokens(std::move(NextJoinToken)), FSourceTable(&Owner) {}

TJoin::~TJoin() {
  DropJoinFilter();
  JoinTokens.reset();
}

void TJoin::ForgetJoinFilter() noexcept {
  JoinFilterHandle = 0;
  JoinFilterTree = nullptr;
  // The rows' choice of range points into the tree: both go together.
  RangeTree.reset();
  RangeRows = TRangeRows{};
}

// The handle is copied first because ForgetJoinFilter sets it to 0. The join's own state is
// cleared even when the target is closed; only the cursor calls need it open. Being noexcept, and
// called from the destructor, this must let no exception out of DropFilter, as that would end the
// program.
void TJoin::DropJoinFilter() noexcept {
  const TFilterHandle handle = JoinFilterHandle;
  // What the range reads looked up by whole keys goes to the target's table
  // (for the next statement that reads it, see TTableLookups) before the
  // rows' state is dropped with the filter.
  if (TargetTable != nullptr && TargetTable->IsOpen()) TargetTable->DataCursor()->ParkRangeRows(RangeRows);
  ForgetJoinFilter();
  if (handle == 0 || TargetTable == nullptr || !TargetTable->IsOpen()) return;
  try {
    TargetTable->DataCursor()->DropFilter(handle, true);
  } catch (...) {
    // Dropped already with the cursor's other filters: nothing is left to free.
  }
}

void TJoin::AddJoinTokens(TJoinType NewJoinType, TExpTokenPtr NextJoinToken) {
  // Without a condition nothing changes, not even the join type, so a Cartesian join stays one.
  if (NextJoinToken == nullptr) return;
  JoinType = NewJoinType;
  ReadsAlikeTree = nullptr;
  AndExpression(JoinTokens, std::move(NextJoinToken));
}

void TJoin::FlipJoinTokens() {
  if (JoinTokens != nullptr) FlipComparisons(*JoinTokens);
}

// Looks through the whole chain below: with A joined to B and B to C, the join from A to B also
// depends on D when the condition joining C compares a column of D. No visited tables are
// remembered, so the joins must not form a cycle.
bool TJoin::DependsUpon(const TSourceTable& Parent) const {
  if (JoinTokens != nullptr && ComparesColumnOf(FSourceTable->Owner(), *JoinTokens, Parent)) return true;
  if (TargetTable == nullptr) return false;
  return std::any_of(TargetTable->Joins.begin(), TargetTable->Joins.end(),
                     [&](const auto& Join) { return Join->DependsUpon(Parent); });
}

const char* JoinTypeText(TJoinType JoinType) {
  switch (JoinType) {
    case jtNone: return "CARTESIAN JOIN";
    case jtInner: return "INNER JOIN";
    case jtLeftOuter: return "LEFT OUTER JOIN";
    default: return "";
  }
}

// ---- The join lists of source tables ----------------------------------------------------------

TJoin& TSourceTable::AddJoin(TJoinType NewJoinType, TExpTokenPtr NextJoinToken, TSourceTable& NewTargetTable) {
  for (auto& join : Joins) {
    // A Cartesian join to the same table is taken over: after jtNone to B, an inner condition on B
    // turns that join into the inner join and adds no second one. Other differing types get a join
    // of their own.
    if (join->TargetTable == &NewTargetTable && (join->JoinType == NewJoinType || join->JoinType == jtNone)) {
      join->AddJoinTokens(NewJoinType, std::move(NextJoinToken));
      return *join;
    }
  }
  Joins.push_back(std::make_unique<TJoin>(*this, NewJoinType, std::move(NextJoinToken), NewTargetTable));
  return *Joins.back();
}

void TSourceTable::BumpJoinOrders() {
  for (auto& join : Joins) {
    // A join of a table to itself would recurse without end. From order 0, a chain of A, B and C
    // numbers B 1 and C 2; a table reached twice keeps the number written last.
    if (join->JoinType == jtNone || join->TargetTable == this) continue;
    join->TargetTable->JoinOrder = static_cast<uint16_t>(JoinOrder + 1);
    join->TargetTable->BumpJoinOrders();
  }
}

size_t TSourceTable::GetJoinPosition(const TJoin& ExistingJoin) const {
  size_t position = 0;
  for (size_t i = 0; i < Joins.size(); ++i) {
    // The loop runs on after a match because the last one counts: with joins to B, C and D and a
    // dependence on B and D, the position is 3, just behind D. With no dependence it is 0.
    if (ExistingJoin.DependsUpon(*Joins[i]->TargetTable)) position = i + 1;
  }
  return position;
}

void TSourceTable::AddJoinScanTokens(TExpTokenPtr NextJoinToken) {
  AndExpression(JoinScanTokens, std::move(NextJoinToken));
}

// Unlike AddJoin, this wants the exact type, so a jtNone join is not found when another type is
// asked for.
TJoin* TSourceTable::GetJoin(TJoinType NewJoinType, const TSourceTable& NewTargetTable) const {
  for (const auto& join : Joins) {
    if (join->JoinType == NewJoinType && join->TargetTable == &NewTargetTable) return join.get();
  }
  return nullptr;
}

// Each join destroyed here may still call its target's cursor to drop a filter, so the target
// tables must be alive. The query's destructor therefore runs this on all its tables before it
// frees the first one.
void TSourceTable::FreeJoins() noexcept {
  while (!Joins.empty()) Joins.pop_back();
}

}  // namespace kelvor

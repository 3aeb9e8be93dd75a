// The join tree's set-up and re-rooting (see joinsetup.h).
#include "sql/optimizer/joinsetup.h"

#include <algorithm>

#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "sql/joins/joingraph.h"
#include "sql/joins/tablesets.h"
#include "sql/model/columnbinding.h"

namespace kelvor {

namespace {

TExpressionVerifier& JoinVerifier(TDataQuery& Query) { return *Query.QueryStatement().ExpressionVerifier(); }

// Picks the table further down the join order. A missing table yields to the other one, and on
// equal orders B wins.
TSourceTable* LaterOf(TSourceTable* A, TSourceTable* B) {
  if (A == nullptr) return B;
  if (B == nullptr) return A;
  return B->JoinOrder >= A->JoinOrder ? B : A;
}

}  // namespace

// A chain of untyped links: tables A, B and C get A to B and B to C, so a table without a join
// condition still hangs in the tree. AddJoin later turns such a link into a typed join when a
// condition between the same two tables comes. Testing i + 1 keeps an empty list from wrapping
// below zero.
void TJoinSetup::LinkSourceTables() {
  for (size_t i = 0; i + 1 < FQuery.Parsed.SourceTables.size(); ++i)
    FQuery.Parsed.SourceTables[i]->AddJoin(jtNone, nullptr, *FQuery.Parsed.SourceTables[i + 1]);
}

// Finds the table the condition ties Target to, nullptr when there is none. It may turn
// comparisons inside Node around on the way, so the tree is changed even though only a table is
// answered.
TSourceTable* TJoinSetup::SourceOf(const TSourceTable& Target, TExpToken& Node) {
  if (IsAndOrNode(Node)) {
    TSourceTable* left = Node.LeftExpToken() != nullptr ? SourceOf(Target, *Node.LeftExpToken()) : nullptr;
    TSourceTable* right = Node.RightExpToken() != nullptr ? SourceOf(Target, *Node.RightExpToken()) : nullptr;
    // The later table wins because both sides need their rows by then: for target C, a condition
    // on A (order 1) and B (order 2) hangs C below B, where A's row is there too.
    return LaterOf(left, right);
  }
  if (Node.TokenType == etUNARY && Node.TokenOperator == eoNOT)
    return Node.LeftExpToken() != nullptr ? SourceOf(Target, *Node.LeftExpToken()) : nullptr;
  if (IsComparisonNode(Node)) {
    if (ComparesColumns(Node)) {
      TSourceTable* left = FQuery.ColumnSourceTable(*FindFirstFieldToken(*Node.LeftExpToken()));
      TSourceTable* right = FQuery.ColumnSourceTable(*FindFirstFieldToken(*Node.RightExpToken()));
      if (left != nullptr && left != &Target) return left;
      if (right == nullptr || right == &Target) return nullptr;
      // The source's column belongs on the left: T.x = S.y with target T is turned around and
      // answers S, while S.y = T.x was answered above as it stands. T.x = T.y names no source.
      if (left == &Target) FlipComparison(Node);
      return right;
    }
    if (ComparesOneColumnSide(Node)) {
      TExpToken* side = ExpressionHasField(*Node.LeftExpToken()) ? Node.LeftExpToken() : Node.RightExpToken();
      // A bare column falls through to nullptr, so S.x = 5 gives no source; a function over
      // columns of two tables on that side still can.
      return SourceOf(Target, *side);
    }
    return nullptr;
  }
  // A source is answered only when a later argument holds a column too. With target T, arguments
  // (S.x, T.y) and (T.x, S.y) both give S, but (S.x, 5) gives none.
  if ((Node.TokenType == etEXTBINARY || Node.TokenType == etFUNC) && Node.ArgumentCount() > 0 &&
      Node.ArgumentAt(0) != nullptr && Node.ArgumentAt(0)->TokenType == etFIELD) {
    TSourceTable* first = FQuery.ColumnSourceTable(*Node.ArgumentAt(0));
    for (int32_t i = 1; i < Node.ArgumentCount(); ++i) {
      TExpToken* argument = Node.ArgumentAt(i);
      if (argument == nullptr || !ExpressionHasField(*argument)) continue;
      if (first != nullptr && first != &Target) return first;
      TSourceTable* other = FQuery.ColumnSourceTable(*FindFirstFieldToken(*argument));
      if (other != nullptr && other != &Target) return other;
    }
  }
  return nullptr;
}

TSourceTable* TJoinSetup::FindJoinSource(const TSourceTable& Target, TExpToken& Condition) {
  return SourceOf(Target, Condition);
}

// Walks the whole tree below Node, while Condition stays the complete condition so that the error
// points at it.
void TJoinSetup::CheckJoinColumns(const TSourceTable& Target, const TSourceTable& Source, TExpToken& Condition,
                                  TExpToken& Node) {
  if (Node.TokenType == etFIELD) {
    const auto* owner = static_cast<const TDataQuery*>(Node.SourceObject);
    if (owner != nullptr && owner != &FQuery) return;  // a value of another query
    const TSourceTable* table = FQuery.ColumnSourceTable(Node);
    // The target's own columns pass, since the orders are equal. With a target of order 2, a
    // column of the table of order 3 is refused: its row is not read yet.
    if (table != nullptr && table->JoinOrder > Target.JoinOrder)
      JoinVerifier(FQuery).GeneralError(Condition, "Table correlation name " + Source.AliasName() +
                                                       " in JOIN clause expression is invalid");
    return;
  }
  if (Node.LeftExpToken() != nullptr) CheckJoinColumns(Target, Source, Condition, *Node.LeftExpToken());
  if (Node.RightExpToken() != nullptr) CheckJoinColumns(Target, Source, Condition, *Node.RightExpToken());
  for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
    if (TExpToken* argument = Node.ArgumentAt(i); argument != nullptr)
      CheckJoinColumns(Target, Source, Condition, *argument);
  }
}

// Needs the join orders set, as both checks below compare them. Each condition moves into its
// join, which leaves JoinTokens empty in the list, so the list can be worked through only once.
void TJoinSetup::AddJoinExpressions(bool AllowUnknownTypes) {
  for (auto& expression : FQuery.Parsed.JoinExpressions) {
    TSourceTable& target = *expression->TargetTable;
    TExpToken& condition = *expression->JoinTokens;
    VerifyCondition(FQuery, condition, AllowUnknownTypes);
    TSourceTable* source = FindJoinSource(target, condition);
    if (source == nullptr)
      JoinVerifier(FQuery).GeneralError(
          condition, "JOIN clause expression for table " + target.AliasName() + " is invalid");
    if (source->JoinOrder >= target.JoinOrder)
      JoinVerifier(FQuery).GeneralError(condition, "Table correlation name " + source->AliasName() +
                                                       " in JOIN clause expression is invalid");
    // SourceOf looks only at the first column of each side of a comparison; this walk covers the
    // others.
    CheckJoinColumns(target, *source, condition, condition);
    source->AddJoin(expression->JoinType, std::move(expression->JoinTokens), target);
  }
}

size_t TJoinSetup::IndexOf(const TSourceTable& Table) const {
  for (size_t i = 0; i < FQuery.Parsed.SourceTables.size(); ++i) {
    if (FQuery.Parsed.SourceTables[i].get() == &Table) return i;
  }
  FQuery.ExecuteError("Internal error: join optimization error");
}

void TJoinSetup::MoveBefore(TSourceTable& Table, TSourceTable& Before) {
  auto& tables = FQuery.Parsed.SourceTables;
  const size_t from = IndexOf(Table);
  std::unique_ptr<TSourceTable> moving = std::move(tables[from]);
  tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(from));
  // Looked up after the erase, which may have shifted it: moving A before C in A, B, C leaves B,
  // C, and C is now at 1, giving B, A, C. The two tables must differ.
  const size_t at = IndexOf(Before);
  tables.insert(tables.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
}

// Makes Table the root by turning every join on the path above it, topmost first. For A to B to C
// and Table C, the recursion first makes B the root (B to A), then C to B is turned, giving C to B
// to A. A table no join leads to is the root already.
void TJoinSetup::RerootJoinTree(TJoinType JoinType, TSourceTable& Table) {
  TJoin* parentJoin = JoinTo(FQuery, JoinType, Table);
  if (parentJoin == nullptr && JoinType == jtRightOuter) parentJoin = JoinTo(FQuery, jtInner, Table);
  if (parentJoin == nullptr) parentJoin = JoinTo(FQuery, jtNone, Table);
  if (parentJoin == nullptr) return;
  TSourceTable& parent = parentJoin->SourceTable();
  RerootJoinTree(JoinType, parent);
  // The join from the parent to Table, found again after the parent moved.
  auto& parentJoins = parent.Joins;
  // The recursion may have inserted the parent's own turned join into this list, so positions have
  // changed; the join object itself has not moved.
  const auto at = std::find_if(parentJoins.begin(), parentJoins.end(),
                               [&](const auto& Join) { return Join.get() == parentJoin; });
  if (at == parentJoins.end()) FQuery.ExecuteError("Internal error: join optimization error");
  // Taken before the erase, and it counts a join the recursion just added.
  const bool parentHadMore = parentJoins.size() > 1;
  std::unique_ptr<TJoin> join = std::move(*at);
  parentJoins.erase(at);
  // Turned around: from Table to its old parent.
  join->DropJoinFilter();
  join->FlipJoinTokens();
  join->SetSourceTable(Table);
  join->TargetTable = &parent;
  join->ScanTokensGenerated = false;
  // The table whose rows are all kept now drives: A RIGHT JOIN B becomes B LEFT JOIN A.
  if (join->JoinType == jtRightOuter) join->JoinType = jtLeftOuter;
  const size_t position = Table.GetJoinPosition(*join);
  Table.Joins.insert(Table.Joins.begin() + static_cast<std::ptrdiff_t>(position), std::move(join));
  if (parentHadMore) {
    // In the A, B, C example the list is B, A, C by now, and C goes to the front: C, B, A. Table's
    // other targets follow, so they too stand before the old parent.
    MoveBefore(Table, parent);
    for (auto& other : Table.Joins) {
      if (other->TargetTable != &parent) MoveBefore(*other->TargetTable, parent);
    }
  } else {
    std::swap(FQuery.Parsed.SourceTables[IndexOf(Table)], FQuery.Parsed.SourceTables[IndexOf(parent)]);
  }
}

// Turns one table per round and searches afresh, because re-rooting reorders the very list being
// walked.
void TJoinSetup::ConvertRightOuterJoins() {
  bool turned = false;
  for (;;) {
    TSourceTable* table = nullptr;
    for (auto& each : FQuery.Parsed.SourceTables) {
      if (IsUnderJoin(FQuery, *each, jtRightOuter)) {
        table = each.get();
        break;
      }
    }
    if (table == nullptr) break;
    // Checked before turning: re-rooting would put another table ahead of the one being changed. A
    // SELECT may be driven by any table.
    if (FQuery.Parsed.QueryType != qtSelect && &RootOf(FQuery, *table) == FQuery.MasterSourceTable())
      JoinVerifier(FQuery).GeneralError(
          table->Line, table->Column,
          table->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
    RerootJoinTree(jtRightOuter, *table);
    RenumberJoinOrders();
    turned = true;
  }
  if (!turned) return;
  // A turned-around condition may now name a table read after its target
  // (A LEFT JOIN B ON .. RIGHT JOIN C ON C.x = A.x AND B.y > 0: C drives, B
  // hangs below A), whose values are not there when the target's rows are
  // read: the same error as a condition naming a later table in FROM order.
  for (auto& source : FQuery.Parsed.SourceTables) {
    for (auto& join : source->Joins) {
      if (join->JoinTokens != nullptr)
        CheckJoinColumns(*join->TargetTable, *source, *join->JoinTokens, *join->JoinTokens);
    }
  }
}

// Drops untyped links whose target a typed join already reaches: with B to C untyped and A to C
// inner, only A to C stays. A target with two typed joins is an error.
void TJoinSetup::RemoveRedundantLinks() {
  const TSourceTable* first = nullptr;
  for (auto& table : FQuery.Parsed.SourceTables) {
    if (table->JoinOrder == 1) first = table.get();
  }
  for (auto& table : FQuery.Parsed.SourceTables) {
    auto& joins = table->Joins;
    // Backwards, so an erase does not shift the joins still to be looked at.
    for (size_t i = joins.size(); i-- > 0;) {
      TJoin& join = *joins[i];
      if (IsTypedJoinTarget(FQuery, *join.TargetTable, &join)) {
        if (join.JoinType != jtNone) {
          const AnsiString message = "Table correlation name " + join.TargetTable->AliasName() +
                                     " is the target of multiple join conditions in the WHERE or JOIN clause";
          if (join.JoinTokens != nullptr) JoinVerifier(FQuery).GeneralError(*join.JoinTokens, message);
          JoinVerifier(FQuery).GeneralError(join.TargetTable->Line, join.TargetTable->Column, message);
        }
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (join.JoinType == jtNone && join.TargetTable == first) {
        // The first table drives the loop, so no link may lead back to it.
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

// The list order decides: positions become orders 1, 2, 3 and so on, so it must run after each
// change of the list.
void TJoinSetup::RenumberJoinOrders() {
  uint16_t order = 0;
  for (auto& table : FQuery.Parsed.SourceTables) table->JoinOrder = ++order;
}

void TJoinSetup::SortByJoinOrder() {
  // Targets of one table can share an order, and the stable sort keeps those in list order.
  // Renumbering then removes ties and gaps: 1, 2, 2, 4 becomes 1, 2, 3, 4.
  std::stable_sort(FQuery.Parsed.SourceTables.begin(), FQuery.Parsed.SourceTables.end(),
                   [](const auto& A, const auto& B) { return JoinOrderLess(A.get(), B.get()); });
  RenumberJoinOrders();
}

}  // namespace kelvor

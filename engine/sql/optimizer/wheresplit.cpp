// The WHERE split (see wheresplit.h).
#include "sql/optimizer/wheresplit.h"

#include "expressions/exptree.h"
#include "foundation/text/textlib.h"
#include "sql/joins/joingraph.h"
#include "sql/joins/tablesets.h"
#include "sql/optimizer/joinsetup.h"

namespace kelvor {

void TWhereSplit::SplitWhereExpression() {
  if (FQuery.Parsed.WhereExpressionTokens == nullptr) return;
  FQuery.Parsed.WhereExpressionTokens = Split(std::move(FQuery.Parsed.WhereExpressionTokens));
  if (FQuery.Parsed.WhereExpressionTokens == nullptr) return;
  FQuery.Parsed.WhereExpressionTokens->UpperExpToken = nullptr;
}

bool TWhereSplit::ReadsTables(TExpToken& Node) {
  AnsiString tables;
  return ExpressionTables(FQuery, tables, Node) || tables.find(';') != AnsiString::npos;
}

TExpTokenPtr TWhereSplit::MoveToScan(TExpTokenPtr Node) {
  Node->UpperExpToken = nullptr;
  FQuery.AddScanCondition(std::move(Node));
  return nullptr;
}

TExpTokenPtr TWhereSplit::Split(TExpTokenPtr Node) {
  TExpToken& node = *Node;
  if (node.TokenType == etUNARY && node.TokenOperator == eoNOT) {
    // A negation over several tables is checked row by row; otherwise it is
    // a condition on one table and stays whole.
    return ReadsTables(node) ? MoveToScan(std::move(Node)) : std::move(Node);
  }
  if (IsAndOrNode(node)) {
    if (node.TokenOperator == eoOR) {
      // An OR whose sides read different tables holds for a row when either
      // does: no filter on one table can stand for it, so each candidate row
      // is checked (splitting it into filters per table would AND its sides).
      if (ReadsTables(node) || ComparesTables(FQuery, node)) return MoveToScan(std::move(Node));
      return Node;  // both sides on one table: a filter on it
    }
    TExpTokenPtr left = node.LeftExpToken() != nullptr ? Split(node.TakeLeftExpToken()) : nullptr;
    TExpTokenPtr right = node.RightExpToken() != nullptr ? Split(node.TakeRightExpToken()) : nullptr;
    if (left == nullptr) return right;
    if (right == nullptr) return left;
    node.SetLeftExpToken(std::move(left));
    node.SetRightExpToken(std::move(right));
    return Node;
  }
  if (IsComparisonNode(node)) {
    if (ComparesColumns(node)) {
      AnsiString left, right;
      const bool leftSpans = ExpressionTables(FQuery, left, *node.LeftExpToken()) || left.find(';') != AnsiString::npos;
      const bool rightSpans =
          ExpressionTables(FQuery, right, *node.RightExpToken()) || right.find(';') != AnsiString::npos;
      if (leftSpans || rightSpans) return MoveToScan(std::move(Node));
      if (SameTextAnsi(left, right)) return Node;
      return SplitJoinComparison(std::move(Node));
    }
    if (ComparesOneColumnSide(node)) {
      if (!ExpressionHasField(*node.LeftExpToken())) FlipComparison(node);
      return ReadsTables(node) ? MoveToScan(std::move(Node)) : std::move(Node);
    }
    return Node;
  }
  if (node.TokenType == etEXTBINARY || node.TokenType == etFUNC)
    return ReadsTables(node) ? MoveToScan(std::move(Node)) : std::move(Node);
  return Node;
}

TExpTokenPtr TWhereSplit::SplitJoinComparison(TExpTokenPtr Node) {
  TExpToken& node = *Node;
  AnsiString leftAlias, rightAlias;
  ExpressionTables(FQuery, leftAlias, *node.LeftExpToken());
  ExpressionTables(FQuery, rightAlias, *node.RightExpToken());
  TSourceTable* left = FQuery.FindTableByAlias(leftAlias);
  TSourceTable* right = FQuery.FindTableByAlias(rightAlias);
  if (left == nullptr || right == nullptr)
    FQuery.ExecuteError("Internal error: cannot validate table correlation names involved in join");
  // The table later in the join order goes to the right.
  if (left->JoinOrder > right->JoinOrder) {
    FlipComparison(node);
    std::swap(left, right);
  }
  bool join = false;
  if (left->IsJoinedTo(jtInner, *right)) {
    join = true;
  } else if (left->IsJoinedTo(jtLeftOuter, *right) || right->IsJoinedTo(jtLeftOuter, *left)) {
    join = false;
  } else if (right->IsJoinedTo(jtInner, *left)) {
    FlipComparison(node);
    std::swap(left, right);
    join = true;
  } else if (!IsInnerJoinTarget(FQuery, *right)) {
    join = true;
  } else if (ReachesThroughJoins(*left, *right) || IsInnerJoinTarget(FQuery, *left)) {
    join = false;
  } else {
    // The right table is joined from a third one already: the left table is
    // joined behind it instead.
    FlipComparison(node);
    std::swap(left, right);
    if ((FQuery.Parsed.QueryType == qtUpdate || FQuery.Parsed.QueryType == qtDelete) && right == FQuery.MasterSourceTable()) {
      TJoinSetup setup(FQuery);
      setup.RerootJoinTree(jtInner, *left);
      setup.RenumberJoinOrders();
    } else {
      for (auto& table : FQuery.Parsed.SourceTables) {
        if (table.get() != right && table->JoinOrder > left->JoinOrder) ++table->JoinOrder;
      }
      right->JoinOrder = static_cast<uint16_t>(left->JoinOrder + 1);
    }
    join = true;
  }
  // A join needs the right side plain: an expression with a constant in it is checked row by row.
  const TExpToken& rightSide = *node.RightExpToken();
  if (join && rightSide.TokenType != etCONST && ExpressionHasConstant(rightSide)) join = false;
  if (!join) return MoveToScan(std::move(Node));
  Node->UpperExpToken = nullptr;
  left->AddJoin(jtInner, std::move(Node), *right);
  FQuery.Parsed.JoinedResult = true;
  return nullptr;
}

}  // namespace kelvor

// Reduction of join conditions (see joinreduction.h).
#include "sql/joins/joinreduction.h"

#include "expressions/exptree.h"
#include "sql/joins/joinfilters.h"
#include "sql/joins/tablesets.h"
#include "sql/model/columnbinding.h"

namespace kelvor {

namespace {

// Splits each join condition into the part that stays in the join and the parts that go to the
// WHERE condition or to the target table's scan condition. Reduce walks the tree from the top and
// owns each node it is given: it returns what stays, or nullptr when the node was moved, and an
// AND left with one side is replaced by that side. The table set tests that steer the walk also
// bind column nodes to their source tables as they run.
bool SpansTables(const TDataQuery& Query, TExpToken& Node) {
  AnsiString tables;
  return ExpressionTables(Query, tables, Node);
}

}  // namespace

void TJoinReduction::VerifyJoins(bool AllowUnknownTypes) {
  for (auto& table : FQuery.Parsed.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->JoinTokens != nullptr) VerifyCondition(FQuery, *join->JoinTokens, AllowUnknownTypes);
    }
  }
}

void TJoinReduction::ReduceJoins() {
  for (auto& table : FQuery.Parsed.SourceTables) {
    for (auto& join : table->Joins) {
      if (join->JoinTokens != nullptr) ReduceJoinExpression(*join);
    }
  }
}

void TJoinReduction::ReduceJoinExpression(TJoin& Join) {
  TExpTokenPtr condition = std::move(Join.JoinTokens);
  Join.ReadsAlikeTree = nullptr;
  Join.JoinTokens = Reduce(Join, std::move(condition), nullptr, false);
  if (Join.JoinTokens != nullptr) Join.JoinTokens->UpperExpToken = nullptr;
}

TExpTokenPtr TJoinReduction::MoveToWhere(TExpTokenPtr Node) {
  // The old parent may be freed when Reduce collapses it, so the link is cut before the node
  // changes owner.
  Node->UpperExpToken = nullptr;
  FQuery.AddWhereCondition(std::move(Node));
  return nullptr;
}

TExpTokenPtr TJoinReduction::MoveToScan(TJoin& Join, TExpTokenPtr Node) {
  Node->UpperExpToken = nullptr;
  Join.TargetTable->AddJoinScanTokens(std::move(Node));
  return nullptr;
}

bool TJoinReduction::ServedByIndexes(TJoin& Join, TExpToken& Node) {
  return JoinFilterLevel(FQuery, Join, Node, FFields) != olNone;
}

TExpTokenPtr TJoinReduction::SingleTable(TJoin& Join, TExpTokenPtr Node, TExpToken* Parent, bool InsideOr) {
  switch (Join.JoinType) {
    case jtInner:
      // A part under an OR cannot leave alone: it would become a condition of its own, and the
      // other side of the OR could no longer let a row pass.
      return InsideOr ? std::move(Node) : MoveToWhere(std::move(Node));
    case jtLeftOuter:
      // ON a.id = b.id AND b.x = 5 keeps b.x = 5 here because the AND is its parent; ON b.x = 5
      // alone goes to the scan unless indexes serve it.
      if (InsideOr || Parent != nullptr || ServedByIndexes(Join, *Node)) return Node;
      return MoveToScan(Join, std::move(Node));
    default:
      return Node;
  }
}

TExpTokenPtr TJoinReduction::Reduce(TJoin& Join, TExpTokenPtr Node, TExpToken* Parent, bool InsideOr) {
  Node->UpperExpToken = Parent;
  TExpToken& node = *Node;
  if (node.TokenType == etUNARY && node.TokenOperator == eoNOT) {
    if (SpansTables(FQuery, node)) return MoveToScan(Join, std::move(Node));
    // Other join types keep every single-table part: the negation stays whole.
    return SingleTable(Join, std::move(Node), Parent, InsideOr);
  }
  if (IsComparisonNode(node)) {
    // A plain a.id = b.id does not count as spanning tables and stays; a.x + b.y = a.z does,
    // because its left side alone mixes two tables.
    if (ComparesColumns(node)) return SpansTables(FQuery, node) ? MoveToScan(Join, std::move(Node)) : std::move(Node);
    if (!ComparesOneColumnSide(node)) return Node;
    if (!ExpressionHasField(*node.LeftExpToken())) FlipComparison(node);
    if (SpansTables(FQuery, node)) return MoveToScan(Join, std::move(Node));
    return SingleTable(Join, std::move(Node), Parent, InsideOr);
  }
  if (node.TokenType == etEXTBINARY || node.TokenType == etFUNC) {
    if (!ExpressionHasField(node)) return Node;
    if (SpansTables(FQuery, node)) return MoveToScan(Join, std::move(Node));
    return SingleTable(Join, std::move(Node), Parent, InsideOr);
  }
  if (!IsAndOrNode(node)) return Node;
  const bool isOr = node.TokenOperator == eoOR;
  const bool leftCompares = node.LeftExpToken() != nullptr && ComparesTables(FQuery, *node.LeftExpToken());
  const bool rightCompares = node.RightExpToken() != nullptr && ComparesTables(FQuery, *node.RightExpToken());
  // An OR over tables, or with a comparison between tables in it, cannot be
  // one index-driven filter: each target row is checked against it.
  if (isOr && (leftCompares || rightCompares || SpansTables(FQuery, node))) return MoveToScan(Join, std::move(Node));
  // An AND is not tested for spanning tables here: in an inner join, a.x = 1 AND b.y = 2 moves to
  // WHERE in one piece.
  if (!leftCompares && !rightCompares) {
    switch (Join.JoinType) {
      case jtInner:
        return InsideOr ? std::move(Node) : MoveToWhere(std::move(Node));
      case jtLeftOuter:
        if (InsideOr || ServedByIndexes(Join, node)) return Node;
        return MoveToScan(Join, std::move(Node));
      default:
        break;
    }
  }
  // Reached by an AND, or by an OR of a join type other than inner and left outer.
  const bool sidesInsideOr = InsideOr || isOr;
  TExpTokenPtr left = node.LeftExpToken() != nullptr
                          ? Reduce(Join, node.TakeLeftExpToken(), &node, sidesInsideOr) : nullptr;
  TExpTokenPtr right = node.RightExpToken() != nullptr
                           ? Reduce(Join, node.TakeRightExpToken(), &node, sidesInsideOr) : nullptr;
  if (left == nullptr && right == nullptr) return nullptr;
  // With one side gone the node has nothing left to combine and is freed on return: in an inner
  // join, a.id = b.id AND b.x = 5 shrinks to a.id = b.id.
  if (left == nullptr) {
    right->UpperExpToken = Parent;
    return right;
  }
  if (right == nullptr) {
    left->UpperExpToken = Parent;
    return left;
  }
  node.SetLeftExpToken(std::move(left));
  node.SetRightExpToken(std::move(right));
  return Node;
}

}  // namespace kelvor

// Whole-tree operations on expression trees: copy, equality, searches,
// comparison rewrites and the rendering of a tree as text.
#include "expressions/exptree.h"

#include <array>
#include <utility>
#include <vector>

#include "expressions/pendingnodes.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/namelead.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- Copying, freeing, comparing -------------------------------------------

// The walks below keep their own stack of pending nodes instead of
// recursing: trees built outside the parser (conditions joined by
// AndExpression) may be far deeper than the call stack allows.

namespace {

// Copies one node without its children. The argument slots are created up front as nullptr, so
// empty slots and the argument count survive the copy even though CopyTree fills only the slots
// that hold something.
TExpTokenPtr CopyNode(const TExpToken& Source, bool KeepPositions) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(Source);
  copy->SetArgumentCount(Source.ArgumentCount());
  if (KeepPositions) {
    copy->Line = Source.Line;
    copy->Column = Source.Column;
  }
  return copy;
}

TExpTokenPtr CopyTree(const TExpToken* Tree, bool KeepPositions) {
  if (Tree == nullptr) return nullptr;
  TExpTokenPtr root = CopyNode(*Tree, KeepPositions);
  // Each pair is a source node and its finished copy whose children are still to be made. The
  // pairs do not depend on each other, so the order in which they pop does not affect the result.
  TPendingNodes<std::pair<const TExpToken*, TExpToken*>> pending({Tree, root.get()});
  while (!pending.Empty()) {
    const auto [source, copy] = pending.Pop();
    if (const TExpToken* left = source->LeftExpToken()) {
      copy->SetLeftExpToken(CopyNode(*left, KeepPositions));
      // The new child is read back from its parent because the setter has taken ownership. The raw
      // pointer stays good while the tree grows, since nodes do not move.
      pending.Push({left, copy->LeftExpToken()});
    }
    if (const TExpToken* right = source->RightExpToken()) {
      copy->SetRightExpToken(CopyNode(*right, KeepPositions));
      pending.Push({right, copy->RightExpToken()});
    }
    for (int32_t i = 0; i < source->ArgumentCount(); ++i) {
      if (const TExpToken* argument = source->ArgumentAt(i)) {
        copy->SetArgumentAt(i, CopyNode(*argument, KeepPositions));
        pending.Push({argument, copy->ArgumentAt(i)});
      }
    }
  }
  return root;
}

}  // namespace

// Line and Column stay 0 in every node of this copy.
TExpTokenPtr CopyExpression(const TExpToken* Tree) { return CopyTree(Tree, false); }

TExpTokenPtr CopyExpressionWithPositions(const TExpToken* Tree) { return CopyTree(Tree, true); }

void FreeExpression(TExpTokenPtr& Tree) { Tree.reset(); }

// Missing children are pushed as well, so a child present on one side only is noticed when its
// pair pops. Two null trees are equal.
bool ExpressionsEqual(const TExpToken* A, const TExpToken* B) {
  TPendingNodes<std::pair<const TExpToken*, const TExpToken*>> pending({A, B});
  while (!pending.Empty()) {
    const auto [x, y] = pending.Pop();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    // The count is checked first because Compare does not look at arguments, and the loop below
    // indexes both lists by x's count.
    if (x->ArgumentCount() != y->ArgumentCount() || !x->Compare(*y)) return false;
    pending.Push({x->LeftExpToken(), y->LeftExpToken()});
    pending.Push({x->RightExpToken(), y->RightExpToken()});
    for (int32_t i = 0; i < x->ArgumentCount(); ++i) pending.Push({x->ArgumentAt(i), y->ArgumentAt(i)});
  }
  return true;
}

// ---- Searches --------------------------------------------------------------

bool IsAggregateOperator(TExpOperator Op) { return (Op >= eoSUM && Op <= eoSTDDEV) || Op == eoLIST; }

namespace {

// The node kind decides which links the standard walk follows. Children hung on any other kind,
// such as etTUPLE, are not visited by the searches built on PushChildren.
bool HasOperands(const TExpToken& Node) {
  return Node.TokenType == etUNARY || Node.TokenType == etBINARY || Node.TokenType == etCOMPARE;
}
bool HasArguments(const TExpToken& Node) { return Node.TokenType == etEXTBINARY || Node.TokenType == etFUNC; }

// The children the standard walk visits, pushed so that they pop in order
// (left operand, right operand, arguments in order).
template <typename Node>
void PushChildren(Node& ANode, TPendingNodes<Node*>& Pending) {
  if (HasOperands(ANode)) {
    if (ANode.RightExpToken()) Pending.Push(ANode.RightExpToken());
    if (ANode.LeftExpToken()) Pending.Push(ANode.LeftExpToken());
  } else if (HasArguments(ANode)) {
    // The stack hands back the last push first, so arguments a, b, c go on as c, b, a.
    for (int32_t i = ANode.ArgumentCount() - 1; i >= 0; --i) {
      if (ANode.ArgumentAt(i)) Pending.Push(ANode.ArgumentAt(i));
    }
  }
}

// True when `AMatch` holds for a node reached by the standard walk; `ADescend`
// decides whether a node's children are searched at all.
template <typename Match, typename Descend>
bool AnyNode(const TExpToken& Tree, const Match& AMatch, const Descend& ADescend) {
  TPendingNodes<const TExpToken*> pending(&Tree);
  while (!pending.Empty()) {
    const TExpToken& node = *pending.Pop();
    // The match is tested before ADescend, so a node whose children are barred from the search can
    // still match itself.
    if (AMatch(node)) return true;
    if (ADescend(node)) PushChildren(node, pending);
  }
  return false;
}

template <typename Match>
bool AnyNode(const TExpToken& Node, const Match& AMatch) {
  return AnyNode(Node, AMatch, [](const TExpToken&) { return true; });
}

}  // namespace

// Finds only the unary NOT. NOT LIKE, NOT IN and NOT BETWEEN have operators of their own and do
// not count.
bool ExpressionHasNot(const TExpToken& Tree) {
  return AnyNode(Tree, [](const TExpToken& N) { return N.TokenType == etUNARY && N.TokenOperator == eoNOT; });
}

bool ExpressionHasField(const TExpToken& Tree) {
  return AnyNode(Tree, [](const TExpToken& N) { return N.TokenType == etFIELD; });
}

// Does not look inside aggregate calls: SUM(a) gives false, SUM(a) + b gives true because of b.
bool ExpressionHasNonAggregateField(const TExpToken& Tree) {
  return AnyNode(
      Tree, [](const TExpToken& N) { return N.TokenType == etFIELD; },
      [](const TExpToken& N) { return !(N.TokenType == etFUNC && IsAggregateOperator(N.TokenOperator)); });
}

bool ExpressionHasConstant(const TExpToken& Tree) {
  return AnyNode(Tree, [](const TExpToken& N) { return N.TokenType == etCONST; });
}

bool ExpressionHasTextSearch(const TExpToken& Tree) {
  return AnyNode(Tree, [](const TExpToken& N) { return N.TokenType == etFUNC && N.TokenOperator == eoTEXTSEARCH; });
}

// The children of an etCOMPARE node are not searched, so an aggregate found only below one is not
// reported.
bool ExpressionHasAggregate(const TExpToken& Tree) {
  return AnyNode(
      Tree, [](const TExpToken& N) { return N.TokenType == etFUNC && IsAggregateOperator(N.TokenOperator); },
      [](const TExpToken& N) { return N.TokenType != etCOMPARE; });
}

// Takes the first column in reading order: for a * b + c that is a. The node still belongs to the
// tree.
TExpToken* FindFirstFieldToken(TExpToken& Tree) {
  TPendingNodes<TExpToken*> pending(&Tree);
  while (!pending.Empty()) {
    TExpToken* node = pending.Pop();
    if (node->TokenType == etFIELD) return node;
    PushChildren(*node, pending);
  }
  return nullptr;
}

// The later of the operands' results, the right one on equal positions,
// comes to the same as the latest leaf reached through unary and two-operand
// nodes, the rightmost of equals.
TExpToken* LaterPositionToken(TExpToken& Tree) {
  TExpToken* latest = nullptr;
  TPendingNodes<TExpToken*> pending(&Tree);
  while (!pending.Empty()) {
    TExpToken* node = pending.Pop();
    // A unary node without its operand, or a two-operand node lacking either one, falls through to
    // the last branch and is judged by its own position. So is a function call, whose arguments
    // are not looked at.
    if (node->TokenType == etUNARY && node->LeftExpToken()) {
      pending.Push(node->LeftExpToken());
    } else if ((node->TokenType == etBINARY || node->TokenType == etCOMPARE) && node->LeftExpToken() &&
               node->RightExpToken()) {
      // Left must pop before right: the >= on the column then lets the right one win a tie. With
      // leaves at 1:5, 2:1 and 2:1, the third is returned.
      pending.Push(node->RightExpToken());
      pending.Push(node->LeftExpToken());
    } else if (latest == nullptr || node->Line > latest->Line ||
               (node->Line == latest->Line && node->Column >= latest->Column)) {
      latest = node;
    }
  }
  return latest;
}

// ---- Rewrites ----------------------------------------------------------------

void SetComparisonOperator(TExpToken& Node, TExpOperator Op) {
  static constexpr std::pair<TExpOperator, const char*> kSymbols[] = {
      {eoEQ, "="}, {eoNE, "<>"}, {eoGT, ">"}, {eoLT, "<"}, {eoGE, ">="}, {eoLE, "<="}};
  if (Node.TokenOperator == Op) return;  // the literal as written stays
  Node.TokenOperator = Op;
  // An operator outside the six comparisons is still set, but the literal keeps its old text.
  for (const auto& [symbol, text] : kSymbols)
    if (symbol == Op) Node.TokenLiteral = text;
}

// Gives the operator that holds once the operands trade places: a > b says the same as b < a.
// Equality and inequality read the same both ways and stay. The operands are not touched here, so
// the caller has to swap them, as FlipComparison does.
void MirrorCompareOperator(TExpToken& Node) {
  switch (Node.TokenOperator) {
    case eoGT: SetComparisonOperator(Node, eoLT); break;
    case eoLT: SetComparisonOperator(Node, eoGT); break;
    case eoGE: SetComparisonOperator(Node, eoLE); break;
    case eoLE: SetComparisonOperator(Node, eoGE); break;
    default: break;
  }
}

TExpToken& SwapOperands(TExpToken& Node) {
  // The left operand is parked in a local, so both slots are empty when they are filled and the
  // setters free nothing. A missing operand simply changes sides.
  TExpTokenPtr left = Node.TakeLeftExpToken();
  Node.SetLeftExpToken(Node.TakeRightExpToken());
  Node.SetRightExpToken(std::move(left));
  return Node;
}

// Keeps the meaning while turning the condition round: 5 < x becomes x > 5.
void FlipComparison(TExpToken& Node) {
  MirrorCompareOperator(Node);
  SwapOperands(Node);
}

namespace {

// Where a node hangs in its parent.
struct TSlot {
  enum Kind { None, Left, Right, Argument } kind = None;
  // Used only when kind is Argument.
  int32_t index = 0;
};

// Finds the slot by address, starting from the parent link. The result is None for a root, and
// also when the parent named by the link does not hold the node.
TSlot SlotOf(const TExpToken& Node) {
  const TExpToken* parent = Node.UpperExpToken;
  if (parent == nullptr) return {};
  if (parent->LeftExpToken() == &Node) return {TSlot::Left, 0};
  if (parent->RightExpToken() == &Node) return {TSlot::Right, 0};
  for (int32_t i = 0; i < parent->ArgumentCount(); ++i) {
    if (parent->ArgumentAt(i) == &Node) return {TSlot::Argument, i};
  }
  return {};
}

TExpTokenPtr TakeFromSlot(TExpToken& Parent, TSlot Slot) {
  switch (Slot.kind) {
    case TSlot::Left: return Parent.TakeLeftExpToken();
    case TSlot::Right: return Parent.TakeRightExpToken();
    // Taking an argument leaves its slot in place, so the same TSlot can be handed to PutInSlot
    // afterwards.
    case TSlot::Argument: return Parent.TakeArgumentAt(Slot.index);
    case TSlot::None: break;
  }
  return nullptr;
}

void PutInSlot(TExpToken& Parent, TSlot Slot, TExpTokenPtr Node) {
  switch (Slot.kind) {
    case TSlot::Left: Parent.SetLeftExpToken(std::move(Node)); break;
    case TSlot::Right: Parent.SetRightExpToken(std::move(Node)); break;
    case TSlot::Argument: Parent.SetArgumentAt(Slot.index, std::move(Node)); break;
    case TSlot::None: break;
  }
}

// A node counts as within itself, which makes ExchangeSubtrees refuse to exchange a node with
// itself.
bool IsWithin(const TExpToken& Node, const TExpToken& Ancestor) {
  for (const TExpToken* n = &Node; n != nullptr; n = n->UpperExpToken) {
    if (n == &Ancestor) return true;
  }
  return false;
}

}  // namespace

// Every reason to refuse is checked before anything is detached, so a false result leaves both
// trees as they were.
bool ExchangeSubtrees(TExpToken& A, TExpToken& B) {
  const TSlot slotA = SlotOf(A);
  const TSlot slotB = SlotOf(B);
  if (slotA.kind == TSlot::None || slotB.kind == TSlot::None) return false;
  // If one subtree contained the other, the exchange would hang a node below itself, and no owner
  // outside that ring would be left to free it.
  if (IsWithin(A, B) || IsWithin(B, A)) return false;
  // Both parents are noted now because taking a node out of its slot clears its parent link.
  TExpToken& parentA = *A.UpperExpToken;
  TExpToken& parentB = *B.UpperExpToken;
  TExpTokenPtr ownedA = TakeFromSlot(parentA, slotA);
  // Both nodes are out before either goes in; a setter frees what its slot still holds, so filling
  // one too early would destroy the other subtree. This also works for two children of the same
  // parent.
  TExpTokenPtr ownedB = TakeFromSlot(parentB, slotB);
  PutInSlot(parentA, slotA, std::move(ownedB));
  PutInSlot(parentB, slotB, std::move(ownedA));
  return true;
}

// Each call puts the existing tree on the left of a new root, so adding a, b and c gives (a AND b)
// AND c, one level deeper per condition.
void AndExpression(TExpTokenPtr& Tree, TExpTokenPtr Condition) {
  if (!Tree) {
    Tree = std::move(Condition);
    return;
  }
  TExpTokenPtr node = TExpToken::Make(etBINARY, eoAND, "AND");
  // Only the type is set by hand; the node's DataSize stays 0 here.
  node->DataType = fldBoolean;
  node->SetLeftExpToken(std::move(Tree));
  node->SetRightExpToken(std::move(Condition));
  Tree = std::move(node);
}

// ---- Names and text --------------------------------------------------------

namespace {
// Holds the same eight operators that IsAggregateOperator accepts; a new aggregate has to be added
// in both places.
constexpr std::array<std::pair<std::string_view, TExpOperator>, 8> kAggregateNames{{
    {"SUM", eoSUM},
    {"RUNSUM", eoRUNSUM},
    {"AVG", eoAVG},
    {"STDDEV", eoSTDDEV},
    {"MIN", eoMIN},
    {"MAX", eoMAX},
    {"COUNT", eoCOUNT},
    {"LIST", eoLIST},
}};
}  // namespace

// The span refers to a constant table that lasts for the whole program, so callers may keep it.
std::span<const std::pair<std::string_view, TExpOperator>> AggregateNames() { return kAggregateNames; }

TExpOperator AggregateOperatorOfName(std::string_view Name) {
  for (const auto& [text, op] : kAggregateNames) {
    // A name has to pass both tests. SameTextAnsi ignores case and runs only for entries that the
    // first test lets through.
    if (!NamesDifferInLead(Name, text) && SameTextAnsi(Name, text)) return op;
  }
  // Doubles as the answer for a name that is not an aggregate, an empty one included.
  return eoNOTDEFINED;
}

}  // namespace kelvor

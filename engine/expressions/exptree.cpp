// Whole-tree operations on expression trees: copy, equality, searches,
// comparison rewrites and the rendering of a tree as text.
#include "expressions/exptree.h"

#include <array>
#include <utility>

#include "foundation/fieldtypes.h"
#include "foundation/textlib.h"

namespace kelvor {

// ---- Copying, freeing, comparing -------------------------------------------

TExpTokenPtr CopyExpression(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(*tree);
  copy->SetLeftExpToken(CopyExpression(tree->LeftExpToken()));
  copy->SetRightExpToken(CopyExpression(tree->RightExpToken()));
  copy->SetArgumentCount(tree->ArgumentCount());
  for (int32_t i = 0; i < tree->ArgumentCount(); ++i) {
    copy->SetArgumentAt(i, CopyExpression(tree->ArgumentAt(i)));
  }
  return copy;
}

void FreeExpression(TExpTokenPtr& tree) { tree.reset(); }

bool ExpressionsEqual(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!ExpressionsEqual(a->LeftExpToken(), b->LeftExpToken())) return false;
  if (!ExpressionsEqual(a->RightExpToken(), b->RightExpToken())) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  for (int32_t i = 0; i < a->ArgumentCount(); ++i) {
    if (!ExpressionsEqual(a->ArgumentAt(i), b->ArgumentAt(i))) return false;
  }
  return a->Compare(*b);
}

// ---- Searches --------------------------------------------------------------

bool IsAggregateOperator(TExpOperator op) { return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST; }

namespace {

bool HasOperands(const TExpToken& node) {
  return node.TokenType == etUNARY || node.TokenType == etBINARY || node.TokenType == etCOMPARE;
}
bool HasArguments(const TExpToken& node) { return node.TokenType == etEXTBINARY || node.TokenType == etFUNC; }

// True when `match` holds for a node reached by the standard walk; `descend`
// decides whether a node's children are searched at all.
template <typename Match, typename Descend>
bool AnyNode(const TExpToken& node, const Match& match, const Descend& descend) {
  if (match(node)) return true;
  if (!descend(node)) return false;
  if (HasOperands(node)) {
    if (node.LeftExpToken() && AnyNode(*node.LeftExpToken(), match, descend)) return true;
    if (node.RightExpToken() && AnyNode(*node.RightExpToken(), match, descend)) return true;
  } else if (HasArguments(node)) {
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (node.ArgumentAt(i) && AnyNode(*node.ArgumentAt(i), match, descend)) return true;
    }
  }
  return false;
}

template <typename Match>
bool AnyNode(const TExpToken& node, const Match& match) {
  return AnyNode(node, match, [](const TExpToken&) { return true; });
}

}  // namespace

bool ExpressionHasNot(const TExpToken& tree) {
  return AnyNode(tree, [](const TExpToken& n) { return n.TokenType == etUNARY && n.TokenOperator == eoNOT; });
}

bool ExpressionHasField(const TExpToken& tree) {
  return AnyNode(tree, [](const TExpToken& n) { return n.TokenType == etFIELD; });
}

bool ExpressionHasNonAggregateField(const TExpToken& tree) {
  return AnyNode(
      tree, [](const TExpToken& n) { return n.TokenType == etFIELD; },
      [](const TExpToken& n) { return !(n.TokenType == etFUNC && IsAggregateOperator(n.TokenOperator)); });
}

bool ExpressionHasConstant(const TExpToken& tree) {
  return AnyNode(tree, [](const TExpToken& n) { return n.TokenType == etCONST; });
}

bool ExpressionHasTextSearch(const TExpToken& tree) {
  return AnyNode(tree, [](const TExpToken& n) { return n.TokenType == etFUNC && n.TokenOperator == eoTEXTSEARCH; });
}

bool ExpressionHasAggregate(const TExpToken& tree) {
  return AnyNode(
      tree, [](const TExpToken& n) { return n.TokenType == etFUNC && IsAggregateOperator(n.TokenOperator); },
      [](const TExpToken& n) { return n.TokenType != etCOMPARE; });
}

TExpToken* FindFirstFieldToken(TExpToken& tree) {
  if (tree.TokenType == etFIELD) return &tree;
  if (HasOperands(tree)) {
    for (TExpToken* operand : {tree.LeftExpToken(), tree.RightExpToken()}) {
      if (operand == nullptr) continue;
      if (TExpToken* found = FindFirstFieldToken(*operand)) return found;
    }
  } else if (HasArguments(tree)) {
    for (int32_t i = 0; i < tree.ArgumentCount(); ++i) {
      if (tree.ArgumentAt(i) == nullptr) continue;
      if (TExpToken* found = FindFirstFieldToken(*tree.ArgumentAt(i))) return found;
    }
  }
  return nullptr;
}

TExpToken* LaterPositionToken(TExpToken& tree) {
  if (tree.TokenType == etUNARY && tree.LeftExpToken()) return LaterPositionToken(*tree.LeftExpToken());
  if ((tree.TokenType == etBINARY || tree.TokenType == etCOMPARE) && tree.LeftExpToken() && tree.RightExpToken()) {
    TExpToken* left = LaterPositionToken(*tree.LeftExpToken());
    TExpToken* right = LaterPositionToken(*tree.RightExpToken());
    if (left->Line > right->Line || (left->Line == right->Line && left->Column > right->Column)) return left;
    return right;
  }
  return &tree;
}

// ---- Rewrites ----------------------------------------------------------------

void MirrorCompareOperator(TExpToken& node) {
  switch (node.TokenOperator) {
    case eoGT: node.TokenOperator = eoLT; break;
    case eoLT: node.TokenOperator = eoGT; break;
    case eoGE: node.TokenOperator = eoLE; break;
    case eoLE: node.TokenOperator = eoGE; break;
    default: break;
  }
}

TExpToken& SwapOperands(TExpToken& node) {
  TExpTokenPtr left = node.TakeLeftExpToken();
  node.SetLeftExpToken(node.TakeRightExpToken());
  node.SetRightExpToken(std::move(left));
  return node;
}

void FlipComparison(TExpToken& node) {
  MirrorCompareOperator(node);
  SwapOperands(node);
}

namespace {

// Where a node hangs in its parent.
struct TSlot {
  enum Kind { None, Left, Right, Argument } kind = None;
  int32_t index = 0;
};

TSlot SlotOf(const TExpToken& node) {
  const TExpToken* parent = node.UpperExpToken;
  if (parent == nullptr) return {};
  if (parent->LeftExpToken() == &node) return {TSlot::Left, 0};
  if (parent->RightExpToken() == &node) return {TSlot::Right, 0};
  for (int32_t i = 0; i < parent->ArgumentCount(); ++i) {
    if (parent->ArgumentAt(i) == &node) return {TSlot::Argument, i};
  }
  return {};
}

TExpTokenPtr TakeFromSlot(TExpToken& parent, TSlot slot) {
  switch (slot.kind) {
    case TSlot::Left: return parent.TakeLeftExpToken();
    case TSlot::Right: return parent.TakeRightExpToken();
    case TSlot::Argument: return parent.TakeArgumentAt(slot.index);
    case TSlot::None: break;
  }
  return nullptr;
}

void PutInSlot(TExpToken& parent, TSlot slot, TExpTokenPtr node) {
  switch (slot.kind) {
    case TSlot::Left: parent.SetLeftExpToken(std::move(node)); break;
    case TSlot::Right: parent.SetRightExpToken(std::move(node)); break;
    case TSlot::Argument: parent.SetArgumentAt(slot.index, std::move(node)); break;
    case TSlot::None: break;
  }
}

bool IsWithin(const TExpToken& node, const TExpToken& ancestor) {
  for (const TExpToken* n = &node; n != nullptr; n = n->UpperExpToken) {
    if (n == &ancestor) return true;
  }
  return false;
}

}  // namespace

bool ExchangeSubtrees(TExpToken& a, TExpToken& b) {
  const TSlot slotA = SlotOf(a);
  const TSlot slotB = SlotOf(b);
  if (slotA.kind == TSlot::None || slotB.kind == TSlot::None) return false;
  if (IsWithin(a, b) || IsWithin(b, a)) return false;
  TExpToken& parentA = *a.UpperExpToken;
  TExpToken& parentB = *b.UpperExpToken;
  TExpTokenPtr ownedA = TakeFromSlot(parentA, slotA);
  TExpTokenPtr ownedB = TakeFromSlot(parentB, slotB);
  PutInSlot(parentA, slotA, std::move(ownedB));
  PutInSlot(parentB, slotB, std::move(ownedA));
  return true;
}

void AndExpression(TExpTokenPtr& tree, TExpTokenPtr condition) {
  if (!tree) {
    tree = std::move(condition);
    return;
  }
  TExpTokenPtr node = TExpToken::Make(etBINARY, eoAND, "AND");
  node->DataType = fldBoolean;
  node->SetLeftExpToken(std::move(tree));
  node->SetRightExpToken(std::move(condition));
  tree = std::move(node);
}

// ---- Names and text --------------------------------------------------------

TExpOperator AggregateOperatorOfName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, TExpOperator>, 8> Names{{
      {"SUM", eoSUM},
      {"RUNSUM", eoRUNSUM},
      {"AVG", eoAVG},
      {"STDDEV", eoSTDDEV},
      {"MIN", eoMIN},
      {"MAX", eoMAX},
      {"COUNT", eoCOUNT},
      {"LIST", eoLIST},
  }};
  for (const auto& [text, op] : Names) {
    if (CompareTextAnsi(name, text) == 0) return op;
  }
  return eoNOTDEFINED;
}

}  // namespace kelvor

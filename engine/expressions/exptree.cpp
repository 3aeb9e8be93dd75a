// Whole-tree operations on expression trees: copy, equality, searches,
// comparison rewrites and the rendering of a tree as text.
#include "expressions/exptree.h"

#include <array>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- Copying, freeing, comparing -------------------------------------------

// The walks below keep their own stack of pending nodes instead of
// recursing: trees built outside the parser (conditions joined by
// AndExpression) may be far deeper than the call stack allows.

namespace {

TExpTokenPtr CopyNode(const TExpToken& source, bool keepPositions) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(source);
  copy->SetArgumentCount(source.ArgumentCount());
  if (keepPositions) {
    copy->Line = source.Line;
    copy->Column = source.Column;
  }
  return copy;
}

TExpTokenPtr CopyTree(const TExpToken* tree, bool keepPositions) {
  if (tree == nullptr) return nullptr;
  TExpTokenPtr root = CopyNode(*tree, keepPositions);
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{tree, root.get()}};
  while (!pending.empty()) {
    const auto [source, copy] = pending.back();
    pending.pop_back();
    if (const TExpToken* left = source->LeftExpToken()) {
      copy->SetLeftExpToken(CopyNode(*left, keepPositions));
      pending.emplace_back(left, copy->LeftExpToken());
    }
    if (const TExpToken* right = source->RightExpToken()) {
      copy->SetRightExpToken(CopyNode(*right, keepPositions));
      pending.emplace_back(right, copy->RightExpToken());
    }
    for (int32_t i = 0; i < source->ArgumentCount(); ++i) {
      if (const TExpToken* argument = source->ArgumentAt(i)) {
        copy->SetArgumentAt(i, CopyNode(*argument, keepPositions));
        pending.emplace_back(argument, copy->ArgumentAt(i));
      }
    }
  }
  return root;
}

}  // namespace

TExpTokenPtr CopyExpression(const TExpToken* tree) { return CopyTree(tree, false); }

TExpTokenPtr CopyExpressionWithPositions(const TExpToken* tree) { return CopyTree(tree, true); }

void FreeExpression(TExpTokenPtr& tree) { tree.reset(); }

bool ExpressionsEqual(const TExpToken* a, const TExpToken* b) {
  std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{a, b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (x->ArgumentCount() != y->ArgumentCount() || !x->Compare(*y)) return false;
    pending.emplace_back(x->LeftExpToken(), y->LeftExpToken());
    pending.emplace_back(x->RightExpToken(), y->RightExpToken());
    for (int32_t i = 0; i < x->ArgumentCount(); ++i) pending.emplace_back(x->ArgumentAt(i), y->ArgumentAt(i));
  }
  return true;
}

// ---- Searches --------------------------------------------------------------

bool IsAggregateOperator(TExpOperator op) { return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST; }

namespace {

bool HasOperands(const TExpToken& node) {
  return node.TokenType == etUNARY || node.TokenType == etBINARY || node.TokenType == etCOMPARE;
}
bool HasArguments(const TExpToken& node) { return node.TokenType == etEXTBINARY || node.TokenType == etFUNC; }

// The children the standard walk visits, pushed so that they pop in order
// (left operand, right operand, arguments in order).
template <typename Node>
void PushChildren(Node& node, std::vector<Node*>& pending) {
  if (HasOperands(node)) {
    if (node.RightExpToken()) pending.push_back(node.RightExpToken());
    if (node.LeftExpToken()) pending.push_back(node.LeftExpToken());
  } else if (HasArguments(node)) {
    for (int32_t i = node.ArgumentCount() - 1; i >= 0; --i) {
      if (node.ArgumentAt(i)) pending.push_back(node.ArgumentAt(i));
    }
  }
}

// True when `match` holds for a node reached by the standard walk; `descend`
// decides whether a node's children are searched at all.
template <typename Match, typename Descend>
bool AnyNode(const TExpToken& tree, const Match& match, const Descend& descend) {
  std::vector<const TExpToken*> pending{&tree};
  while (!pending.empty()) {
    const TExpToken& node = *pending.back();
    pending.pop_back();
    if (match(node)) return true;
    if (descend(node)) PushChildren(node, pending);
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
  std::vector<TExpToken*> pending{&tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node->TokenType == etFIELD) return node;
    PushChildren(*node, pending);
  }
  return nullptr;
}

// The later of the operands' results, the right one on equal positions,
// comes to the same as the latest leaf reached through unary and two-operand
// nodes, the rightmost of equals.
TExpToken* LaterPositionToken(TExpToken& tree) {
  TExpToken* latest = nullptr;
  std::vector<TExpToken*> pending{&tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node->TokenType == etUNARY && node->LeftExpToken()) {
      pending.push_back(node->LeftExpToken());
    } else if ((node->TokenType == etBINARY || node->TokenType == etCOMPARE) && node->LeftExpToken() &&
               node->RightExpToken()) {
      pending.push_back(node->RightExpToken());
      pending.push_back(node->LeftExpToken());
    } else if (latest == nullptr || node->Line > latest->Line ||
               (node->Line == latest->Line && node->Column >= latest->Column)) {
      latest = node;
    }
  }
  return latest;
}

// ---- Rewrites ----------------------------------------------------------------

void SetComparisonOperator(TExpToken& node, TExpOperator op) {
  static constexpr std::pair<TExpOperator, const char*> kSymbols[] = {
      {eoEQ, "="}, {eoNE, "<>"}, {eoGT, ">"}, {eoLT, "<"}, {eoGE, ">="}, {eoLE, "<="}};
  if (node.TokenOperator == op) return;  // the literal as written stays
  node.TokenOperator = op;
  for (const auto& [symbol, text] : kSymbols)
    if (symbol == op) node.TokenLiteral = text;
}

void MirrorCompareOperator(TExpToken& node) {
  switch (node.TokenOperator) {
    case eoGT: SetComparisonOperator(node, eoLT); break;
    case eoLT: SetComparisonOperator(node, eoGT); break;
    case eoGE: SetComparisonOperator(node, eoLE); break;
    case eoLE: SetComparisonOperator(node, eoGE); break;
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

// Filter levels, costs and the AND-chain rewrite.
#include "cursor/filters/filteroptimizer.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "cursor/filters/filterfields.h"
#include "expressions/exptree.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor {

// Weighs a filter tree by what the indexes can answer, then reorders its AND chains by that
// weight. GetExpressionOptimizeLevel descends through SetLevel, which writes a level, and on
// request a count and a cost, into the nodes; RewriteExpression compares those values, so weighing
// has to come first. Costs are in bytes, which lets index reads and record reads be compared.
// Counting works on the active index and switches it along the way, so the entry point restores it
// at the end. Key counts and chain ranges are kept in FCounts, which several optimisers can share.
TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel) {
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel == olNone && RightLevel == olNone) return olNone;
  return olPartial;
}

// Unlike AND, where one indexed side still narrows the records, an OR with one olNone side is
// olNone: that side may match records the other side's index never yields.
TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel) {
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel == olNone || RightLevel == olNone) return olNone;
  return olPartial;
}

namespace {

bool IsAndNode(const TExpToken& Node) { return Node.TokenType == etBINARY && Node.TokenOperator == eoAND; }
bool IsOrNode(const TExpToken& Node) { return Node.TokenType == etBINARY && Node.TokenOperator == eoOR; }

// Costs are not negative, so only the upper limit is guarded; a sum past it stays at the maximum
// instead of wrapping round and looking cheap.
int64_t SaturatedAdd(int64_t A, int64_t B) {
  if (B > 0 && A > std::numeric_limits<int64_t>::max() - B) return std::numeric_limits<int64_t>::max();
  return A + B;
}

int32_t Clamp32(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The constant is hashed by its address, as operator== compares it, so two nodes holding equal
// values are counted separately.
size_t TFilterKeyCounts::TTermHash::operator()(const TTerm& Term) const noexcept {
  size_t hash = std::hash<const TExpToken*>()(Term.Constant);
  const auto mix = [&hash](size_t Value) {
    hash ^= Value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  };
  mix(Term.Slot);
  mix(Term.FieldNumber);
  mix(static_cast<size_t>(Term.Operator));
  mix(static_cast<size_t>(Term.PartialLength));
  // The two flags take separate bits, so each combination of them mixes in a different value.
  mix((Term.CaseInsensitive ? 1U : 0U) | (Term.NullValue ? 2U : 0U));
  return hash;
}

// Uses the key of the active index, so the term's index must be active already. With 20-byte keys
// and 100 matches the keys take 2000 bytes; the cost is 2600 with compressed keys and 2800
// without.
int64_t TFilterOptimizer::IndexTermCost(int32_t Count) const {
  const TKeyDefinition& key = FHost.FilterView().Tree.Key;
  const int64_t bytes = static_cast<int64_t>(key.KeySize) * Count;
  const int64_t surcharge = bytes * (key.KeyCompressionType != kcNone ? 30 : 40) / 100;
  return bytes + surcharge;
}

int64_t TFilterOptimizer::RecordCost(int64_t Count) const { return Count * FHost.FilterRecordSize(); }

bool TFilterOptimizer::ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  int32_t best = -1;
  uint16_t bestSize = 0;
  // The bound is inclusive: an index count of 2 looks at slots 0, 1 and 2, though never at the
  // full-text slot.
  for (int32_t slot = 0; slot <= FHost.FilterIndexCount() && slot < kTextIndexSlot; ++slot) {
    const TIndexDefinition& definition = FHost.FilterIndexDefinition(static_cast<uint8_t>(slot));
    if (definition.KeyFieldCount == 0 || definition.KeyFields[0] != FieldNum) continue;
    const TFieldDefinition* field = FHost.FilterFieldByNumber(FieldNum);
    const bool text = field != nullptr && field->DataType == fldString;
    // Case handling matters for string columns only; for other types an index of either kind will
    // do.
    if (!(AnyIndex || (definition.KeyCaseInsensitive != 0) == IsCaseInsensitive || !text)) continue;
    // The strict comparison leaves the lower slot in place when key sizes are equal.
    if (best < 0 || definition.KeySize < bestSize) {
      best = slot;
      bestSize = definition.KeySize;
    }
  }
  // The active index has not been touched at this point, so a failed search leaves it as it was.
  if (best < 0) return false;
  FHost.FilterSwitchIndex(static_cast<uint8_t>(best));
  return true;
}

// The active slot is part of the cache key and the scan runs over the active tree, so callers
// switch to the term's index first.
int32_t TFilterOptimizer::GetOptimizationCount(const TIndexTerm& Term, TExpOperator Operator,
                                               const TExpToken& Constant) {
  // The constants' values stand while the counts live (TFilterKeyCounts).
  const TFilterKeyCounts::TTerm key{
      FHost.FilterIndexPos(), Term.Column->FieldNumber, Operator, Term.CaseInsensitive,
      Term.NullValue,         Term.PartialLength,       &Constant};
  const auto counted = FCounts.FTerms.find(key);
  if (counted != FCounts.FTerms.end()) return counted->second;
  TCursorView& view = FHost.FilterView();
  TKeyRangeScan scan(view.Tree, FHost.FilterCharMap());
  const int32_t count = CountIndexTerm(Term, Operator, Constant, scan, view.Tree.Key);
  FCounts.FTerms.emplace(key, count);
  return count;
}

int32_t TFilterOptimizer::RangeKeyCount(const TCompoundRange& Range) {
  for (const TFilterKeyCounts::TRange& counted : FCounts.FRanges) {
    const TCompoundRange& r = counted.Range;
    // Range.Terms is left out of the comparison: the same bounds on the same slot select the same
    // keys whichever terms gave rise to them.
    if (r.Slot == Range.Slot && r.Equal == Range.Equal && r.Lower == Range.Lower &&
        r.LowerIncluded == Range.LowerIncluded && r.Upper == Range.Upper && r.UpperIncluded == Range.UpperIncluded)
      return counted.Count;
  }
  TCursorView& view = FHost.FilterView();
  TKeyBound low;
  TKeyBound high;
  CompoundRangeBounds(Range, view.Tree.Key, low, high);
  const int32_t count = TKeyRangeScan(view.Tree, FHost.FilterCharMap()).Count(low, high);
  FCounts.FRanges.push_back({Range, count});
  return count;
}

TOptimizeLevel TFilterOptimizer::GetExpressionOptimizeLevel(TExpToken& Node, bool CalculateCosts) {
  const uint8_t active = FHost.FilterIndexPos();
  // The estimates point at nodes of the tree weighed last and must not be matched against this
  // one.
  FRangeTerms.clear();
  FUncountedRoot = FCounts.RootCostUnread ? &Node : nullptr;
  // Covers only the case where SetLevel throws; on success it is disarmed and the switch below
  // restores the index.
  TUndoOnError undo([&] { FHost.FilterSwitchIndex(active); });
  SetLevel(Node, CalculateCosts);
  undo.Done();
  FHost.FilterSwitchIndex(active);
  return Node.OptimizeLevel;
}

// For IN, counts of 3 and 5 add up to 8. The sum is built in 64 bits and clamped, since a long
// list can pass the 32-bit range.
int32_t TFilterOptimizer::TermKeyCount(const TIndexTerm& Term) {
  int64_t count = 0;
  switch (Term.Kind) {
    case TTermKind::Comparison:
      count = GetOptimizationCount(Term, Term.Operator, *Term.Constants[0]);
      break;
    case TTermKind::In:
    case TTermKind::NotIn:
      for (const TExpToken* item : Term.Constants)
        count += GetOptimizationCount(Term, Term.Kind == TTermKind::In ? eoEQ : eoNE, *item);
      break;
    case TTermKind::Between:
    case TTermKind::NotBetween:
      // For BETWEEN this is an upper estimate that needs no scan of the range itself: over keys 1
      // to 100, BETWEEN 40 AND 60 has 61 keys from 40 up and 60 keys up to 60, so it gives 60.
      count = std::min(GetOptimizationCount(Term, eoGE, *Term.Constants[0]),
                       GetOptimizationCount(Term, eoLE, *Term.Constants[1]));
      break;
  }
  return Clamp32(count);
}

void TFilterOptimizer::SetTermLevel(TExpToken& Node, const TIndexTerm& Term, bool Costs) {
  // An unequal comparison on a string prefix is only partly settled by the index, so the matching
  // records are charged on top. With 100 matches, an index cost of 2800 and 200-byte records, the
  // cost becomes 22800.
  const bool prefixUnequal = Node.TokenType == etCOMPARE && Term.Operator == eoNE && Term.PartialLength > 0;
  Node.OptimizeLevel = prefixUnequal ? olPartial : olFull;
  if (!Costs) return;
  // A lone term decides nothing by its count: only a reader of the root would.
  Node.OptimizeCount = &Node == FUncountedRoot ? FHost.FilterRecordsUsed() : TermKeyCount(Term);
  Node.OptimizeCost = IndexTermCost(Node.OptimizeCount);
  if (prefixUnequal) Node.OptimizeCost = SaturatedAdd(Node.OptimizeCost, RecordCost(Node.OptimizeCount));
}

// The result points either into FCounts.FChains or at Found, so it must be used before another
// chain is added and while Found lives.
const TCompoundRange* TFilterOptimizer::ChainRange(TExpToken& Node, TCompoundRange& Found,
                                                   size_t& ChainSize) {
  std::vector<TExpToken*> ordered;
  ChainTerms(Node, ordered);
  ChainSize = ordered.size();
  std::vector<TExpToken*> terms = ordered;
  // Sorting by address makes the chain recognisable after a rewrite has reordered it; the range
  // search below still gets the terms in tree order.
  std::sort(terms.begin(), terms.end(), std::less<>());
  for (const TFilterKeyCounts::TChain& chain : FCounts.FChains) {
    if (chain.Terms == terms) return chain.Found ? &chain.Range : nullptr;
  }
  TFilterFieldSource fields(FHost);
  bool orderFree = false;
  const bool found = FindTermsRange(ordered, FHost, fields, Found, orderFree);
  // A failed search is kept as well, so that it is not repeated. Chains whose result depends on
  // the order of terms are not kept, because a rewrite could change the answer.
  if (orderFree) FCounts.FChains.push_back({std::move(terms), found, found ? Found : TCompoundRange()});
  return found ? &Found : nullptr;
}

std::unique_ptr<TKeptChainRange> TFilterOptimizer::WeighedChain(TExpToken& Root) const {
  if (FCounts.FChains.empty() || !IsAndNode(Root) || Root.LeftExpToken() == nullptr ||
      Root.RightExpToken() == nullptr)
    return nullptr;
  std::vector<TExpToken*> ordered;
  ChainTerms(Root, ordered);
  std::vector<TExpToken*> terms = ordered;
  std::sort(terms.begin(), terms.end(), std::less<>());
  for (const TFilterKeyCounts::TChain& known : FCounts.FChains) {
    if (known.Terms != terms) continue;
    auto chain = std::make_unique<TKeptChainRange>();
    chain->Tree = &Root;
    chain->Found = known.Found;
    if (known.Found) chain->Range = known.Range;
    for (TExpToken* term : ordered) {
      // Terms outside the range are collected in tree order. The list itself can be moved into the
      // result only after this loop has read it.
      if (!chain->Range.Answers(term)) chain->Rest.push_back(term);
    }
    chain->Terms = std::move(ordered);
    return chain;
  }
  return nullptr;
}

void TFilterOptimizer::EstimateChainRange(TExpToken& Node, bool Costs) {
  TCompoundRange found;
  size_t chainSize = 0;
  const TCompoundRange* range = ChainRange(Node, found, chainSize);
  if (range == nullptr) return;
  int32_t count = 0;
  int64_t cost = 0;
  // A range that covers only some of the terms is counted even at an unread root, because its cost
  // decides how the remaining terms are ordered and whether they use an index.
  if (Costs && &Node == FUncountedRoot && range->Terms.size() == chainSize) {
    // Every term of the chain gets the range's estimate: equal costs decide
    // no order and leave no term to record evaluation.
    count = FHost.FilterRecordsUsed();
    cost = IndexTermCost(count);
  } else if (Costs) {
    // Counted and charged on the range's own index (GetExpressionOptimizeLevel
    // restores the active one).
    FHost.FilterSwitchIndex(range->Slot);
    count = RangeKeyCount(*range);
    cost = IndexTermCost(count);
  }
  for (const TExpToken* term : range->Terms) FRangeTerms.push_back({term, count, cost});
}

// Tries the cases from cheapest to find to dearest: a compound range estimate, an expression
// without columns, an operator over operands, a text search, and last a plain index term.
void TFilterOptimizer::SetLevel(TExpToken& Node, bool Costs, bool ChainMember) {
  const int32_t used = FHost.FilterRecordsUsed();
  // A term a compound range answers: the whole range is one index term.
  for (const TRangeEstimate& estimate : FRangeTerms) {
    if (estimate.Term != &Node) continue;
    Node.OptimizeLevel = olFull;
    if (Costs) {
      Node.OptimizeCount = estimate.Count;
      Node.OptimizeCost = estimate.Cost;
    }
    return;
  }
  if (!ExpressionHasField(Node)) {
    Node.OptimizeLevel = olFull;
    if (Costs) {
      Node.OptimizeCount = used;
      Node.OptimizeCost = RecordCost(used);
    }
    return;
  }
  // The worst case is the starting point: all records read one by one. A branch that finds nothing
  // better leaves these values standing.
  Node.OptimizeLevel = olNone;
  if (Costs) {
    Node.OptimizeCount = used;
    Node.OptimizeCost = RecordCost(used);
  }
  TExpToken* left = Node.LeftExpToken();
  TExpToken* right = Node.RightExpToken();
  if (Node.TokenType == etUNARY && left != nullptr) {
    SetLevel(*left, Costs);
    if (Node.TokenOperator == eoNOT) {
      // NOT reaches olPartial at best, so reading the operand's records is added to its cost.
      Node.OptimizeLevel = left->OptimizeLevel == olNone ? olNone : olPartial;
      if (Costs) {
        Node.OptimizeCount = left->OptimizeCount;
        Node.OptimizeCost = SaturatedAdd(left->OptimizeCost, RecordCost(left->OptimizeCount));
      }
    } else if (Node.TokenOperator == eoMINUS || Node.TokenOperator == eoPLUS) {
      Node.OptimizeLevel = left->OptimizeLevel;
      if (Costs) {
        Node.OptimizeCount = left->OptimizeCount;
        Node.OptimizeCost = left->OptimizeCost;
      }
    }
    return;
  }
  if ((IsAndNode(Node) || IsOrNode(Node)) && left != nullptr && right != nullptr) {
    const bool andNode = IsAndNode(Node);
    // Only the topmost AND looks for a range, since its chain already includes the ANDs below it.
    // This has to precede the descent, which looks up the estimates. An AND under an OR or NOT
    // starts a chain of its own.
    if (andNode && !ChainMember) EstimateChainRange(Node, Costs);
    SetLevel(*left, Costs, andNode);
    SetLevel(*right, Costs, andNode);
    if (IsOrNode(Node)) {
      Node.OptimizeLevel = EvaluateOrOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
      if (Costs && Node.OptimizeLevel != olNone) {
        Node.OptimizeCount = Clamp32(static_cast<int64_t>(left->OptimizeCount) + right->OptimizeCount);
        Node.OptimizeCost = SaturatedAdd(left->OptimizeCost, right->OptimizeCost);
      }
      return;
    }
    if (!Costs) {
      Node.OptimizeLevel = EvaluateAndOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
      return;
    }
    // Terms of one compound range share one estimate, so equal costs are charged once; adding them
    // would charge the same key scan twice.
    if (left->OptimizeCost == right->OptimizeCost) {
      Node.OptimizeCount = std::min(left->OptimizeCount, right->OptimizeCount);
      Node.OptimizeCost = left->OptimizeCost;
      Node.OptimizeLevel = EvaluateAndOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
      return;
    }
    TExpToken& cheaper = left->OptimizeCost < right->OptimizeCost ? *left : *right;
    TExpToken& dearer = &cheaper == left ? *right : *left;
    const int64_t readCost = RecordCost(cheaper.OptimizeCount);
    // The cheaper side has already narrowed the records, so the dearer side is tested on those if
    // that costs less. With 200-byte records, a cheaper side of 10 matches costing 280 and a
    // dearer one costing 5600, reading takes 2000: the dearer side becomes olNone with cost 2000,
    // and the node's total is 2280.
    if (readCost < dearer.OptimizeCost) {
      dearer.OptimizeLevel = olNone;
      dearer.OptimizeCount = cheaper.OptimizeCount;
      dearer.OptimizeCost = readCost;
    }
    Node.OptimizeCount = std::min(left->OptimizeCount, right->OptimizeCount);
    Node.OptimizeCost = SaturatedAdd(left->OptimizeCost, right->OptimizeCost);
    Node.OptimizeLevel = EvaluateAndOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
    return;
  }
  TTextSearchTerm search;
  if (FindTextSearchTerm(Node, FHost, search)) {
    Node.OptimizeLevel = olFull;
    if (Costs) {
      // The switch has to come before both the scan and IndexTermCost, which take their tree and
      // key size from the active index.
      FHost.FilterSwitchIndex(kTextIndexSlot);
      TKeyRangeScan scan(FHost.FilterView().Tree, FHost.FilterCharMap());
      Node.OptimizeCount = CountTextSearchTerm(search, scan, FHost.FilterLocaleID());
      Node.OptimizeCost = IndexTermCost(Node.OptimizeCount);
    }
    return;
  }
  TIndexTerm term;
  // Both tests must pass in this order, as the index is chosen from the column the first one fills
  // in. A term without a suitable index stays olNone.
  if (FindIndexTerm(Node, FHost.FilterLocaleID(), term) && ChangeToIndexForFields(term.Column->FieldNumber, term.CaseInsensitive, false))
    SetTermLevel(Node, term, Costs);
}

TExpToken* TFilterOptimizer::CompareCosts(TExpToken* LeftToken, TExpToken* RightToken, bool UseCosts) {
  const bool leftOptimised = LeftToken->OptimizeLevel != olNone;
  const bool rightOptimised = RightToken->OptimizeLevel != olNone;
  if (UseCosts && LeftToken->OptimizeCost != RightToken->OptimizeCost) {
    // A cheaper right term does not win when it is olNone and the left one can use an index. Equal
    // costs fall through to the comparison of levels, where a tie keeps the left.
    if (RightToken->OptimizeCost < LeftToken->OptimizeCost && (rightOptimised || !leftOptimised)) return RightToken;
    return LeftToken;
  }
  if ((LeftToken->OptimizeLevel == olNone && rightOptimised) ||
      (LeftToken->OptimizeLevel == olPartial && RightToken->OptimizeLevel == olFull))
    return RightToken;
  return LeftToken;
}

// Besides finding the cheapest term it records parents and levels on the way down;
// RewriteExpression compares those levels to decide which exchange is needed.
TExpToken* TFilterOptimizer::GetSmallestCost(TExpToken* UpperToken, TExpToken& NextToken, bool UseCosts) {
  NextToken.UpperExpToken = UpperToken;
  TExpToken* left = NextToken.LeftExpToken();
  TExpToken* right = NextToken.RightExpToken();
  if (!IsAndNode(NextToken) || left == nullptr || right == nullptr) return &NextToken;
  left->Level = NextToken.Level + 1;
  right->Level = NextToken.Level + 1;
  TExpToken* leftCheapest = GetSmallestCost(&NextToken, *left, UseCosts);
  TExpToken* rightCheapest = GetSmallestCost(&NextToken, *right, UseCosts);
  return CompareCosts(leftCheapest, rightCheapest, UseCosts);
}

bool TFilterOptimizer::RewriteExpression(TExpToken& Node, bool UseCosts) {
  Node.Level = 1;
  if (!IsAndNode(Node) || Node.LeftExpToken() == nullptr || Node.RightExpToken() == nullptr) return false;
  TExpToken* left = GetSmallestCost(&Node, *Node.LeftExpToken(), UseCosts);
  TExpToken* right = GetSmallestCost(&Node, *Node.RightExpToken(), UseCosts);
  bool changed = false;
  TExpToken* cheapest = CompareCosts(left, right, UseCosts);
  if (cheapest == left) {
    // If A is cheapest in (A AND B) AND C and lies deeper than C, the exchange gives (C AND B) AND
    // A, and swapping the operands then gives A AND (C AND B).
    if (right->Level < left->Level && ExchangeSubtrees(*left, *right)) {
      SwapOperands(Node);
      changed = true;
    }
  } else {
    // If C is cheapest in A AND (B AND C) and lies deeper than A, the exchange alone brings it to
    // the front: C AND (B AND A).
    if (left->Level < right->Level && ExchangeSubtrees(*left, *right)) {
      changed = true;
    } else {
      // Also taken when the exchange is refused: the whole right operand, which contains the
      // cheapest term, moves to the left.
      SwapOperands(Node);
      changed = true;
    }
  }
  // The operands are fetched again because the steps above may have replaced them. The recursion
  // orders what remains of the chain and stops at the first node that is no AND.
  if (RewriteExpression(*Node.LeftExpToken(), UseCosts)) changed = true;
  if (RewriteExpression(*Node.RightExpToken(), UseCosts)) changed = true;
  return changed;
}

}  // namespace kelvor

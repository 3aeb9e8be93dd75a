// How far the indexes can answer a filter. Every node of a filter's tree gets
// a level (olFull: answered from an index or a constant; olPartial: in part;
// olNone: evaluated record by record) and, when costs are asked for, an
// estimate of the records it matches and of the bytes it costs to answer:
// reading records costs the record size per record, an index term its key
// bytes per matching key and 30 % (compressed keys) or 40 % more. AND chains
// are then reordered so that the cheapest, optimisable term comes first, and
// an index term that would cost more than reading the records its cheaper
// sibling selects is left to record evaluation over those records.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cursor/filters/compoundrange.h"
#include "cursor/filters/filterhost.h"
#include "cursor/filters/filterterms.h"
#include "expressions/exptoken.h"

namespace kelvor {

TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel);
TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel);

// Key counts an optimiser made, each at most once: the same column,
// operator and constant (or compound range) on the same index count the same
// keys while the table and the constants' values stand. An AND chain is
// weighed again after its rewrite (the same terms in a new order), and a tree
// weighed before it becomes a filter is weighed again by the filter's own
// optimiser: handed on, the counts (and the chains' compound ranges) serve
// both.
class TFilterKeyCounts {
 public:
  // The caller reads neither the count nor the cost of the weighed tree's
  // root (it writes no plan and weighs no other filter against it): keys
  // are counted only where a level or the order of terms depends on them.
  // A root that is one index term, or an AND chain one compound range
  // answers whole, is then taken to match every record in use, uncounted.
  bool RootCostUnread = false;

 private:
  friend class TFilterOptimizer;
  // What a term's count depends on: one per constant of an IN list, so the
  // counts are found by hash (a list of n items costs n look-ups, not n * n).
  struct TTerm {
    uint8_t Slot;
    uint16_t FieldNumber;
    TExpOperator Operator;
    bool CaseInsensitive;
    bool NullValue;
    int32_t PartialLength;
    const TExpToken* Constant;
    bool operator==(const TTerm&) const = default;
  };
  struct TTermHash {
    size_t operator()(const TTerm& Term) const noexcept;
  };
  struct TRange {
    TCompoundRange Range;
    int32_t Count;
  };
  // The compound range of an AND chain whose terms find the same range in
  // any order (see FindChainRange): the chain weighed again after its
  // rewrite takes it instead of looking for it again. Terms: the chain's
  // terms sorted by address.
  struct TChain {
    std::vector<TExpToken*> Terms;
    bool Found;
    TCompoundRange Range;
  };
  std::unordered_map<TTerm, int32_t, TTermHash> FTerms;
  std::vector<TRange> FRanges;
  std::vector<TChain> FChains;
};

class TFilterOptimizer {
 public:
  // Counts: where the key counts are kept (another optimiser's, see
  // TFilterKeyCounts), else the optimiser's own.
  explicit TFilterOptimizer(TFilterHost& Host, TFilterKeyCounts* Counts = nullptr)
      : FHost(Host), FCounts(Counts != nullptr ? *Counts : FOwnCounts) {}
  TFilterOptimizer(const TFilterOptimizer&) = delete;
  TFilterOptimizer& operator=(const TFilterOptimizer&) = delete;

  // Level (and with CalculateCosts count and cost) of Node and every node
  // below it; the active index is restored afterwards, also on failure.
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken& Node, bool CalculateCosts);
  // Reorders AND chains, cheapest term first; true when the tree changed.
  bool RewriteExpression(TExpToken& Node, bool UseCosts);
  // The cheapest term of the AND chain under Node (Node itself when it is no AND).
  TExpToken* GetSmallestCost(TExpToken* UpperToken, TExpToken& NextToken, bool UseCosts);
  static TExpToken* CompareCosts(TExpToken* LeftToken, TExpToken* RightToken, bool UseCosts);

  // Makes the index that leads with the field active: the smallest key, then
  // the lowest slot, among those that ignore case as asked (or whose first
  // field is no string, or any with AnyIndex). False when there is none.
  bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // Keys of the active index that satisfy "column Operator Constant".
  int32_t GetOptimizationCount(const TIndexTerm& Term, TExpOperator Operator, const TExpToken& Constant);
  // Keys of the active index that satisfy the whole term (its constants'
  // counts added up; a range's the smaller of its bounds').
  int32_t TermKeyCount(const TIndexTerm& Term);
  // What the weighing found for the AND chain under Root, when it kept that
  // (a chain whose terms find the same range in any order, see
  // TFilterKeyCounts), with Root's terms in their order now: what
  // FindChainRange finds for Root (the order of Range.Terms aside), its
  // Definitions and Stamp left for the caller. nullptr otherwise.
  std::unique_ptr<TKeptChainRange> WeighedChain(TExpToken& Root) const;

 private:
  // The estimate of the terms a compound range answers.
  struct TRangeEstimate {
    const TExpToken* Term;
    int32_t Count;
    int64_t Cost;
  };

  // ChainMember: Node is an operand of an AND (its chain's root was looked at).
  void SetLevel(TExpToken& Node, bool Costs, bool ChainMember = false);
  // Terms of the AND chain under Node that one compound range answers get
  // the range's count and cost.
  void EstimateChainRange(TExpToken& Node, bool Costs);
  // The compound range of the AND chain under Node (nullptr: none): one
  // found for the same terms before, else one found now into Found.
  // ChainSize receives the number of the chain's terms.
  const TCompoundRange* ChainRange(TExpToken& Node, TCompoundRange& Found, size_t& ChainSize);
  void SetTermLevel(TExpToken& Node, const TIndexTerm& Term, bool Costs);
  int64_t IndexTermCost(int32_t Count) const;
  int64_t RecordCost(int64_t Count) const;

  // The count of the range's keys, counted at most once per optimiser.
  int32_t RangeKeyCount(const TCompoundRange& Range);

  TFilterHost& FHost;
  std::vector<TRangeEstimate> FRangeTerms;
  TFilterKeyCounts FOwnCounts;
  TFilterKeyCounts& FCounts;
  // The root of the tree being weighed when its count and cost go unread
  // (TFilterKeyCounts::RootCostUnread), else nullptr.
  const TExpToken* FUncountedRoot = nullptr;
};

}  // namespace kelvor

// Building filter bit sets.
#include "cursor/filters/bitmapbuilder.h"

#include <algorithm>
#include <span>

#include "cursor/base/recordbytes.h"
#include "cursor/filters/compoundrange.h"
#include "cursor/filters/filteroptimizer.h"
#include "cursor/filters/filterterms.h"
#include "cursor/filters/keyrangescan.h"
#include "expressions/exptree.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

bool BooleanAnswer(const TExpToken& Node) { return Node.ValueAs<uint16_t>() != 0; }

// A record-by-record pass gives the table read lock back after every
// max(1, records to visit / MaxReadLockCount) records, so about that many
// times per pass, unless a caller holds it around the pass; and it asks the
// cursor's abort-progress callback every few thousand records.
class TPassSteps {
 public:
  TPassSteps(TFilterHost& Host, int32_t ToVisit)
      : FHost(Host),
        FEvery(std::max<int32_t>(1, ToVisit / std::max<int32_t>(1, Host.FilterMaxReadLockCount()))),
        FToVisit(std::max<int32_t>(1, ToVisit)),
        FAskEvery(std::clamp<int32_t>(ToVisit / 64, 256, 4096)),
        FHeldBefore(Host.FilterHoldsReadLock()) {}
  void Visited() {
    ++FVisited;
    if (FVisited % FEvery == 0 && !FHeldBefore) FHost.FilterReadUnlock();
    if (FVisited % FAskEvery == 0)
      FHost.FilterPassProgress(
          static_cast<uint16_t>(std::min<int64_t>(100, int64_t{FVisited} * 100 / FToVisit)));
  }

 private:
  TFilterHost& FHost;
  int32_t FEvery;
  int32_t FToVisit;
  // Records between two questions to the abort-progress callback: a 64th of
  // the pass, but at least every few milliseconds of a long one.
  int32_t FAskEvery;
  bool FHeldBefore;
  int32_t FVisited = 0;
};

// How many records of a set the other terms of an AND chain are answered
// for record by record, cheaper than any pass over the whole set.
int32_t FewRecords(int32_t BitCount) { return std::max<int32_t>(1, BitCount / 32); }

}  // namespace

void LiveRecords(TFilterHost& Host, TDataBitmap& Bitmap) {
  Bitmap.SetBitCount(0);
  Bitmap.SetBitCount(Host.FilterRecordsUsed());
  if (Bitmap.BitCount() == 0) return;
  TActiveIndexKept restore(Host);
  Host.FilterSwitchIndex(kPrimaryIndexSlot);
  TKeyRangeScan scan(Host.FilterView().Tree, Host.FilterCharMap());
  TKeyBound all;
  all.Length = 0;
  scan.Scan(all, all, Bitmap);
}

TEvaluationContext TBitmapBuilder::Context() const {
  TEvaluationContext context;
  context.FieldSource = &FFields;
  context.LocaleID = FHost.FilterLocaleID();
  return context;
}

void TBitmapBuilder::ClearMissingRecords(TDataBitmap& Bitmap) {
  TDataBitmap live;
  LiveRecords(FHost, live);
  Bitmap.AndBits(live);
}

void TBitmapBuilder::Update(TExpOperator UpperOperator) {
  if (FFilter.IsCallbackFilter()) {
    FFilter.SetOptimizeLevel(olNone);
    EvaluateFilterRecords(FFilter.FilterBitmap(), nullptr, UpperOperator);
    return;
  }
  BuildBitmap(FFilter.FilterBitmap(), *FFilter.FilterTokens(), UpperOperator);
}

bool TBitmapBuilder::Answer(TCompiledExpression* Prepared, const uint8_t* RecordBuffer, int32_t RecordNumber) {
  try {
    return Prepared != nullptr
               ? Prepared->Matches(RecordBuffer)
               : FFilter.CallbackFunction()(FFilter.ClientData(), FHost.FilterRecordSize(), RecordBuffer, RecordNumber);
  } catch (const EKELVOREngineError& error) {
    // Deleted by another while it was read (a BLOB of it): it does not pass.
    if (error.ErrorCode() != KELVOR_KEYORRECDELETED) throw;
  }
  return false;
}

bool TBitmapBuilder::EvaluateFilterRecord(const uint8_t* RecordBuffer, int32_t RecordNumber) {
  // Looked up once for the records a builder asks one by one (a Locate's walk).
  if (FWholeFilter == nullptr && !FFilter.IsCallbackFilter())
    FWholeFilter = &FFilter.Prepared(*FFilter.FilterTokens(), Context());
  return Answer(FWholeFilter, RecordBuffer, RecordNumber);
}

void TBitmapBuilder::EvaluateFilterRecords(TDataBitmap& Bitmap, TExpToken* Node, TExpOperator UpperOperator) {
  TCompiledExpression* prepared = Node != nullptr ? &FFilter.Prepared(*Node, Context()) : nullptr;
  EvaluateRecords(Bitmap, std::span<TCompiledExpression* const>(&prepared, 1), UpperOperator);
}

bool TBitmapBuilder::RecordPasses(int32_t Number, std::span<TCompiledExpression* const> Prepared) {
  TPinnedRecord record;
  FHost.FilterPinRecord(Number, record);
  // Left to right, the first failing answer decides: a later one is not
  // asked for a record an earlier one dropped.
  bool passes = IsLiveRecordStatus(record->Status());
  for (size_t i = 0; passes && i < Prepared.size(); ++i)
    passes = Answer(Prepared[i], record->Buffer(), Number);
  return passes;
}

void TBitmapBuilder::EvaluateRecords(TDataBitmap& Bitmap, std::span<TCompiledExpression* const> Prepared,
                                     TExpOperator UpperOperator) {
  int32_t toVisit = 0;
  if (UpperOperator == eoAND) {
    toVisit = Bitmap.TotalBitsSet();
  } else {
    Bitmap.SetBits();
    toVisit = Bitmap.BitCount();
  }
  TPassSteps steps(FHost, toVisit);
  // Every record is examined: one after another, with no search for the
  // next set bit (only bits already passed are cleared).
  if (UpperOperator != eoAND) {
    for (int32_t number = 1; number <= toVisit; ++number) {
      if (!RecordPasses(number, Prepared)) Bitmap.ClearBit(number);
      steps.Visited();
    }
    return;
  }
  // A set kept as a list drops the records that failed at the end, at once.
  std::vector<int32_t> failed;
  const bool sparse = Bitmap.Sparse();
  int32_t number = 0;
  while (Bitmap.NextBitSet(number)) {
    if (!RecordPasses(number, Prepared)) {
      if (sparse)
        failed.push_back(number);
      else
        Bitmap.ClearBit(number);
    }
    steps.Visited();
  }
  if (sparse) Bitmap.ClearBitsOf(failed);
}

void TBitmapBuilder::KeepPassing(std::vector<int32_t>& Numbers,
                                 std::span<TCompiledExpression* const> Prepared) {
  TPassSteps steps(FHost, static_cast<int32_t>(Numbers.size()));
  size_t kept = 0;
  for (const int32_t number : Numbers) {
    if (RecordPasses(number, Prepared)) Numbers[kept++] = number;
    steps.Visited();
  }
  Numbers.resize(kept);
}

int32_t TBitmapBuilder::CountTermKeys(TExpToken& Node) {
  TIndexTerm term;
  if (Node.OptimizeLevel == olNone || !FindIndexTerm(Node, FHost.FilterLocaleID(), term)) return -1;
  // Only comparisons and lists of values are weighed against a chain's range.
  if (term.Kind != TTermKind::Comparison && term.Kind != TTermKind::In) return -1;
  // An unequal comparison selects every key but those of one value: it is
  // never the better start, and counting it walks nearly the whole index.
  if (term.Kind == TTermKind::Comparison && term.Operator == eoNE) return -1;
  TActiveIndexKept restore(FHost);
  TFilterOptimizer optimizer(FHost);
  if (!optimizer.ChangeToIndexForFields(term.Column->FieldNumber, term.CaseInsensitive, false)) return -1;
  return optimizer.TermKeyCount(term);
}

bool TBitmapBuilder::ChainRangeNumbers(const TCompoundRange& Range, const std::vector<TExpToken*>* Weigh,
                                       std::vector<int32_t>& Numbers, size_t Limit) {
  {
    TActiveIndexKept restore(FHost);
    FHost.FilterSwitchIndex(Range.Slot);
    TCursorView& view = FHost.FilterView();
    TKeyBound low;
    TKeyBound high;
    CompoundRangeBounds(Range, view.Tree.Key, low, high);
    TKeyRangeScan scan(view.Tree, FHost.FilterCharMap());
    // A single term of the chain that selects fewer keys is the better
    // start: the chain is then built term by term. The range is counted
    // only when some term has keys to weigh against it.
    int32_t rangeKeys = -1;
    for (size_t i = 0; Weigh != nullptr && i < Weigh->size(); ++i) {
      TExpToken* term = (*Weigh)[i];
      if (Range.Answers(term)) continue;
      const int32_t keys = CountTermKeys(*term);
      if (keys < 0) continue;
      if (rangeKeys < 0) rangeKeys = scan.Count(low, high);
      if (keys < rangeKeys) return false;
    }
    TRangeNumbers collect(Numbers, Limit);
    if (!scan.Walk(low, high, collect)) return false;
  }
  // In record order, as a pass over a set visits them; only those inside
  // the records used count.
  std::sort(Numbers.begin(), Numbers.end());
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  const int32_t used = FHost.FilterRecordsUsed();
  std::erase_if(Numbers, [&](int32_t Number) { return Number < 1 || Number > used; });
  return true;
}

void TBitmapBuilder::PrepareTerms(const std::vector<TExpToken*>& Terms, size_t First,
                                  std::vector<TCompiledExpression*>& Prepared) {
  Prepared.clear();
  Prepared.reserve(Terms.size() - First);
  for (size_t i = First; i < Terms.size(); ++i) Prepared.push_back(&FFilter.Prepared(*Terms[i], Context()));
}

std::vector<TCompiledExpression*> TBitmapBuilder::PreparedTerms(const std::vector<TExpToken*>& Terms, size_t First) {
  std::vector<TCompiledExpression*> prepared;
  PrepareTerms(Terms, First, prepared);
  return prepared;
}

bool TBitmapBuilder::BuildChainRange(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator) {
  std::vector<TExpToken*> terms;
  TCompoundRange range;
  if (!FindChainRange(Node, FHost, FFields, terms, range)) return false;
  // The range's records as numbers first: while they are few, the other
  // terms are answered over them directly, with no set of them built.
  std::vector<int32_t> numbers;
  if (!ChainRangeNumbers(range, &terms, numbers, SIZE_MAX)) return false;
  // Under an AND, only the candidates count.
  const int32_t bitCount = Bitmap.BitCount();
  std::erase_if(numbers, [&](int32_t Number) {
    return Number > bitCount || (UpperOperator == eoAND && !Bitmap.BitSet(Number));
  });
  std::vector<TExpToken*> rest;
  rest.reserve(terms.size());
  for (TExpToken* term : terms) {
    if (!range.Answers(term)) rest.push_back(term);
  }
  // The other terms over the range's records: record by record while those
  // are few (cheaper than any pass over the whole bit set), else as their
  // levels say. Once few are left, every term still to go is answered in
  // one pass, each record read once.
  const int32_t few = FewRecords(bitCount);
  if (!rest.empty() && !numbers.empty() && static_cast<int64_t>(numbers.size()) <= few) {
    KeepPassing(numbers, PreparedTerms(rest, 0));
    rest.clear();
  }
  TDataBitmap found;
  found.SetBitCount(bitCount);
  found.SetBitsOf(numbers);
  for (size_t next = 0; next < rest.size();) {
    const int32_t candidates = found.TotalBitsSet();
    if (candidates == 0) break;
    if (candidates <= few) {
      EvaluateRecords(found, PreparedTerms(rest, next), eoAND);
      break;
    }
    TExpToken* term = rest[next++];
    if (term->OptimizeLevel == olNone) {
      EvaluateFilterRecords(found, term, eoAND);
      continue;
    }
    TDataBitmap narrowed;
    narrowed.Assign(found);
    Build(narrowed, *term, eoAND, false);
    found.AndBits(narrowed);
  }
  Bitmap.Assign(found);
  return true;
}

bool TBitmapBuilder::CountChainRange(int32_t& Count, TKeptChainRange* Kept) {
  TExpToken* tree = FFilter.FilterTokens();
  if (FFilter.IsCallbackFilter() || tree == nullptr || tree->OptimizeLevel == olNone || tree->TokenType != etBINARY ||
      tree->TokenOperator != eoAND)
    return false;
  TKeptChainRange local;
  TKeptChainRange& chain = Kept != nullptr ? *Kept : local;
  if (chain.Tree != tree) {
    chain.Tree = tree;
    chain.Found = FindChainRange(*tree, FHost, FFields, chain.Terms, chain.Range);
    chain.OthersFound = false;
    chain.Rest.clear();
    for (TExpToken* term : chain.Terms) {
      if (!chain.Range.Answers(term)) chain.Rest.push_back(term);
    }
  }
  if (!chain.OthersFound) {
    FindOtherRanges(chain.Terms, FHost, FFields, chain.Found ? &chain.Range : nullptr, chain.Others);
    chain.OthersFound = true;
  }
  int32_t keys = -1;
  const TCompoundRange* driver = CountingRange(chain, keys);
  const auto few = static_cast<size_t>(FewRecords(FHost.FilterRecordsUsed()));
  if (driver == nullptr || (keys >= 0 && static_cast<size_t>(keys) > few)) return false;
  std::vector<int32_t>& numbers = chain.Numbers;
  numbers.clear();
  if (!ChainRangeNumbers(*driver, nullptr, numbers, few)) return false;
  // The range's records, each read once, kept while every other term holds
  // (and while live, with no other term).
  if (driver == &chain.Range) {
    PrepareTerms(chain.Rest, 0, chain.Prepared);
  } else {
    std::vector<TExpToken*> rest;
    rest.reserve(chain.Terms.size());
    for (TExpToken* term : chain.Terms) {
      if (!driver->Answers(term)) rest.push_back(term);
    }
    PrepareTerms(rest, 0, chain.Prepared);
  }
  KeepPassing(numbers, chain.Prepared);
  Count = static_cast<int32_t>(numbers.size());
  return true;
}

int32_t TBitmapBuilder::RangeKeyEstimate(const TCompoundRange& Range) {
  TActiveIndexKept restore(FHost);
  FHost.FilterSwitchIndex(Range.Slot);
  TCursorView& view = FHost.FilterView();
  if (view.Tree.Key.NoKeyStatistics) return -1;
  TKeyBound low;
  TKeyBound high;
  CompoundRangeBounds(Range, view.Tree.Key, low, high);
  return TKeyRangeScan(view.Tree, FHost.FilterCharMap()).Count(low, high);
}

const TCompoundRange* TBitmapBuilder::CountingRange(const TKeptChainRange& Chain, int32_t& Keys) {
  const TCompoundRange* best = Chain.Found ? &Chain.Range : nullptr;
  Keys = -1;
  if (Chain.Others.empty()) return best;
  // Without counts in its index's pages the chain's range is taken unweighed.
  if (best != nullptr && (Keys = RangeKeyEstimate(*best)) < 0) return best;
  for (const TCompoundRange& other : Chain.Others) {
    const int32_t keys = RangeKeyEstimate(other);
    if (keys < 0 || (best != nullptr && keys >= Keys)) continue;
    best = &other;
    Keys = keys;
  }
  return best;
}

void TBitmapBuilder::BuildBitmap(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator) {
  Build(Bitmap, Node, UpperOperator, false);
}

void TBitmapBuilder::Build(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator, bool ChainMember) {
  if (Bitmap.BitCount() == 0) return;
  if (!ExpressionHasField(Node)) {
    EvaluateExpression(Node, Context());
    if (!BooleanAnswer(Node)) {
      Bitmap.ClearBits();
    } else if (UpperOperator != eoAND) {
      Bitmap.SetBits();
      ClearMissingRecords(Bitmap);
    }
    return;
  }
  if (Node.OptimizeLevel == olNone) {
    EvaluateFilterRecords(Bitmap, &Node, UpperOperator);
    return;
  }
  TExpToken* left = Node.LeftExpToken();
  TExpToken* right = Node.RightExpToken();
  if (Node.TokenType == etUNARY && left != nullptr) {
    TDataBitmap copy;
    copy.Assign(Bitmap);
    if (Node.TokenOperator == eoNOT) {
      Build(copy, *left, eoNOT, false);
      copy.NotBits();
      Bitmap.Assign(copy);
      ClearMissingRecords(Bitmap);
      return;
    }
    Build(copy, *left, Node.TokenOperator, false);
    Bitmap.Assign(copy);
    return;
  }
  if (Node.TokenType == etBINARY && (Node.TokenOperator == eoAND || Node.TokenOperator == eoOR) && left != nullptr &&
      right != nullptr) {
    if (Node.TokenOperator == eoAND && !ChainMember && BuildChainRange(Bitmap, Node, UpperOperator)) return;
    // Without candidates (no AND above) a side examines every record on its
    // own: its set's content on entry does not count.
    TDataBitmap first;
    TDataBitmap second;
    first.Assign(Bitmap);
    if (Node.TokenOperator == eoAND) {
      // A side the optimiser left to record evaluation is answered on the
      // records of the other, indexed side: that side goes first, whichever
      // it is, not a pass over every record for the unindexed one.
      if (left->OptimizeLevel == olNone && right->OptimizeLevel != olNone) std::swap(left, right);
      if (UpperOperator == eoAND) {
        Build(first, *left, eoAND, true);
        first.AndBits(Bitmap);
      } else {
        Build(first, *left, eoNOTDEFINED, true);
      }
      second.Assign(first);
      // A comparison after a left side that left few records is answered
      // for each of them: its keys could run to an end of the index (the
      // end of a booking after a moment: every later booking's).
      TIndexTerm term;
      if (first.TotalBitsSet() <= FewRecords(first.BitCount()) &&
          FindIndexTerm(*right, FHost.FilterLocaleID(), term))
        EvaluateFilterRecords(second, right, eoAND);
      else
        Build(second, *right, eoAND, true);
      second.AndBits(first);
    } else {
      Build(first, *left, eoOR, false);
      second.SetBitCount(Bitmap.BitCount());
      Build(second, *right, eoOR, false);
      second.OrBits(first);
    }
    Bitmap.Assign(second);
    return;
  }
  TTextSearchTerm search;
  if (FindTextSearchTerm(Node, FHost, search)) {
    TActiveIndexKept restore(FHost);
    FHost.FilterSwitchIndex(kTextIndexSlot);
    TKeyRangeScan scan(FHost.FilterView().Tree, FHost.FilterCharMap());
    ScanTextSearchTerm(search, scan, FHost.FilterLocaleID(), Bitmap);
    return;
  }
  TIndexTerm term;
  if (FindIndexTerm(Node, FHost.FilterLocaleID(), term)) {
    const bool nullMatches = MatchesNullRecord(FHost, FFields, Node);
    TActiveIndexKept restore(FHost);
    TFilterOptimizer optimizer(FHost);
    if (optimizer.ChangeToIndexForFields(term.Column->FieldNumber, term.CaseInsensitive, false)) {
      TCursorView& view = FHost.FilterView();
      TKeyRangeScan scan(view.Tree, FHost.FilterCharMap());
      ScanIndexTerm(term, nullMatches, scan, view.Tree.Key, Bitmap);
      return;
    }
  }
  // No index answers the node (any longer): record by record.
  EvaluateFilterRecords(Bitmap, &Node, UpperOperator);
}

}  // namespace kelvor

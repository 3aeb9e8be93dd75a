// Building filter bit sets.
#include "cursor/filters/bitmapbuilder.h"

#include <algorithm>

#include "cursor/base/recordbytes.h"
#include "cursor/filters/filteroptimizer.h"
#include "cursor/filters/filterterms.h"
#include "cursor/filters/keyrangescan.h"
#include "expressions/exptree.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

// A table that keeps changing under one record's fetch is refused after
// this many attempts.
constexpr int kMaxFetchAttempts = 64;

bool BooleanAnswer(const TExpToken& Node) { return Node.ValueAs<uint16_t>() != 0; }

// Makes Slot active for a scope.
class TIndexSwitch {
 public:
  explicit TIndexSwitch(TFilterHost& Host) : FHost(Host), FSaved(Host.FilterIndexPos()) {}
  ~TIndexSwitch() {
    try {
      FHost.FilterSwitchIndex(FSaved);
    } catch (...) {
      // Loading a definition that loaded before does not fail; the first error wins.
    }
  }
  TIndexSwitch(const TIndexSwitch&) = delete;
  TIndexSwitch& operator=(const TIndexSwitch&) = delete;

 private:
  TFilterHost& FHost;
  uint8_t FSaved;
};

}  // namespace

void LiveRecords(TFilterHost& Host, TDataBitmap& Bitmap) {
  Bitmap.SetBitCount(0);
  Bitmap.SetBitCount(Host.FilterRecordsUsed());
  if (Bitmap.BitCount() == 0) return;
  TIndexSwitch restore(Host);
  Host.FilterSwitchIndex(kPrimaryIndexSlot);
  TKeyRangeScan scan(Host.FilterTree(), Host.FilterCharMap());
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
  TCompiledExpression* prepared =
      FFilter.IsCallbackFilter() ? nullptr : &FFilter.Prepared(*FFilter.FilterTokens(), Context());
  return Answer(prepared, RecordBuffer, RecordNumber);
}

void TBitmapBuilder::EvaluateFilterRecords(TDataBitmap& Bitmap, TExpToken* Node, TExpOperator UpperOperator) {
  int32_t toVisit = 0;
  if (UpperOperator == eoAND) {
    toVisit = Bitmap.TotalBitsSet();
  } else {
    Bitmap.SetBits();
    toVisit = Bitmap.BitCount();
  }
  const int32_t every = std::max<int32_t>(1, toVisit / std::max<int32_t>(1, FHost.FilterMaxReadLockCount()));
  const bool heldBefore = FHost.FilterHoldsReadLock();
  TCompiledExpression* prepared = Node != nullptr ? &FFilter.Prepared(*Node, Context()) : nullptr;
  int32_t number = 0;
  int32_t visited = 0;
  while (Bitmap.NextBitSet(number)) {
    TPinnedRecord record;
    int attempt = 0;
    while (!FHost.FilterFetchRecord(number, record)) {
      if (++attempt >= kMaxFetchAttempts) FHost.FilterRaise(KELVOR_FILECORRUPT);
    }
    const bool passes = IsLiveRecordStatus(record->Status()) && Answer(prepared, record->Buffer(), number);
    record.Release();
    if (!passes) Bitmap.ClearBit(number);
    if (++visited % every == 0 && !heldBefore) FHost.FilterReadUnlock();
  }
}

bool TBitmapBuilder::MatchesNullRecord(TExpToken& Node) {
  const std::vector<uint8_t> record(FHost.FilterRecordSize(), 0);
  TEvaluationContext context = Context();
  context.Data = record.data();
  EvaluateExpression(Node, context);
  return BooleanAnswer(Node);
}

void TBitmapBuilder::BuildBitmap(TDataBitmap& Bitmap, TExpToken& Node, TExpOperator UpperOperator) {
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
      BuildBitmap(copy, *left, eoNOT);
      copy.NotBits();
      Bitmap.Assign(copy);
      ClearMissingRecords(Bitmap);
      return;
    }
    BuildBitmap(copy, *left, Node.TokenOperator);
    Bitmap.Assign(copy);
    return;
  }
  if (Node.TokenType == etBINARY && (Node.TokenOperator == eoAND || Node.TokenOperator == eoOR) && left != nullptr &&
      right != nullptr) {
    TDataBitmap first;
    TDataBitmap second;
    first.Assign(Bitmap);
    if (Node.TokenOperator == eoAND) {
      BuildBitmap(first, *left, eoAND);
      first.AndBits(Bitmap);
      second.Assign(first);
      BuildBitmap(second, *right, eoAND);
      second.AndBits(first);
    } else {
      BuildBitmap(first, *left, eoOR);
      second.SetBitCount(Bitmap.BitCount());
      second.SetBits();
      BuildBitmap(second, *right, eoOR);
      second.OrBits(first);
    }
    Bitmap.Assign(second);
    return;
  }
  TTextSearchTerm search;
  if (FindTextSearchTerm(Node, FHost, search)) {
    TIndexSwitch restore(FHost);
    FHost.FilterSwitchIndex(kTextIndexSlot);
    TKeyRangeScan scan(FHost.FilterTree(), FHost.FilterCharMap());
    ScanTextSearchTerm(search, scan, FHost.FilterLocaleID(), Bitmap);
    return;
  }
  TIndexTerm term;
  if (FindIndexTerm(Node, FHost.FilterLocaleID(), term)) {
    const bool nullMatches = MatchesNullRecord(Node);
    TIndexSwitch restore(FHost);
    TFilterOptimizer optimizer(FHost);
    if (optimizer.ChangeToIndexForFields(term.Column->FieldNumber, term.CaseInsensitive, false)) {
      TTreeContext& tree = FHost.FilterTree();
      TKeyRangeScan scan(tree, FHost.FilterCharMap());
      ScanIndexTerm(term, nullMatches, scan, tree.Key, Bitmap);
      return;
    }
  }
  // No index answers the node (any longer): record by record.
  EvaluateFilterRecords(Bitmap, &Node, UpperOperator);
}

}  // namespace kelvor

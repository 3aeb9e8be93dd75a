// The filters of a cursor: the list, the cursor's bit set and key list, and
// their upkeep as records change.
#include "cursor/filters/cursorfilters.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <numeric>

#include "cursor/base/recordbytes.h"
#include "cursor/filters/bitmapbuilder.h"
#include "cursor/filters/filteroptimizer.h"
#include "cursor/filters/keyrangescan.h"
#include "cursor/storage/tableaccess.h"
#include "expressions/exprparser.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "expressions/filterfold.h"
#include "expressions/functioncatalog.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

namespace {

constexpr std::string_view kFilterContext = "filter expression";

// A comparison at the top (below NOT and signs only) with the column on the
// right and none on the left is mirrored, so the column stands on the left.
void PrepareFilterTokens(TExpToken& Tree) {
  TExpToken* node = &Tree;
  while (node->TokenType == etUNARY && node->LeftExpToken() != nullptr) node = node->LeftExpToken();
  if (node->TokenType != etBINARY || !IsComparisonOperator(node->TokenOperator)) return;
  TExpToken* left = node->LeftExpToken();
  TExpToken* right = node->RightExpToken();
  if (left == nullptr || right == nullptr) return;
  if (!ExpressionHasField(*left) && ExpressionHasField(*right)) FlipComparison(*node);
}

// Every node below Node (Node included), operands and arguments.
template <class TVisit>
void VisitNodes(TExpToken& Node, TVisit&& Visit) {
  // Room for a filter's usual tree at once: a statement run again walks it
  // for its new constants every time.
  std::vector<TExpToken*> stack;
  stack.reserve(32);
  stack.push_back(&Node);
  while (!stack.empty()) {
    TExpToken* node = stack.back();
    stack.pop_back();
    Visit(*node);
    if (node->LeftExpToken() != nullptr) stack.push_back(node->LeftExpToken());
    if (node->RightExpToken() != nullptr) stack.push_back(node->RightExpToken());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i)
      if (node->ArgumentAt(i) != nullptr) stack.push_back(node->ArgumentAt(i));
  }
}

}  // namespace

TExpTokenPtr ParseFilterText(TFilterTextHost& Host, std::string_view Text, bool CaseInsensitive,
                             bool NoPartialMatch, TExpFieldSource* Fields) {
  TExpressionParser parser(&Host);
  // A filter text calls the host's custom functions as SQL does.
  TEngineFunctionCatalog functions(GetDataEngine());
  parser.SetCustomFunctions(&functions);
  parser.SetErrorCode(KELVOR_INVALIDFILTER);
  parser.SetErrorDBName(Host.FilterDatabaseName());
  parser.SetErrorTableName(Host.FilterTableName());
  parser.SetErrorContext(kFilterContext);
  parser.SetObjectContext(&Host);
  TExpTokenPtr parsed = parser.ParseFilterExpression(Text);

  TExpressionVerifier verifier(&Host);
  verifier.SetErrorCode(KELVOR_INVALIDFILTER);
  verifier.SetErrorDBName(Host.FilterDatabaseName());
  verifier.SetErrorTableName(Host.FilterTableName());
  verifier.SetErrorContext(kFilterContext);
  verifier.SetFieldCallback(&Host, BindFilterField);
  verifier.VerifyExpression(*parsed, true, true);
  if (parsed->DataType != fldBoolean)
    Host.FilterRaise(KELVOR_INVALIDFILTER, "filter expression must be a boolean expression");
  PrepareFilterTokens(*parsed);

  TEvaluationContext context;
  context.FieldSource = Fields;
  context.LocaleID = Host.FilterLocaleID();
  TExpTokenPtr folded = FoldFilterExpression(*parsed, context, NoPartialMatch, CaseInsensitive);
  if (!folded) Host.FilterRaise(KELVOR_INVALIDFILTER, "filter expression must be a boolean expression");
  return folded;
}

TCursorFilters::~TCursorFilters() = default;

// ---- The list ---------------------------------------------------------------------------------

TExpTokenPtr TCursorFilters::ParseFilterText(std::string_view Text, bool CaseInsensitive, bool NoPartialMatch) {
  return ::kelvor::ParseFilterText(FHost, Text, CaseInsensitive, NoPartialMatch, &FFields);
}

TFilterHandle TCursorFilters::Add(void* ClientData, std::optional<std::string_view> FilterExpr,
                                  TExpToken* NextToken, pFilterFunction FilterCallBack,
                                  const TAddFilterOptions& Options) {
  if (Count() >= kMaxFilters) FHost.FilterRaise(KELVOR_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter;
  std::unique_ptr<TKeptChainRange> weighedChain;
  const TFilterHandle handle = FLastHandle + 1;
  if (FilterExpr.has_value()) {
    TExpTokenPtr folded = ParseFilterText(*FilterExpr, Options.CaseInsensitive, Options.NoPartialMatch);
    filter = std::make_unique<TFilter>(handle, AnsiString(*FilterExpr), folded.release(), true,
                                       Options.UseExisting);
  } else if (NextToken != nullptr) {
    filter = std::make_unique<TFilter>(handle, AnsiString(), NextToken, false, Options.UseExisting);
  } else if (FilterCallBack != nullptr) {
    filter = std::make_unique<TFilter>(handle, ClientData, FilterCallBack, Options.UseExisting);
  } else {
    FHost.FilterRaise(KELVOR_INVALIDFILTER, "invalid filter specified");
  }
  if (!filter->IsCallbackFilter()) {
    TExpToken& tree = *filter->FilterTokens();
    TFilterOptimizer optimizer(FHost, Options.Counts);
    const bool weighed = Options.TreeWeighed && !FilterExpr.has_value();
    filter->SetOptimizeLevel(weighed ? tree.OptimizeLevel
                                     : optimizer.GetExpressionOptimizeLevel(tree, Options.CalculateCosts));
    filter->SetRewritten(optimizer.RewriteExpression(tree, Options.CalculateCosts));
    if (filter->Rewritten())
      filter->SetOptimizeLevel(optimizer.GetExpressionOptimizeLevel(tree, Options.CalculateCosts));
    if (Options.KeepChainRange) weighedChain = optimizer.WeighedChain(tree);
  }
  // The tree was checked and placed: a tree handed in is the filter's from now on when asked.
  if (!FilterExpr.has_value() && NextToken != nullptr && Options.FreeTokens) {
    auto owned = std::make_unique<TFilter>(handle, AnsiString(), NextToken, true, Options.UseExisting);
    owned->SetOptimizeLevel(filter->OptimizeLevel());
    owned->SetRewritten(filter->Rewritten());
    filter = std::move(owned);
  }
  filter->SetWeighedChain(std::move(weighedChain));
  // Filters that start from earlier bit sets come after those that do not.
  auto at = FFilters.end();
  if (!Options.UseExisting)
    at = std::find_if(FFilters.begin(), FFilters.end(), [](const auto& F) { return F->UseExistingBitmaps(); });
  FFilters.insert(at, std::move(filter));
  FLastHandle = handle;
  return handle;
}

TFilter* TCursorFilters::Find(TFilterHandle Handle) {
  for (const auto& filter : FFilters)
    if (filter->Handle() == Handle) return filter.get();
  return nullptr;
}

TFilter& TCursorFilters::Get(TFilterHandle Handle) {
  TFilter* filter = Find(Handle);
  if (filter == nullptr) FHost.FilterRaise(KELVOR_NOSUCHFILTER);
  return *filter;
}

void TCursorFilters::Drop(TFilterHandle Handle) {
  const auto at = std::find_if(FFilters.begin(), FFilters.end(), [&](const auto& F) { return F->Handle() == Handle; });
  if (at == FFilters.end()) FHost.FilterRaise(KELVOR_NOSUCHFILTER);
  FFilters.erase(at);
}

bool TCursorFilters::AnyActive() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& F) { return F->IsActive(); });
}

bool TCursorFilters::NeedRefresh() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const auto& F) { return F->IsActive() && F->IsCallbackFilter(); });
}

TOptimizeLevel TCursorFilters::OptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters.front()->OptimizeLevel();
  for (size_t i = 1; i < FFilters.size(); ++i) level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel());
  return level;
}

// ---- Bit sets ---------------------------------------------------------------------------------

bool TCursorFilters::RangeInEffect() {
  TCursorView& view = FHost.FilterView();
  return view.Range.InEffect && !view.Tree.PhysicalOrder();
}

void TCursorFilters::SizeBitmaps() {
  TFilterState& state = FHost.FilterView().Filter;
  const int32_t used = FHost.FilterRecordsUsed();
  state.Bitmap.SetBitCount(used);
  if (RangeInEffect()) state.RangeBitmap.SetBitCount(used);
}

void TCursorFilters::BuildRangeBitmap() {
  TCursorView& view = FHost.FilterView();
  TDataBitmap& range = view.Filter.RangeBitmap;
  range.SetBitCount(0);
  // Without a range no set is kept (nothing reads it; one of the wrong size is
  // built again where a range comes into effect): a filter built again for
  // each row of a join allocates nothing here.
  if (!RangeInEffect()) return;
  range.SetBitCount(FHost.FilterRecordsUsed());
  if (range.BitCount() == 0) return;
  TKeyRangeScan scan(view.Tree, FHost.FilterCharMap());
  TKeyBound low{view.Range.BeginBuffer(), view.Tree.KeySize(), true};
  TKeyBound high{view.Range.EndBuffer(), view.Tree.KeySize(), true};
  scan.Scan(low, high, range);
}

const TDataBitmap& TCursorFilters::RangeRecords() {
  TDataBitmap& range = FHost.FilterView().Filter.RangeBitmap;
  if (range.BitCount() != FHost.FilterRecordsUsed()) BuildRangeBitmap();
  return range;
}

void TCursorFilters::StartFilterBitmap(TFilter& Filter, bool RangeBuilt) {
  TFilterState& state = FHost.FilterView().Filter;
  if (!RangeBuilt) BuildRangeBitmap();
  TExpOperator upper = eoNOTDEFINED;
  TDataBitmap& bitmap = Filter.FilterBitmap();
  bool overAll = !RangeInEffect();
  if (!overAll) {
    bitmap.Assign(state.RangeBitmap);
    upper = eoAND;
  } else {
    // Every record is examined: what the set held does not count.
    bitmap.SetBitCount(state.Bitmap.BitCount());
  }
  if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
    for (const auto& earlier : FFilters) {
      if (earlier.get() == &Filter) break;
      if (!earlier->IsActive()) continue;
      if (upper == eoAND)
        bitmap.AndBits(earlier->FilterBitmap());
      else
        bitmap.Assign(earlier->FilterBitmap());
      upper = eoAND;
      overAll = overAll && earlier->BuiltOverAll();
    }
  }
  // Not over all until it is whole: a build that stops part-way leaves a
  // set that serves nothing.
  Filter.SetBuiltOverAll(false);
  TBitmapBuilder(FHost, FFields, Filter).Update(upper);
  Filter.SetBuiltOverAll(overAll);
}

void TCursorFilters::RebuildFilterBitmap(TFilter& Filter) {
  if (!Filter.IsActive() || FHost.FilterRecordsUsed() == 0) return;
  SizeBitmaps();
  StartFilterBitmap(Filter, false);
}

void TCursorFilters::RebuildAllFilterBitmaps() {
  if (!FHost.FilterView().Filter.InEffect || FHost.FilterRecordsUsed() == 0) return;
  SizeBitmaps();
  BuildRangeBitmap();
  for (const auto& filter : FFilters)
    if (filter->IsActive()) StartFilterBitmap(*filter, true);
}

void TCursorFilters::RebuildFilterBitmapsForView() {
  const int32_t used = FHost.FilterRecordsUsed();
  if (!FHost.FilterView().Filter.InEffect || used == 0) return;
  SizeBitmaps();
  BuildRangeBitmap();
  // A set built afresh changes what the sets built on it started from.
  bool rebuilt = false;
  for (const auto& filter : FFilters) {
    if (!filter->IsActive()) continue;
    const bool holds = filter->BuiltOverAll() && !filter->IsCallbackFilter() &&
                       filter->FilterBitmap().BitCount() == used &&
                       !(rebuilt && filter->UseExistingBitmaps());
    if (holds) continue;
    StartFilterBitmap(*filter, true);
    rebuilt = true;
  }
}

void TCursorFilters::RebuildFiltersAfter(const TFilter& Filter) {
  bool after = false;
  for (const auto& filter : FFilters) {
    if (after && filter->IsActive() && filter->UseExistingBitmaps() && filter->OptimizeLevel() != olFull)
      RebuildFilterBitmap(*filter);
    if (filter.get() == &Filter) after = true;
  }
}

void TCursorFilters::CombineFilterBitmaps() {
  TFilterState& state = FHost.FilterView().Filter;
  if (!state.InEffect) return;
  const int32_t used = FHost.FilterRecordsUsed();
  if (used == 0) {
    state.Bitmap.SetBitCount(0);
    state.RecordCount = 0;
    return;
  }
  // The sets to intersect; a few records kept as a list go first, so the
  // intersection costs what they hold rather than the table's size.
  std::vector<const TDataBitmap*> sets;
  const bool range = RangeInEffect();
  if (range) sets.push_back(&RangeRecords());
  for (const auto& filter : FFilters)
    if (filter->IsActive()) sets.push_back(&filter->FilterBitmap());
  std::stable_partition(sets.begin(), sets.end(), [](const TDataBitmap* Set) { return Set->Sparse(); });
  if (sets.empty()) {
    // No active filter (physical order alone): the live records, found when
    // they are first read.
    state.LivePending = true;
    state.RecordCount = FHost.FilterLiveRecords();
    return;
  }
  state.LivePending = false;
  state.Bitmap.Assign(*sets.front());
  for (size_t i = 1; i < sets.size(); ++i) state.Bitmap.AndBits(*sets[i]);
  state.Bitmap.SetBitCount(used);
  state.RecordCount = state.Bitmap.TotalBitsSet();
  if (range) state.RecordCount = std::min(state.RecordCount, FHost.FilterLiveRecords());
}

void TCursorFilters::FillLiveRecords() {
  TFilterState& state = FHost.FilterView().Filter;
  if (!state.LivePending) return;
  CopyLiveRecords(state.Bitmap);
  state.Bitmap.SetBitCount(FHost.FilterRecordsUsed());
  state.LivePending = false;
}

void TCursorFilters::CopyLiveRecords(TDataBitmap& Bitmap) {
  const TBufferedFile& index = FHost.FilterView().Tree.Access.IndexFile();
  if (FLiveRecordsStamp == 0 || FLiveRecordsStamp != index.CacheStamp() ||
      FLiveRecords.BitCount() != FHost.FilterRecordsUsed()) {
    FLiveRecordsStamp = 0;
    const uint64_t before = index.CacheStamp();
    LiveRecords(FHost, FLiveRecords);
    // A walk that read, dropped or changed blocks on its way is not kept.
    if (index.CacheStamp() == before) FLiveRecordsStamp = before;
  }
  Bitmap.Assign(FLiveRecords);
}

void TCursorFilters::BuildFilterKeyList() {
  TCursorView& view = FHost.FilterView();
  TFilterState& state = view.Filter;
  if (!state.InEffect) return;
  state.DropKeyList();
  const int32_t used = FHost.FilterRecordsUsed();
  if (FHost.FilterLiveRecords() == 0 || used == 0 || view.Tree.PhysicalOrder() || !view.Tree.Key.Active() ||
      state.RecordCount == 0)
    return;
  // Under a range the visible records' bit set is already narrowed to it, so
  // the list holds only keys inside the range. Making the list reads every
  // visible record once, where a walk of the range reads only the keys it
  // passes: the list pays off when the filter leaves few of the range's
  // records, not few of the table's.
  int32_t examined = used;
  if (RangeInEffect()) {
    examined = RangeRecords().TotalBitsSet();
    if (examined == 0) return;
  }
  const double percent = static_cast<double>(state.RecordCount) / examined * 100.0;
  if (percent > FHost.FilterIndexThreshold()) return;
  state.Keys.MarkPending(view.Tree.KeySize());
  state.KeyIndexPos = view.Tree.Slot();
}

void TCursorFilters::FillFilterKeyList() {
  TCursorView& view = FHost.FilterView();
  TFilterState& state = view.Filter;
  if (!state.Keys.Pending()) return;
  assert(state.KeyIndexPos == static_cast<int32_t>(view.Tree.Slot()) && state.Keys.KeySize() == view.Tree.KeySize());
  const uint16_t keySize = view.Tree.KeySize();
  std::vector<uint8_t> keys;
  keys.reserve(static_cast<size_t>(std::max(state.RecordCount, 0)) * keySize);
  TKeyBuffer key{};
  // Navigation may ask for the list under a read lock of its own, which
  // stays; the lock taken by the reads here is given back.
  const bool heldBefore = FHost.FilterHoldsReadLock();
  int32_t number = 0;
  while (state.Bitmap.NextBitSet(number)) {
    TPinnedRecord record;
    FHost.FilterPinRecord(number, record);
    FHost.FilterRecordKey(record->Buffer(), key.data());
    keys.insert(keys.end(), key.data(), key.data() + keySize);
  }
  if (!heldBefore) FHost.FilterReadUnlock();
  const size_t count = keys.size() / keySize;
  const auto less = [&](size_t A, size_t B) {
    return view.Tree.Comparer.CompareKeys(keys.data() + A * keySize, keys.data() + B * keySize) < 0;
  };
  state.Keys.Reset(keySize);
  // Records appended in key order (an automatic primary index, a key that
  // grows with each new record) come out of the bit set already sorted: one
  // pass over neighbours saves the sort's many comparisons.
  size_t sortedUpTo = 1;
  while (sortedUpTo < count && !less(sortedUpTo, sortedUpTo - 1)) ++sortedUpTo;
  if (sortedUpTo >= count) {
    for (size_t i = 0; i < count; ++i) state.Keys.Insert(state.Keys.Count(), keys.data() + i * keySize);
  } else {
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), less);
    for (size_t i : order) state.Keys.Insert(state.Keys.Count(), keys.data() + i * keySize);
  }
  // A seek through the tree may have placed the cursor while the list was
  // pending: the list goes on from the cursor's entry.
  state.KeyPos = 0;
  const TCursorPosition& position = view.Position;
  const TPage* page = position.CurrentPage.get();
  if (state.Keys.Empty() || (position.AtBOF && position.AtEOF) || page == nullptr || position.CurKeyCounter < 1 ||
      position.CurKeyCounter > page->NumberOfKeys() || page->KeySize() != keySize)
    return;
  int32_t at = 0;
  state.Keys.Find(
      page->GetKey(position.CurKeyCounter),
      [&](const uint8_t* Entry, const uint8_t* Sought) { return view.Tree.Comparer.CompareKeys(Entry, Sought); }, at);
  state.KeyPos = std::min(at, state.Keys.Count() - 1);
}

namespace {

// Stops the walk at the first record Passes keeps, or after Limit records
// without one (Stopped()).
template <class TPasses>
class TFirstPassing final : public TRangeVisitor {
 public:
  TFirstPassing(TPasses& Passes, int32_t Limit) : FPasses(Passes), FLimit(Limit) {}
  void Restart() override {
    FFound = 0;
    FVisited = 0;
    FStopped = false;
  }
  bool Visit(int32_t RecordNumber) override {
    if (FPasses(RecordNumber)) {
      FFound = RecordNumber;
      return false;
    }
    FStopped = ++FVisited >= FLimit;
    return !FStopped;
  }
  int32_t Found() const { return FFound; }
  bool Stopped() const { return FStopped; }

 private:
  TPasses& FPasses;
  int32_t FLimit;
  int32_t FFound = 0;
  int32_t FVisited = 0;
  bool FStopped = false;
};

}  // namespace

std::optional<int32_t> TCursorFilters::FirstPassingInIndexOrder(TFilter& Filter) {
  TCursorView& view = FHost.FilterView();
  assert(!view.Tree.PhysicalOrder() && !Filter.IsActive());
  const TFilterState& state = view.Filter;
  // Every key of the index names a live record; with filters the cursor's
  // bit set (range included) says which of them it shows.
  const bool filtered = state.InEffect;
  assert(!filtered || !state.LivePending);
  TBitmapBuilder builder(FHost, FFields, Filter);
  auto passes = [&](int32_t Number) {
    if (filtered && !state.Bitmap.BitSet(Number)) return false;
    TPinnedRecord record;
    FHost.FilterPinRecord(Number, record);
    return IsLiveRecordStatus(record->Status()) && builder.EvaluateFilterRecord(record->Buffer(), Number);
  };
  // Each stretch of the walk is one tree read, under the table's read lock.
  // A record-by-record pass gives the lock back every live records /
  // MaxReadLockCount records, so other workstations can write meanwhile;
  // the walk does the same every that many records (at least kMinimumWalk,
  // a few tens of microseconds), and goes on past the key it stopped at
  // while the table stayed as it was. A change meanwhile leaves the search
  // to the bit set, built afresh.
  constexpr int32_t kMinimumWalk = 1000;
  int32_t limit = std::numeric_limits<int32_t>::max();
  if (!FHost.FilterHoldsReadLock())
    limit = std::max(kMinimumWalk,
                     FHost.FilterLiveRecords() / std::max<int32_t>(1, FHost.FilterMaxReadLockCount()));
  TFirstPassing<decltype(passes)> first(passes, limit);
  TKeyBound low;
  TKeyBound high;
  if (view.Range.InEffect) {
    low = TKeyBound(view.Range.BeginBuffer(), view.Tree.KeySize(), true);
    high = TKeyBound(view.Range.EndBuffer(), view.Tree.KeySize(), true);
  }
  const TKeyRangeScan scan(view.Tree, FHost.FilterCharMap());
  TKeyBuffer stop;
  while (!scan.Walk(low, high, first, &stop) && first.Stopped()) {
    if (FHost.FilterYieldReadLock()) return std::nullopt;
    low = TKeyBound(stop, view.Tree.KeySize(), false);
  }
  return first.Found();
}

void TCursorFilters::RebuildFilterKeyListIfUsed() {
  // A list still pending is chosen again without reading its keys first.
  const TCursorView& view = FHost.FilterView();
  const TFilterState& state = view.Filter;
  if (state.InEffect && state.KeyIndexPos == static_cast<int32_t>(view.Tree.Slot()) &&
      (state.Keys.Pending() || !state.Keys.Empty()))
    BuildFilterKeyList();
}

// ---- Record upkeep ----------------------------------------------------------------------------

void TCursorFilters::CombineRecord(int32_t Number, bool Live) {
  TFilterState& state = FHost.FilterView().Filter;
  if (state.LivePending) {
    // The live records are found when read: only their count follows.
    state.RecordCount = FHost.FilterLiveRecords();
    return;
  }
  bool visible = Live;
  if (RangeInEffect()) visible = visible && state.RangeBitmap.BitSet(Number);
  for (const auto& filter : FFilters)
    if (filter->IsActive()) visible = visible && filter->FilterBitmap().BitSet(Number);
  const bool before = state.Bitmap.BitSet(Number);
  if (visible == before) return;
  if (visible) {
    state.Bitmap.SetBit(Number);
    state.RecordCount = std::min(state.RecordCount + 1, FHost.FilterLiveRecords());
  } else {
    state.Bitmap.ClearBit(Number);
    state.RecordCount = std::max(state.RecordCount - 1, 0);
  }
}

void TCursorFilters::SetRangeBit(int32_t Number, const uint8_t* RecordBuffer) {
  if (!RangeInEffect()) return;
  TCursorView& view = FHost.FilterView();
  TKeyBuffer key{};
  FHost.FilterRecordKey(RecordBuffer, key.data());
  if (view.KeyInRange(key.data()))
    view.Filter.RangeBitmap.SetBit(Number);
  else
    view.Filter.RangeBitmap.ClearBit(Number);
}

void TCursorFilters::UpdateForRecord(int32_t Number, const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
  TCursorView& view = FHost.FilterView();
  TFilterState& state = view.Filter;
  if (!state.InEffect || FHost.FilterRecordsUsed() == 0 || Number <= 0) return;
  ReevaluateRecord(Number, RecordBuffer, false);
  // The key list: the old key out, the new one in at its place when visible.
  if (state.Keys.Empty() || state.KeyIndexPos != static_cast<int32_t>(view.Tree.Slot())) return;
  TKeyBuffer key{};
  int32_t at = 0;
  FHost.FilterRecordKey(OldRecordBuffer != nullptr ? OldRecordBuffer : RecordBuffer, key.data());
  const auto compare = [&](const uint8_t* Entry, const uint8_t* Sought) {
    return view.Tree.Comparer.CompareKeys(Entry, Sought);
  };
  if (state.Keys.Find(key.data(), compare, at)) state.Keys.Delete(at);
  if (state.Bitmap.BitSet(Number) && state.RecordCount > 0) {
    FHost.FilterRecordKey(RecordBuffer, key.data());
    if (!state.Keys.Find(key.data(), compare, at)) state.Keys.Insert(at, key.data());
  }
}

void TCursorFilters::RemoveRecord(int32_t Number, const uint8_t* RecordBuffer) {
  TCursorView& view = FHost.FilterView();
  TFilterState& state = view.Filter;
  if (!state.InEffect || Number <= 0) return;
  if (RangeInEffect()) state.RangeBitmap.ClearBit(Number);
  for (const auto& filter : FFilters)
    if (filter->IsActive()) filter->FilterBitmap().ClearBit(Number);
  CombineRecord(Number, false);
  if (RecordBuffer == nullptr || state.Keys.Empty() ||
      state.KeyIndexPos != static_cast<int32_t>(view.Tree.Slot()))
    return;
  TKeyBuffer key{};
  int32_t at = 0;
  FHost.FilterRecordKey(RecordBuffer, key.data());
  if (state.Keys.Find(
          key.data(),
          [&](const uint8_t* Entry, const uint8_t* Sought) {
            return view.Tree.Comparer.CompareKeys(Entry, Sought);
          },
          at))
    state.Keys.Delete(at);
}

bool TCursorFilters::VerifyRecord(int32_t Number, const uint8_t* RecordBuffer) {
  TFilterState& state = FHost.FilterView().Filter;
  if (!state.InEffect || Number <= 0 || Number > FHost.FilterRecordsUsed()) return false;
  return ReevaluateRecord(Number, RecordBuffer, true);
}

bool TCursorFilters::ReevaluateRecord(int32_t Number, const uint8_t* RecordBuffer, bool StopAtFirstFailure) {
  SizeBitmaps();
  SetRangeBit(Number, RecordBuffer);
  bool visible = !RangeInEffect() || FHost.FilterView().Filter.RangeBitmap.BitSet(Number);
  const int32_t used = FHost.FilterRecordsUsed();
  for (const auto& filter : FFilters) {
    if (!visible && StopAtFirstFailure) break;
    if (!filter->IsActive()) continue;
    TDataBitmap& bitmap = filter->FilterBitmap();
    bitmap.SetBitCount(used);
    const bool passes = TBitmapBuilder(FHost, FFields, *filter).EvaluateFilterRecord(RecordBuffer, Number);
    if (passes)
      bitmap.SetBit(Number);
    else
      bitmap.ClearBit(Number);
    visible = visible && passes;
  }
  CombineRecord(Number, true);
  return visible;
}

bool TCursorFilters::ResetFilterExpression(TFilter& Filter, void* ClientData, TExpFieldSource* FieldCallback,
                                           uint32_t LocaleID) {
  // A callback's answers may change at any time: its set is always built again.
  if (Filter.IsCallbackFilter() || Filter.FilterTokens() == nullptr) return true;
  // What the range choice saw of the constants may change.
  Filter.SetWeighedChain(nullptr);
  TEvaluationContext context;
  context.Data = ClientData;
  context.FieldSource = FieldCallback;
  context.LocaleID = LocaleID;
  bool changed = false;
  VisitNodes(*Filter.FilterTokens(), [&](TExpToken& Node) {
    if (Node.TokenType != etCONST || Node.ParamExpToken == nullptr) return;
    if (RefreshConstant(Node, *Node.ParamExpToken, context)) changed = true;
  });
  if (changed) Filter.RefreshPrepared();
  return changed;
}

}  // namespace kelvor

// The engine dataset's filters: the filter text (with its options) and the
// OnFilterRecord handler become at most two filters of the cursor, an
// expression filter the engine answers from its indexes where it can and a
// callback filter asked record by record. They are active while Filtered is
// on, and for the length of a record search (FindFirst ... FindPrior) while
// it is off. Over a local query result that none of its indexes helps to
// filter, the filters are asked record by record as the dataset reads
// (FFilterOnRead) rather than built over every record at once.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

#include "components/dataset/kelvordataset.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/text/valuetext.h"
#include "sql/model/resultcursor.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

using platform::TDataSetState;
using platform::TFilterOption;
using platform::TFilterOptions;

namespace {

// Step for each of Filters that is set (0: none); every one is tried and
// the first error is the one raised.
template <class TStep>
void ForEachFilterFirstErrorWins(std::initializer_list<TFilterHandle> Filters, TStep Step) {
  std::exception_ptr first;
  for (const TFilterHandle filter : Filters) {
    if (filter == 0) continue;
    try {
      Step(filter);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

// ---- Properties ---------------------------------------------------------------------------------

void TKELVORDataSet::SetFilterText(const QString& Value) { SetFilterData(Value, FilterOptions()); }

void TKELVORDataSet::SetFilterOptions(TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TKELVORDataSet::SetFilterData(const QString& Text, TFilterOptions Options) {
  const bool applied = Active() && Filtered();
  if (applied) {
    CheckBrowseMode();
    if (Text != Filter() || Options != FilterOptions()) {
      // The new filter is built from the stored text and options; a faulty
      // text is refused and the old filter, text and options stay.
      TakeInStoredChanges();
      const QString oldText = Filter();
      const TFilterOptions oldOptions = FilterOptions();
      StoreFilterText(Text);
      StoreFilterOptions(Options);
      TFilterHandle filter = 0;
      {
        TUndoOnError restore([&] {
          StoreFilterText(oldText);
          StoreFilterOptions(oldOptions);
        });
        if (!Text.isEmpty()) filter = CreateExpressionFilter();
        restore.Done();
      }
      ReplaceFilter(FExprFilter, filter);
      FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  StoreFilterText(Text);
  StoreFilterOptions(Options);
  if (applied) First();
}

void TKELVORDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    StoreFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    // The filters about to be built: over the table as stored now.
    if (Value) TakeInStoredChanges();
    StoreFiltered(Value);
    if (Value) {
      // A filter that cannot be built leaves the dataset unfiltered.
      TUndoOnError unfilter([&] {
        StoreFiltered(false);
        DeactivateFilters();
      });
      ActivateFilters();
      unfilter.Done();
    } else {
      DeactivateFilters();
    }
  }
  First();
}

void TKELVORDataSet::SetOnFilterRecord(platform::TFilterRecordEvent Value) {
  const bool applied = Active() && Filtered();
  if (applied) CheckBrowseMode();
  platform::TDataSet::SetOnFilterRecord(std::move(Value));
  if (!applied) return;
  TakeInStoredChanges();
  ReplaceFilter(FFuncFilter, OnFilterRecord() ? CreateCallbackFilter() : 0);
  FFilterExecutionTime = FHandle->FilterExecutionTime();
  First();
}

// ---- Building and switching the filters ---------------------------------------------------------

void TKELVORDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  FFilterOnRead = false;
  if (FHandle == nullptr) return;
  CursorPosChanged();
  // Made first and given to the cursor after, unless they are asked on read,
  // which depends on all of them.
  const auto place = [&](TFilterHandle& Handle, TFilterHandle NewHandle) {
    const TFilterHandle old = std::exchange(Handle, NewHandle);
    if (old != 0) FHandle->DropFilter(old);
  };
  if (!Filter().isEmpty()) place(FExprFilter, CreateExpressionFilter());
  if (OnFilterRecord()) place(FFuncFilter, CreateCallbackFilter());
  FFilterOnRead = FiltersMayBeAskedOnRead();
  GateRowsAsMade();
  if (FFilterOnRead) return;
  for (const TFilterHandle filter : FiltersInUse()) {
    if (filter == 0) continue;
    FHandle->ActivateFilter(filter);
    FFilterExecutionTime += FHandle->FilterExecutionTime();
  }
}

void TKELVORDataSet::DeactivateFilters() {
  // Filters asked on read never were the cursor's active ones.
  if (std::exchange(FFilterOnRead, false)) {
    GateRowsAsMade();
    return;
  }
  if (FHandle == nullptr) return;
  // The handles stay; the next activation replaces them.
  if (FExprFilter != 0) FHandle->DeactivateFilter(FExprFilter);
  if (FFuncFilter != 0) FHandle->DeactivateFilter(FFuncFilter);
}

std::array<TFilterHandle, 2> TKELVORDataSet::FiltersInUse() const {
  // A handle outlives its text or handler until the next activation.
  return {Filter().isEmpty() ? 0 : FExprFilter, OnFilterRecord() ? FFuncFilter : 0};
}

bool TKELVORDataSet::FiltersMayBeAskedOnRead() const {
  if (FHandle == nullptr || !Filtered() || FInternalFiltered || FCachingUpdates || FHandle->IsRemote() ||
      !FHandle->ResultSet() || FHandle->SourceTable())
    return false;
  const auto [expression, callback] = FiltersInUse();
  const TCursorFilters& filters = FHandle->Filters();
  for (int32_t i = 0; i < filters.Count(); ++i) {
    const TFilter& filter = filters.At(i);
    if ((filter.Handle() == expression || filter.Handle() == callback) && filter.OptimizeLevel() != olNone)
      return false;
  }
  return expression != 0 || callback != 0;
}

bool TKELVORDataSet::PassesFiltersOnRead(const uint8_t* Buffer) {
  // In the order the cursor asks them: the expression, then the handler.
  for (const TFilterHandle filter : FiltersInUse())
    if (filter != 0 && !FHandle->RecordPassesFilter(filter, Buffer)) return false;
  return true;
}

void TKELVORDataSet::GateRowsAsMade() {
  auto* result = dynamic_cast<TResultCursor*>(FHandle);
  if (result == nullptr) return;
  if (FFilterOnRead) {
    result->SetRowGate([this](const uint8_t* Row) { return PassesFiltersOnRead(Row); });
  } else {
    result->SetRowGate({});
  }
}

bool TKELVORDataSet::LendFiltersToCursor() const {
  if (!FFilterOnRead || FHandle == nullptr) return false;
  TUndoOnError takeBack([&] { TakeFiltersBack(); });
  for (const TFilterHandle filter : FiltersInUse())
    if (filter != 0) FHandle->ActivateFilter(filter);
  takeBack.Done();
  return true;
}

void TKELVORDataSet::TakeFiltersBack() const {
  const auto [expression, callback] = FiltersInUse();
  ForEachFilterFirstErrorWins({expression, callback}, [&](TFilterHandle Filter) { FHandle->DeactivateFilter(Filter); });
}

void TKELVORDataSet::ForgetFilters() {
  FFilterOnRead = false;
  GateRowsAsMade();
  const TFilterHandle expression = std::exchange(FExprFilter, 0);
  const TFilterHandle callback = std::exchange(FFuncFilter, 0);
  // A cursor the dataset frees takes its filters along. One that outlives
  // the dataset's opening (a statement's result set, opened again on the
  // next Open) must not keep them: they would narrow its rows, and the
  // callback filter calls back into this dataset.
  if (FHandle == nullptr || !FHandle->ResultSet()) return;
  ForEachFilterFirstErrorWins({expression, callback}, [&](TFilterHandle Filter) { FHandle->DropFilter(Filter); });
}

void TKELVORDataSet::ReplaceFilter(TFilterHandle& Handle, TFilterHandle NewHandle) {
  const TFilterHandle old = Handle;
  Handle = NewHandle;
  if (Filtered() || FInternalFiltered) {
    CursorPosChanged();
    if (old != 0) FHandle->DropFilter(old);
    if (FFilterOnRead) {
      // Still asked on read when the new one may be; else every filter
      // goes to the cursor.
      FFilterOnRead = FiltersMayBeAskedOnRead();
      GateRowsAsMade();
      if (!FFilterOnRead)
        for (const TFilterHandle filter : FiltersInUse())
          if (filter != 0) FHandle->ActivateFilter(filter);
    } else if (NewHandle != 0) {
      FHandle->ActivateFilter(NewHandle);
    }
  } else if (old != 0) {
    FHandle->DropFilter(old);
  }
}

TFilterHandle TKELVORDataSet::CreateExpressionFilter() {
  const std::string text = platform::ToAnsi(Filter());
  const TFilterOptions options = FilterOptions();
  return FHandle->AddFilter(nullptr, std::string_view(text), nullptr, nullptr,
                            {.FreeTokens = true,
                             .CaseInsensitive = options.Contains(TFilterOption::foCaseInsensitive),
                             .NoPartialMatch = options.Contains(TFilterOption::foNoPartialCompare)});
}

TFilterHandle TKELVORDataSet::CreateCallbackFilter() {
  FFilterRecord.assign(static_cast<size_t>(FHandle->RecordSize()), 0);
  return FHandle->AddFilter(this, std::nullopt, nullptr, &FilterRecordCallback, {.UseExisting = true});
}

// ---- Narrowing to a span -----------------------------------------------------------------------------

namespace {

std::string QuotedColumn(const QString& Name) {
  std::string quoted = "\"";
  for (const char c : platform::ToAnsi(Name)) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

std::string TimestampLiteral(double Value) { return "'" + TimestampToEngineText(true, Value) + "'"; }

// Timestamps are stored to the millisecond: "< Value" is "<= Value - 1 ms";
// a range's bound one millisecond after Value reaches past it.
constexpr double kMsPerDay = 86400000.0;
double MillisecondBefore(double Value) {
  return static_cast<double>(std::llround(Value * kMsPerDay) - 1) / kMsPerDay;
}
double MillisecondAfter(double Value) {
  return static_cast<double>(std::llround(Value * kMsPerDay) + 1) / kMsPerDay;
}

// Field in [Low, High] as one closed range, which the filter optimiser reads
// from an index on the field as a single key range (a pair of comparisons
// would each be read as a half-open range up to an end of the index: the
// table's whole history before or after the span).
std::string Within(const std::string& Field, double Low, double High) {
  return Field + " BETWEEN " + TimestampLiteral(Low) + " AND " + TimestampLiteral(High);
}

// At most this many reaching rows are read by their own keys; more are read
// by the ranges, so the filter's text stays short and its terms few to weigh.
constexpr size_t kMaxSpansByKeys = 32;

// The rows that start between the earliest reaching start and From and end
// after it, and those that end between From and the latest reaching end and
// start before it: the rows stored between are read and checked on the
// other field.
void AddReachingRanges(std::string& Text, const std::string& Start, const std::string& End, double StartsFrom,
                       double EndsBy, double From) {
  if (StartsFrom < From)
    Text += " OR (" + Within(Start, MillisecondBefore(StartsFrom), MillisecondBefore(From)) + " AND " + End +
            " > " + TimestampLiteral(From) + ")";
  if (EndsBy > From)
    Text += " OR (" + Within(End, From, MillisecondAfter(EndsBy)) + " AND " + End + " > " +
            TimestampLiteral(From) + " AND " + Start + " < " + TimestampLiteral(From) + ")";
}

}  // namespace

bool TKELVORDataSet::NarrowToSpan(const QString& StartField, const QString& EndField, double From, double To) {
  CheckActive();
  CheckBrowseMode();
  assert(FSpanFilter == 0 && From < To);
  TakeInStoredChanges();
  const std::optional<TReachingRows> reaching = ReachingRows(StartField, EndField, From);
  if (!reaching) return false;
  // The rows that start in the span; and the rows that began before it and
  // still run: each by its own start and end when they are known and few,
  // else by the ranges the walks found. A millisecond more at the outer
  // bounds: no rounding of a literal passes over a stored value.
  const std::string start = QuotedColumn(StartField);
  const std::string end = QuotedColumn(EndField);
  std::string text = Within(start, From, MillisecondBefore(To));
  if (!reaching->Spans.empty() && reaching->Spans.size() <= kMaxSpansByKeys) {
    // Few rows, each known by its start and end: each is read through the
    // keys of its own start and end (those of other rows that share both
    // are as open), not over the range of the rows stored between it and
    // the span. The bounds stay on their side of From.
    for (const auto& [begin, ende] : reaching->Spans) {
      if (ende <= From) continue;
      const double startHigh = std::min(MillisecondAfter(begin), MillisecondBefore(From));
      const double endLow = std::max(MillisecondBefore(ende), MillisecondAfter(From));
      text += " OR ((" + Within(start, MillisecondBefore(begin), startHigh) + ") AND (" +
              Within(end, endLow, MillisecondAfter(ende)) + "))";
    }
  } else {
    AddReachingRanges(text, start, end, reaching->StartsFrom, reaching->EndsBy, From);
  }
  const TFilterHandle filter = FHandle->AddFilter(nullptr, std::string_view(text), nullptr, nullptr, {.FreeTokens = true});
  CursorPosChanged();
  TUndoOnError drop([&] { FHandle->DropFilter(filter); });
  FHandle->ActivateFilter(filter);
  drop.Done();
  FSpanFilter = filter;
  First();
  return true;
}

std::optional<TKELVORDataSet::TReachingRows> TKELVORDataSet::ReachingRows(const QString&, const QString&,
                                                                          double) {
  return std::nullopt;
}

void TKELVORDataSet::EndSpanNarrowing() {
  if (FSpanFilter == 0) return;
  const TFilterHandle filter = std::exchange(FSpanFilter, 0);
  if (FHandle == nullptr) return;
  CursorPosChanged();
  FHandle->DropFilter(filter);
  First();
}

// ---- The record filter event -------------------------------------------------------------------------

bool TKELVORDataSet::FilterRecordCallback(void* ClientData, int32_t RecordSize, const uint8_t* RecordBuffer,
                                          int32_t /*RecordNum*/) {
  auto& dataset = *static_cast<TKELVORDataSet*>(ClientData);
  if (!dataset.OnFilterRecord()) return true;
  // The cursor hands the stored record; the dataset's record form has the
  // computed fields after it.
  std::vector<uint8_t>& record = dataset.FFilterRecord;
  const size_t stored = std::min(record.size(), static_cast<size_t>(std::max(RecordSize, 0)));
  std::memcpy(record.data(), RecordBuffer, stored);
  std::memset(record.data() + stored, 0, record.size() - stored);
  if (dataset.FHandle->HasExpressionFields()) dataset.FHandle->CalculateExpressionFields(record.data());
  // A search's own record (Locate) is the filter buffer too: it comes back.
  uint8_t* const saved = dataset.FFilterBuffer;
  dataset.FFilterBuffer = record.data();
  bool accept = true;
  {
    TTempStateScope filtering(dataset, TDataSetState::dsFilter);
    try {
      dataset.OnFilterRecord()(dataset, accept);
    } catch (...) {
      // The handler's fault is shown; the answer it had given stands.
      dataset.InternalHandleException();
    }
  }
  dataset.FFilterBuffer = saved;
  return accept;
}

}  // namespace kelvor::components

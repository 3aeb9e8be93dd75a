// A filter's records read or counted straight from one index key range (see
// cursor/filters/rangerows.h), in place of the filter's bit set.
#include <cassert>
#include <cstring>
#include <utility>

#include "cursor/facade/localcursor.h"
#include "cursor/filters/bitmapbuilder.h"
#include "cursor/filters/rangerows.h"
#include "cursor/filters/tablelookups.h"

namespace kelvor {

namespace {

// Records kept for one pass at most; a larger range goes through the bit set.
constexpr size_t kMaxRangeRowBytes = size_t{4} << 20;

// No filter but Own is active.
bool OnlyFilterShown(const TCursorFilters& Filters, TFilterHandle Own) {
  for (int32_t i = 0; i < Filters.Count(); ++i) {
    const TFilter& filter = Filters.At(i);
    if (filter.IsActive() && filter.Handle() != Own) return false;
  }
  return true;
}

}  // namespace

// Computed fields, a range or another filter would change what the cursor
// shows.
bool TLocalCursor::RangeRowsServe(TFilterHandle Own) const {
  return FIsOpen && !FFields.HasExpressionFields() && !FRange.InEffect && OnlyFilterShown(FFilters, Own);
}

std::unique_ptr<TKeptChainRange> TLocalCursor::TakeWeighedChain(TFilter& Filter, const TExpToken& Tree) {
  std::unique_ptr<TKeptChainRange> chain = Filter.TakeWeighedChain();
  if (chain == nullptr || chain->Tree != &Tree) return nullptr;
  // Read under the caller's scope, which takes in another workstation's change.
  const TIndexFile& file = std::as_const(FDataTable->IndexFile());
  if (chain->Definitions != &file || chain->Stamp != file.DefinitionsStamp()) return nullptr;
  return chain;
}

bool TLocalCursor::ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) {
  if (!RangeRowsServe(Own)) return false;
  TReadScope read(*this);
  TFilter* filter = FFilters.Find(Own);
  std::unique_ptr<TKeptChainRange> weighed =
      filter != nullptr && filter->WeighedChain() != nullptr ? TakeWeighedChain(*filter, Tree) : nullptr;
  return Rows.Read(Tree, *this, FFilters.Fields(), StoredRecordSize(), kMaxRangeRowBytes, weighed.get());
}

bool TLocalCursor::CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept) {
  if (!RangeRowsServe(Own)) return false;
  TFilter& filter = FFilters.Get(Own);
  TReadScope read(*this);
  std::unique_ptr<TKeptChainRange> weighed;
  if (filter.WeighedChain() != nullptr && filter.FilterTokens() != nullptr)
    weighed = TakeWeighedChain(filter, *filter.FilterTokens());
  if (Kept != nullptr) {
    // Read under the scope, which takes in another workstation's change.
    const TIndexFile& file = std::as_const(FDataTable->IndexFile());
    const uint32_t stamp = file.DefinitionsStamp();
    if (Kept->Definitions != &file || Kept->Stamp != stamp) {
      *Kept = TKeptChainRange{};
      Kept->Definitions = &file;
      Kept->Stamp = stamp;
    }
    // What the filter's weighing found serves in place of a search.
    if (Kept->Tree == nullptr && weighed != nullptr) *Kept = std::move(*weighed);
  } else {
    Kept = weighed.get();
  }
  return TBitmapBuilder(*this, FFilters.Fields(), filter).CountChainRange(Count, Kept);
}

TTableLookups* TLocalCursor::FilterTableLookups() {
  if (FDataTable == nullptr) return nullptr;
  std::unique_ptr<TTableReadMemo>& memo = FDataTable->ReadMemo();
  if (memo == nullptr) memo = std::make_unique<TTableLookups>();
  return dynamic_cast<TTableLookups*>(memo.get());
}

void TLocalCursor::ParkRangeRows(TRangeRows& Rows) noexcept {
  Rows.ReleaseRows();
  Rows.ParkChecks();
  try {
    if (!FIsOpen) return;
    if (TTableLookups* lookups = FilterTableLookups()) Rows.GiveLookups(*lookups);
  } catch (...) {
    // No room for the table's set: the lookups stay with Rows.
  }
}

void TLocalCursor::CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const {
  const size_t stored = Rows.StoredSize();
  assert(stored == StoredRecordSize() && Index < Rows.Count());
  std::memcpy(RecordBuffer, Rows.Record(Index), stored);
  if (static_cast<size_t>(FFields.RecordSize()) > stored)
    std::memset(RecordBuffer + stored, 0, FFields.RecordSize() - stored);
}

}  // namespace kelvor

// A filter's records read or counted straight from one index key range (see
// cursor/filters/rangerows.h), in place of the filter's bit set.
#include <cassert>
#include <cstring>
#include <utility>

#include "cursor/facade/datacursor.h"
#include "cursor/filters/bitmapbuilder.h"
#include "cursor/filters/rangerows.h"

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
bool TDataCursor::RangeRowsServe(TFilterHandle Own) const {
  return !IsRemote() && FIsOpen && !FHasExpressionFields && !FRange.InEffect && OnlyFilterShown(FFilters, Own);
}

bool TDataCursor::ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) {
  if (!RangeRowsServe(Own)) return false;
  TReadScope read(*this);
  return Rows.Read(Tree, *this, FFilters.Fields(), StoredRecordSize(), kMaxRangeRowBytes);
}

bool TDataCursor::CountRangeRecords(TFilterHandle Own, int32_t& Count, TKeptChainRange* Kept) {
  if (!RangeRowsServe(Own)) return false;
  TFilter& filter = FFilters.Get(Own);
  TReadScope read(*this);
  if (Kept != nullptr) {
    // Read under the scope, which takes in another workstation's change.
    const TIndexFile& file = std::as_const(FDataTable->IndexFile());
    const uint32_t stamp = file.DefinitionsStamp();
    if (Kept->Definitions != &file || Kept->Stamp != stamp) {
      *Kept = TKeptChainRange{};
      Kept->Definitions = &file;
      Kept->Stamp = stamp;
    }
  }
  return TBitmapBuilder(*this, FFilters.Fields(), filter).CountChainRange(Count, Kept);
}

void TDataCursor::CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const {
  const size_t stored = Rows.StoredSize();
  assert(stored == StoredRecordSize() && Index < Rows.Count());
  std::memcpy(RecordBuffer, Rows.Record(Index), stored);
  std::memset(RecordBuffer + stored, 0, FRecordSize - stored);
}

}  // namespace kelvor

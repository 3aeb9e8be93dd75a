// A join's inner rows read straight from one index key range (see
// cursor/filters/rangerows.h), in place of the join filter's bit set.
#include <cassert>
#include <cstring>

#include "cursor/facade/datacursor.h"
#include "cursor/filters/rangerows.h"

namespace kelvor {

namespace {

// Records kept for one pass at most; a larger range goes through the bit set.
constexpr size_t kMaxRangeRowBytes = size_t{4} << 20;

}  // namespace

bool TDataCursor::ReadRangeRows(TExpToken& Tree, TFilterHandle Own, TRangeRows& Rows) {
  // The rows are the stored records as they are: computed fields, a range
  // or another filter would change what the cursor shows.
  if (IsRemote() || !FIsOpen || FHasExpressionFields || FRange.InEffect) return false;
  for (int32_t i = 0; i < FFilters.Count(); ++i) {
    const TFilter& filter = FFilters.At(i);
    if (filter.IsActive() && filter.Handle() != Own) return false;
  }
  TReadScope read(*this);
  return Rows.Read(Tree, *this, FFilters.Fields(), StoredRecordSize(), kMaxRangeRowBytes);
}

void TDataCursor::CopyRangeRow(const TRangeRows& Rows, size_t Index, uint8_t* RecordBuffer) const {
  const size_t stored = Rows.StoredSize();
  assert(stored == StoredRecordSize() && Index < Rows.Count());
  std::memcpy(RecordBuffer, Rows.Record(Index), stored);
  std::memset(RecordBuffer + stored, 0, FRecordSize - stored);
}

}  // namespace kelvor

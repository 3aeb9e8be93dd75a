// Read-ahead plans.
#include "cursor/storage/readahead.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "foundation/tables/blobfile.h"

namespace kelvor {

namespace {

// The same plan over a set kept as a list: from visited record to visited
// record instead of bit by bit. A gap of clear bits between two visited
// records is read through when it holds at most the gap limit plus 2 bits
// (where the bit-by-bit walk gives up on it).
int32_t PlanOverList(const TDataBitmap& Visit, int32_t Current, int32_t Count, bool Forward, int32_t GapLimit) {
  int32_t planned = 1;
  int32_t at = Current;
  while (planned < Count) {
    int32_t next = at;
    if (!(Forward ? Visit.NextBitSet(next) : Visit.PriorBitSet(next))) break;
    const int64_t clear = std::abs(static_cast<int64_t>(next) - at) - 1;
    if (clear > 0 && clear > int64_t{GapLimit} + 2) break;
    ++planned;
    at = next;
  }
  return planned;
}

}  // namespace

int32_t PlanPhysicalReadAhead(const TDataBitmap& Visit, int32_t Current, int32_t Count, uint8_t Direction) {
  const int32_t bits = Visit.BitCount();
  const int32_t gapLimit = Count / 4;
  const bool forward = Direction == 1;
  if (Visit.Sparse()) return PlanOverList(Visit, Current, Count, forward, gapLimit);
  const int32_t step = forward ? 1 : -1;
  const auto inside = [&](int64_t B) { return forward ? B <= bits : B >= 1; };
  int32_t planned = 1;
  int64_t b = static_cast<int64_t>(Current) + step;
  while (planned < Count && inside(b)) {
    while (planned < Count && inside(b) && Visit.BitSet(static_cast<int32_t>(b))) {
      ++planned;
      b += step;
    }
    if (planned >= Count || !inside(b)) break;
    // A gap: read through it when the next visited record is close enough.
    const int64_t gap = b;
    while (inside(b) && !Visit.BitSet(static_cast<int32_t>(b)) && (b - gap) * step - 1 <= gapLimit) b += step;
    if (!inside(b) || !Visit.BitSet(static_cast<int32_t>(b))) break;
  }
  return planned;
}

int32_t BlobBlocksNeeded(int64_t Length, int64_t Offset, int32_t BlockSize) {
  if (Length <= 0 || Offset >= Length) return 1;
  const int64_t payload = std::max<int64_t>(1, static_cast<int64_t>(BlockSize) - BlockHeaderSize);
  const int64_t rest = Length - std::max<int64_t>(0, Offset);
  const int64_t blocks = (rest + payload - 1) / payload;
  return static_cast<int32_t>(std::min<int64_t>(blocks, std::numeric_limits<int32_t>::max()));
}

}  // namespace kelvor

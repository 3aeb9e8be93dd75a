// The sorted key list of a cursor's visible records.
#include "cursor/base/filterkeylist.h"

#include <cassert>

namespace kelvor {

// Position counts entries, not bytes: with 10-byte keys, entry 2 starts at byte 20. Key must not
// point into this list, whose storage may move.
void TFilterKeyList::Insert(int32_t Position, const uint8_t* Key) {
  assert(Position >= 0 && Position <= Count());
  const size_t at = static_cast<size_t>(Position) * FKeySize;
  FKeys.insert(FKeys.begin() + static_cast<std::ptrdiff_t>(at), Key, Key + FKeySize);
}

// Later entries move down one place, so pointers obtained from Key for them no longer fit.
void TFilterKeyList::Delete(int32_t Position) {
  assert(Position >= 0 && Position < Count());
  const size_t at = static_cast<size_t>(Position) * FKeySize;
  FKeys.erase(FKeys.begin() + static_cast<std::ptrdiff_t>(at), FKeys.begin() + static_cast<std::ptrdiff_t>(at + FKeySize));
}

}  // namespace kelvor

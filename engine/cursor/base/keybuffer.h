// The buffer every index key of a cursor lives in: keys, bookmarks, range
// bounds and the filter key list's entries. A key definition may compute up
// to 4106 bytes and a non-unique index appends the 4-byte record ID, so each
// buffer holds 4110 bytes.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/tables/indexfile.h"

namespace kelvor {

using TKeyBuffer = std::array<uint8_t, kMaxKeyBufferSize>;
static_assert(sizeof(TKeyBuffer) == 4110);

}  // namespace kelvor

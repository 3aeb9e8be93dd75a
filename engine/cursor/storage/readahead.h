// How much the data and BLOB files should read in one go when a cursor walks
// them: in physical order, the records to visit ahead of the current one
// (short gaps of records not visited are read through); for a BLOB value,
// the blocks its remaining bytes need.
#pragma once

#include <cstdint>

#include "foundation/base/databitmap.h"

namespace kelvor {

// The records from Current on (Current counts as 1) worth reading in
// Direction (1 forward, else backward), at most Count: set bits of Visit,
// bridging runs of clear bits up to Count div 4 + 2 long.
int32_t PlanPhysicalReadAhead(const TDataBitmap& Visit, int32_t Current, int32_t Count, uint8_t Direction);

// Blocks needed for the bytes of a value of Length from Offset on, with
// blocks of BlockSize (18 of them the block header): 1 for an empty rest.
int32_t BlobBlocksNeeded(int64_t Length, int64_t Offset, int32_t BlockSize);

}  // namespace kelvor

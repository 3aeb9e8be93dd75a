// CRC-32 as zlib's crc32 computes it (the reflected polynomial 0xEDB88320,
// the value inverted before and after), for checksums that stored files
// carry. Long runs are folded with carry-less multiplication where the
// processor has it, which costs a fraction of the table walk per byte; the
// value is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// The CRC of Length bytes at Bytes continued from Crc (0 to start), as
// crc32(Crc, Bytes, Length) of zlib gives it.
uint32_t Crc32(uint32_t Crc, const void* Bytes, size_t Length);

}  // namespace kelvor

// The 34-byte decimal value stored in BCD fields and carried in expression values.
//
// Layout (little-endian host, packed, 34 bytes):
//   offset 0      Precision          number of digits, 1..64 (0 only in an all-zero value)
//   offset 1      SignSpecialPlaces  bit 7 sign (1 = negative), bit 6 special,
//                                    bits 0..5 number of decimal places
//   offset 2..33  Fraction           the digits, two per byte, high nibble first,
//                                    starting with the most significant digit
#pragma once

#include <cstdint>

namespace kelvor {

#pragma pack(push, 1)
struct TBcd {
  uint8_t Precision;
  uint8_t SignSpecialPlaces;
  uint8_t Fraction[32];
};
#pragma pack(pop)
static_assert(sizeof(TBcd) == 34, "a BCD value takes 34 bytes");

}  // namespace kelvor

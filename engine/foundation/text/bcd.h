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

// Currency values: signed 64-bit integers holding the amount times 10,000.
//
// The value c / 10,000 as a BCD of precision 32 with the given number of
// decimal places (clamped to 0..32). The digits are right-aligned in the first
// Precision nibbles; unused bytes are zero. Fewer than four places round the
// dropped decimals half away from zero. When 32 digits cannot hold the value at
// that many places (only possible above 17 places) the precision grows to the
// number of digits needed (at most 47), so no digit is ever lost.
TBcd CurrencyToBcdValue(int Decimals, int64_t C);

// Whether a BCD is one the layout allows: precision 0 (a zero, whatever
// follows), or precision 1..64 with places at most the precision and every
// digit nibble of the precision 0..9. What lies past the precision is not read.
[[nodiscard]] bool BcdIsWellFormed(const TBcd& Bcd);

// The currency value of a BCD: its digits scaled to four decimal places, more
// places rounded half away from zero. Precision 0 gives 0. False, with c = 0,
// when the BCD is not well formed; false, with c clamped to the nearest
// limit, when the value lies outside the currency range.
[[nodiscard]] bool TryBcdValueToCurrency(const TBcd& Bcd, int64_t& C);

// As TryBcdValueToCurrency, the value on failure (0 or the clamped limit).
int64_t BcdValueToCurrency(const TBcd& Bcd);

}  // namespace kelvor

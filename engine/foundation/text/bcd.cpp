// Conversions between the 34-byte BCD record and 64-bit currency values.
//
// All arithmetic runs on the unsigned magnitude so that the currency limits
// (including INT64_MIN, whose magnitude has no signed form) convert exactly.
#include "foundation/text/bcd.h"

#include <cstring>
#include <limits>

namespace kelvor {

namespace {

constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kPlacesMask = 0x3F;
constexpr int kMaxDigits = 64;
constexpr int kStandardPrecision = 32;
constexpr int kCurrencyPlaces = 4;

uint64_t BcdMagnitude(int64_t C) { return C < 0 ? ~static_cast<uint64_t>(C) + 1 : static_cast<uint64_t>(C); }

void SetNibble(TBcd& Bcd, int Index, int Digit) {
  uint8_t& b = Bcd.Fraction[Index / 2];
  if (Index % 2 == 0)
    b = static_cast<uint8_t>((b & 0x0F) | (Digit << 4));
  else
    b = static_cast<uint8_t>((b & 0xF0) | Digit);
}

int GetNibble(const TBcd& Bcd, int Index) {
  const uint8_t b = Bcd.Fraction[Index / 2];
  return Index % 2 == 0 ? b >> 4 : b & 0x0F;
}

}  // namespace

TBcd CurrencyToBcdValue(int Decimals, int64_t C) {
  if (Decimals < 0) Decimals = 0;
  if (Decimals > kStandardPrecision) Decimals = kStandardPrecision;

  TBcd bcd;
  std::memset(&bcd, 0, sizeof bcd);

  uint64_t mag = BcdMagnitude(C);
  int extraZeros = 0;  // decimals beyond the four currency places
  if (Decimals < kCurrencyPlaces) {
    uint64_t div = 1;
    for (int i = Decimals; i < kCurrencyPlaces; ++i) div *= 10;
    const uint64_t rem = mag % div;
    mag /= div;
    if (rem >= div - rem) ++mag;  // half away from zero; cannot overflow (mag <= 2^63 / 10)
  } else {
    extraZeros = Decimals - kCurrencyPlaces;
  }

  // Digits of the magnitude, least significant first, then the zero places.
  int digits[kMaxDigits] = {};
  int count = extraZeros;  // digits[0..extraZeros) stay 0
  for (uint64_t m = mag; m != 0; m /= 10) digits[count++] = static_cast<int>(m % 10);

  const int precision = count > kStandardPrecision ? count : kStandardPrecision;
  bcd.Precision = static_cast<uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(Decimals);
  if (C < 0 && mag != 0) bcd.SignSpecialPlaces |= kSignBit;
  for (int i = 0; i < count; ++i) SetNibble(bcd, precision - 1 - i, digits[i]);
  return bcd;
}

bool BcdIsWellFormed(const TBcd& Bcd) {
  const int precision = Bcd.Precision;
  if (precision == 0) return true;  // zero, whatever follows
  if (precision > kMaxDigits || (Bcd.SignSpecialPlaces & kPlacesMask) > precision) return false;
  for (int i = 0; i < precision; ++i)
    if (GetNibble(Bcd, i) > 9) return false;
  return true;
}

bool TryBcdValueToCurrency(const TBcd& Bcd, int64_t& C) {
  C = 0;
  const int precision = Bcd.Precision;
  const int places = Bcd.SignSpecialPlaces & kPlacesMask;
  const bool negative = (Bcd.SignSpecialPlaces & kSignBit) != 0;
  if (!BcdIsWellFormed(Bcd)) return false;
  if (precision == 0) return true;

  // The digits kept at four places: the integer digits and up to four
  // decimals; one further decimal decides the rounding.
  const int kept = precision - places + (places < kCurrencyPlaces ? places : kCurrencyPlaces);
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t mag = 0;
  bool overflow = false;
  for (int i = 0; i < precision; ++i) {
    const int d = GetNibble(Bcd, i);
    if (i < kept && !overflow) {
      if (mag > (limit - d) / 10)
        overflow = true;
      else
        mag = mag * 10 + d;
    } else if (i == kept && d >= 5 && !overflow) {
      if (mag == limit)
        overflow = true;
      else
        ++mag;
    }
  }
  for (int i = places; i < kCurrencyPlaces && !overflow; ++i) {
    if (mag > limit / 10)
      overflow = true;
    else
      mag *= 10;
  }
  if (overflow) {
    C = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return false;
  }
  C = negative ? static_cast<int64_t>(~mag + 1) : static_cast<int64_t>(mag);
  return true;
}

int64_t BcdValueToCurrency(const TBcd& Bcd) {
  int64_t c = 0;
  // Out of range, c holds the clamped limit: the answer here too.
  [[maybe_unused]] const bool exact = TryBcdValueToCurrency(Bcd, c);
  return c;
}

}  // namespace kelvor

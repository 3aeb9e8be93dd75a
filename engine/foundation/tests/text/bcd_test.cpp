// BCD record <-> currency conversions: limits, rounding and the byte layout.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "foundation/text/bcd.h"

namespace bcd_test {
namespace {

using namespace kelvor;

std::string Hex(const TBcd& Bcd) {
  static const char* digits = "0123456789ABCDEF";
  const auto* p = reinterpret_cast<const uint8_t*>(&Bcd);
  std::string s;
  for (size_t i = 0; i < sizeof Bcd; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

}  // namespace

TEST(Bcd, FixedValuesHaveExactBytes) {
  const std::string zeros16(32, '0');  // the unused upper 16 bytes
  struct Case {
    int decimals;
    int64_t c;
    std::string hex;
  } cases[] = {
      // 12.5 with 2 places: digits 1250, right-aligned in 32 nibbles.
      {2, 125000, "2002" "00000000000000000000000000001250" + zeros16},
      // -12.5 with 2 places: sign bit set.
      {2, -125000, "2082" "00000000000000000000000000001250" + zeros16},
      // 0 with 4 places: no sign, no digits.
      {4, 0, "2004" "00000000000000000000000000000000" + zeros16},
      // 1.2345 with 6 places: 1234500.
      {6, 12345, "2006" "00000000000000000000000001234500" + zeros16},
      // max with 0 places: 922337203685477.5807 rounds to ...478.
      {0, kMax, "2000" "00000000000000000922337203685478" + zeros16},
      // min with 4 places: all 19 digits.
      {4, kMin, "2084" "00000000000009223372036854775808" + zeros16},
  };
  for (const auto& k : cases) {
    const TBcd b = CurrencyToBcdValue(k.decimals, k.c);
    EXPECT_EQ(Hex(b), k.hex) << k.c << " places " << k.decimals;
  }
}

TEST(Bcd, RoundTripsAtTheLimitsForEveryScaleThatKeepsFourDecimals) {
  const int64_t values[] = {kMin, kMin + 1, kMax, kMax - 1, 0, 1, -1, 10000, -10000, 123456789, -987654321};
  for (int d = 4; d <= 32; ++d) {
    for (int64_t v : values) {
      int64_t back = 42;
      EXPECT_TRUE(TryBcdValueToCurrency(CurrencyToBcdValue(d, v), back)) << v << " places " << d;
      EXPECT_EQ(back, v) << "places " << d;
    }
  }
}

TEST(Bcd, FewerPlacesRoundHalfAwayFromZero) {
  struct Case {
    int decimals;
    int64_t in, out;
  } cases[] = {
      {2, 23450, 23500},  {2, -23450, -23500}, {2, 23449, 23400}, {0, 25000, 30000}, {0, -25000, -30000},
      {0, 24999, 20000},  {3, 5, 10},          {1, -4, 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(BcdValueToCurrency(CurrencyToBcdValue(k.decimals, k.in)), k.out) << k.in << " @" << k.decimals;
  }
  // Rounding the largest values up leaves the currency range on the way back:
  // the reading side reports it and clamps.
  int64_t back = 0;
  EXPECT_FALSE(TryBcdValueToCurrency(CurrencyToBcdValue(0, kMax), back));
  EXPECT_EQ(back, kMax);
  EXPECT_FALSE(TryBcdValueToCurrency(CurrencyToBcdValue(0, kMin), back));
  EXPECT_EQ(back, kMin);
  EXPECT_TRUE(TryBcdValueToCurrency(CurrencyToBcdValue(2, -9223372036854770000), back));
  EXPECT_EQ(back, -9223372036854770000);
}

TEST(Bcd, NegativeZeroAfterRoundingHasNoSign) {
  const TBcd b = CurrencyToBcdValue(1, -4);
  EXPECT_EQ(b.SignSpecialPlaces, 1);
}

TEST(Bcd, WideScalesGrowThePrecisionInsteadOfLosingDigits) {
  const TBcd b = CurrencyToBcdValue(32, kMax);
  EXPECT_EQ(b.Precision, 15 + 32);
  EXPECT_EQ(BcdValueToCurrency(b), kMax);
  EXPECT_EQ(CurrencyToBcdValue(40, 1).SignSpecialPlaces, 32);  // places clamped
  EXPECT_EQ(CurrencyToBcdValue(-3, 10000).SignSpecialPlaces, 0);
}

TEST(Bcd, ReadingForeignRecords) {
  TBcd b;
  std::memset(&b, 0, sizeof b);
  EXPECT_EQ(BcdValueToCurrency(b), 0);  // precision 0

  // 3 digits "125" with 1 place = 12.5, packed left-aligned with odd precision.
  b.Precision = 3;
  b.SignSpecialPlaces = 0x81;
  b.Fraction[0] = 0x12;
  b.Fraction[1] = 0x50;
  EXPECT_EQ(BcdValueToCurrency(b), -125000);

  // 6 places: 1.234567 -> 1.2346 (half away from zero on the fifth place).
  std::memset(&b, 0, sizeof b);
  b.Precision = 7;
  b.SignSpecialPlaces = 6;
  b.Fraction[0] = 0x12;
  b.Fraction[1] = 0x34;
  b.Fraction[2] = 0x56;
  b.Fraction[3] = 0x70;
  EXPECT_EQ(BcdValueToCurrency(b), 12346);

  int64_t c = 1;
  b.Fraction[0] = 0xA2;  // not a digit
  EXPECT_FALSE(TryBcdValueToCurrency(b, c));
  EXPECT_EQ(c, 0);
  b.Fraction[0] = 0x12;
  b.SignSpecialPlaces = 8;  // more places than digits
  EXPECT_FALSE(TryBcdValueToCurrency(b, c));
  b.SignSpecialPlaces = 0;
  b.Precision = 65;
  EXPECT_FALSE(TryBcdValueToCurrency(b, c));

  // 20 integer digits do not fit: clamped, reported.
  std::memset(&b, 0, sizeof b);
  b.Precision = 20;
  b.Fraction[0] = 0x10;
  EXPECT_FALSE(TryBcdValueToCurrency(b, c));
  EXPECT_EQ(c, kMax);
}

}  // namespace bcd_test

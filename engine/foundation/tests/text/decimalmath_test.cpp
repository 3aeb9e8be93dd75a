// Float and currency rounding, powers, packed decimals and currency text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/text/decimalmath.h"

namespace decimalmath_test {
namespace {

using namespace ::kelvor;
// Currency is a 64-bit integer counting ten-thousandths, so this is 922337203685477.5807.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

TEST(DecimalMath, FloatRounding) {
  // 0.25 and 2.5 are exact in binary, so these are true ties, and they go away from zero for both
  // signs.
  EXPECT_DOUBLE_EQ(RoundFloat(1, 0.25), 0.3);
  EXPECT_DOUBLE_EQ(RoundFloat(1, -0.25), -0.3);
  EXPECT_DOUBLE_EQ(RoundFloat(0, 2.5), 3.0);
  EXPECT_DOUBLE_EQ(RoundFloat(0, -2.5), -3.0);
  EXPECT_DOUBLE_EQ(RoundFloat(-3, 1.26), 1.0);  // n clamped to 0
  EXPECT_EQ(RoundFloat(3, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(TruncateFloat(2, 1.239), 1.23);
  EXPECT_DOUBLE_EQ(TruncateFloat(2, -1.239), -1.23);
  EXPECT_DOUBLE_EQ(TruncateFloat(0, -7.9), -7.0);
  EXPECT_EQ(TruncateFloat(2, 0.0), 0.0);
  // Values that do not fit 64 bits once scaled come back unchanged.
  EXPECT_EQ(TruncateFloat(2, 1e300), 1e300);
  // 123.456 scaled by 10^20 is about 1.2e22, beyond the 9.2e18 that a 64-bit integer holds, so the
  // value is returned as it came.
  EXPECT_EQ(TruncateFloat(20, 123.456), 123.456);
  EXPECT_EQ(TruncateFloat(0, -1e19), -1e19);
  EXPECT_TRUE(std::isnan(TruncateFloat(2, std::nan(""))));
  // Nor does rounding turn a finite value that overflows once scaled into an infinity.
  EXPECT_EQ(RoundFloat(20, 1e300), 1e300);
  // Scaling by 100 would exceed the largest double, about 1.8e308.
  EXPECT_EQ(RoundFloat(2, -1.7e308), -1.7e308);
  EXPECT_EQ(IntPart(-3.7), -3.0);
  // The exponent is the first argument: 5 to the power 0 is 1, and the next line is 2 cubed, 8,
  // not 3 squared.
  EXPECT_EQ(FloatPower(0, 5.0), 1.0);
  EXPECT_EQ(FloatPower(3, 2.0), 8.0);
}

TEST(DecimalMath, CurrencyRounding) {
  struct Case {
    int n;
    // With n places the results are multiples of 10^(4-n). For n = 2 that is 100, so 23450 lies
    // halfway and rounds to 23500 but truncates to 23400.
    int64_t in, round, trunc;
  } cases[] = {
      {2, 23450, 23500, 23400},     // 2.345
      {0, -25000, -30000, -20000},  // -2.5
      {1, -23900, -24000, -23000},  // -2.39
      {4, 12345, 12345, 12345},
      {9, 12345, 12345, 12345},     // n clamped to 4
      {0, 4999, 0, 0},
      {0, kMax, 9223372036854770000, 9223372036854770000},  // up would overflow: stays on the grid
      {0, kMin, -9223372036854770000, -9223372036854770000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundCurrency(c.n, c.in), c.round) << c.n << " " << c.in;
    EXPECT_EQ(TruncateCurrency(c.n, c.in), c.trunc) << c.n << " " << c.in;
  }
  // -2.5001 loses its fraction toward zero and becomes -2, not -3.
  EXPECT_EQ(CurrencyIntPart(-25000 - 1), -20000);
  // As with FloatPower the exponent comes first. Any power has to be scaled back to
  // ten-thousandths: the result 1 is 10000.
  EXPECT_EQ(CurrencyPower(0, 123), 10000);
  EXPECT_EQ(CurrencyPower(2, 15000), 22500);   // 1.5^2
  EXPECT_EQ(CurrencyPower(3, 1), 0);           // 0.0001^3 rounds to 0
  EXPECT_EQ(CurrencyPower(2, 5000), 2500);
  EXPECT_EQ(CurrencyPower(2, -15), 0);         // 0.0000225 rounds to 0
  EXPECT_EQ(CurrencyPower(3, -20000), -80000);
  // 100000 to the tenth power is 1e50, far outside the range, so the largest currency is returned
  // instead of a wrapped number.
  EXPECT_EQ(CurrencyPower(10, 1000000000), kMax);  // saturates
}

TEST(DecimalMath, PackedDecimals) {
  // The last decimal digit gives the number of decimals and the digits before it are the value:
  // 452 is 45 with 2 decimals, 0.45, or 4500 ten-thousandths.
  EXPECT_EQ(PackedDecimalToCurrency(452), 4500);    // 0.45
  EXPECT_EQ(PackedDecimalToCurrency(52), 500);      // 0.05
  // The sign belongs to the value, not to the count of decimals: -1234 with 2 decimals is -12.34.
  EXPECT_EQ(PackedDecimalToCurrency(-12342), -123400);
  EXPECT_EQ(PackedDecimalToCurrency(1230), 1230000);  // 123, no decimals
  EXPECT_EQ(PackedDecimalToCurrency(1234566), 1235);  // 0.123456 rounds to 0.1235
  EXPECT_EQ(PackedDecimalToCurrency(0), 0);
  // The last digit is 8 and the rest is -922337203685477580. In ten-thousandths that makes
  // -92233720368547.758, which rounds away from zero to ...548.
  EXPECT_EQ(PackedDecimalToCurrency(kMin), -92233720368548);  // -9223372036.85477580
}

TEST(DecimalMath, CurrencyText) {
  struct Case {
    const char* text;
    char sep;
    // The range applies to the rounded value: 922337203685477.58075 rounds to ...5808, one step
    // above kMax, and is refused. An exponent is taken into account before rounding, so 25e-4
    // keeps its 25 while 5e-9 becomes 0.
    bool ok;
    int64_t value;
  } cases[] = {
      {"12.5", '.', true, 125000},
      {"12,5", ',', true, 125000},
      {"12.5", ',', true, 125000},  // "." is accepted with any separator
      {" -0.0001 ", '.', true, -1},
      {"+3", '.', true, 30000},
      {".5", '.', true, 5000},
      {"5.", '.', true, 50000},
      {"1.23456", '.', true, 12346},
      {"-1.23455", '.', true, -12346},
      {"1.5E2", '.', true, 1500000},
      {"25e-4", '.', true, 25},
      {"5e-9", '.', true, 0},
      {"922337203685477.5807", '.', true, kMax},
      {"-922337203685477.5808", '.', true, kMin},
      {"922337203685477.5808", '.', false, 0},
      {"922337203685477.58075", '.', false, 0},
      {"1e20", '.', false, 0},
      {"", '.', false, 0},
      {"-", '.', false, 0},
      {"1.2.3", '.', false, 0},
      {"1,5", '.', false, 0},
      {"12a", '.', false, 0},
      {"1e", '.', false, 0},
      {"0x10", '.', false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(TryTextToCurrency(c.text, c.sep, v), c.ok) << c.text;
    // The value is compared only on success; the rows that fail leave open what the output then
    // holds.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(CurrencyToText(125000, '.'), "12.5");
  // Trailing zeros of the four decimals are dropped, but a zero before the separator is written.
  EXPECT_EQ(CurrencyToText(-5000, ','), "-0,5");
  EXPECT_EQ(CurrencyToText(-1, '.'), "-0.0001");
  EXPECT_EQ(CurrencyToText(30000, '.'), "3");
  EXPECT_EQ(CurrencyToText(kMin, '.'), "-922337203685477.5808");
  // Both ends of the range must survive the trip; kMin matters most, as its digits without the
  // sign exceed kMax.
  for (int64_t v : {kMin, kMax, int64_t{0}, int64_t{-123456789}, int64_t{1}}) {
    int64_t back = 0;
    ASSERT_TRUE(TryTextToCurrency(CurrencyToText(v, ','), ',', back));
    EXPECT_EQ(back, v);
  }
}

}  // namespace decimalmath_test

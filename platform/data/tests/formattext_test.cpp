// Texts of numbers and date-times under the program's German format settings.
#include "platform/data/core/formattext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "platform/data/core/numbertext.h"

namespace kelvor::platform {
namespace formattext_test {
namespace {

// The settings are shared by the whole process, so they are put back to German before the
// comparisons. The rows probe where the notation switches: 0.0001 is still written in full and
// 1e-5 with an exponent, while 999999999999999.4 keeps its 15 digits and 1e15 does not. Negative
// zero loses its sign.
TEST(FormatText, NumbersAreWrittenInTheGeneralFormWithFifteenDigits) {
  FormatSettings() = GermanFormatSettings();
  const std::pair<double, const char*> cases[] = {
      {0.1, "0,1"},
      {-2.5, "-2,5"},
      {3, "3"},
      {0.1 + 0.2, "0,3"},  // 0.30000000000000004 rounded to 15 digits
      {1.0 / 3, "0,333333333333333"},
      {-2.0 / 3, "-0,666666666666667"},
      {123456789012345, "123456789012345"},
      {999999999999999.4, "999999999999999"},
      {999999999999999.9, "1E15"},  // rounding carries into the next power of ten
      {1e15, "1E15"},
      {1e20, "1E20"},
      {-1.5e20, "-1,5E20"},
      {1e300, "1E300"},
      {0.0001, "0,0001"},
      {0.00012345, "0,00012345"},
      {1e-5, "1E-5"},
      {-2.5e-7, "-2,5E-7"},
      {4.9406564584124654e-324, "4,94065645841247E-324"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::nan(""), "NAN"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
  };
  // The value is streamed into the message because every row shares this one line, and a failure
  // would otherwise not say which row it was.
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value), text) << value;
}

TEST(FormatText, NumbersFollowTheDecimalSeparatorOfTheSettings) {
  // This changes the shared settings in place. The German ones are restored below because the
  // tests after this one expect commas and do not set the format themselves.
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
  EXPECT_EQ(FloatToStr(-1.5e-7), "-1.5E-7");
  FormatSettings() = GermanFormatSettings();
  EXPECT_EQ(FloatToStr(1234.5), "1234,5");  // no thousands separators
}

// With 17 digits 1e16 still fits in full, while 1e17 would need 18 and turns to the exponent form.
TEST(FormatText, SeventeenDigitsReadBackExactly) {
  EXPECT_EQ(FloatToStr(0.1 + 0.2, 17), "0,30000000000000004");
  EXPECT_EQ(FloatToStr(0.1, 17), "0,10000000000000001");
  EXPECT_EQ(FloatToStr(1e16, 17), "10000000000000000");
  EXPECT_EQ(FloatToStr(1e17, 17), "1E17");
  EXPECT_EQ(FloatToStr(2.0 / 3, 1), "0,7");
  // Seventeen significant digits identify a double uniquely, so exact equality is the right check
  // here. The list includes the smallest subnormal and the largest finite value.
  for (const double v : {0.1, 1.0 / 3, -123456.789, 1e-300, 6.02214076e23, 4.9406564584124654e-324, DBL_MAX}) {
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(v, 17), back)) << v;
    EXPECT_EQ(back, v);
  }
}

TEST(FormatText, NumbersReadWithCommaOrPoint) {
  const std::pair<const char*, double> good[] = {{"1,5", 1.5}, {"1.5", 1.5}, {" -2 ", -2}, {",25", 0.25}, {"1E3", 1000}};
  for (const auto& [text, expected] : good) {
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, expected) << text;
  }
  // "1.000,5" fails because a point counts as a decimal separator, not as a thousands separator.
  // Hexadecimal, "inf" and "nan" are refused too, although the C library's strtod would take them.
  for (const char* bad : {"", "abc", "1,5,5", "1.000,5", "1e", "0x10", "inf", "nan"}) {
    double v = 0;
    EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
  }
}

TEST(FormatText, DateTimesAsTheFormLibraryWritesThem) {
  // A time of midnight is left out of the text, and so is the date 30.12.1899, which stands for a
  // time without a date. Reading mirrors this: "8:05" gets that date.
  EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 12, 24), QTime(13, 45, 7))), "24.12.2024 13:45:07");
  EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 1), QTime(0, 0))), "01.03.2024");
  EXPECT_EQ(DateTimeToStr(QDateTime(QDate(1899, 12, 30), QTime(8, 0))), "08:00:00");
  QDateTime v;
  ASSERT_TRUE(TryStrToDateTime("24.12.2024 13:45:07", v));
  EXPECT_EQ(v, QDateTime(QDate(2024, 12, 24), QTime(13, 45, 7)));
  ASSERT_TRUE(TryStrToDateTime("1.3.2024", v));
  EXPECT_EQ(v, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
  ASSERT_TRUE(TryStrToDateTime("8:05", v));
  EXPECT_EQ(v, QDateTime(QDate(1899, 12, 30), QTime(8, 5)));
  // The refused texts cover a day that does not exist, an hour out of range, year-first order, a
  // missing blank between date and time, and a plain word.
  for (const char* bad : {"", "31.02.2024", "24.12.2024 25:00", "2024-12-24", "24.12.202413:45", "heute"})
    EXPECT_FALSE(TryStrToDateTime(bad, v)) << bad;
}

TEST(NumberText, SixtyFourBitIntegers) {
  // Hexadecimal text is taken as the 64-bit pattern, so sixteen F digits give -1 instead of an
  // overflow. Leading blanks are accepted.
  const std::pair<const char*, int64_t> good[] = {
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"$FFFFFFFFFFFFFFFF", -1},         {"0x7fffffffffffffff", INT64_MAX}, {"  12", 12}};
  for (const auto& [text, expected] : good) {
    int64_t v = 0;
    EXPECT_TRUE(TryStrToInt64(text, v)) << text;
    EXPECT_EQ(v, expected) << text;
  }
  // The first two are just out of range: INT64_MAX plus one, and a hexadecimal number of 17
  // digits. A sign or prefix without digits fails, as does a trailing blank.
  for (const char* bad : {"9223372036854775808", "$10000000000000000", "1 2", "-", "$", "12 "}) {
    int64_t v = 0;
    EXPECT_FALSE(TryStrToInt64(bad, v)) << bad;
  }
}

}  // namespace
}  // namespace formattext_test
}  // namespace kelvor::platform

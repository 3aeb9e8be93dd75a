// Variants: Empty and Null kept apart, the kinds and their conversions at
// their limits, German texts, and the errors of values that do not convert.
#include <gtest/gtest.h>

#include <limits>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/variant.h"

namespace kelvor::platform {
namespace variant_test {
namespace {

// Checks which kind a TVariant takes from its C++ argument, how it converts, and when two variants
// are equal. Conversions expected to fail run through ErrorOf, which returns the message of the
// EConvertError, or the marker "<no error>" when nothing is thrown; any other exception escapes it
// and fails the test. Number and date texts depend on the shared FormatSettings(), so the test for
// texts sets them first and restores the German ones at its end.
QString ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

TEST(Variant, EmptyAndNullAreDifferentThings) {
  const TVariant empty, null = TVariant::Null();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty == null);
  EXPECT_TRUE(null == TVariant::Null());
  // Empty converts to the zero of every kind; Null refuses.
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_EQ(empty.AsString(), QString());
  EXPECT_FALSE(empty.AsBoolean());
  EXPECT_EQ(ErrorOf([&] { null.AsInteger(); }),
            QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (Integer) konvertiert werden"));
  // VarToStr takes Null as empty text, where AsInteger above throws.
  EXPECT_EQ(VarToStr(null), QString());
  EXPECT_TRUE(VarIsNullOrEmpty(empty) && VarIsNullOrEmpty(null));
}

TEST(Variant, KindsFollowTheValueGiven) {
  EXPECT_EQ(TVariant(int16_t{1}).Type(), TVarType::varSmallint);
  EXPECT_EQ(TVariant(1).Type(), TVarType::varInteger);
  EXPECT_EQ(TVariant(int64_t{1}).Type(), TVarType::varInt64);
  // Where int64_t is long, long long is a type of its own, so both spellings are checked to end in
  // the same kind.
  EXPECT_EQ(TVariant(static_cast<long long>(1)).Type(), TVarType::varInt64);
  EXPECT_EQ(TVariant(uint16_t{1}).Type(), TVarType::varWord);
  EXPECT_EQ(TVariant(1.0).Type(), TVarType::varDouble);
  // Currency counts ten-thousandths: Currency{1} is 0.0001, not 1.
  EXPECT_EQ(TVariant(Currency{1}).Type(), TVarType::varCurrency);
  EXPECT_EQ(TVariant::FromDateTime(1).Type(), TVarType::varDate);
  EXPECT_EQ(TVariant(true).Type(), TVarType::varBoolean);
  // A literal converts to bool more readily than to a string class, so this also shows that the
  // text is not taken for a Boolean.
  EXPECT_EQ(TVariant("x").Type(), TVarType::varUString);
  EXPECT_EQ(TVariant::FromAnsiString("x").Type(), TVarType::varString);
  EXPECT_EQ(TVariant(QByteArray("x")).Type(), TVarType::varBytes);
  EXPECT_EQ(TVariant::ArrayOf({1, 2}).ArrayCount(), 2);
}

TEST(Variant, NumbersConvertAtTheirLimits) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(TVariant(big).AsInt64(), big);
  // The lowest int64 has no positive counterpart, so writing it by negating first would overflow.
  EXPECT_EQ(TVariant(std::numeric_limits<int64_t>::min()).AsString(), QStringLiteral("-9223372036854775808"));
  // A number that is too large gets an overflow message of its own, distinct from the one for
  // values that do not convert.
  EXPECT_EQ(ErrorOf([&] { TVariant(big).AsInteger(); }),
            QStringLiteral("Überlauf bei der Konvertierung einer Variante des Typs (Int64) in Typ (Integer)"));
  EXPECT_EQ(TVariant(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(TVariant(3.5).AsInteger(), 4);
  EXPECT_EQ(TVariant(-2.5).AsInt64(), -2);
  // 1e19 lies above the int64 maximum of about 9.22e18.
  EXPECT_NE(ErrorOf([] { TVariant(1e19).AsInt64(); }), QStringLiteral("<no error>"));
  // NaN compares false with both limits, so a plain "below minimum or above maximum" test would
  // let it pass.
  EXPECT_NE(ErrorOf([] { TVariant(std::numeric_limits<double>::quiet_NaN()).AsInt64(); }), QStringLiteral("<no error>"));
  EXPECT_EQ(TVariant(Currency{25000}).AsInteger(), 2);   // 2.5
  EXPECT_EQ(TVariant(Currency{35000}).AsInteger(), 4);   // 3.5
  // -1.5001 lies just past the half, so the nearest whole number is -2.
  EXPECT_EQ(TVariant(Currency{-15001}).AsInteger(), -2);
  // 1.23456 times 10000 is 12345.6, rounded to 12346.
  EXPECT_EQ(TVariant(1.23456).AsCurrency(), Currency{12346});
  // The largest whole number that fits: times 10000 it is 9223372036854770000, still below
  // 9223372036854775807. One more gives 9223372036854780000, which the next line expects to be
  // refused.
  EXPECT_EQ(TVariant(int64_t{922337203685477}).AsCurrency(), Currency{9223372036854770000});
  EXPECT_NE(ErrorOf([] { TVariant(int64_t{922337203685478}).AsCurrency(); }), QStringLiteral("<no error>"));
  EXPECT_NE(ErrorOf([] { TVariant(1e15).AsCurrency(); }), QStringLiteral("<no error>"));
  // True is -1 as a number, not the 1 of C++.
  EXPECT_EQ(TVariant(true).AsInteger(), -1);
  EXPECT_EQ(TVariant(0.0).AsBoolean(), false);
}

TEST(Variant, TextsAreReadAndWrittenInTheGermanFormats) {
  FormatSettings() = GermanFormatSettings();
  EXPECT_EQ(TVariant(1.5).AsString(), QStringLiteral("1,5"));
  EXPECT_EQ(TVariant(1e20).AsString(), QStringLiteral("1E20"));
  // The double sum is 0.30000000000000004; the text carries too few digits to show that remainder.
  EXPECT_EQ(TVariant(0.1 + 0.2).AsString(), QStringLiteral("0,3"));
  EXPECT_EQ(TVariant(Currency{-12345}).AsString(), QStringLiteral("-1,2345"));
  EXPECT_EQ(TVariant(true).AsString(), QStringLiteral("True"));
  // Day 45356 is 5 March 2024 and the fraction .5 is noon.
  EXPECT_EQ(TVariant::FromDateTime(45356.5).AsString(), QStringLiteral("05.03.2024 12:00:00"));
  EXPECT_EQ(TVariant(QStringLiteral(" 42 ")).AsInteger(), 42);
  EXPECT_EQ(TVariant(QStringLiteral("2,5")).AsDouble(), 2.5);
  // The text is read as 2.5 and then rounded half to even, as a Double would be.
  EXPECT_EQ(TVariant(QStringLiteral("2,5")).AsInteger(), 2);
  EXPECT_EQ(TVariant(QStringLiteral("1,23456")).AsCurrency(), Currency{12346});
  EXPECT_EQ(TVariant(QStringLiteral("05.03.2024")).AsDateTime(), 45356.0);
  EXPECT_TRUE(TVariant(QStringLiteral("wahr")).AsBoolean());
  EXPECT_FALSE(TVariant(QStringLiteral("FALSE")).AsBoolean());
  EXPECT_EQ(ErrorOf([] { TVariant(QStringLiteral("vielleicht")).AsBoolean(); }),
            QStringLiteral("Variante des Typs (UnicodeString) konnte nicht in Typ (Boolean) konvertiert werden"));
  EXPECT_EQ(ErrorOf([] { TVariant(QStringLiteral("x")).AsDouble(); }),
            QStringLiteral("Variante des Typs (UnicodeString) konnte nicht in Typ (Double) konvertiert werden"));
  // 8-bit strings are Windows-1252.
  EXPECT_EQ(TVariant::FromAnsiString("Gr\xFC\xDF" "e \x80").AsString(), QString::fromUtf8("Grüße €"));
  EXPECT_EQ(TVariant(QString::fromUtf8("Grüße €")).AsAnsiString(), std::string("Gr\xFC\xDF" "e \x80"));
  EXPECT_EQ(TVariant(QByteArray("\x80", 1)).AsString(), QString::fromUtf8("€"));
  // The separator is looked up at each conversion, so a change shows in the next text.
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(TVariant(1.5).AsString(), QStringLiteral("1.5"));
  FormatSettings() = GermanFormatSettings();
}

TEST(Variant, EqualityComparesValuesAcrossNumericKinds) {
  EXPECT_TRUE(TVariant(2) == TVariant(int64_t{2}));
  EXPECT_TRUE(TVariant(uint16_t{2}) == TVariant(2.0));
  EXPECT_TRUE(TVariant(Currency{20000}) == TVariant(2));
  // A number never equals a text here, though the text "2" would convert to 2.
  EXPECT_FALSE(TVariant(2) == TVariant(QStringLiteral("2")));
  EXPECT_TRUE(TVariant::FromAnsiString("a") == TVariant(QStringLiteral("a")));
  // True converts to -1 yet does not equal it: Boolean is not compared as a number.
  EXPECT_FALSE(TVariant(true) == TVariant(-1));
  // Elements follow the same rule as single values, so an Integer 1 matches an Int64 1.
  EXPECT_TRUE(TVariant::ArrayOf({1, "x"}) == TVariant::ArrayOf({int64_t{1}, "x"}));
  EXPECT_FALSE(TVariant::ArrayOf({1}) == TVariant(1));
  EXPECT_FALSE(TVariant::Null() == TVariant(0));
}

TEST(Variant, ArraysAndBytes) {
  // A single value reads as an array of one element, but the reverse fails, even for an array of
  // one.
  EXPECT_EQ(TVariant(5).AsArray().size(), 1u);
  EXPECT_EQ(ErrorOf([] { TVariant::ArrayOf({1}).AsInteger(); }),
            QStringLiteral("Variante des Typs (Array Variant) konnte nicht in Typ (Integer) konvertiert werden"));
  EXPECT_EQ(TVariant(QStringLiteral("\u20AC")).AsBytes(), QByteArray("\x80", 1));
  EXPECT_EQ(ErrorOf([] { TVariant(5).AsBytes(); }),
            QStringLiteral("Variante des Typs (Integer) konnte nicht in Typ (Array Byte) konvertiert werden"));
}

}  // namespace
}  // namespace variant_test
}  // namespace kelvor::platform

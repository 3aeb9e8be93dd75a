// The kinds of field against the engine's record form: every kind writes the
// bytes the engine stores and reads them back, at the limits of its values,
// and converts between its accessors, texts and variants as the program
// shows them (German formats).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/tests/memdataset.h"

namespace kelvor::platform::testing {
namespace fields_test {
namespace {

// Writes values through the fields of an in-memory dataset and compares them with what the fields
// read back and with the raw bytes of the posted record. The fixture opens a dataset with one
// column per kind and appends a record, so a test can write at once; Post ends that state, and a
// further write needs Edit first. A stored value is a presence byte followed by the value's bytes,
// which Bytes and Stored build for comparison. Blobs and memos lie apart in the row's Blobs. Some
// tests change the row directly and call Refresh, to see how fields read data they didn't write.
QByteArray Bytes(std::initializer_list<int> Values) {
  QByteArray b;
  for (int v : Values) b.append(static_cast<char>(v));
  return b;
}

// Presence byte 1 and then the value's own memory, so the expectation has the byte order of the
// machine: on a little-endian one Stored<int16_t>(-2) is 01 FE FF.
template <class T>
QByteArray Stored(T Value) {
  QByteArray b(1, '\1');
  b.append(reinterpret_cast<const char*>(&Value), sizeof Value);
  return b;
}

// EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. An
// impossible date fails the test and goes on with 0.
double Date(int Y, int M, int D) {
  double v = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, v));
  return v;
}

// Date and time can't simply be added for days before 30.12.1899: 29.12.1899 is -1 and 06:00 is
// 0.25, but together they are -1.25, not -0.75.
double DateTime(int Y, int M, int D, int Hh, int Mm, int Ss, int Ms) {
  double t = 0;
  EXPECT_TRUE(TryEncodeTime(Hh, Mm, Ss, Ms, t));
  return CombineDateAndTime(Date(Y, M, D), t);
}

// Returns the message of the exception F throws, or a marker text that differs from the expected
// messages, so a call that wrongly succeeds fails the comparison too.
QString ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& e) {
    return ExceptionMessage(e);
  }
  return QStringLiteral("<no error>");
}

// One column of every kind; one record to write into.
class FieldKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The format settings are shared by the whole process and decide the decimal comma and the
    // date order in the texts below, so they are set before each test and put back after it.
    FormatSettings() = GermanFormatSettings();
    ds.AddColumn("S", TFieldType::ftString, 10);
    ds.AddColumn("W", TFieldType::ftWideString, 3);
    ds.AddColumn("G", TFieldType::ftGuid, 38);
    ds.AddColumn("SI", TFieldType::ftSmallint);
    ds.AddColumn("I", TFieldType::ftInteger);
    ds.AddColumn("WO", TFieldType::ftWord);
    ds.AddColumn("AI", TFieldType::ftAutoInc);
    ds.AddColumn("L", TFieldType::ftLargeint);
    ds.AddColumn("B", TFieldType::ftBoolean);
    ds.AddColumn("F", TFieldType::ftFloat);
    ds.AddColumn("C", TFieldType::ftCurrency);
    ds.AddColumn("BCD", TFieldType::ftBCD, 2);
    ds.AddColumn("D", TFieldType::ftDate);
    ds.AddColumn("T", TFieldType::ftTime);
    ds.AddColumn("DT", TFieldType::ftDateTime);
    ds.AddColumn("BY", TFieldType::ftBytes, 4);
    ds.AddColumn("VB", TFieldType::ftVarBytes, 4);
    ds.AddColumn("BL", TFieldType::ftBlob);
    ds.AddColumn("M", TFieldType::ftMemo);
    ds.AddColumn("GR", TFieldType::ftGraphic);
    ds.SetName("tblTest");
    ds.Open();
    // Leaves the dataset inserting, with a record whose fields are still null.
    ds.Append();
  }
  void TearDown() override { FormatSettings() = GermanFormatSettings(); }

  TField& F(const char* Name) { return *ds.FieldByName(Name); }
  // FieldNo counts from 1, while the columns and StoredValue count from 0.
  int Col(const char* Name) { return F(Name).FieldNo() - 1; }
  // Posts the record and returns the stored bytes of a column.
  QByteArray PostAndStored(const char* Name) {
    // Takes the dataset out of its edit or insert state, so a caller that wants to write again
    // must call Edit.
    ds.Post();
    return ds.StoredValue(0, Col(Name));
  }

  TMemDataSet ds;
};

TEST_F(FieldKinds, DefaultFieldsAreTheKindForEachType) {
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {"S", "TStringField"},     {"W", "TWideStringField"}, {"G", "TGuidField"},      {"SI", "TSmallintField"},
      {"I", "TIntegerField"},    {"WO", "TWordField"},      {"AI", "TAutoIncField"},  {"L", "TLargeintField"},
      {"B", "TBooleanField"},    {"F", "TFloatField"},      {"C", "TCurrencyField"},  {"BCD", "TBCDField"},
      {"D", "TDateField"},       {"T", "TTimeField"},       {"DT", "TDateTimeField"}, {"BY", "TBytesField"},
      {"VB", "TVarBytesField"},  {"BL", "TBlobField"},      {"M", "TMemoField"},      {"GR", "TGraphicField"},
  };
  // The table below has 20 pairs, one per column; a column added to the fixture stops the test
  // here until its kind is listed.
  ASSERT_EQ(ds.FieldCount(), 20);
  for (const auto& [name, kind] : kinds) EXPECT_EQ(F(name).ClassName(), QString::fromLatin1(kind)) << name;
  // Sizes without the presence byte: 10 characters and a zero byte make 11, and 3 wide units of 2
  // bytes with a 2-byte zero make 8.
  EXPECT_EQ(F("S").DataSize(), 11);
  EXPECT_EQ(F("W").DataSize(), 8);
  EXPECT_EQ(F("BCD").DataSize(), 34);
  EXPECT_EQ(F("D").DataSize(), 4);
  EXPECT_EQ(F("DT").DataSize(), 8);
}

TEST_F(FieldKinds, StringsAreWindows1252WithATerminatingZeroAndCutToTheirSize) {
  F("S").SetAsString(QString::fromUtf8("Grüße €"));
  EXPECT_EQ(F("S").AsString(), QString::fromUtf8("Grüße €"));
  const QByteArray stored = PostAndStored("S");
  // Seven characters become seven bytes (ü is FC, ß is DF, € is 80), and zeros fill the rest of
  // the 11 bytes.
  EXPECT_EQ(stored, Bytes({1, 'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, 0, 0, 0, 0}));
  ds.Edit();
  // SetAsString cuts 14 characters to 10 without an error. SetText refuses such a text, as a later
  // test shows.
  F("S").SetAsString(QStringLiteral("abcdefghijklmn"));
  EXPECT_EQ(F("S").AsString(), QStringLiteral("abcdefghij"));
  // A character outside the code page becomes "?".
  F("S").SetAsString(QString::fromUtf8("\u0416"));
  EXPECT_EQ(F("S").AsString(), QStringLiteral("?"));
  // A stored text without a zero byte still ends at the value's size.
  ds.Post();
  // Offset points at the presence byte, so the value starts one further on. All 11 bytes are
  // overwritten, the place of the terminating zero included, and the field then reads 11
  // characters, one more than its size.
  ds.Rows()[0].Data.replace(ds.Columns()[static_cast<size_t>(Col("S"))].Offset + 1, 11, QByteArray(11, 'x'));
  ds.Refresh();
  EXPECT_EQ(F("S").AsString(), QString(11, QLatin1Char('x')));
}

TEST_F(FieldKinds, WideStringsAreUtf16UnitsUpToTheirSize) {
  // The size counts UTF-16 units: Ω, € and x fill the three, and "yz" is cut off.
  F("W").SetAsString(QString::fromUtf8("Ω€x") + QStringLiteral("yz"));
  EXPECT_EQ(F("W").AsString(), QString::fromUtf8("Ω€x"));
  // Units are stored low byte first, so Ω (U+03A9) is A9 03. A single zero byte follows the third
  // unit.
  EXPECT_EQ(PostAndStored("W"), Bytes({1, 0xA9, 0x03, 0xAC, 0x20, 'x', 0, 0}));
}

TEST_F(FieldKinds, IntegerKindsStoreTheirWidthAndRefuseValuesOutsideTheirRange) {
  struct Case {
    const char* field;
    // 64 bits wide, so that one below and one above the 32-bit limits can be formed without
    // overflow.
    int64_t min, max;
  };
  const Case cases[] = {{"SI", -32768, 32767},
                        {"WO", 0, 65535},
                        {"I", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                        {"AI", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}};
  for (const Case& c : cases) {
    for (int64_t v : {c.min, c.max}) {
      F(c.field).SetAsLargeInt(v);
      EXPECT_EQ(F(c.field).AsLargeInt(), v) << c.field;
      EXPECT_EQ(F(c.field).AsString(), QString::number(v)) << c.field;
      EXPECT_EQ(F(c.field).Value(), TVariant(v)) << c.field;
    }
    // For SI this tries 32768 and expects the message to give the range as -32768 bis 32767.
    EXPECT_EQ(ErrorOf([&] { F(c.field).SetAsLargeInt(c.max + 1); }),
              QStringLiteral("%1 ist kein gültiger Wert für Feld '%2'. Der zulässige Bereich ist %3 bis %4")
                  .arg(c.max + 1)
                  .arg(QString::fromLatin1(c.field))
                  .arg(c.min)
                  .arg(c.max));
    EXPECT_NE(ErrorOf([&] { F(c.field).SetAsLargeInt(c.min - 1); }), QStringLiteral("<no error>"));
  }
  F("SI").SetAsInteger(-2);
  F("WO").SetAsInteger(65535);
  F("I").SetAsFloat(2.5);  // half to even
  ds.Post();
  EXPECT_EQ(ds.StoredValue(0, Col("SI")), Stored<int16_t>(-2));
  EXPECT_EQ(ds.StoredValue(0, Col("WO")), Stored<uint16_t>(65535));
  EXPECT_EQ(ds.StoredValue(0, Col("I")), Stored<int32_t>(2));
  ds.Edit();
  // Far outside even 64 bits, so it has to be refused before it is converted. Comparing the first
  // 12 characters covers the number as written and the start of the wording.
  EXPECT_EQ(ErrorOf([&] { F("I").SetAsFloat(1e300); }).left(12), QStringLiteral("1E300 ist ke"));
  EXPECT_EQ(ErrorOf([&] { F("I").SetAsString(QStringLiteral("12a")); }),
            QStringLiteral("'12a' ist kein gültiger Integerwert für Feld 'I'"));
}

TEST_F(FieldKinds, LargeintsCoverTheirWholeRange) {
  for (int64_t v : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), int64_t{0}}) {
    F("L").SetAsLargeInt(v);
    EXPECT_EQ(F("L").AsLargeInt(), v);
    int64_t back = 0;
    ASSERT_TRUE(TryStrToInt64(F("L").AsString(), back));
    EXPECT_EQ(back, v);
  }
  // The digits alone are one more than the largest positive value, so they must be read together
  // with their sign; without it the same text is refused.
  F("L").SetAsString(QStringLiteral("-9223372036854775808"));
  EXPECT_EQ(F("L").AsLargeInt(), std::numeric_limits<int64_t>::min());
  EXPECT_NE(ErrorOf([&] { F("L").SetAsString(QStringLiteral("9223372036854775808")); }), QStringLiteral("<no error>"));
  F("L").SetAsLargeInt(int64_t{1} << 40);
  // The low 32 bits of 2^40 are all 0, so a plain cut would quietly read as 0. The failed read
  // leaves the value as it was.
  EXPECT_NE(ErrorOf([&] { (void)F("L").AsInteger(); }), QStringLiteral("<no error>"));
  EXPECT_EQ(PostAndStored("L"), Stored<int64_t>(int64_t{1} << 40));
}

TEST_F(FieldKinds, BooleansAre16BitWordsShownAsWahrAndFalsch) {
  F("B").SetAsBoolean(true);
  EXPECT_EQ(F("B").AsString(), QStringLiteral("Wahr"));
  EXPECT_EQ(F("B").DisplayText(), QStringLiteral("Wahr"));
  EXPECT_EQ(PostAndStored("B"), Bytes({1, 1, 0}));
  ds.Edit();
  // Input may be shortened and ignores case: "f" stands for Falsch and "WA" for Wahr. "ja" matches
  // neither.
  F("B").SetAsString(QStringLiteral("f"));
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(F("B").AsString(), QStringLiteral("Falsch"));
  F("B").SetAsString(QStringLiteral("WA"));
  EXPECT_TRUE(F("B").AsBoolean());
  EXPECT_EQ(ErrorOf([&] { F("B").SetAsString(QStringLiteral("ja")); }),
            QStringLiteral("'ja' ist kein gültiger boolescher Wert für Feld 'B'"));
  // An empty text writes null, not false.
  F("B").SetAsString(QString());
  EXPECT_TRUE(F("B").IsNull());
  ds.Post();
  // Any stored word other than 0 reads as true.
  ds.Rows()[0].Data.replace(ds.Columns()[static_cast<size_t>(Col("B"))].Offset, 3, Bytes({1, 0xFF, 0xFF}));
  ds.Refresh();
  EXPECT_TRUE(F("B").AsBoolean());
  // The variant is a plain true, whatever word was stored.
  EXPECT_EQ(F("B").Value(), TVariant(true));
}

TEST_F(FieldKinds, FloatsKeepEveryFiniteDoubleAndRefuseNaNAndInfinities) {
  // Covers both ends of the range and the smallest denormal number. 1.5 stands last because the
  // text check after the loop reads the value it leaves.
  for (double v : {DBL_MAX, -DBL_MAX, DBL_MIN, 4.9406564584124654e-324, -0.0, 1.5}) {
    F("F").SetAsFloat(v);
    EXPECT_EQ(F("F").AsFloat(), v);
  }
  EXPECT_EQ(F("F").AsString(), QStringLiteral("1,5"));
  F("F").SetAsFloat(0.1 + 0.2);  // shown with 15 digits, kept with all of them
  EXPECT_EQ(F("F").DisplayText(), QStringLiteral("0,3"));
  EXPECT_EQ(F("F").AsFloat(), 0.1 + 0.2);
  F("F").SetAsString(QStringLiteral("-2,25E3"));
  EXPECT_EQ(F("F").AsFloat(), -2250.0);
  EXPECT_EQ(PostAndStored("F"), Stored<double>(-2250.0));
  ds.Edit();
  EXPECT_EQ(ErrorOf([&] { F("F").SetAsFloat(std::nan("")); }), QStringLiteral("Ungültiger Wert für Feld 'F'"));
  EXPECT_NE(ErrorOf([&] { F("F").SetAsFloat(INFINITY); }), QStringLiteral("<no error>"));
  EXPECT_EQ(ErrorOf([&] { F("F").SetAsString(QStringLiteral("1,2,3")); }),
            QStringLiteral("'1,2,3' ist kein gültiger Gleitkommawert für Feld 'F'"));
  // The three refused writes left the earlier value in place.
  EXPECT_EQ(F("F").AsFloat(), -2250.0);
}

TEST_F(FieldKinds, CurrencyFieldsAreDoublesShownAsMoney) {
  // Currency counts ten-thousandths: 12345600 is 1234.56.
  F("C").SetAsCurrency(Currency{12345600});
  EXPECT_EQ(F("C").AsFloat(), 1234.56);
  EXPECT_EQ(F("C").AsString(), QStringLiteral("1234,56"));
  EXPECT_EQ(F("C").DisplayText(), QString::fromUtf8("1.234,56 €"));
  // The display rounds to two places, while the stored double keeps the -0.005.
  F("C").SetAsFloat(-0.005);
  EXPECT_EQ(F("C").DisplayText(), QString::fromUtf8("-0,01 €"));
  EXPECT_EQ(PostAndStored("C"), Stored<double>(-0.005));
}

TEST_F(FieldKinds, BcdIsThe34ByteDecimalOfTheFieldsPlaces) {
  F("BCD").SetAsString(QStringLiteral("12,345"));  // two places: rounded
  // The half is rounded up to 12.35, unlike the integer field, which takes a half to the even
  // neighbour.
  EXPECT_EQ(F("BCD").AsCurrency(), Currency{123500});
  EXPECT_EQ(F("BCD").AsString(), QStringLiteral("12,35"));
  // One presence byte and the 34 bytes of the decimal.
  QByteArray expected(35, '\0');
  expected[0] = 1;   // present
  expected[1] = 32;  // precision
  expected[2] = 2;   // places
  // The digits start at index 3, two to a byte, so 32 digits take 16 bytes and 1235 lies in the
  // last two of them. The bytes behind stay zero.
  expected[3 + 14] = 0x12;  // the digits 1235, right-aligned in 32 digits
  expected[3 + 15] = 0x35;
  EXPECT_EQ(PostAndStored("BCD"), expected);
}

TEST_F(FieldKinds, BcdOutsideTheCurrencyRangeIsRefusedNotClamped) {
  // A stored 20-digit integer is beyond what the field's currency value holds.
  TBcd big = CurrencyToBcdValue(0, 0);
  big.Precision = 32;
  big.SignSpecialPlaces = 0;
  // Ten bytes of 99 are twenty nines, right-aligned in the 32 digits. A currency value, 64 bits
  // counted in ten-thousandths, ends a little above 922 trillion.
  for (int i = 6; i < 16; ++i) big.Fraction[i] = 0x99;
  // Puts a present value into a posted row first, so there are stored bytes to replace.
  F("BCD").SetAsInteger(1);
  ds.Post();
  QByteArray raw(1, '\1');
  raw.append(reinterpret_cast<const char*>(&big), 34);
  ds.Rows()[0].Data.replace(ds.Columns()[static_cast<size_t>(Col("BCD"))].Offset, 35, raw);
  ds.Refresh();
  EXPECT_EQ(ErrorOf([&] { (void)F("BCD").AsCurrency(); }), QStringLiteral("Ungültiger Wert für Feld 'BCD'"));
}

TEST_F(FieldKinds, DatesAreDayNumbersFromTheFirstOfJanuaryOfYearOne) {
  // A date value counts from 30.12.1899, which is day 693594 here. So 1.1.2000, value 36526, gives
  // 730120, and 29.12.1899, value -1, gives 693593.
  const struct {
    double value;
    int32_t dayNumber;
  } cases[] = {{Date(1, 1, 1), 1}, {Date(9999, 12, 31), kMaxDayNumber}, {Date(2000, 1, 1), 730120}, {Date(1899, 12, 29), 693593}};
  for (const auto& c : cases) {
    F("D").SetAsDateTime(c.value);
    EXPECT_EQ(F("D").AsDateTime(), c.value);
    ds.Post();
    EXPECT_EQ(ds.StoredValue(0, Col("D")), Stored<int32_t>(c.dayNumber));
    // Reopens the record for the next round, and for the writes after the loop.
    ds.Edit();
  }
  // The time of day is not part of a date.
  F("D").SetAsDateTime(DateTime(2024, 3, 5, 13, 5, 0, 0));
  EXPECT_EQ(F("D").AsDateTime(), Date(2024, 3, 5));
  EXPECT_EQ(F("D").AsString(), QStringLiteral("05.03.2024"));
  F("D").SetAsString(QStringLiteral("24.12.2024"));
  EXPECT_EQ(F("D").AsDateTime(), Date(2024, 12, 24));
  EXPECT_EQ(ErrorOf([&] { F("D").SetAsString(QStringLiteral("31.02.2024")); }),
            QStringLiteral("'31.02.2024' ist kein gültiges Datum"));
  // One day past the last date the field accepts.
  EXPECT_EQ(ErrorOf([&] { F("D").SetAsDateTime(Date(9999, 12, 31) + 1); }),
            QStringLiteral("Ungültiger Wert für Feld 'D'"));
  EXPECT_NE(ErrorOf([&] { F("D").SetAsDateTime(std::nan("")); }), QStringLiteral("<no error>"));
}

TEST_F(FieldKinds, TimesAreMillisecondsSinceMidnight) {
  double last = 0;
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, last));
  F("T").SetAsDateTime(last);
  EXPECT_EQ(F("T").AsDateTime(), last);
  EXPECT_EQ(F("T").AsString(), QStringLiteral("23:59:59"));
  // A day has 86400000 milliseconds, and this is the last of them. The text above leaves the
  // milliseconds out, but the value keeps them.
  EXPECT_EQ(PostAndStored("T"), Stored<int32_t>(86399999));
  ds.Edit();
  F("T").SetAsString(QStringLiteral("07:30:00"));
  ds.Post();
  EXPECT_EQ(ds.StoredValue(0, Col("T")), Stored<int32_t>(27000000));
}

TEST_F(FieldKinds, TimestampsAreDayNumberTimesADayPlusMilliseconds) {
  const double v = DateTime(2024, 3, 5, 13, 5, 0, 0);
  F("DT").SetAsDateTime(v);
  EXPECT_EQ(F("DT").AsDateTime(), v);
  EXPECT_EQ(F("DT").AsString(), QStringLiteral("05.03.2024 13:05:00"));
  int32_t day = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 3, 5, day));
  // 13:05 is 47100000 milliseconds after midnight; the day number 738950 times 86400000 comes on
  // top.
  EXPECT_EQ(PostAndStored("DT"), Stored<double>(day * 86400000.0 + 47100000.0));
  ds.Edit();
  // Midnight shows the date alone; before 1899 the time still counts forward.
  F("DT").SetAsDateTime(Date(2024, 3, 5));
  EXPECT_EQ(F("DT").DisplayText(), QStringLiteral("05.03.2024"));
  // The whole part -1 is 29.12.1899 and the fraction counts forward from its midnight, so 0.25 is
  // 06:00 on that day and not 18:00 on the day before.
  F("DT").SetAsDateTime(-1.25);
  EXPECT_EQ(F("DT").AsDateTime(), -1.25);
  EXPECT_EQ(F("DT").AsString(), QStringLiteral("29.12.1899 06:00:00"));
  for (double edge : {DateTime(1, 1, 1, 0, 0, 0, 0), DateTime(9999, 12, 31, 23, 59, 59, 999)}) {
    F("DT").SetAsDateTime(edge);
    EXPECT_EQ(F("DT").AsDateTime(), edge);
  }
  // The cast relies on the column having been given a TDateTimeField, which the first test checks
  // by class name.
  auto& dt = static_cast<TDateTimeField&>(F("DT"));
  // In the format "nn" is the minutes and "mmmm" the name of the month. It changes DisplayText,
  // while Text keeps the usual form with seconds.
  dt.SetDisplayFormat(QStringLiteral("dddd, d. mmmm yyyy hh:nn"));
  F("DT").SetAsDateTime(DateTime(2024, 3, 5, 9, 7, 0, 0));
  EXPECT_EQ(F("DT").DisplayText(), QString::fromUtf8("Dienstag, 5. März 2024 09:07"));
  EXPECT_EQ(F("DT").Text(), QStringLiteral("05.03.2024 09:07:00"));
}

TEST_F(FieldKinds, ByteArraysAreRawBytesOfTheirSize) {
  // Two bytes in a field of four: the rest is filled with zeros. Five bytes are refused below, not
  // cut.
  F("BY").SetAsBytes(Bytes({0xDE, 0xAD}));
  EXPECT_EQ(F("BY").AsBytes(), Bytes({0xDE, 0xAD, 0, 0}));
  F("VB").SetAsBytes(Bytes({1, 2, 3, 4}));
  EXPECT_EQ(ErrorOf([&] { F("VB").SetAsBytes(Bytes({1, 2, 3, 4, 5})); }),
            QStringLiteral("Ungültiger Wert für Feld 'VB'"));
  ds.Post();
  EXPECT_EQ(ds.StoredValue(0, Col("BY")), Bytes({1, 0xDE, 0xAD, 0, 0}));
  // The first 1 is the presence byte and the second the first byte of the value; no length is
  // stored with it.
  EXPECT_EQ(ds.StoredValue(0, Col("VB")), Bytes({1, 1, 2, 3, 4}));
}

TEST_F(FieldKinds, BlobsAndMemosGoThroughTheirStreams) {
  F("M").SetAsString(QString::fromUtf8("Zeile 1\r\nÄrger"));
  auto& memo = static_cast<TBlobField&>(F("M"));
  EXPECT_TRUE(memo.Modified());
  EXPECT_EQ(F("M").AsString(), QString::fromUtf8("Zeile 1\r\nÄrger"));
  F("BL").SetAsBytes(Bytes({0, 1, 0x80, 0xFF}));
  ds.Post();
  EXPECT_FALSE(memo.Modified());
  // Blobs is keyed by FieldNo, which counts from 1, not by the column index that StoredValue
  // takes. Ä is the single byte C4.
  EXPECT_EQ(ds.Rows()[0].Blobs[F("M").FieldNo()], QByteArray("Zeile 1\r\n\xC4rger"));
  EXPECT_EQ(F("BL").AsBytes(), Bytes({0, 1, 0x80, 0xFF}));
  EXPECT_EQ(F("BL").Value(), TVariant(Bytes({0, 1, 0x80, 0xFF})));
  EXPECT_EQ(F("BL").DisplayText(), QStringLiteral("(BLOB)"));
  // The graphic was not written in this test and still shows its placeholder; a memo shows its
  // text instead.
  EXPECT_EQ(F("GR").DisplayText(), QStringLiteral("(Graphic)"));
  // A memo ends at a zero byte written by another program.
  ds.Rows()[0].Blobs[F("M").FieldNo()] = QByteArray("abc\0def", 7);
  ds.Refresh();
  EXPECT_EQ(F("M").AsString(), QStringLiteral("abc"));
  EXPECT_EQ(F("M").DisplayText(), QStringLiteral("abc"));
  // Writing outside an edit is refused; cancelling drops a written value.
  EXPECT_EQ(ErrorOf([&] { F("M").SetAsString(QStringLiteral("x")); }),
            QStringLiteral("tblTest: Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus"));
  ds.Edit();
  F("M").SetAsString(QStringLiteral("neu"));
  ds.Cancel();
  EXPECT_EQ(F("M").AsString(), QStringLiteral("abc"));
}

TEST_F(FieldKinds, GuidsAre38CharacterTexts) {
  // 32 hex digits, four hyphens and two braces.
  EXPECT_EQ(F("G").Size(), 38);
  const QString guid = QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
  F("G").SetAsString(guid);
  EXPECT_EQ(F("G").AsString(), guid);
  // Ends the insert but leaves the dataset open, and being open is what refuses the new size.
  ds.Cancel();
  EXPECT_EQ(ErrorOf([&] { F("G").SetSize(20); }),
            QStringLiteral("tblTest: Operation bei geöffneter Datenmenge nicht ausführbar"));
}

TEST_F(FieldKinds, NullReadsAsTheTypesZeroAndClearWritesNull) {
  const char* names[] = {"S", "I", "L", "B", "F", "BCD", "D", "DT", "BY", "M"};
  for (const char* name : names) {
    EXPECT_TRUE(F(name).IsNull()) << name;
    // A blob kind is let through here, since its Value need not be a null variant.
    EXPECT_TRUE(F(name).Value().IsNull() || F(name).IsBlob()) << name;
    EXPECT_EQ(F(name).AsString(), QString()) << name;
  }
  EXPECT_EQ(F("I").AsInteger(), 0);
  EXPECT_EQ(F("F").AsFloat(), 0.0);
  F("I").SetAsInteger(5);
  F("I").SetValue(TVariant::Null());
  EXPECT_TRUE(F("I").IsNull());
  F("I").SetAsInteger(5);
  F("I").Clear();
  ds.Post();
  // The value bytes are zero as well as the presence byte; the 5 written before leaves no trace.
  EXPECT_EQ(ds.StoredValue(0, Col("I")), Bytes({0, 0, 0, 0, 0}));
}

TEST_F(FieldKinds, KindsConvertBetweenAccessorsAndVariants) {
  F("S").SetAsInteger(42);
  EXPECT_EQ(F("S").AsInteger(), 42);
  F("S").SetAsFloat(2.5);
  EXPECT_EQ(F("S").AsString(), QStringLiteral("2,5"));
  EXPECT_EQ(F("S").AsFloat(), 2.5);
  // A text field keeps a boolean as "T", not as the "Wahr" a boolean field shows, and reads it
  // back as true.
  F("S").SetAsBoolean(true);
  EXPECT_EQ(F("S").AsString(), QStringLiteral("T"));
  EXPECT_TRUE(F("S").AsBoolean());
  F("I").SetValue(TVariant(QStringLiteral("17")));
  EXPECT_EQ(F("I").AsInteger(), 17);
  F("F").SetValue(TVariant(Currency{25000}));
  EXPECT_EQ(F("F").AsFloat(), 2.5);
  // The double nearest to 1.255 lies slightly below it, yet the result is 1.26: rounding goes by
  // the decimal value, not the binary one.
  F("BCD").SetValue(TVariant(1.255));
  EXPECT_EQ(F("BCD").Value(), TVariant(Currency{12600}));
  F("DT").SetValue(TVariant(QStringLiteral("05.03.2024 13:05:00")));
  EXPECT_EQ(F("DT").AsDateTime(), DateTime(2024, 3, 5, 13, 5, 0, 0));
  EXPECT_EQ(F("DT").Value().Type(), TVarType::varDate);
  EXPECT_EQ(ErrorOf([&] { (void)F("B").AsInteger(); }),
            QStringLiteral("Zugriff auf Feld 'B' als Typ Integer nicht möglich"));
  // Through a variant the text fails in the variant's conversion, so the message names the two
  // types and not the field, unlike the one SetAsString gives.
  EXPECT_EQ(ErrorOf([&] { F("I").SetValue(TVariant(QStringLiteral("zwölf"))); }),
            QString::fromUtf8("Variante des Typs (UnicodeString) konnte nicht in Typ (Int64) konvertiert werden"));
}

TEST_F(FieldKinds, ValidateSeesTheNewValueAndCanRefuseIt) {
  QString seen;
  // The parameter hides the fixture's F. While the handler runs, the field already reads as the
  // new value; an exception from it stops the write, and "alt" stays.
  F("S").OnValidate = [&](TField& F) {
    seen = F.AsString();
    if (seen == QStringLiteral("nein")) DatabaseError(QStringLiteral("abgelehnt"));
  };
  F("S").SetAsString(QStringLiteral("alt"));
  EXPECT_EQ(seen, QStringLiteral("alt"));
  EXPECT_EQ(ErrorOf([&] { F("S").SetAsString(QStringLiteral("nein")); }), QStringLiteral("abgelehnt"));
  EXPECT_EQ(F("S").AsString(), QStringLiteral("alt"));
  auto& date = F("D");
  double during = 0;
  // The same holds for a kind that converts its value before storing it.
  date.OnValidate = [&](TField& F) { during = F.AsDateTime(); };
  date.SetAsDateTime(Date(2024, 2, 29));
  EXPECT_EQ(during, Date(2024, 2, 29));
}

// Typed text (SetText) goes in whole or not at all: an 8-bit text or memo
// refuses characters Windows-1252 lacks (each named once), a sized text one
// longer than its size; the value stays as it was.
TEST_F(FieldKinds, TypedTextThatDoesNotFitIsRefusedNotCut) {
  struct TCase {
    const char* Field;
    QString Text;
    QString Error;  // empty: taken as it is
  };
  // One character but two UTF-16 units, so Ω and the emoji together just fill the three units of
  // W.
  const QString emoji = QString::fromUtf8("\U0001F600");
  const TCase cases[] = {
      {"S", QString::fromUtf8("Grüße €"), {}},
      {"S", QStringLiteral("abcdefghij"), {}},
      {"S", QStringLiteral("abcdefghijk"),
       QStringLiteral("Der Text für das Feld 'S' ist zu lang: es fasst höchstens 10 Zeichen")},
      {"S", QStringLiteral("a") + emoji + QString::fromUtf8("łb") + emoji,
       QStringLiteral("Das Feld 'S' enthält Zeichen, die nicht gespeichert werden können: ") + emoji +
           QString::fromUtf8("ł")},
      {"M", QString::fromUtf8("Zeile 1\r\nÄrger ") + QString(300, u'x'), {}},
      {"M", QString::fromUtf8("Notiz \u0416"),
       QStringLiteral("Das Feld 'M' enthält Zeichen, die nicht gespeichert werden können: ") +
           QString::fromUtf8("\u0416")},
      {"W", QString::fromUtf8("Ω") + emoji, {}},
      {"W", QStringLiteral("abcd"), QStringLiteral("Der Text für das Feld 'W' ist zu lang: es fasst höchstens 3 Zeichen")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    F(c.Field).SetAsString(QStringLiteral("vorher"));
    // Read back and not taken as "vorher", because W cuts that text to "vor".
    const QString before = F(c.Field).AsString();
    EXPECT_EQ(ErrorOf([&] { F(c.Field).SetText(c.Text); }), c.Error.isEmpty() ? QStringLiteral("<no error>") : c.Error);
    EXPECT_EQ(F(c.Field).AsString(), c.Error.isEmpty() ? c.Text : before);
  }
  // The characters, each once in the order they first occur.
  EXPECT_EQ(UnstorableCharacters(QString::fromUtf8("\u0416a\u0416") + emoji + emoji), QString::fromUtf8("\u0416") + emoji);
  // U+0081 passes as storable, although Windows-1252 assigns no character to that byte.
  EXPECT_TRUE(UnstorableCharacters(QString::fromUtf8("Grüße € \u0081")).isEmpty());
}

TEST_F(FieldKinds, GetAndSetTextEventsReplaceTheTexts) {
  // Display is true for DisplayText and false for Text, so the prefix is shown but is missing from
  // the text to be edited.
  F("I").OnGetText = [](TField& F, QString& Text, bool Display) {
    Text = (Display ? QStringLiteral("Nr. ") : QString()) + QString::number(F.AsInteger());
  };
  // The handler does the writing itself: mid(4) skips "Nr. " and leaves "7".
  F("I").OnSetText = [](TField& F, const QString& Text) { F.SetAsInteger(Text.mid(4).toInt()); };
  F("I").SetText(QStringLiteral("Nr. 7"));
  EXPECT_EQ(F("I").AsInteger(), 7);
  EXPECT_EQ(F("I").DisplayText(), QStringLiteral("Nr. 7"));
  EXPECT_EQ(F("I").Text(), QStringLiteral("7"));
}

}  // namespace
}  // namespace fields_test
}  // namespace kelvor::platform::testing

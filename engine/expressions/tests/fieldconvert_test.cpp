// Field value conversion: each source type to each target at the limits of
// the values, the failure values, and that nothing is written at or past the
// target size.
#include "expressions/fieldconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/os/os.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor {
namespace fieldconvert_test {
namespace {

// Runs ConvertFieldValue in place: the source value lies at the start of a buffer filled with
// guard bytes, and the converted value replaces it there. Small builders make typed values as raw
// bytes, tables of cases pair a source with the expected bytes and result, and Check compares the
// two. Each conversion made through Convert also verifies that bytes from the target size on are
// unchanged, so even a test that looks at nothing else covers overruns.
constexpr size_t kArea = 600;  // the buffer: room for every value and guard bytes after it
// A non-zero filler, so that a stray zero, such as a terminator written one byte too far, shows up
// as a change.
constexpr uint8_t kGuard = 0xCD;

// A field value as a record holds it. The size is taken from the byte count, so a case cannot
// state a size that disagrees with its data.
struct TValue {
  uint16_t Type = 0;
  std::vector<uint8_t> Bytes;
  uint8_t Decimals = 0;
  uint16_t Size() const { return static_cast<uint16_t>(Bytes.size()); }
};

// Copies the value's memory as it is, so T must have the width of the field type: int32_t for a
// date or time, uint16_t for a boolean, double for a timestamp.
template <typename T>
TValue Of(uint16_t Type, T Value) {
  TValue v{Type, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(v.Bytes.data(), &Value, sizeof(T));
  return v;
}
// Without a size the value is the text and its terminating zero. With one, the text is cut or
// zero-padded to it: Str("abc", 4) holds three letters and the terminator, while size 3 would
// leave no terminator.
TValue Str(const std::string& Text, size_t Size = 0) {
  TValue v{fldString, std::vector<uint8_t>(Size != 0 ? Size : Text.size() + 1)};
  std::memcpy(v.Bytes.data(), Text.data(), std::min(Text.size(), v.Bytes.size()));
  return v;
}
// Units are ten-thousandths whatever the number of decimals: 125000 units are 12.5, and with two
// decimals the text is "12.50". The decimals are kept beside the bytes because the conversion
// takes them as a separate argument.
TValue Bcd(int64_t Units, uint8_t ADecimals) {
  TValue v = Of(fldBcd, CurrencyToBcdValue(ADecimals, Units));
  v.Decimals = ADecimals;
  return v;
}
// Mostly the expected target of a pair that does not convert, where the target is to be cleared.
TValue Zeros(uint16_t Type, size_t Size) { return TValue{Type, std::vector<uint8_t>(Size)}; }
TValue Bytes(uint16_t Type, std::initializer_list<uint8_t> ABytes) { return TValue{Type, ABytes}; }

// An impossible date in a test's own data fails that test here, instead of passing as some other
// day.
int32_t Day(int Y, int M, int D) {
  int32_t n = 0;
  EXPECT_TRUE(TryEncodeDayNumber(Y, M, D, n));
  return n;
}
// A timestamp counts milliseconds from day number 0. The day is made a double before multiplying,
// because a present-day date times 86400000 is far beyond 32 bits.
double Stamp(int Y, int M, int D, int32_t Ms) { return static_cast<double>(Day(Y, M, D)) * kMSecsPerDay + Ms; }

// 13:05 as milliseconds since midnight: 47100 seconds, so 47100000.
const int32_t k1305 = (13 * 3600 + 5 * 60) * 1000;
// What a text that is no timestamp converts to: midnight of the day where the day count is zero,
// not zero bytes. A text that is no date gives the same day as a day number.
const double kDayZeroStamp = static_cast<double>(kDayNumberOfDayCountZero) * kMSecsPerDay;

// Converts `Source` into `TargetType` of `TargetSize` bytes in a guarded area;
// every byte at or past the target size must be as it was.
bool Convert(const TValue& Source, uint16_t TargetType, uint16_t TargetSize, uint8_t TargetDecimals,
         std::vector<uint8_t>& Area, const TLocaleSettings& Settings = AnsiStandardLocaleSettings()) {
  Area.assign(kArea, kGuard);
  // Source and target share the buffer, so a conversion has to read its source before it
  // overwrites it.
  std::memcpy(Area.data(), Source.Bytes.data(), Source.Bytes.size());
  // Taken after the source is in place: where the source is longer than the target, its tail
  // counts as bytes that must survive too.
  const std::vector<uint8_t> before = Area;
  const bool ok = ConvertFieldValue(Source.Type, Source.Size(), Source.Decimals, TargetType, TargetSize,
                                    TargetDecimals, Area.data(), Settings);
  // Starts at the target size, so for size 0 the whole buffer is compared. One report is enough,
  // hence the break at the first changed byte.
  for (size_t i = TargetSize; i < kArea; ++i) {
    if (Area[i] != before[i]) {
      ADD_FAILURE() << "byte " << i << " written past target size " << TargetSize;
      break;
    }
  }
  return ok;
}

struct TCase {
  const char* Name;
  TValue Source;
  TValue Expected;  // type, and the exact target bytes (texts: up to the terminator)
  bool Ok;
  uint16_t TargetSize = 0;  // 0: the size of Expected
};

void Check(const TCase& C, const TLocaleSettings& Settings = AnsiStandardLocaleSettings()) {
  SCOPED_TRACE(C.Name);
  // A failing text case expects the empty text, whose one byte would make a target of size 1. Such
  // cases give a larger size, so that the failure comes from the value and not from lack of room.
  const uint16_t size = C.TargetSize != 0 ? C.TargetSize : C.Expected.Size();
  std::vector<uint8_t> area;
  EXPECT_EQ(Convert(C.Source, C.Expected.Type, size, C.Expected.Decimals, area, Settings), C.Ok);
  if (C.Expected.Type == fldString) {
    const auto* text = reinterpret_cast<const char*>(area.data());
    // Has to come before the comparison below, which reads up to a zero. The assertion leaves
    // Check when there is none, so the read cannot run on into the guard bytes.
    ASSERT_NE(std::memchr(text, 0, size), nullptr) << "no terminator within the target";
    EXPECT_EQ(std::string(text), std::string(reinterpret_cast<const char*>(C.Expected.Bytes.data())));
  } else {
    // Compared byte for byte, also when the conversion fails: the failure value is part of the
    // contract, not just the result false.
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + size), C.Expected.Bytes);
  }
}

// Numbers for 16-bit targets keep their low bits and still succeed: 70000 - 65536 = 4464, and -1
// becomes 65535. Texts beyond 32 or 64 bits fail with 0 for integer and largeint. A bcd holds
// ten-thousandths in 64 bits, so 922337203685477.5807 is the largest value and 922337203685478
// fails with 34 zero bytes.
TEST(ConvertFieldValue, FromString) {
  const TCase cases[] = {
      {"12 to integer", Str("12"), Of<int32_t>(fldInteger, 12), true},
      {"12x to integer", Str("12x"), Of<int32_t>(fldInteger, 0), false},
      {"integer limit", Str("-2147483648"), Of<int32_t>(fldInteger, INT32_MIN), true},
      {"beyond integer", Str("2147483648"), Of<int32_t>(fldInteger, 0), false},
      {"smallint low bits", Str("70000"), Of<int16_t>(fldSmallInt, 4464), true},
      {"word from -1", Str("-1"), Of<uint16_t>(fldWord, 65535), true},
      {"smallint of no number", Str(""), Of<int16_t>(fldSmallInt, 0), false},
      {"largeint max", Str("9223372036854775807"), Of<int64_t>(fldLargeInt, INT64_MAX), true},
      {"largeint min", Str(" -9223372036854775808 "), Of<int64_t>(fldLargeInt, INT64_MIN), true},
      {"beyond largeint", Str("9223372036854775808"), Of<int64_t>(fldLargeInt, 0), false},
      {"true", Str("true"), Of<uint16_t>(fldBoolean, 1), true},
      {"FALSE", Str("FALSE"), Of<uint16_t>(fldBoolean, 0), true},
      {"yes", Str("yes"), Of<uint16_t>(fldBoolean, 0), false},
      {"float", Str("-1.5E3"), Of<double>(fldFloat, -1500.0), true},
      {"float with comma", Str("1,5"), Of<double>(fldFloat, 0.0), false},
      {"date", Str("2024-02-29"), Of<int32_t>(fldDate, Day(2024, 2, 29)), true},
      {"date of year 1", Str("0001-01-01"), Of<int32_t>(fldDate, 1), true},
      {"no such date", Str("2023-02-29"), Of<int32_t>(fldDate, kDayNumberOfDayCountZero), false},
      {"time", Str("13:05"), Of<int32_t>(fldTime, k1305), true},
      {"time pm", Str("1:05:00.250 PM"), Of<int32_t>(fldTime, k1305 + 250), true},
      {"bad time", Str("25:00"), Of<int32_t>(fldTime, 0), false},
      {"timestamp", Str("2024-02-29 13:05"), Of<double>(fldTimestamp, Stamp(2024, 2, 29, k1305)), true},
      {"bad timestamp", Str("junk"), Of<double>(fldTimestamp, kDayZeroStamp), false},
      {"bcd", Str("12.5"), Bcd(125000, 2), true},
      {"bcd max", Str("922337203685477.5807"), Bcd(INT64_MAX, 4), true},
      {"beyond bcd", Str("922337203685478"), Zeros(fldBcd, 34), false},
      {"bcd of no number", Str("abc"), Zeros(fldBcd, 34), false},
      {"cut to target", Str("abcdef"), Str("abc", 4), true},
      {"to bytes", Str("ab"), Bytes(fldBytes, {'a', 'b', 0}), true},
      {"to blob", Str("ab"), Zeros(fldBlob, 10), false},
  };
  for (const TCase& c : cases) Check(c);
}

// Booleans become 1 for any non-zero value, while numbers become 0xFFFF for true, so the two
// directions use different patterns. Narrowing keeps the low bits: 2^32 + 5 gives 5. For bcd,
// 922337203685477 times 10000 still fits in 64 bits and one more does not. Targets of type bytes
// take the leading bytes in memory order, so 0x04030201 cut to two bytes is 1, 2.
TEST(ConvertFieldValue, FromDateBooleanAndWholeNumbers) {
  const int32_t leapDay = Day(2024, 2, 29);
  const TCase cases[] = {
      {"date text", Of<int32_t>(fldDate, leapDay), Str("2024-02-29"), true},
      {"last date", Of<int32_t>(fldDate, kMaxDayNumber), Str("9999-12-31"), true},
      {"invalid date text", Of<int32_t>(fldDate, 0), Str(""), false, 20},
      {"date to timestamp", Of<int32_t>(fldDate, leapDay), Of<double>(fldTimestamp, Stamp(2024, 2, 29, 0)), true},
      {"invalid date to timestamp", Of<int32_t>(fldDate, -5), Of<double>(fldTimestamp, 0.0), false},
      {"date to integer", Of<int32_t>(fldDate, leapDay), Zeros(fldInteger, 4), false},
      {"date to bytes", Of<int32_t>(fldDate, 0x04030201), Bytes(fldBytes, {1, 2}), true},
      {"true text", Of<uint16_t>(fldBoolean, 0xFFFF), Str("True"), true},
      {"false text", Of<uint16_t>(fldBoolean, 0), Str("False"), true},
      {"boolean smallint", Of<uint16_t>(fldBoolean, 2), Of<int16_t>(fldSmallInt, 1), true},
      {"boolean largeint", Of<uint16_t>(fldBoolean, 1), Of<int64_t>(fldLargeInt, 1), true},
      {"boolean float", Of<uint16_t>(fldBoolean, 1), Of<double>(fldFloat, 1.0), true},
      {"boolean bcd", Of<uint16_t>(fldBoolean, 1), Bcd(10000, 2), true},
      {"boolean to date", Of<uint16_t>(fldBoolean, 1), Zeros(fldDate, 4), false},
      {"smallint to word", Of<int16_t>(fldSmallInt, -1), Of<uint16_t>(fldWord, 65535), true},
      {"integer to smallint", Of<int32_t>(fldInteger, 70000), Of<int16_t>(fldSmallInt, 4464), true},
      {"word zero-extends", Of<uint16_t>(fldWord, 65535), Of<int32_t>(fldInteger, 65535), true},
      {"smallint sign-extends", Of<int16_t>(fldSmallInt, -32768), Of<int64_t>(fldLargeInt, -32768), true},
      {"largeint low 32 bits", Of<int64_t>(fldLargeInt, (int64_t{1} << 32) + 5), Of<int32_t>(fldInteger, 5), true},
      {"smallint to boolean", Of<int16_t>(fldSmallInt, 5), Of<uint16_t>(fldBoolean, 0xFFFF), true},
      {"largeint zero to boolean", Of<int64_t>(fldLargeInt, 0), Of<uint16_t>(fldBoolean, 0), true},
      {"integer text", Of<int32_t>(fldInteger, INT32_MIN), Str("-2147483648"), true},
      {"largeint text", Of<int64_t>(fldLargeInt, INT64_MIN), Str("-9223372036854775808"), true},
      {"largeint to float", Of<int64_t>(fldLargeInt, INT64_MAX), Of<double>(fldFloat, 9223372036854775807.0), true},
      {"largeint bcd limit", Of<int64_t>(fldLargeInt, 922337203685477), Bcd(9223372036854770000, 0), true},
      {"largeint beyond bcd", Of<int64_t>(fldLargeInt, 922337203685478), Zeros(fldBcd, 34), false},
      {"lowest largeint to bcd", Of<int64_t>(fldLargeInt, INT64_MIN), Zeros(fldBcd, 34), false},
      {"integer to time", Of<int32_t>(fldInteger, 5), Zeros(fldTime, 4), false},
      {"largeint to bytes", Of<int64_t>(fldLargeInt, 0x0807060504030201), Bytes(fldVarBytes, {1, 2, 3}), true},
  };
  for (const TCase& c : cases) Check(c);
}

// Floats are cut toward zero for whole-number targets, then narrowed: 70000.7 gives 70000 and, in
// 16 bits, 4464. The boolean test looks at the uncut value, so -0.5 is true. Bcd targets and texts
// round instead: 1.23456 is 12345.6 units and gives 12346, and -12.5 without decimals reads "-13".
// The range is uneven at its ends: -2^63 fits a largeint, 2^63 does not.
TEST(ConvertFieldValue, FromFloatAndBcd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TCase cases[] = {
      {"truncates", Of<double>(fldFloat, 2.9), Of<int32_t>(fldInteger, 2), true},
      {"truncates toward zero", Of<double>(fldFloat, -2.9), Of<int32_t>(fldInteger, -2), true},
      {"beyond 64 bits", Of<double>(fldFloat, 1e30), Of<int32_t>(fldInteger, 0), false},
      {"low 16 bits", Of<double>(fldFloat, 70000.7), Of<int16_t>(fldSmallInt, 4464), true},
      {"NaN to integer", Of<double>(fldFloat, nan), Of<int32_t>(fldInteger, 0), false},
      {"lowest largeint", Of<double>(fldFloat, -9223372036854775808.0), Of<int64_t>(fldLargeInt, INT64_MIN), true},
      {"2^63 to largeint", Of<double>(fldFloat, 9223372036854775808.0), Of<int64_t>(fldLargeInt, 0), false},
      {"float to bcd rounds", Of<double>(fldFloat, 1.23456), Bcd(12346, 4), true},
      {"float beyond bcd", Of<double>(fldFloat, 1e20), Zeros(fldBcd, 34), false},
      {"float to boolean", Of<double>(fldFloat, -0.5), Of<uint16_t>(fldBoolean, 0xFFFF), true},
      {"float text", Of<double>(fldFloat, 1.5), Str("1.5"), true},
      {"float to date", Of<double>(fldFloat, 1.5), Zeros(fldDate, 4), false},
      {"bcd text", Bcd(125000, 2), Str("12.50"), true},
      {"bcd text, no decimals", Bcd(-125000, 0), Str("-13"), true},
      {"bcd to integer", Bcd(-127000, 2), Of<int32_t>(fldInteger, -12), true},
      {"bcd to largeint", Bcd(INT64_MAX, 4), Of<int64_t>(fldLargeInt, 922337203685477), true},
      {"bcd to float", Bcd(125000, 2), Of<double>(fldFloat, 12.5), true},
      {"bcd to boolean", Bcd(1, 4), Of<uint16_t>(fldBoolean, 0xFFFF), true},
      {"bcd to time", Bcd(1, 4), Zeros(fldTime, 4), false},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(ConvertFieldValue, BcdTextFollowsTheUserDecimalSeparator) {
  TLocaleSettings comma = AnsiStandardLocaleSettings();
  // The settings are a copy with one change, so the cases show the effect of the separator alone.
  comma.DecimalSeparator = ',';
  Check({"to text", Bcd(125000, 2), Str("12,50"), true}, comma);
  Check({"from text", Str("12,5"), Bcd(125000, 2), true}, comma);
  // With a comma as separator the point is still accepted, so texts written in the standard form
  // can be read under such a locale.
  Check({"point still reads", Str("12.5"), Bcd(125000, 2), true}, comma);
  // The overload without settings uses the user's default locale.
  std::vector<uint8_t> area(kArea, 0);
  // Built by hand rather than through Convert, because Convert always passes settings and so would
  // not reach the shorter overload.
  const TBcd bcd = CurrencyToBcdValue(2, 125000);
  std::memcpy(area.data(), &bcd, sizeof bcd);
  EXPECT_TRUE(ConvertFieldValue(fldBcd, 34, 2, fldString, 20, 0, area.data()));
  // The expected text is put together with the separator of the machine that runs the test, so it
  // holds under a comma locale as well.
  EXPECT_STREQ(reinterpret_cast<const char*>(area.data()),
               (std::string("12") + UserLocaleSettings().DecimalSeparator + "50").c_str());
}

// Seconds appear in the text once they or the milliseconds are not zero: 7250 ms after 13:05 gives
// "13:05:07.250". A fraction of a millisecond is rounded, so 0.6 moves the time on by one. One day
// past 9999-12-31 is out of range and gives the empty text and false.
TEST(ConvertFieldValue, FromTimeAndTimestamp) {
  const double leapDay1305 = Stamp(2024, 2, 29, k1305);
  const TCase cases[] = {
      {"time text", Of<int32_t>(fldTime, k1305), Str("13:05"), true},
      {"time text with ms", Of<int32_t>(fldTime, k1305 + 7250), Str("13:05:07.250"), true},
      {"time to date", Of<int32_t>(fldTime, k1305), Zeros(fldDate, 4), false},
      {"timestamp text", Of<double>(fldTimestamp, leapDay1305), Str("2024-02-29 13:05"), true},
      {"timestamp date", Of<double>(fldTimestamp, leapDay1305), Of<int32_t>(fldDate, Day(2024, 2, 29)), true},
      {"timestamp time", Of<double>(fldTimestamp, leapDay1305 + 0.6), Of<int32_t>(fldTime, k1305 + 1), true},
      {"last millisecond", Of<double>(fldTimestamp, Stamp(9999, 12, 31, kMSecsPerDay - 1)),
       Str("9999-12-31 23:59:59.999"), true},
      {"timestamp beyond year 9999", Of<double>(fldTimestamp, Stamp(9999, 12, 31, 0) + kMSecsPerDay), Str(""), false,
       30},
      {"NaN timestamp", Of<double>(fldTimestamp, std::numeric_limits<double>::quiet_NaN()), Of<int32_t>(fldDate, 0),
       false},
      {"timestamp to integer", Of<double>(fldTimestamp, leapDay1305), Zeros(fldInteger, 4), false},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(ConvertFieldValue, TimeToTimestampTakesTodaysLocalDate) {
  TDayAndTime before, after;
  // The date is read on both sides of the conversion; either one is accepted, since the day may
  // change while the test runs.
  ASSERT_TRUE(DayCountToDayAndTime(LocalNow(), before));
  std::vector<uint8_t> area;
  ASSERT_TRUE(Convert(Of<int32_t>(fldTime, k1305), fldTimestamp, 8, 0, area));
  ASSERT_TRUE(DayCountToDayAndTime(LocalNow(), after));
  double stamp;
  std::memcpy(&stamp, area.data(), 8);
  // Whole days are split off by rounding down; what remains has to be the time of day. Both parts
  // are whole numbers well inside a double's exact range, so the comparison below needs no
  // tolerance.
  const double day = std::floor(stamp / kMSecsPerDay);
  EXPECT_TRUE(day == before.Date || day == after.Date);  // midnight may pass in between
  EXPECT_EQ(stamp - day * kMSecsPerDay, k1305);
}

TEST(ConvertFieldValue, SameTypeBytesAndBlobs) {
  std::vector<uint8_t> area;
  // Same type: true, unchanged; a shorter string is cut.
  EXPECT_TRUE(Convert(Of<int32_t>(fldInteger, 77), fldInteger, 4, 0, area));
  // Equal types return before any change, so the source bytes are simply still there.
  EXPECT_EQ(area[0], 77);
  EXPECT_TRUE(Convert(Bytes(fldBytes, {1, 2, 3, 4, 5}), fldBytes, 3, 0, area));
  EXPECT_EQ(area[2], 3);  // bytes to bytes is left as it is
  EXPECT_TRUE(Convert(Str("abcdef"), fldString, 0, 0, area));
  EXPECT_EQ(area[0], 'a');  // a target of size 0 receives nothing

  // Bytes to another type: true; a shorter target gets a zero in its last byte.
  EXPECT_TRUE(Convert(Bytes(fldVarBytes, {1, 2, 3, 4, 5, 6, 7, 8}), fldBytes, 4, 0, area));
  // Eight bytes into four: the first three stay and the fourth is overwritten with zero, although
  // source byte 4 would have fitted.
  EXPECT_EQ((std::vector<uint8_t>(area.begin(), area.begin() + 4)), (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_TRUE(Convert(Bytes(fldBytes, {1, 2, 3, 4}), fldInteger, 4, 0, area));
  // With source and target of equal length nothing is cut, so the last byte keeps its value.
  EXPECT_EQ(area[3], 4);
  EXPECT_FALSE(Convert(Bytes(fldBytes, {1, 2, 3, 4}), fldBlob, 4, 0, area));
  // A BLOB target refuses a source of another type, and the target bytes are cleared rather than
  // left holding the source.
  EXPECT_EQ((std::vector<uint8_t>(area.begin(), area.begin() + 4)), (std::vector<uint8_t>(4, 0)));

  // A BLOB source passes unchanged.
  EXPECT_TRUE(Convert(Bytes(fldBlob, {9, 9, 9}), fldInteger, 4, 0, area));
  EXPECT_EQ(area[0], 9);
  // The source has three bytes, so the fourth still holds the guard: nothing was written even
  // inside the target.
  EXPECT_EQ(area[3], kGuard);
}

TEST(ConvertFieldValue, TextTargetsNeverPassTheTargetSize) {
  std::vector<uint8_t> area;
  // A text that does not fit gives the empty text and false.
  EXPECT_FALSE(Convert(Of<int32_t>(fldDate, Day(2024, 2, 29)), fldString, 10, 0, area));
  // The date text has ten characters and needs an eleventh byte for its terminator. With ten bytes
  // it is dropped whole instead of being cut.
  EXPECT_EQ(area[0], 0);
  EXPECT_TRUE(Convert(Of<int32_t>(fldDate, Day(2024, 2, 29)), fldString, 11, 0, area));
  EXPECT_FALSE(Convert(Of<int64_t>(fldLargeInt, INT64_MIN), fldString, 5, 0, area));
  EXPECT_FALSE(Convert(Of<uint16_t>(fldBoolean, 1), fldString, 0, 0, area));
  // Not even a terminator fits, so the call returns false and the buffer still starts with the
  // source's 1.
  EXPECT_EQ(area[0], 1);  // size 0: nothing written
}

// Every pair of types, with a value at a limit of the source type: nothing is
// written at or past the target size, whatever the target size, and a pair that
// does not convert leaves zeros and false.
TEST(ConvertFieldValue, EveryPairStaysInsideTheTarget) {
  // Besides the limits, the list has values that invite trouble on the way: infinities and NaN,
  // times outside one day, a bcd of three bytes and a text of digits without a terminator issue
  // but far too long for a number.
  const TValue sources[] = {
      Str("9223372036854775807"),         Of<int32_t>(fldDate, kMaxDayNumber),
      Bytes(fldBlob, {1, 2, 3}),          Of<uint16_t>(fldBoolean, 0xFFFF),
      Of<int16_t>(fldSmallInt, INT16_MIN), Of<int32_t>(fldInteger, INT32_MIN),
      Of<double>(fldFloat, -1.7976931348623157e308), Bcd(INT64_MIN, 4),
      Bytes(fldBytes, {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7}),
      Of<int32_t>(fldTime, kMSecsPerDay - 1), Of<double>(fldTimestamp, Stamp(9999, 12, 31, kMSecsPerDay - 1)),
      Of<uint16_t>(fldWord, 65535),        Bytes(fldVarBytes, {7, 0, 1, 2}),
      Of<int64_t>(fldLargeInt, INT64_MIN),
      // Values outside the ranges the types are meant to hold.
      Of<int32_t>(fldDate, INT32_MIN),     Of<int32_t>(fldTime, INT32_MIN),
      Of<int32_t>(fldTime, INT32_MAX),     Of<double>(fldTimestamp, -1e300),
      Of<double>(fldTimestamp, std::numeric_limits<double>::infinity()),
      Of<double>(fldFloat, std::numeric_limits<double>::quiet_NaN()),
      Of<double>(fldFloat, -std::numeric_limits<double>::infinity()),
      Bytes(fldBcd, {0xFF, 0xFF, 0xFF}),   Str(std::string(40, '9')),
  };
  const uint16_t targets[] = {fldString, fldDate,  fldBlob, fldBoolean, fldSmallInt,  fldInteger, fldFloat,
                              fldBcd,    fldBytes, fldTime, fldTimestamp, fldWord, fldVarBytes, fldLargeInt};
  for (const TValue& source : sources) {
    for (uint16_t target : targets) {
      // Includes sizes smaller than the target type's own width, such as 1 or 2 for a double, and
      // 0. The write must respect the size passed in, not the width of the type.
      for (uint16_t size : {0, 1, 2, 4, 8, 12, 34, 40}) {
        SCOPED_TRACE(testing::Message() << source.Type << " -> " << target << " size " << size);
        std::vector<uint8_t> area;
        const bool ok = Convert(source, target, size, 2, area);
        // The other pairs are covered by the guard check inside Convert. Here the target bytes
        // must also be zero, as no source but a BLOB converts to a BLOB.
        if (target == fldBlob && source.Type != fldBlob) {
          EXPECT_FALSE(ok);
          EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + size), std::vector<uint8_t>(size, 0));
        }
      }
    }
  }
}

TEST(ConvertFieldValue, TheValueTextAreaHoldsTheLongestTexts) {
  const TValue longest[] = {
      Of<double>(fldFloat, -1.2345678901234567e-300), Of<double>(fldFloat, -1.7976931348623157e308),
      Of<int64_t>(fldLargeInt, INT64_MIN),             Bcd(INT64_MIN, 4),
      Of<double>(fldTimestamp, Stamp(9999, 12, 31, kMSecsPerDay - 1)),
      Of<int32_t>(fldTime, kMSecsPerDay - 1),          Of<int32_t>(fldDate, kMaxDayNumber),
      Of<uint16_t>(fldBoolean, 0),
  };
  // Taken by value, because the list is constant and the decimals are changed for each entry.
  for (TValue source : longest) {
    // Four decimals give the lowest bcd its longest text, with every stored digit printed. The
    // other types are given the same setting.
    source.Decimals = 4;
    std::vector<uint8_t> area;
    EXPECT_TRUE(Convert(source, fldString, kValueTextAreaSize, 0, area)) << "type " << source.Type;
  }
}

// Any non-zero boolean counts as 1, including the 0xFFFF that conversions write for true.
// INT32_MIN is the sign case worth having, since its magnitude has no int32_t value.
TEST(BooleanAndSign, Helpers) {
  EXPECT_EQ(NormalizeBooleanValue(0), 0);
  EXPECT_EQ(NormalizeBooleanValue(1), 1);
  EXPECT_EQ(NormalizeBooleanValue(0xFFFF), 1);
  EXPECT_EQ(CompareResultSign(INT32_MIN), -1);
  EXPECT_EQ(CompareResultSign(0), 0);
  EXPECT_EQ(CompareResultSign(42), 1);
}

}  // namespace
}  // namespace fieldconvert_test
}  // namespace kelvor

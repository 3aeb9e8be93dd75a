// Engine text formats, caller formats and field storage <-> text.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/valuetext.h"

namespace valuetext_test {
namespace {

using namespace kelvor;

// Holds the texts of dates, times, numbers and currency to exact strings in both directions: the
// engine's own formats, formats given by a caller, and values in field storage. Expected dates are
// built here from calendar parts; before day 0 the time is subtracted, because the fraction counts
// away from zero there. In the storage tests one buffer first holds the text, is overwritten with
// the native value by a parse call and turned back into text by a format call, so the parse must
// come first.
double D(int Y, int M, int AD, int H = 0, int N = 0, int S = 0, int Ms = 0) {
  double date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, AD, date));
  EXPECT_TRUE(TryEncodeTime(H, N, S, Ms, time));
  return date < 0 ? date - time : date + time;
}

// A bare time lies on 30 December 1899, which is day 0, so the date adds nothing and the fraction
// alone remains: T(12, 0) is 0.5.
double T(int H, int N, int S = 0, int Ms = 0) { return D(1899, 12, 30, H, N, S, Ms); }

// The settings are written out here and not read from the system, so the expected texts don't
// depend on the machine that runs the tests.
TLocaleSettings GermanLocale() {
  TLocaleSettings s;
  s.CurrencyString = "\x80";  // euro sign
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  s.ThousandSeparator = '.';
  s.DecimalSeparator = ',';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '.';
  s.ShortDateFormat = "dd.mm.yyyy";
  s.LongDateFormat = "dddd, d. mmmm yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "";
  s.TimePMString = "";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  s.LongMonthNames = {"Januar", "Februar", "M\xE4rz",  "April",   "Mai",      "Juni",
                      "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  // Weekday lists start with Sunday. Shifting them would rename 5 March 2007, which PictureFormats
  // expects as "Montag".
  s.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  s.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  return s;
}

// Text in a buffer, parsed to storage and formatted back.
struct Buffer {
  // Serves as text and as native storage in turn, so it must be large enough for both. The tests
  // pass its size as the capacity.
  char bytes[64] = {};
  // The text may have at most 63 characters, because strcpy copies up to the zero without looking
  // at the size of the array.
  explicit Buffer(const char* Text) { std::strcpy(bytes, Text); }
};

}  // namespace

TEST(ValueText, EngineDateAndTimeTexts) {
  EXPECT_EQ(DateToEngineText(D(2007, 3, 5)), "2007-03-05");
  EXPECT_EQ(DateToEngineText(D(99, 1, 1)), "0099-01-01");
  EXPECT_EQ(DateToEngineText(D(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(DateToEngineText(D(9999, 12, 31)), "9999-12-31");
  EXPECT_EQ(DateToEngineText(0), "1899-12-30");
  // The whole part and the fraction are read separately: -1 is the day before day 0 and .25 is
  // 06:00. Taking -1.25 as one number line would give 18:00 on 28 December.
  EXPECT_EQ(TimestampToEngineText(true, -1.25), "1899-12-29 06:00");

  // Seconds are written when they aren't zero, and milliseconds just behind seconds, so
  // 10:00:00.500 prints as "10:00". Milliseconds aren't padded: 5 ms is ".5", not ".005".
  struct Case {
    double value;
    const char* military;
    const char* twelve;
  } cases[] = {
      {T(14, 5), "14:05", "02:05 PM"},        {T(0, 30), "00:30", "12:30 AM"},
      {T(12, 0), "12:00", "12:00 PM"},        {T(10, 0, 0, 500), "10:00", "10:00 AM"},
      {T(10, 0, 1, 5), "10:00:01.5", "10:00:01.5 AM"}, {T(23, 59, 59, 999), "23:59:59.999", "11:59:59.999 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeToEngineText(true, c.value), c.military);
    EXPECT_EQ(TimeToEngineText(false, c.value), c.twelve);
  }
  EXPECT_THROW(DateToEngineText(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(ValueText, ReadingEngineTexts) {
  EXPECT_EQ(EngineTextToTime("10:00:01.5"), T(10, 0, 1, 5));  // the unpadded milliseconds
  // On the twelve-hour clock 12 AM is hour 0 and 12 PM stays 12; the other PM hours gain 12, so
  // 1:02pm is 13:02.
  EXPECT_EQ(EngineTextToTime("12:00 AM"), 0.0);
  EXPECT_EQ(EngineTextToTime("12:00 PM"), T(12, 0));
  EXPECT_EQ(EngineTextToTime("1:02pm"), T(13, 2));
  EXPECT_EQ(EngineTextToTime("7:5"), T(7, 5));
  EXPECT_EQ(EngineTextToTime("12:15"), T(12, 15));  // 24-hour clock without a marker
  EXPECT_EQ(EngineTextToDate("99-1-1"), D(99, 1, 1));
  // A timestamp text may hold one part alone: a time falls on day 0, a date means midnight.
  EXPECT_EQ(EngineTextToTimestamp("14:05"), T(14, 5));
  EXPECT_EQ(EngineTextToTimestamp("2007-03-05"), D(2007, 3, 5));
  EXPECT_EQ(EngineTextToTimestamp("2007-03-05 14:05:30"), D(2007, 3, 5, 14, 5, 30));
  EXPECT_EQ(EngineTextToTimestamp("1850-06-01 18:00"), D(1850, 6, 1, 18));  // before day 0 keeps its time
  EXPECT_TRUE(EngineTextToBoolean("true"));
  EXPECT_FALSE(EngineTextToBoolean("False"));

  // The years 2023 and 1900 have no 29 February, the latter because it divides by 100 but not by
  // 400. Year 0 and years of five digits are refused, as are slashes and missing parts.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"2023-02-29", "'2023-02-29' is not a valid date"},
      {"1900-02-29", "'1900-02-29' is not a valid date"},
      {"10000-01-01", "'10000-01-01' is not a valid date"},
      {"0-01-01", "'0-01-01' is not a valid date"},
      {"2020/01/01", "'2020/01/01' is not a valid date"},
      {"2020-1", "'2020-1' is not a valid date"},
  };
  for (const auto& b : bad) {
    // The exception is caught by hand because EXPECT_THROW doesn't look at the message.
    // ADD_FAILURE is reached just when nothing was thrown.
    try {
      EngineTextToDate(b.text);
      ADD_FAILURE() << b.text;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
  EXPECT_THROW(EngineTextToTime("24:00"), EConvertError);
  EXPECT_THROW(EngineTextToTime("1200"), EConvertError);
  EXPECT_THROW(EngineTextToTime("10:60"), EConvertError);
  EXPECT_THROW(EngineTextToTime("10:-5"), EConvertError);
  // With a marker the hour must fit the twelve-hour clock, so 13 is refused although "13:00" alone
  // would be a valid time.
  EXPECT_THROW(EngineTextToTime("13:00 PM"), EConvertError);
  EXPECT_THROW(EngineTextToBoolean("yes"), EConvertError);
  try {
    EngineTextToTimestamp("2020-01-01 25:00");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    // The message quotes the whole timestamp, although just its time part is wrong.
    EXPECT_STREQ(e.what(), "'2020-01-01 25:00' is not a valid date and time");
  }
  // The first blank splits date from time, wherever it stands: a blank at
  // either end leaves an empty date or time, which is no timestamp.
  for (const char* text : {" 2020-01-02", "2020-01-02 ", " 14:05"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(EngineTextToTimestamp(text), EConvertError);
    EXPECT_FALSE(IsValidTimestampText(text));
  }
  EXPECT_EQ(EngineTextToTimestamp("2020-01-02  14:05"), D(2020, 1, 2, 14, 5));  // the time trims its blanks
}

TEST(ValueText, NumbersNeverDependOnTheLocale) {
  EXPECT_EQ(EngineTextToFloat("1.5"), 1.5);
  EXPECT_EQ(TextToFloatWithSeparator("1,5", ','), 1.5);
  EXPECT_EQ(TextToFloatWithSeparator("1.5", ','), 1.5);  // "." is always read
  // Up to 15 significant digits are written. The exponent form starts at 1E15, which needs 16
  // digits, and below 0.0001, so 0.00012 stays plain while 1E-5 doesn't.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},       {-0.25, "-0.25"},    {100, "100"},          {1e20, "1E20"},
      {1.5e-7, "1.5E-7"}, {0.0001, "0.0001"},  {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},  {1e15, "1E15"},        {0, "0"},
      {1e-5, "1E-5"},     {0.00012, "0.00012"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToEngineText(c.value), c.text);
    if (c.value != 1.0 / 3) {  // 15 digits keep no more of a third
      EXPECT_EQ(EngineTextToFloat(c.text), c.value) << c.text;
    }
  }
  EXPECT_EQ(FloatToAnsiString(-2.5, GermanLocale()), "-2,5");
  // Several of these would pass the C library's number parsing, among them INF, nan and the
  // hexadecimal 0x1p3, so it can't be used unguarded. 1e999 is well formed but too large for a
  // double.
  for (const char* bad : {"", "1,5", "abc", "1e", "INF", "nan", "1.5.2", "--1", "0x1p3", "1e999"})
    EXPECT_FALSE(IsValidFloatText(bad)) << bad;
  // Currency is a 64-bit count of ten-thousandths, so four decimals are exact: -12.3456 is
  // -123456.
  EXPECT_EQ(EngineTextToCurrency("-12.3456"), -123456);
  EXPECT_EQ(CurrencyToEngineText(-123456), "-12.3456");
  EXPECT_EQ(AnsiStringToInt(" -42 "), -42);
  // One above the largest 32-bit value has to throw; wrapping round would give -2147483648.
  EXPECT_THROW(AnsiStringToInt("2147483648"), EConvertError);
  // The smallest value has no positive counterpart, so printing a minus sign and then the negated
  // number would overflow.
  EXPECT_EQ(Int64ToAnsiString(INT64_MIN), "-9223372036854775808");
}

TEST(ValueText, ValidityTests) {
  // The tests share one signature, which lets a function pointer in each row pick the routine.
  // Most number rows stand at the last valid value or one step beyond it: 922337203685477.5807 is
  // the largest 64-bit count of ten-thousandths. "10:00 AM" is no timestamp because its first
  // blank makes "10:00" the date part.
  struct Case {
    bool (*test)(std::string_view);
    const char* text;
    bool valid;
  } cases[] = {
      {IsValidWordText, "65535", true},           {IsValidWordText, "65536", false},
      {IsValidWordText, "-1", false},             {IsValidSmallIntText, "-32768", true},
      {IsValidSmallIntText, "32768", false},      {IsValidIntegerText, "-2147483648", true},
      {IsValidIntegerText, "2147483648", false},  {IsValidLargeIntText, "-9223372036854775808", true},
      {IsValidLargeIntText, "9223372036854775808", false}, {IsValidIntegerText, "12a", false},
      {IsValidIntegerText, "", false},            {IsValidBooleanText, "TRUE", true},
      {IsValidBooleanText, "1", false},           {IsValidCurrencyText, "922337203685477.5807", true},
      {IsValidCurrencyText, "922337203685477.5808", false}, {IsValidDateText, "2024-02-29", true},
      {IsValidDateText, "2024-02-30", false},     {IsValidTimeText, "23:59:59.999", true},
      {IsValidTimeText, "23:59:59.1000", false},  {IsValidTimestampText, "2024-02-29 10:00", true},
      {IsValidTimestampText, "10:00", true},      {IsValidTimestampText, "10:00 AM", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.valid) << c.text;

  const TLocaleSettings de = GermanLocale();
  const TCenturyWindow window{50, 2026};
  EXPECT_TRUE(IsValidLocalDateText("05.03.2007", de, window));
  // Validity depends on the settings passed in: this text fails under the German format, and
  // passes below under the ANSI standard settings.
  EXPECT_FALSE(IsValidLocalDateText("2007-03-05", de, window));
  EXPECT_TRUE(IsValidLocalTimeText("14:05", de));
  // Seconds are accepted too, although the short time format of these settings is "hh:mm".
  EXPECT_TRUE(IsValidLocalTimeText("14:05:30", de));
  EXPECT_FALSE(IsValidLocalTimeText("14-05", de));
  EXPECT_TRUE(IsValidLocalDateTimeText("05.03.07 14:05", de, window));
  EXPECT_TRUE(IsValidLocalDateText("2007-03-05", AnsiStandardLocaleSettings(), window));
}

TEST(ValueText, CallerDateAndTimeFormats) {
  EXPECT_EQ(ParseDateByFormat("05.03.2007", "dd.mm.yyyy"), D(2007, 3, 5));
  // The window starts 50 years before 2026, in 1976. A two-digit year takes the century that puts
  // it at or after that: 76 gives 1976 and 80 gives 1980, but 70 would be too early and becomes
  // 2070.
  const TCenturyWindow window{50, 2026};
  EXPECT_EQ(ParseDateByFormat("1/2/80", "m/d/yy", window), D(1980, 1, 2));
  EXPECT_EQ(ParseDateByFormat("1/2/70", "m/d/yy", window), D(2070, 1, 2));
  EXPECT_EQ(ParseDateByFormat("1/2/76", "m/d/yy", window), D(1976, 1, 2));
  EXPECT_EQ(ParseDateByFormat("1/2/0070", "m/d/yyyy", window), D(70, 1, 2));  // four digits: as written
  // With a window of 0 neither 70 nor 99 goes back to the 1900s.
  EXPECT_EQ(ParseDateByFormat("1/2/70", "m/d/yy", TCenturyWindow{0, 2026}), D(2070, 1, 2));
  EXPECT_EQ(ParseDateByFormat("1/2/99", "m/d/yy", TCenturyWindow{0, 2026}), D(2099, 1, 2));
  EXPECT_EQ(ParseDateByFormat("2007 - 03 - 05", "yyyy - mm - dd"), D(2007, 3, 5));
  // Day 31 isn't carried over into March. Text and format must also both name day, month and year,
  // as the next two cases show.
  EXPECT_THROW(ParseDateByFormat("31.02.2007", "dd.mm.yyyy"), EConvertError);
  EXPECT_THROW(ParseDateByFormat("05.03", "dd.mm.yyyy"), EConvertError);
  EXPECT_THROW(ParseDateByFormat("05.03.2007", "dd.mm"), EConvertError);

  EXPECT_EQ(ParseTimeByFormat("10:11:12.013", "hh:mm:ss.zzz"), T(10, 11, 12, 13));
  EXPECT_EQ(ParseTimeByFormat("12:15 PM", "hh:mm AM/PM"), T(12, 15));
  // Under an AM/PM format a text without a marker is read as morning, so 12:15 becomes 0:15.
  EXPECT_EQ(ParseTimeByFormat("12:15", "hh:mm AM/PM"), T(0, 15));
  EXPECT_EQ(ParseTimeByFormat("12:15 am", "hh:mm AM/PM"), T(0, 15));
  EXPECT_EQ(ParseTimeByFormat("1:15 pm", "h:mm am/pm"), T(13, 15));
  EXPECT_EQ(ParseTimeByFormat("12:15", "hh:mm"), T(12, 15));  // 24-hour formats keep 12
  EXPECT_EQ(ParseTimeByFormat("12:15", "hh:nn"), T(12, 15));
  // Missing minutes count as 0, but a separator with nothing behind it is refused further down, as
  // is a part the format doesn't have.
  EXPECT_EQ(ParseTimeByFormat("10", "hh:mm"), T(10, 0));
  EXPECT_THROW(ParseTimeByFormat("10:11:12", "hh:mm"), EConvertError);
  EXPECT_THROW(ParseTimeByFormat("12:15 PM", "hh:mm"), EConvertError);
  EXPECT_THROW(ParseTimeByFormat("10:", "hh:mm"), EConvertError);

  EXPECT_EQ(ParseDateTimeByFormat("05.03.2007 14:05", "dd.mm.yyyy", "hh:mm"), D(2007, 3, 5, 14, 5));
  EXPECT_THROW(ParseDateTimeByFormat("05.03.2007", "dd.mm.yyyy", "hh:mm"), EConvertError);
  EXPECT_THROW(ParseDateTimeByFormat("05.03.2007 14:05", "", "hh:mm"), EConvertError);
  // Split at the first blank of the text as given: a blank in front leaves
  // no date part, one at the end no time part.
  EXPECT_THROW(ParseDateTimeByFormat(" 05.03.2007 14:05", "dd.mm.yyyy", "hh:mm"), EConvertError);
  EXPECT_THROW(ParseDateTimeByFormat("05.03.2007 ", "dd.mm.yyyy", "hh:mm"), EConvertError);
}

TEST(ValueText, PictureFormats) {
  const TLocaleSettings de = GermanLocale();
  const TLocaleSettings en = AnsiStandardLocaleSettings();
  // Single-digit day, month, second and millisecond values make padded and unpadded pictures give
  // different texts.
  const double v = D(2007, 3, 5, 14, 5, 9, 7);
  // The pictures depend on context: mm means minutes after an hour and the month elsewhere, while
  // nn is minutes in any place. A slash prints the date separator of the locale, so "dd/mm/yy"
  // gives "05.03.07" in German. An AM/PM marker turns h to the twelve-hour clock and passes on its
  // own case. Quoted text is copied as it is.
  struct Case {
    const TLocaleSettings* locale;
    const char* format;
    const char* text;
  } cases[] = {
      {&de, "dddd, d. mmmm yyyy", "Montag, 5. M\xE4rz 2007"},
      {&de, "ddddd", "05.03.2007"},
      {&de, "c", "05.03.2007 14:05:09"},
      {&de, "ddd dd/mm/yy", "Mo 05.03.07"},
      {&en, "dddddd", "Monday, March 05, 2007"},
      {&en, "mmm d, yyyy h:nn", "Mar 5, 2007 14:05"},
      {&en, "hh:mm:ss.zzz", "14:05:09.007"},
      {&en, "h:mm AM/PM", "2:05 PM"},
      {&en, "h:mm am/pm", "2:05 pm"},
      {&en, "h a/p", "2 p"},
      {&en, "t", "14:05"},
      {&en, "'at' hh\"h\"", "at 14h"},
      {&en, "z", "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTimeText(c.format, v, *c.locale), c.text) << c.format;
  EXPECT_EQ(FormatDateTimeText("hh:mm AM/PM", T(0, 15), en), "12:15 AM");
  EXPECT_EQ(FormatDateTimeText("hh:mm AM/PM", T(12, 15), en), "12:15 PM");
  EXPECT_EQ(FormatDateTimeText("hh:mm", T(12, 15), en), "12:15");
  // At midnight "c" leaves the time out and prints the date alone.
  EXPECT_EQ(FormatDateTimeText("c", D(2007, 3, 5), en), "2007-03-05");
}

TEST(ValueText, EngineFormatsRoundTripEveryType) {
  // Comparing the text at both ends shows that nothing was lost in the value between. The dates
  // are the first and last of the calendar, day 0, a leap day and an ordinary one.
  const char* dates[] = {"2007-03-05", "0001-01-01", "9999-12-31", "1899-12-30", "2024-02-29"};
  for (const char* t : dates) EXPECT_EQ(DateToEngineText(EngineTextToDate(t)), t);
  const char* times[] = {"00:00", "12:15", "23:59:59.999", "10:00:01.5", "08:30:05"};
  for (const char* t : times) EXPECT_EQ(TimeToEngineText(true, EngineTextToTime(t)), t);
  for (const char* t : {"12:15 AM", "12:15 PM", "01:00 PM"})
    EXPECT_EQ(TimeToEngineText(false, EngineTextToTime(t)), t);
  // A timestamp keeps "00:00" at midnight, unlike the "c" picture, and the 1899 entry checks a
  // time before day 0.
  const char* stamps[] = {"2007-03-05 14:05:30", "1899-12-29 06:00", "0001-01-01 00:00", "9999-12-31 23:59:59.999"};
  for (const char* t : stamps) EXPECT_EQ(TimestampToEngineText(true, EngineTextToTimestamp(t)), t);
  for (const char* t : {"True", "False"}) EXPECT_EQ(BooleanToEngineText(EngineTextToBoolean(t)), t);
  for (const char* t : {"1.5", "-1.25E-7", "1E20", "0.1", "-0"})
    EXPECT_EQ(FloatToEngineText(EngineTextToFloat(t)), std::string(t) == "-0" ? "0" : t);
  for (const char* t : {"12.5", "-922337203685477.5808", "922337203685477.5807", "0", "-0.0001"})
    EXPECT_EQ(CurrencyToEngineText(EngineTextToCurrency(t)), t);
  for (const char* t : {"-2147483648", "2147483647", "0"}) EXPECT_EQ(IntToAnsiString(AnsiStringToInt(t)), t);

  // Through field storage.
  struct Case {
    // Reading and printing treat the fraction differently: ".25" is read as 25 milliseconds, and
    // zzz pads it to "025".
    uint16_t type;
    const char* text;
    const char* formatted;  // with "yyyy-mm-dd" and "hh:nn:ss.zzz"
  } cases[] = {
      {fldDate, "2007-03-05", "2007-03-05"},
      {fldTime, "14:05:30.25", "14:05:30.025"},
      {fldTimestamp, "2007-03-05 14:05", "2007-03-05 14:05:00.000"},
      {fldTimestamp, "0001-01-01 00:00", "0001-01-01 00:00:00.000"},
  };
  for (const auto& c : cases) {
    Buffer b(c.text);
    // The parse replaces the text in the buffer with the native value, which the format call then
    // reads. ASSERT stops here on failure, as there would be no meaningful value to format.
    ASSERT_TRUE(ParseNativeDateTime(b.bytes, sizeof b.bytes, c.type)) << c.text;
    ASSERT_TRUE(FormatNativeDateTime(b.bytes, sizeof b.bytes, c.type, "yyyy-mm-dd", "hh:nn:ss.zzz",
                                     AnsiStandardLocaleSettings()));
    EXPECT_STREQ(b.bytes, c.formatted);
  }
  // A time is formatted on day 1, 1 January of the year 1: a time format
  // with date parts shows that day.
  Buffer time("14:05");
  ASSERT_TRUE(ParseNativeDateTime(time.bytes, sizeof time.bytes, fldTime));
  ASSERT_TRUE(FormatNativeDateTime(time.bytes, sizeof time.bytes, fldTime, "yyyy-mm-dd",
                                   "yyyy-mm-dd hh:nn", AnsiStandardLocaleSettings()));
  EXPECT_STREQ(time.bytes, "0001-01-01 14:05");
}

TEST(ValueText, GermanCallerFormatsRoundTripEveryType) {
  const TLocaleSettings de = GermanLocale();
  const TCenturyWindow window{50, 2026};
  struct Case {
    uint16_t type;
    const char* text;
  } cases[] = {
      {fldDate, "05.03.2007"},       {fldDate, "29.02.2024"},          {fldDate, "01.01.0001"},
      {fldDate, "31.12.9999"},       {fldTime, "12:15"},               {fldTime, "00:00"},
      {fldTime, "23:59"},            {fldTimestamp, "05.03.2007 14:05"}, {fldTimestamp, "29.12.1899 06:00"},
  };
  for (const auto& c : cases) {
    Buffer b(c.text);
    ASSERT_TRUE(ParseFormattedDateTime(b.bytes, sizeof b.bytes, c.type, de.ShortDateFormat, de.ShortTimeFormat,
                                       window))
        << c.text;
    ASSERT_TRUE(
        FormatNativeDateTime(b.bytes, sizeof b.bytes, c.type, de.ShortDateFormat, de.ShortTimeFormat, de));
    EXPECT_STREQ(b.bytes, c.text);
  }
  {
    Buffer b("12:15");  // stays 12:15 on the 24-hour clock
    ASSERT_TRUE(ParseFormattedDateTime(b.bytes, sizeof b.bytes, fldTime, "", "hh:mm"));
    int32_t ms;
    // A stored time is a 32-bit count of milliseconds since midnight, here 735 minutes * 60000 =
    // 44100000. It is copied out because a char array need not be aligned for an int32_t.
    std::memcpy(&ms, b.bytes, 4);
    EXPECT_EQ(ms, (12 * 60 + 15) * 60000);
  }
  struct Number {
    uint16_t type;
    int decimals;
    const char* text;
  } numbers[] = {
      {fldFloat, 0, "1234,5"},  {fldFloat, 0, "-0,001"}, {fldFloat, 0, "1,5E20"}, {fldBcd, 2, "12,5"},
      {fldBcd, 4, "-922337203685477,5808"}, {fldBcd, 0, "7"},
  };
  // The comma is passed in both directions. Formatting gets no number of decimals, so "12,5" with
  // 2 decimals must come back as it was and not as "12,50".
  for (const auto& n : numbers) {
    Buffer b(n.text);
    ASSERT_TRUE(ParseFormattedNumber(b.bytes, sizeof b.bytes, n.type, n.decimals, ',')) << n.text;
    ASSERT_TRUE(FormatNativeNumber(b.bytes, sizeof b.bytes, n.type, ','));
    EXPECT_STREQ(b.bytes, n.text);
  }
  // Booleans and integers have one text form everywhere.
  EXPECT_TRUE(IsValidBooleanText("true") && IsValidIntegerText("-7"));
}

TEST(ValueText, StorageConversionFailures) {
  Buffer bad("2007-02-30");
  EXPECT_FALSE(ParseNativeDateTime(bad.bytes, sizeof bad.bytes, fldDate));
  int32_t day;
  std::memcpy(&day, bad.bytes, 4);
  // A failed parse still overwrites the text. It stores the day number of 30 December 1899,
  // counted with 1 January of the year 1 as day 1, so callers must look at the result and not at
  // the value.
  EXPECT_EQ(day, 693594);

  Buffer badStamp("x");
  EXPECT_FALSE(ParseNativeDateTime(badStamp.bytes, sizeof badStamp.bytes, fldTimestamp));
  double ms;
  std::memcpy(&ms, badStamp.bytes, 8);
  // A stored timestamp is a double in milliseconds: the same fallback day times the 86400000
  // milliseconds of a day.
  EXPECT_EQ(ms, 693594.0 * 86400000);

  Buffer other("anything");
  // For a type that is neither date nor time the call succeeds and leaves the bytes as they are.
  EXPECT_TRUE(ParseNativeDateTime(other.bytes, sizeof other.bytes, fldString));
  EXPECT_STREQ(other.bytes, "anything");

  Buffer badNumber("12x");
  // A refused number also leaves a defined value behind, a valid BCD zero in place of the text.
  EXPECT_FALSE(ParseFormattedNumber(badNumber.bytes, sizeof badNumber.bytes, fldBcd, 2, ','));
  TBcd zero;
  std::memcpy(&zero, badNumber.bytes, sizeof zero);
  EXPECT_EQ(zero.Precision, 32);
  EXPECT_EQ(BcdValueToCurrency(zero), 0);

  // Stored values outside the calendar, and texts that do not fit.
  char small[12];
  // Stored days start at 1, so 0 has no date. The call fails and leaves an empty text, so the raw
  // bytes can't be taken for one.
  const int32_t badDay = 0;
  std::memcpy(small, &badDay, 4);
  EXPECT_FALSE(FormatNativeDateTime(small, sizeof small, fldDate, "yyyy-mm-dd", "hh:mm", AnsiStandardLocaleSettings()));
  EXPECT_STREQ(small, "");
  int32_t d = 732000;
  std::memcpy(small, &d, 4);
  // The capacity passed is 8, less than the array has, and the long date doesn't fit. The result
  // is emptied, not cut off, since a shortened date could pass for a real one.
  EXPECT_FALSE(FormatNativeDateTime(small, 8, fldDate, "dddd, mmmm d, yyyy", "", AnsiStandardLocaleSettings()));
  EXPECT_STREQ(small, "");
  // NaN has no text form, so formatting it must report failure.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(small, &nan, 8);
  EXPECT_FALSE(FormatNativeNumber(small, sizeof small, fldFloat, '.'));
}

}  // namespace valuetext_test

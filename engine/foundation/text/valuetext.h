// Values as text: the engine's fixed, locale-independent formats for dates,
// times, timestamps, booleans and numbers, the validity tests built on them,
// the date-time picture formats of callers, and the conversions between field
// storage and text in a caller's formats.
//
// Dates and times here are day-count values (see calendar.h); field storage
// uses the engine encodings (date: int32 day number, time: int32 ms since
// midnight, timestamp: double day number * 86,400,000 + ms). Nothing reads the
// C library's locale: caller formats come with an explicit TLocaleSettings.
//
// Engine formats:
//   date       year padded to at least 4 digits, "-", 2-digit month, "-", 2-digit day
//   time       "hh:mm", then ":ss" when the seconds are not 0, then "." and the
//              milliseconds unpadded when they are not 0 either; on the 12-hour
//              clock hours 1..12 and " AM" / " PM"
//   timestamp  date text, a blank, time text
//   boolean    "True" / "False" (read in any case)
//   float      general form, 15 significant digits, "." as decimal point;
//              exponent form ("1E20", "1.5E-5") below 0.0001 and from 1e15 on
//   currency   up to four decimals without trailing zeros, "." as decimal point
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "foundation/base/codepage.h"
#include "foundation/text/localesettings.h"

namespace kelvor {

// The conversion error: the text that did not convert is in the message.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EConvertError with every "%s" of format replaced by argument.
[[noreturn]] void RaiseConvertError(std::string_view Format, std::string_view Argument);

// How two-digit years are read: years within Window years before CurrentYear
// (0: today's year) or after it; Window 0 puts them in the current century.
struct TCenturyWindow {
  int Window = 50;
  int CurrentYear = 0;
};

int CurrentYear();  // the year of today's date (UTC)

// --- Integers and plain numbers ----------------------------------------------

// Significant digits of the general float form, and the most it takes (enough
// for every double to read back exactly).
inline constexpr int kGeneralFloatDigits = 15;
inline constexpr int kMaxFloatDigits = 17;

AnsiString IntToAnsiString(int32_t Value);
AnsiString Int64ToAnsiString(int64_t Value);
int32_t AnsiStringToInt(std::string_view Text);  // raises EConvertError
AnsiString FloatToAnsiString(double Value, const TLocaleSettings& Locale);

// --- Engine formats (the readers raise EConvertError) -------------------------

AnsiString DateToEngineText(double Value);
AnsiString TimeToEngineText(bool MilitaryTime, double Value);
AnsiString TimestampToEngineText(bool MilitaryTime, double Value);
double EngineTextToDate(std::string_view Text);
double EngineTextToTime(std::string_view Text);
double EngineTextToTimestamp(std::string_view Text);
AnsiString BooleanToEngineText(bool Value);
bool EngineTextToBoolean(std::string_view Text);
AnsiString FloatToEngineText(double Value);
double EngineTextToFloat(std::string_view Text);
AnsiString CurrencyToEngineText(int64_t Value);
int64_t EngineTextToCurrency(std::string_view Text);

// --- Validity tests (never raise) ---------------------------------------------

bool IsValidWordText(std::string_view Text);
bool IsValidIntegerText(std::string_view Text);
bool IsValidSmallIntText(std::string_view Text);
bool IsValidLargeIntText(std::string_view Text);
bool IsValidBooleanText(std::string_view Text);
bool IsValidFloatText(std::string_view Text);
bool IsValidCurrencyText(std::string_view Text);
bool IsValidDateText(std::string_view Text);
bool IsValidTimeText(std::string_view Text);
bool IsValidTimestampText(std::string_view Text);
// In the formats and separators of a locale (short date, long time).
bool IsValidLocalDateText(std::string_view Text, const TLocaleSettings& Locale, const TCenturyWindow& Window = {});
bool IsValidLocalTimeText(std::string_view Text, const TLocaleSettings& Locale);
bool IsValidLocalDateTimeText(std::string_view Text, const TLocaleSettings& Locale,
                              const TCenturyWindow& Window = {});

// --- Caller formats ---------------------------------------------------------

// A date format gives the order of day, month and year (letters D, M, Y) and
// its first other non-blank character is the separator; numbers only.
double ParseDateByFormat(std::string_view Text, std::string_view Format, const TCenturyWindow& Window = {});
// A time format gives the order of hours, minutes, seconds and milliseconds
// (H, M or N, S, Z); "AM/PM" or "A/P"-style markers make it a 12-hour format.
double ParseTimeByFormat(std::string_view Text, std::string_view Format);
double ParseDateTimeByFormat(std::string_view Text, std::string_view DateFormat, std::string_view TimeFormat,
                             const TCenturyWindow& Window = {});

// The date-time picture language: d dd ddd dddd ddddd dddddd, m mm mmm mmmm
// (minutes right after an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c,
// am/pm a/p ampm, "/" and ":" for the locale's separators, quoted literals.
AnsiString FormatDateTimeText(std::string_view Format, double Value, const TLocaleSettings& Locale);

// Number text with a caller's decimal separator ("." is read as well). The
// readers raise EConvertError.
double TextToFloatWithSeparator(std::string_view Text, char Separator);
int64_t TextToCurrencyWithSeparator(std::string_view Text, char Separator);
// Floats in the general form (see the float engine format) with `Precision`
// significant digits, 1 to kMaxFloatDigits; kMaxFloatDigits always reads
// back to the same double.
AnsiString FloatToTextWithSeparator(char Separator, double Value, int Precision = kGeneralFloatDigits);
AnsiString CurrencyToTextWithSeparator(char Separator, int64_t Value);

// --- Field storage <-> text ---------------------------------------------------
// The buffer holds a zero-terminated text (within size bytes) on input and the
// field storage on output, or the reverse. Types other than the ones handled
// are left alone and give true. A failed parse stores the value of day-count 0
// (or 0 for numbers) and gives false; a failed format (also a text that does
// not fit the buffer) stores the empty text and gives false.

bool ParseNativeDateTime(void* Buffer, size_t Size, uint16_t FieldType);
bool ParseFormattedDateTime(void* Buffer, size_t Size, uint16_t FieldType, std::string_view DateFormat,
                            std::string_view TimeFormat, const TCenturyWindow& Window = {});
bool FormatNativeDateTime(void* Buffer, size_t Size, uint16_t FieldType, std::string_view DateFormat,
                          std::string_view TimeFormat, const TLocaleSettings& Locale);
// Float (8-byte double) and BCD (34 bytes, precision 32, the given decimals).
bool ParseFormattedNumber(void* Buffer, size_t Size, uint16_t FieldType, int Decimals, char Separator);
bool FormatNativeNumber(void* Buffer, size_t Size, uint16_t FieldType, char Separator);

}  // namespace kelvor

// Numbers, amounts, dates and times as the user reads and types them. The
// program is German: the format settings start as the German ones (decimal
// comma, "dd.mm.yyyy", "hh:nn:ss", "€"); a test or the program may change
// them. The conversions use the engine's text routines with these settings.
//
// Date-time values are day-count doubles (day 0 is 30 December 1899, the
// fraction is the time of day); amounts are the currency type.
#pragma once

#include <cstdint>

#include <QString>

#include "foundation/text/localesettings.h"

namespace kelvor::platform {

// A currency amount: a signed 64-bit count of ten-thousandths, so four
// decimals are exact (-922337203685477.5808 .. 922337203685477.5807).
struct Currency {
  int64_t Value = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
};
inline constexpr int64_t kCurrencyScale = 10000;

// The settings every conversion here and the display of fields use.
TLocaleSettings& FormatSettings();
// The German settings the program starts with.
TLocaleSettings GermanFormatSettings();

QString IntToStr(int64_t Value);
bool TryStrToInt64(const QString& Text, int64_t& Value);  // decimal, optional sign, blanks around
bool TryStrToInt(const QString& Text, int32_t& Value);
int32_t StrToInt(const QString& Text);  // EConvertError "'%s' ist kein gültiger Integerwert"

// Floats in the general form with 15 significant digits and the decimal separator.
QString FloatToStr(double Value);
bool TryStrToFloat(const QString& Text, double& Value);
double StrToFloat(const QString& Text);  // EConvertError

// Amounts: up to four decimals without trailing zeros; as money with the
// currency symbol and the currency decimals.
QString CurrToStr(Currency Value);
QString CurrToMoneyStr(Currency Value);
bool TryStrToCurr(const QString& Text, Currency& Value);
// A float as an amount, rounded to four decimals; false outside the range or
// for NaN and infinities.
bool TryFloatToCurr(double Value, Currency& Result);
double CurrToFloat(Currency Value);
// A whole number as an amount; false when it is beyond the amounts.
bool TryInt64ToCurr(int64_t Value, Currency& Result);
// An amount rounded half to even to a whole number.
int64_t CurrToInt64(Currency Value);
// A float rounded half to even to a 64-bit integer; false for NaN, the
// infinities and values beyond the integers.
bool TryRoundToInt64(double Value, int64_t& Result);

// Day-count values. The Try forms are false for values outside the years 1 to 9999.
QString DateTimeToStr(double Value);  // short date, then the long time unless it is midnight
QString DateToStr(double Value);
QString TimeToStr(double Value);
bool TryFormatDateTime(const QString& Format, double Value, QString& Text);
bool TryStrToDateTime(const QString& Text, double& Value);  // date, time, or both separated by a blank
bool TryStrToDate(const QString& Text, double& Value);
bool TryStrToTime(const QString& Text, double& Value);
double StrToDateTime(const QString& Text);  // EConvertError
bool IsValidDateTime(double Value);

}  // namespace kelvor::platform

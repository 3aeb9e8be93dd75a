// Texts of numbers, amounts and date-times as the user reads and types them,
// and as the program stores them. The program is German: the format settings
// start as the German ones (decimal comma, "dd.mm.yyyy", "hh:nn:ss", "€"); a
// test or the program may change them. Date-times are day-count doubles (day
// 0 is 30 December 1899, the fraction is the time of day) or, in stored texts,
// QDateTime; amounts are the currency type.
#pragma once

#include <cstdint>

#include <QDateTime>
#include <QString>

#include "foundation/text/localesettings.h"
#include "foundation/text/valuetext.h"

namespace kelvor::platform {

// The general form with `Precision` significant digits (1 to 17) and the
// format settings' decimal separator: "0,3" for 0.1 + 0.2, "-2,5", "0,0001",
// "1E-5", "1E15", "1,5E20", "NAN", "INF", "-INF". Fields, variants and the
// parameter files show floats with 15 digits; 17 always read back exactly.
QString FloatToStr(double Value, int Precision = kGeneralFloatDigits);
// Reads a number written with a decimal comma or point and an optional exponent;
// false for any other text (blanks around it are allowed).
bool TryStrToFloat(const QString& Text, double& Value);

// Stored texts: "dd.MM.yyyy HH:mm:ss"; the time is left out at midnight, the
// date on day 0 (30 December 1899), as the form library writes them.
QString DateTimeToStr(const QDateTime& Value);
// Reads "d.M.yyyy", "d.M.yyyy H:mm", "d.M.yyyy H:mm:ss" or a time alone (on
// day 0); false for any other text.
bool TryStrToDateTime(const QString& Text, QDateTime& Value);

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


// The number of the text; EConvertError "'%s' ist kein gültiger Gleitkommawert".
double StrToFloat(const QString& Text);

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

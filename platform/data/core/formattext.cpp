// Number, amount and date-time texts under the program's German format settings.
#include "platform/data/core/formattext.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QRegularExpression>

#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"
#include "foundation/text/valuetext.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace kelvor::platform {

namespace {

// Converts floats, amounts and date-times to and from text. The QDateTime functions and the
// reading of floats use patterns fixed in the code; the functions for amounts and day-count
// doubles take separators and formats from the shared FormatSettings and leave most of the parsing
// and formatting to the engine's 8-bit routines. The Try functions report failure by returning
// false, and the StrTo functions build on them and throw. The date-time overloads are told apart
// by their value type alone.
const QDate kDayZero(1899, 12, 30);

}  // namespace

QString FloatToStr(double Value, int Precision) {
  return FromAnsi(FloatToTextWithSeparator(FormatSettings().DecimalSeparator, Value, Precision));
}

bool TryStrToFloat(const QString& Text, double& Value) {
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
  QString t = Text.trimmed();
  if (!number.match(t).hasMatch()) return false;
  t.replace(u',', u'.');
  bool ok = false;
  const double parsed = t.toDouble(&ok);  // C locale: '.' and the exponent only
  // Reached by a number beyond the range of a double, such as "1e999".
  if (!ok) return false;
  Value = parsed;
  return true;
}

QString DateTimeToStr(const QDateTime& Value) {
  const QString date = Value.date().toString(QStringLiteral("dd.MM.yyyy"));
  const QString time = Value.time().toString(QStringLiteral("HH:mm:ss"));
  // Midnight is tested first, so day zero at midnight shows as "30.12.1899" and not as a time.
  if (Value.time() == QTime(0, 0)) return date;
  if (Value.date() == kDayZero) return time;
  return date + u' ' + time;
}

bool TryStrToDateTime(const QString& Text, QDateTime& Value) {
  static const QRegularExpression withDate(QStringLiteral(
      "^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
  // The three empty groups keep the time in groups 4 to 6, as in withDate, so the code below reads
  // both. "5.3.2024 7:05" gives 5, 3, 2024, 7 and 05, and the absent seconds count as 0.
  static const QRegularExpression timeAlone(QStringLiteral("^()()()(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
  const QString t = Text.trimmed();
  QRegularExpressionMatch m = withDate.match(t);
  if (!m.hasMatch()) m = timeAlone.match(t);
  if (!m.hasMatch()) return false;
  QDate date = kDayZero;
  if (!m.captured(1).isEmpty()) {
    date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid()) return false;
  }
  QTime time(0, 0);
  if (!m.captured(4).isEmpty()) {
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!time.isValid()) return false;
  }
  Value = QDateTime(date, time);
  return true;
}


TLocaleSettings GermanFormatSettings() {
  TLocaleSettings s;
  s.CurrencyString = "\x80";  // the euro sign in Windows-1252
  s.CurrencyFormat = 3;       // "1,00 €"
  s.NegCurrFormat = 8;        // "-1,00 €"
  s.ThousandSeparator = '.';
  s.DecimalSeparator = ',';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '.';
  s.ShortDateFormat = "dd.mm.yyyy";
  s.LongDateFormat = "dddd, d. mmmm yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "";
  s.TimePMString = "";
  s.ShortTimeFormat = "hh:nn";
  s.LongTimeFormat = "hh:nn:ss";
  s.ShortMonthNames = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  s.LongMonthNames = {"Januar", "Februar", "M\xE4rz",     "April",   "Mai",      "Juni",
                      "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  s.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  s.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  return s;
}

TLocaleSettings& FormatSettings() {
  // One object for the whole program, returned by reference: a change shows in every later
  // conversion that reads it.
  static TLocaleSettings settings = GermanFormatSettings();
  return settings;
}

double StrToFloat(const QString& Text) {
  double v = 0;
  if (!TryStrToFloat(Text, v)) ConvertErrorFmt(SInvalidFloat, {Text});
  return v;
}

QString CurrToStr(Currency Value) {
  return FromAnsi(CurrencyToTextWithSeparator(FormatSettings().DecimalSeparator, Value.Value));
}

QString CurrToMoneyStr(Currency Value) {
  const TLocaleSettings& s = FormatSettings();
  const int decimals = std::clamp(s.CurrencyDecimals, 0, 4);
  // The result is still in ten-thousandths. The sign below is taken from it and not from Value, so
  // a negative amount that rounds to zero shows no minus.
  const int64_t rounded = RoundCurrency(decimals, Value.Value);
  // Digits of the rounded magnitude, as unsigned so the smallest amount works.
  const uint64_t magnitude = rounded < 0 ? 0 - static_cast<uint64_t>(rounded) : static_cast<uint64_t>(rounded);
  const uint64_t whole = magnitude / kCurrencyScale;
  uint64_t fraction = magnitude % kCurrencyScale;
  // Drops the digits not shown: with two decimals 500 becomes 5, which the padding below turns
  // into "05".
  for (int i = decimals; i < 4; ++i) fraction /= 10;
  QString digits = QString::number(static_cast<qulonglong>(whole));
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A separator goes in where the number of digits left is a multiple of three: in "1234567"
    // before the 2 and the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += QLatin1Char(s.ThousandSeparator);
    grouped += digits[i];
  }
  if (decimals > 0)
    grouped += QLatin1Char(s.DecimalSeparator) +
               QString::number(static_cast<qulonglong>(fraction)).rightJustified(decimals, QLatin1Char('0'));
  const QString symbol = FromAnsi(s.CurrencyString);
  if (rounded < 0) return QStringLiteral("-") + grouped + QLatin1Char(' ') + symbol;
  return grouped + QLatin1Char(' ') + symbol;
}

bool TryStrToCurr(const QString& Text, Currency& Value) {
  int64_t c = 0;
  if (!TryTextToCurrency(ToAnsi(Text), FormatSettings().DecimalSeparator, c)) return false;
  Value.Value = c;
  return true;
}

bool TryFloatToCurr(double Value, Currency& Result) {
  return std::isfinite(Value) && TryRoundToInt64(Value * static_cast<double>(kCurrencyScale), Result.Value);
}

double CurrToFloat(Currency Value) { return static_cast<double>(Value.Value) / static_cast<double>(kCurrencyScale); }

bool TryInt64ToCurr(int64_t Value, Currency& Result) {
  // Checked before multiplying, because signed overflow is undefined. The largest whole number
  // accepted is 922337203685477.
  if (Value > std::numeric_limits<int64_t>::max() / kCurrencyScale ||
      Value < std::numeric_limits<int64_t>::min() / kCurrencyScale)
    return false;
  Result.Value = Value * kCurrencyScale;
  return true;
}

int64_t CurrToInt64(Currency Value) {
  int64_t q = Value.Value / kCurrencyScale;
  const int64_t r = Value.Value % kCurrencyScale;
  // Doubling the remainder compares it with half a unit without fractions. 25000 leaves 5000, a
  // tie, and stays at the even 2; 35000 goes from 3 to 4, and -35000 from -3 to -4.
  const int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > kCurrencyScale || (twice == kCurrencyScale && (q % 2) != 0)) q += r < 0 ? -1 : 1;
  return q;
}

bool TryRoundToInt64(double Value, int64_t& Result) {
  if (!std::isfinite(Value)) return false;
  const double r = std::nearbyint(Value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63, exact in a double
  // The bounds differ because -2^63 fits the integer and 2^63 does not; a cast beyond them would
  // be undefined.
  if (r >= kLimit || r < -kLimit) return false;
  Result = static_cast<int64_t>(r);
  return true;
}

bool IsValidDateTime(double Value) {
  TDayAndTime parts;
  return DayCountToDayAndTime(Value, parts);
}

bool TryFormatDateTime(const QString& Format, double Value, QString& Text) {
  if (!IsValidDateTime(Value)) return false;
  try {
    // The engine has its own EConvertError, which is why the catch names it in full: unqualified,
    // the name would mean the platform's class.
    Text = FromAnsi(FormatDateTimeText(ToAnsi(Format), Value, FormatSettings()));
    return true;
  } catch (const kelvor::EConvertError&) {
    return false;
  }
}

namespace {

// A failed format leaves the text empty, so the display functions below show nothing for a value
// out of range.
QString FormatOrEmpty(const QString& Format, double Value) {
  QString text;
  TryFormatDateTime(Format, Value, text);
  return text;
}

// Parse runs inside the try block, which is why the parsers are handed over as lambdas and not
// called beforehand. Value is written only after the range check.
template <class TParse>
bool TryParse(TParse Parse, double& Value) {
  try {
    const double v = Parse();
    if (!IsValidDateTime(v)) return false;
    Value = v;
    return true;
  } catch (const kelvor::EConvertError&) {
    return false;
  }
}

}  // namespace

QString DateTimeToStr(double Value) { return FormatOrEmpty(QStringLiteral("c"), Value); }
QString DateToStr(double Value) { return FormatOrEmpty(FromAnsi(FormatSettings().ShortDateFormat), Value); }
QString TimeToStr(double Value) { return FormatOrEmpty(FromAnsi(FormatSettings().LongTimeFormat), Value); }

bool TryStrToDate(const QString& Text, double& Value) {
  const std::string text = ToAnsi(Text.trimmed());
  return TryParse([&] { return ParseDateByFormat(text, FormatSettings().ShortDateFormat); }, Value);
}

bool TryStrToTime(const QString& Text, double& Value) {
  const std::string text = ToAnsi(Text.trimmed());
  return TryParse([&] { return ParseTimeByFormat(text, FormatSettings().LongTimeFormat); }, Value);
}

bool TryStrToDateTime(const QString& Text, double& Value) {
  const QString t = Text.trimmed();
  // Trimming comes first, since a blank left at either end would pick this branch. "05.03.2024
  // 07:30" is read as both, "07:30" as a time and "05.03.2024" as a date.
  if (t.contains(QLatin1Char(' '))) {
    const std::string text = ToAnsi(t);
    const TLocaleSettings& s = FormatSettings();
    return TryParse([&] { return ParseDateTimeByFormat(text, s.ShortDateFormat, s.LongTimeFormat); }, Value);
  }
  if (t.contains(QLatin1Char(FormatSettings().TimeSeparator))) return TryStrToTime(t, Value);
  return TryStrToDate(t, Value);
}

double StrToDateTime(const QString& Text) {
  double v = 0;
  if (!TryStrToDateTime(Text, v)) ConvertErrorFmt(SInvalidDateTime, {Text});
  return v;
}

}  // namespace kelvor::platform

// Number, date and time format settings: the engine's 8-bit record of the
// formats a caller works with. Text conversions take one explicitly; the C
// library's locale is never consulted.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/base/codepage.h"

namespace kelvor {

struct TLocaleSettings {
  AnsiString CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  AnsiString ShortDateFormat;
  AnsiString LongDateFormat;
  char TimeSeparator = ':';
  AnsiString TimeAMString;
  AnsiString TimePMString;
  AnsiString ShortTimeFormat;
  AnsiString LongTimeFormat;
  std::array<AnsiString, 12> ShortMonthNames;
  std::array<AnsiString, 12> LongMonthNames;
  std::array<AnsiString, 7> ShortDayNames;  // Sunday first
  std::array<AnsiString, 7> LongDayNames;   // Sunday first
};

// The fixed settings of locale 0 ("ANSI Standard"): ISO-like dates, 24-hour
// time with leading zeros, English names.
TLocaleSettings AnsiStandardLocaleSettings();

}  // namespace kelvor

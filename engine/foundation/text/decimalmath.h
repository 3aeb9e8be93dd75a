// Decimal arithmetic on floats and currency values (signed 64-bit integers
// holding the amount times 10,000), and the exact text forms of currency
// values. Currency arithmetic is done on unsigned magnitudes or with checks, so
// the limits never overflow.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

constexpr int64_t kCurrencyScale = 10000;

// x cut toward zero to n decimals (n clamped to 0..20); x unchanged when
// x * 10^n does not fit 64 bits (it then has no digits below that place).
double TruncateFloat(int N, double X);
// x rounded to n decimals, halves away from zero (n clamped to 0..20); x
// unchanged when x * 10^n overflows.
double RoundFloat(int N, double X);
double IntPart(double X);            // toward zero
double FloatPower(int N, double X);  // x^n by repeated multiplication, n clamped to 0..255
// The same on currency values, n clamped to 0..4. A rounding that would leave
// the currency range stops at the last value on the grid inside it.
int64_t TruncateCurrency(int N, int64_t C);
int64_t RoundCurrency(int N, int64_t C);
int64_t CurrencyIntPart(int64_t C);
// c^n by repeated currency multiplication, each product rounded half away
// from zero to four decimals; 1 for n <= 0; saturates at the currency limits.
int64_t CurrencyPower(int N, int64_t C);
// The currency value of a 64-bit packed decimal of older tables: the last
// decimal digit is the number of decimals of the rest (452 is 0.45).
int64_t PackedDecimalToCurrency(int64_t V);

// Currency text: blanks around, an optional sign, digits with at most one
// decimal point (the separator given or "."), an optional exponent
// ("E", sign, digits). More than four decimals round half away from zero.
// False when the text is no number or the value leaves the currency range.
[[nodiscard]] bool TryTextToCurrency(std::string_view Text, char Separator, int64_t& C);
// The general form: the integer part, then the separator and up to four
// decimals without trailing zeros.
AnsiString CurrencyToText(int64_t C, char Separator);

}  // namespace kelvor

// Decimal arithmetic on floats and currency values; currency text forms.
#include "foundation/text/decimalmath.h"

#include <cmath>
#include <limits>

namespace kelvor {

namespace {

constexpr int64_t kCurrMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kCurrMin = std::numeric_limits<int64_t>::min();
constexpr uint64_t kNegLimit = uint64_t{1} << 63;

uint64_t Magnitude(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

int64_t Signed(bool negative, uint64_t mag) {
  return negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

int64_t Pow10(int n) {
  int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

int ClampInt(int n, int lo, int hi) { return n < lo ? lo : n > hi ? hi : n; }

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

double FloatPower(int n, double x) {
  n = ClampInt(n, 0, 255);
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

double IntPart(double x) { return std::trunc(x); }

double TruncateFloat(int n, double x) {
  if (x == 0) return 0;
  n = ClampInt(n, 0, 20);
  const double p = FloatPower(n, 10.0);
  const double scaled = x * p;
  // The 64-bit truncation: a value outside its range (or NaN) is left as it is.
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) return x;
  return static_cast<double>(static_cast<int64_t>(scaled)) / p;
}

double RoundFloat(int n, double x) {
  if (x == 0) return 0;
  n = ClampInt(n, 0, 20);
  if (n == 0) return IntPart(x > 0 ? x + 0.5 : x - 0.5);
  const double q = FloatPower(n, 0.1);
  const double b = x > 0 ? x / q + 0.5 : x / q - 0.5;
  // A value too large to scale has no digits at that place: it stays as it is
  // (scaling it would give an infinity).
  if (std::isinf(b)) return x;
  return IntPart(b) * q;
}

int64_t TruncateCurrency(int n, int64_t c) {
  const int64_t unit = Pow10(4 - ClampInt(n, 0, 4));
  return c - c % unit;
}

int64_t RoundCurrency(int n, int64_t c) {
  const uint64_t unit = static_cast<uint64_t>(Pow10(4 - ClampInt(n, 0, 4)));
  const bool negative = c < 0;
  uint64_t mag = Magnitude(c);
  const uint64_t rest = mag % unit;
  mag -= rest;
  const uint64_t limit = negative ? kNegLimit : static_cast<uint64_t>(kCurrMax);
  if (rest * 2 >= unit && mag <= limit - unit) mag += unit;
  return Signed(negative, mag);
}

int64_t CurrencyIntPart(int64_t c) { return c - c % kCurrencyScale; }

int64_t CurrencyPower(int n, int64_t c) {
  int64_t r = kCurrencyScale;
  for (int i = 0; i < n; ++i) {
    const __int128 p = static_cast<__int128>(r) * c;
    const bool negative = p < 0;
    const unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-p) : static_cast<unsigned __int128>(p);
    unsigned __int128 q = mag / kCurrencyScale;
    if (mag % kCurrencyScale * 2 >= kCurrencyScale) ++q;
    if (q > (negative ? kNegLimit : static_cast<uint64_t>(kCurrMax))) return negative ? kCurrMin : kCurrMax;
    r = Signed(negative, static_cast<uint64_t>(q));
  }
  return r;
}

int64_t PackedDecimalToCurrency(int64_t v) {
  const bool negative = v < 0;
  AnsiString digits = std::to_string(Magnitude(v));
  const int d = digits.back() - '0';
  digits.pop_back();
  if (digits.size() < static_cast<size_t>(d)) digits.insert(0, static_cast<size_t>(d) - digits.size(), '0');
  AnsiString text = negative ? "-" : "";
  const size_t integerDigits = digits.size() - static_cast<size_t>(d);
  text += integerDigits == 0 ? AnsiString("0") : digits.substr(0, integerDigits);
  text += '.';
  text += digits.substr(integerDigits);
  int64_t c = 0;
  if (!TryTextToCurrency(text, '.', c)) c = negative ? kCurrMin : kCurrMax;  // beyond the range: clamp
  return c;
}

bool TryTextToCurrency(std::string_view text, char separator, int64_t& c) {
  size_t i = 0, e = text.size();
  while (i < e && IsBlank(text[i])) ++i;
  while (e > i && IsBlank(text[e - 1])) --e;
  bool negative = false;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Collect the significant digits and where the decimal point falls.
  AnsiString digits;
  int64_t pointAt = -1;  // digits before the point
  bool any = false;
  for (; i < e; ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      any = true;
      if (!(digits.empty() && ch == '0')) digits += ch;
      else if (pointAt >= 0) digits += ch;  // zeros after the point keep their place
    } else if ((ch == separator || ch == '.') && pointAt < 0) {
      pointAt = static_cast<int64_t>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  if (pointAt < 0) pointAt = static_cast<int64_t>(digits.size());
  int64_t exponent = 0;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < e && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i == e) return false;
    for (; i < e; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != e) return false;

  // Value = 0.digits * 10^(pointAt + exponent); scaled by 10^4.
  const int64_t integerDigits = pointAt + exponent + 4;  // digits before the currency unit point
  const uint64_t limit = negative ? kNegLimit : static_cast<uint64_t>(kCurrMax);
  uint64_t mag = 0;
  const int64_t n = static_cast<int64_t>(digits.size());
  bool roundUp = false;
  if (integerDigits < 0) {
    c = 0;  // below half of the last currency place
    return true;
  }
  for (int64_t k = 0; k < std::max<int64_t>(n, integerDigits); ++k) {
    const int digit = k < n ? digits[static_cast<size_t>(k)] - '0' : 0;
    if (k < integerDigits) {
      if (mag > (limit - static_cast<uint64_t>(digit)) / 10) return false;
      mag = mag * 10 + static_cast<uint64_t>(digit);
    } else {
      roundUp = digit >= 5;
      break;
    }
  }
  if (roundUp) {
    if (mag == limit) return false;
    ++mag;
  }
  c = Signed(negative, mag);
  return true;
}

AnsiString CurrencyToText(int64_t c, char separator) {
  const uint64_t mag = Magnitude(c);
  AnsiString s = c < 0 ? "-" : "";
  s += std::to_string(mag / kCurrencyScale);
  uint64_t frac = mag % kCurrencyScale;
  if (frac != 0) {
    AnsiString f = std::to_string(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    s += separator;
    s += f;
  }
  return s;
}

}  // namespace kelvor

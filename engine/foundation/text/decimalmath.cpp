// Decimal arithmetic on floats and currency values; currency text forms.
#include "foundation/text/decimalmath.h"

#include <cmath>
#include <limits>

namespace kelvor {

namespace {

// Cuts, rounds and raises doubles and scaled 64-bit currency amounts, and turns currency amounts
// into text and back. The double functions build powers by repeated multiplication. Currency
// rounding, powers and parsing work on a sign and an unsigned magnitude, split by Magnitude and
// joined by Signed, with the limit for that sign checked before the join. Packed decimals are
// rewritten as text and parsed, so they share the parser's rounding and range check.
constexpr int64_t kCurrMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kCurrMin = std::numeric_limits<int64_t>::min();
constexpr uint64_t kNegLimit = uint64_t{1} << 63;

// Negating in unsigned arithmetic gives 2^63 for the lowest int64_t, where a signed negation would
// overflow.
uint64_t Magnitude(int64_t C) { return C < 0 ? 0 - static_cast<uint64_t>(C) : static_cast<uint64_t>(C); }

// A magnitude of 2^63 is valid only with Negative set, so callers compare with the limit of the
// sign first.
int64_t Signed(bool Negative, uint64_t Mag) {
  return Negative ? static_cast<int64_t>(0 - Mag) : static_cast<int64_t>(Mag);
}

int64_t Pow10(int N) {
  int64_t p = 1;
  for (int i = 0; i < N; ++i) p *= 10;
  return p;
}

int ClampInt(int N, int Lo, int Hi) { return N < Lo ? Lo : N > Hi ? Hi : N; }

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

}  // namespace

double FloatPower(int N, double X) {
  N = ClampInt(N, 0, 255);
  double r = 1.0;
  for (int i = 0; i < N; ++i) r *= X;
  return r;
}

double IntPart(double X) { return std::trunc(X); }

double TruncateFloat(int N, double X) {
  if (X == 0) return 0;
  N = ClampInt(N, 0, 20);
  const double p = FloatPower(N, 10.0);
  const double scaled = X * p;
  // The 64-bit truncation: a value outside its range (or NaN) is left as it is.
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) return X;
  return static_cast<double>(static_cast<int64_t>(scaled)) / p;
}

double RoundFloat(int N, double X) {
  if (X == 0) return 0;
  N = ClampInt(N, 0, 20);
  if (N == 0) return IntPart(X > 0 ? X + 0.5 : X - 0.5);
  // Digits are shifted by dividing by 0.1^n: 1.237 to two places becomes about 123.7, then 124.2
  // with the half, is cut to 124 and scaled back to about 1.24.
  const double q = FloatPower(N, 0.1);
  const double b = X > 0 ? X / q + 0.5 : X / q - 0.5;
  // A value too large to scale has no digits at that place: it stays as it is
  // (scaling it would give an infinity).
  if (std::isinf(b)) return X;
  return IntPart(b) * q;
}

int64_t TruncateCurrency(int N, int64_t C) {
  const int64_t unit = Pow10(4 - ClampInt(N, 0, 4));
  // The remainder takes the sign of C, so the cut goes toward zero: -12399 at two decimals has
  // unit 100 and remainder -99, giving -12300.
  return C - C % unit;
}

int64_t RoundCurrency(int N, int64_t C) {
  const uint64_t unit = static_cast<uint64_t>(Pow10(4 - ClampInt(N, 0, 4)));
  const bool negative = C < 0;
  uint64_t mag = Magnitude(C);
  const uint64_t rest = mag % unit;
  mag -= rest;
  const uint64_t limit = negative ? kNegLimit : static_cast<uint64_t>(kCurrMax);
  // If another unit would pass the limit, the value stays on the lower grid step. At two decimals
  // 12350 has rest 50 and becomes 12400.
  if (rest * 2 >= unit && mag <= limit - unit) mag += unit;
  return Signed(negative, mag);
}

int64_t CurrencyIntPart(int64_t C) { return C - C % kCurrencyScale; }

int64_t CurrencyPower(int N, int64_t C) {
  int64_t r = kCurrencyScale;
  for (int i = 0; i < N; ++i) {
    // The product of two 64-bit factors needs 128 bits. 1.5 squared is 15000 * 15000 = 225000000,
    // divided by the scale to 22500.
    const __int128 p = static_cast<__int128>(r) * C;
    const bool negative = p < 0;
    const unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-p) : static_cast<unsigned __int128>(p);
    unsigned __int128 q = mag / kCurrencyScale;
    if (mag % kCurrencyScale * 2 >= kCurrencyScale) ++q;
    if (q > (negative ? kNegLimit : static_cast<uint64_t>(kCurrMax))) return negative ? kCurrMin : kCurrMax;
    r = Signed(negative, static_cast<uint64_t>(q));
  }
  return r;
}

int64_t PackedDecimalToCurrency(int64_t V) {
  const bool negative = V < 0;
  AnsiString digits = std::to_string(Magnitude(V));
  const int d = digits.back() - '0';
  digits.pop_back();
  // Pads so that d decimals exist: 53 means three decimals of 5, so 5 becomes 005 and the text
  // 0.005.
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

bool TryTextToCurrency(std::string_view Text, char Separator, int64_t& C) {
  size_t i = 0, e = Text.size();
  while (i < e && IsBlank(Text[i])) ++i;
  while (e > i && IsBlank(Text[e - 1])) --e;
  bool negative = false;
  if (i < e && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';

  // Collect the significant digits and where the decimal point falls.
  AnsiString digits;
  int64_t pointAt = -1;  // digits before the point
  bool any = false;
  for (; i < e; ++i) {
    const char ch = Text[i];
    if (ch >= '0' && ch <= '9') {
      any = true;
      // Leading zeros before the point carry no value and are dropped; in 0.05 the digits become
      // 05 with pointAt 0.
      if (!(digits.empty() && ch == '0')) digits += ch;
      else if (pointAt >= 0) digits += ch;  // zeros after the point keep their place
    } else if ((ch == Separator || ch == '.') && pointAt < 0) {
      pointAt = static_cast<int64_t>(digits.size());
    } else {
      break;
    }
  }
  if (!any) return false;
  if (pointAt < 0) pointAt = static_cast<int64_t>(digits.size());
  int64_t exponent = 0;
  if (i < e && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < e && (Text[i] == '+' || Text[i] == '-')) expNegative = Text[i++] == '-';
    if (i == e) return false;
    for (; i < e; ++i) {
      if (Text[i] < '0' || Text[i] > '9') return false;
      // Growth stops at six digits, which keeps a long exponent from overflowing.
      if (exponent < 100000) exponent = exponent * 10 + (Text[i] - '0');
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
    C = 0;  // below half of the last currency place
    return true;
  }
  for (int64_t k = 0; k < std::max<int64_t>(n, integerDigits); ++k) {
    const int digit = k < n ? digits[static_cast<size_t>(k)] - '0' : 0;
    if (k < integerDigits) {
      if (mag > (limit - static_cast<uint64_t>(digit)) / 10) return false;
      mag = mag * 10 + static_cast<uint64_t>(digit);
    } else {
      // The first dropped digit alone settles half away from zero, whatever follows it.
      roundUp = digit >= 5;
      break;
    }
  }
  if (roundUp) {
    if (mag == limit) return false;
    ++mag;
  }
  C = Signed(negative, mag);
  return true;
}

AnsiString CurrencyToText(int64_t C, char Separator) {
  const uint64_t mag = Magnitude(C);
  AnsiString s = C < 0 ? "-" : "";
  s += std::to_string(mag / kCurrencyScale);
  uint64_t frac = mag % kCurrencyScale;
  if (frac != 0) {
    AnsiString f = std::to_string(frac);
    // 0.05 has frac 500; without the padding to 0500 it would read as 0.5.
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    s += Separator;
    s += f;
  }
  return s;
}

}  // namespace kelvor

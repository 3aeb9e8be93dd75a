// Whole numbers from text, as the form library reads them.
#include "platform/data/core/numbertext.h"

#include <limits>
#include <optional>
#include <type_traits>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace kelvor::platform {

namespace {

struct TParsedNumber {
  bool Negative = false;
  bool Hex = false;
  uint64_t Magnitude = 0;
};

// Sign, base and magnitude of the text; nothing when it is no number or its
// magnitude exceeds `Limit`.
std::optional<TParsedNumber> ParseNumber(const QString& Text, uint64_t Limit) {
  TParsedNumber parsed;
  qsizetype i = 0;
  const qsizetype n = Text.size();
  while (i < n && Text[i] == u' ') ++i;
  if (i < n && (Text[i] == u'-' || Text[i] == u'+')) parsed.Negative = Text[i++] == u'-';
  if (i < n && (Text[i] == u'$' || Text[i] == u'x' || Text[i] == u'X')) {
    parsed.Hex = true;
    ++i;
  } else if (i + 1 < n && Text[i] == u'0' && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
    parsed.Hex = true;
    i += 2;
  }
  if (i == n) return std::nullopt;
  const uint64_t base = parsed.Hex ? 16 : 10;
  for (; i < n; ++i) {
    const char16_t c = Text[i].unicode();
    uint64_t digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (parsed.Hex && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (parsed.Hex && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    if (parsed.Magnitude > (Limit - digit) / base) return std::nullopt;
    parsed.Magnitude = parsed.Magnitude * base + digit;
  }
  return parsed;
}

template <class TInt>
bool TryParseInteger(const QString& Text, TInt& Value) {
  using TBits = std::make_unsigned_t<TInt>;
  const auto parsed = ParseNumber(Text, std::numeric_limits<TBits>::max());
  if (!parsed) return false;
  if (!parsed->Hex) {
    // Decimal: up to the type's maximum, one more with a minus sign.
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<TInt>::max()) + (parsed->Negative ? 1 : 0);
    if (parsed->Magnitude > max) return false;
  }
  // Two's complement in unsigned arithmetic: hexadecimal values wrap into the sign.
  const TBits bits = static_cast<TBits>(parsed->Magnitude);
  Value = static_cast<TInt>(parsed->Negative ? static_cast<TBits>(0u - bits) : bits);
  return true;
}

}  // namespace

bool TryStrToInt(const QString& Text, int32_t& Value) { return TryParseInteger(Text, Value); }
bool TryStrToInt64(const QString& Text, int64_t& Value) { return TryParseInteger(Text, Value); }

int32_t StrToInt(const QString& Text) {
  int32_t value = 0;
  if (!TryStrToInt(Text, value)) ConvertErrorFmt(SInvalidInteger, {Text});
  return value;
}

QString IntToStr(int64_t Value) { return QString::number(static_cast<qlonglong>(Value)); }

}  // namespace kelvor::platform

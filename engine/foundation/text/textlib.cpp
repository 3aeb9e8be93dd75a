// Engine text comparison, case mapping, pattern matching and key encoding.
#include "foundation/text/textlib.h"

#include <bit>
#include <cstring>
#include <vector>

#include "foundation/base/localetable.h"
#include "foundation/text/collation.h"

namespace kelvor {

namespace {

std::string_view UpToZero(std::string_view s) {
  const size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

// Byte i of a text whose terminator sits at its end.
unsigned char ByteAt(std::string_view s, size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

// Byte order with the terminator taking part, over at most `count` bytes,
// stopping after the terminator of the first text.
int CompareTerminated(std::string_view a, std::string_view b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char ca = ByteAt(a, i);
    const unsigned char cb = ByteAt(b, i);
    if (ca != cb) return ca > cb ? 1 : -1;
    if (ca == 0) return 0;
  }
  return 0;
}

template <typename Int>
uint8_t* PutBigEndian(Int value, uint8_t* key) {
  for (int shift = (sizeof(Int) - 1) * 8; shift >= 0; shift -= 8) *key++ = static_cast<uint8_t>(value >> shift);
  return key;
}

}  // namespace

int CompareBytes(const void* first, const void* second, uint16_t count, bool descending) {
  if (first == nullptr) return 1;
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  for (uint16_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) {
      const int r = a[i] > b[i] ? 1 : -1;
      return descending ? -r : r;
    }
  }
  return 0;
}

int LocaleCompare(uint32_t localeID, std::string_view a, std::string_view b, bool caseInsensitive,
                  size_t partial) {
  a = UpToZero(a);
  b = UpToZero(b);
  if (localeID != 0) {
    if (partial != 0) {
      a = a.substr(0, std::min(a.size(), partial));
      b = b.substr(0, std::min(b.size(), partial));
    }
    return CollateAnsi(localeID, caseInsensitive ? TCollationMode::IgnoreCase : TCollationMode::CaseSensitive, a,
                       b);
  }
  const size_t count = partial == 0 ? a.size() + 1 : partial;
  if (!caseInsensitive) return CompareTerminated(a, b, count);
  return CompareTerminated(AnsiUpperCase(a), AnsiUpperCase(b), count);
}

int CompareTextAnsi(std::string_view a, std::string_view b) {
  return CollateAnsi(kUserDefaultLocaleID, TCollationMode::IgnoreCaseOnly, a, b);
}

int CompareLocaleChars(uint32_t localeID, unsigned char a, unsigned char b) {
  if (localeID == 0) return CompareBytes(&a, &b, 1);
  const char ca = static_cast<char>(a);
  const char cb = static_cast<char>(b);
  return CollateAnsi(localeID, TCollationMode::CaseSensitive, std::string_view(&ca, a != 0),
                     std::string_view(&cb, b != 0));
}

int CompareLocaleChar(uint32_t localeID, unsigned char a, unsigned char b) {
  return CompareLocaleChars(localeID, a, b);
}

int CompareCharAt(uint32_t localeID, std::string_view a, size_t ia, std::string_view b, size_t ib) {
  // No byte of Windows-1252 leads a double-byte character: the first bytes decide.
  return CompareLocaleChars(localeID, ByteAt(a, ia), ByteAt(b, ib));
}

void NextCharPos(uint32_t localeID, std::string_view text, size_t& pos) {
  if (localeID == 0 || pos < text.size()) ++pos;
}

void LocaleUpperCase(uint32_t localeID, char* text, size_t size) {
  for (size_t i = 0; i < size && text[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    text[i] = static_cast<char>(localeID == 0 ? AnsiUpperChar(c) : LocaleUpperChar(localeID, c));
  }
}

void LocaleLowerCase(uint32_t localeID, char* text, size_t size) {
  for (size_t i = 0; i < size && text[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    text[i] = static_cast<char>(localeID == 0 ? AnsiLowerChar(c) : LocaleLowerChar(localeID, c));
  }
}

void LocaleUpperCase(uint32_t localeID, AnsiString& text) { LocaleUpperCase(localeID, text.data(), text.size()); }
void LocaleLowerCase(uint32_t localeID, AnsiString& text) { LocaleLowerCase(localeID, text.data(), text.size()); }

bool MatchLikePattern(uint32_t localeID, std::string_view value, std::string_view pattern, char escape) {
  value = UpToZero(value);
  pattern = UpToZero(pattern);
  size_t v = 0;
  size_t p = 0;
  bool remembered = false;
  size_t percentPos = 0;
  size_t percentValue = 0;

  // Re-enters the remembered '%' with the value one character further on.
  auto goBack = [&]() -> bool {
    if (!remembered) return false;
    remembered = false;
    p = percentPos;
    v = percentValue;
    NextCharPos(localeID, value, v);
    return true;
  };

  for (;;) {
    const std::string_view rest = p < pattern.size() ? pattern.substr(p) : std::string_view();
    if (rest == "%" || (localeID != 0 && !rest.empty() && rest.find('%') != std::string_view::npos &&
                        LocaleCompare(localeID, rest, "%", false) == 0))
      return true;
    const bool valueDone = v >= value.size();
    const bool patternDone = p >= pattern.size();
    if (valueDone && !patternDone) {
      if (goBack()) continue;
      return false;
    }
    if (valueDone && patternDone) return true;
    if (patternDone) {  // value left over: only a '%' can take it
      if (goBack()) continue;
      return false;
    }

    bool literal = false;
    if (escape != 0 && pattern[p] == escape) {
      NextCharPos(localeID, pattern, p);
      literal = true;
      if (p >= pattern.size()) {  // a trailing escape character matches nothing
        if (goBack()) continue;
        return false;
      }
    }
    if (!literal && pattern[p] == '%') {
      remembered = true;
      percentPos = p;
      percentValue = v;
      NextCharPos(localeID, pattern, p);
      continue;
    }
    if (!literal && pattern[p] == '_') {
      NextCharPos(localeID, pattern, p);
      NextCharPos(localeID, value, v);
      continue;
    }
    if (CompareCharAt(localeID, value, v, pattern, p) == 0) {
      NextCharPos(localeID, pattern, p);
      NextCharPos(localeID, value, v);
      continue;
    }
    if (goBack()) continue;
    return false;
  }
}

bool SameWildcardChar(std::string_view a, std::string_view b, bool caseSensitive) {
  if (a == b) return true;
  return CollateAnsi(kUserDefaultLocaleID, caseSensitive ? TCollationMode::Full : TCollationMode::IgnoreCaseOnly, a,
                     b) == 0;
}

namespace {

// The recursive wildcard rules, memoised over (name position, pattern
// position) so that patterns with many wildcards stay polynomial.
class WildcardMatcher {
 public:
  WildcardMatcher(std::string_view name, std::string_view pattern, bool sqlMode, bool caseSensitive,
                  std::string_view escape)
      : name_(name),
        pattern_(pattern),
        anyRun_(sqlMode ? '%' : '*'),
        sqlMode_(sqlMode),
        caseSensitive_(caseSensitive),
        escape_(escape),
        memo_((name.size() + 1) * (pattern.size() + 1), -1) {}

  bool Match(size_t n, size_t p) {
    int8_t& m = memo_[n * (pattern_.size() + 1) + p];
    if (m < 0) m = Rules(n, p) ? 1 : 0;
    return m == 1;
  }

 private:
  bool Same(size_t n, size_t p) const {
    return SameWildcardChar(name_.substr(n, 1), pattern_.substr(p, 1), caseSensitive_);
  }

  bool Rules(size_t n, size_t p) {
    const std::string_view pat = pattern_.substr(p);
    const size_t nameLeft = name_.size() - n;
    if (pat.size() == 1 && pat[0] == anyRun_) return true;
    if (nameLeft == 0) return pat.empty();
    if (pat.empty()) return false;
    if (escape_.size() == 1 && pat[0] == escape_[0] && pat.size() >= 2)
      return Same(n, p + 1) && Match(n + 1, p + 2);
    if (pat[0] == anyRun_) return Match(n, p + 1) || Match(n + 1, p);
    if (sqlMode_ && pat[0] == '_') return Match(n + 1, p + 1);
    return Same(n, p) && Match(n + 1, p + 1);
  }

  std::string_view name_;
  std::string_view pattern_;
  char anyRun_;
  bool sqlMode_;
  bool caseSensitive_;
  std::string_view escape_;
  std::vector<int8_t> memo_;
};

}  // namespace

bool MatchWildcard(std::string_view name, std::string_view pattern, bool sqlMode, bool caseSensitive,
                   std::string_view escape) {
  WildcardMatcher m(UpToZero(name), UpToZero(pattern), sqlMode, caseSensitive, escape);
  return m.Match(0, 0);
}

uint8_t* SmallIntToKey(int16_t value, uint8_t* key) {
  return PutBigEndian(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u), key);
}

uint8_t* WordToKey(uint16_t value, uint8_t* key) { return PutBigEndian(value, key); }

uint8_t* IntegerToKey(int32_t value, uint8_t* key) {
  return PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, key);
}

uint8_t* LargeIntToKey(int64_t value, uint8_t* key) {
  return PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, key);
}

uint8_t* CurrencyToKey(int64_t value, uint8_t* key) { return LargeIntToKey(value, key); }

uint8_t* FloatToKey(double value, uint8_t* key) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (value >= 0)
    bits |= 0x8000000000000000ull;
  else
    bits = ~bits;
  return PutBigEndian(bits, key);
}

}  // namespace kelvor

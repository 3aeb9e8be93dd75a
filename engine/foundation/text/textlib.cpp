// Engine text comparison, case mapping, pattern matching and key encoding.
#include "foundation/text/textlib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "foundation/base/localetable.h"
#include "foundation/text/collation.h"
#include "foundation/text/namelead.h"

namespace kelvor {

namespace {

std::string_view UpToZero(std::string_view S) {
  const size_t z = S.find('\0');
  return z == std::string_view::npos ? S : S.substr(0, z);
}

// Byte i of a text whose terminator sits at its end.
unsigned char ByteAt(std::string_view S, size_t I) {
  return I < S.size() ? static_cast<unsigned char>(S[I]) : 0;
}

// Byte order with the terminator taking part, over at most `Count` bytes,
// stopping after the terminator of the first text.
int CompareTerminated(std::string_view A, std::string_view B, size_t Count) {
  for (size_t i = 0; i < Count; ++i) {
    const unsigned char ca = ByteAt(A, i);
    const unsigned char cb = ByteAt(B, i);
    if (ca != cb) return ca > cb ? 1 : -1;
    if (ca == 0) return 0;
  }
  return 0;
}

template <typename Int>
uint8_t* PutBigEndian(Int Value, uint8_t* Key) {
  for (int shift = (sizeof(Int) - 1) * 8; shift >= 0; shift -= 8) *Key++ = static_cast<uint8_t>(Value >> shift);
  return Key;
}

}  // namespace

int CompareBytes(const void* First, const void* Second, uint16_t Count, bool Descending) {
  if (First == nullptr) return 1;
  const auto* a = static_cast<const unsigned char*>(First);
  const auto* b = static_cast<const unsigned char*>(Second);
  for (uint16_t i = 0; i < Count; ++i) {
    if (a[i] != b[i]) {
      const int r = a[i] > b[i] ? 1 : -1;
      return Descending ? -r : r;
    }
  }
  return 0;
}

int LocaleCompare(uint32_t LocaleID, std::string_view A, std::string_view B, bool CaseInsensitive,
                  size_t Partial) {
  A = UpToZero(A);
  B = UpToZero(B);
  if (LocaleID != 0) {
    if (Partial != 0) {
      A = A.substr(0, std::min(A.size(), Partial));
      B = B.substr(0, std::min(B.size(), Partial));
    }
    return CollateAnsi(LocaleID, CaseInsensitive ? TCollationMode::IgnoreCase : TCollationMode::CaseSensitive, A,
                       B);
  }
  const size_t count = Partial == 0 ? A.size() + 1 : Partial;
  if (!CaseInsensitive) return CompareTerminated(A, B, count);
  return CompareTerminated(AnsiUpperCase(A), AnsiUpperCase(B), count);
}

int CompareTextAnsi(std::string_view A, std::string_view B) {
  return CollateAnsi(kUserDefaultLocaleID, TCollationMode::IgnoreCaseOnly, A, B);
}

bool IsPlainAsciiName(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(),
                     [](char C) { return IsAsciiNameChar(static_cast<unsigned char>(C)); });
}

bool SameTextAnsi(std::string_view A, std::string_view B) {
  // Nearly every name and keyword is made of ASCII letters, digits and
  // underscores: the names' collation has no contraction among them and
  // weighs each alike but for case, so equality is equality without case.
  // Two such characters that differ without case differ in their first
  // weight, after a common stretch of such characters: the texts differ,
  // whatever follows (most names looked up in a list differ early).
  // The same bytes are the same text (a name looked up as it was written).
  if (A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size()) == 0) return true;
  const size_t common = std::min(A.size(), B.size());
  size_t i = 0;
  for (; i < common; ++i) {
    const auto a = static_cast<unsigned char>(A[i]);
    const auto b = static_cast<unsigned char>(B[i]);
    if (!IsAsciiNameChar(a) || !IsAsciiNameChar(b)) break;
    if (FoldAsciiCase(a) != FoldAsciiCase(b)) return false;
  }
  if (i == common) {
    if (A.size() == B.size()) return true;
    // One text is the other and more: when the rest is of such characters too
    // it weighs more.
    const std::string_view rest = (A.size() > B.size() ? A : B).substr(common);
    if (IsPlainAsciiName(rest)) return false;
  }
  // Anything else (paths, accented names) is rare: the collation answers,
  // and no per-locale class table is built for it.
  return CompareTextAnsi(A, B) == 0;
}

int CompareLocaleChars(uint32_t LocaleID, unsigned char A, unsigned char B) {
  if (LocaleID == 0) return CompareBytes(&A, &B, 1);
  const char ca = static_cast<char>(A);
  const char cb = static_cast<char>(B);
  return CollateAnsi(LocaleID, TCollationMode::CaseSensitive, std::string_view(&ca, A != 0),
                     std::string_view(&cb, B != 0));
}

int CompareLocaleChar(uint32_t LocaleID, unsigned char A, unsigned char B) {
  return CompareLocaleChars(LocaleID, A, B);
}

int CompareCharAt(uint32_t LocaleID, std::string_view A, size_t Ia, std::string_view B, size_t Ib) {
  // No byte of Windows-1252 leads a double-byte character: the first bytes decide.
  return CompareLocaleChars(LocaleID, ByteAt(A, Ia), ByteAt(B, Ib));
}

void NextCharPos(uint32_t LocaleID, std::string_view Text, size_t& Pos) {
  if (LocaleID == 0 || Pos < Text.size()) ++Pos;
}

void LocaleUpperCase(uint32_t LocaleID, char* Text, size_t Size) {
  for (size_t i = 0; i < Size && Text[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    Text[i] = static_cast<char>(LocaleID == 0 ? AnsiUpperChar(c) : LocaleUpperChar(LocaleID, c));
  }
}

void LocaleLowerCase(uint32_t LocaleID, char* Text, size_t Size) {
  for (size_t i = 0; i < Size && Text[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    Text[i] = static_cast<char>(LocaleID == 0 ? AnsiLowerChar(c) : LocaleLowerChar(LocaleID, c));
  }
}

void LocaleUpperCase(uint32_t LocaleID, AnsiString& Text) { LocaleUpperCase(LocaleID, Text.data(), Text.size()); }
void LocaleLowerCase(uint32_t LocaleID, AnsiString& Text) { LocaleLowerCase(LocaleID, Text.data(), Text.size()); }

bool MatchLikePattern(uint32_t LocaleID, std::string_view Value, std::string_view Pattern, char Escape) {
  Value = UpToZero(Value);
  Pattern = UpToZero(Pattern);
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
    NextCharPos(LocaleID, Value, v);
    return true;
  };

  for (;;) {
    const std::string_view rest = p < Pattern.size() ? Pattern.substr(p) : std::string_view();
    if (rest == "%" || (LocaleID != 0 && !rest.empty() && rest.find('%') != std::string_view::npos &&
                        LocaleCompare(LocaleID, rest, "%", false) == 0))
      return true;
    const bool valueDone = v >= Value.size();
    const bool patternDone = p >= Pattern.size();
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
    if (Escape != 0 && Pattern[p] == Escape) {
      NextCharPos(LocaleID, Pattern, p);
      literal = true;
      if (p >= Pattern.size()) {  // a trailing escape character matches nothing
        if (goBack()) continue;
        return false;
      }
    }
    if (!literal && Pattern[p] == '%') {
      remembered = true;
      percentPos = p;
      percentValue = v;
      NextCharPos(LocaleID, Pattern, p);
      continue;
    }
    if (!literal && Pattern[p] == '_') {
      NextCharPos(LocaleID, Pattern, p);
      NextCharPos(LocaleID, Value, v);
      continue;
    }
    if (CompareCharAt(LocaleID, Value, v, Pattern, p) == 0) {
      NextCharPos(LocaleID, Pattern, p);
      NextCharPos(LocaleID, Value, v);
      continue;
    }
    if (goBack()) continue;
    return false;
  }
}

bool SameWildcardChar(std::string_view A, std::string_view B, bool CaseSensitive) {
  if (A == B) return true;
  return CollateAnsi(kUserDefaultLocaleID, CaseSensitive ? TCollationMode::Full : TCollationMode::IgnoreCaseOnly, A,
                     B) == 0;
}

namespace {

// The recursive wildcard rules, memoised over (name position, pattern
// position) so that patterns with many wildcards stay polynomial.
class WildcardMatcher {
 public:
  WildcardMatcher(std::string_view Name, std::string_view Pattern, bool SqlMode, bool CaseSensitive,
                  std::string_view Escape)
      : name_(Name),
        pattern_(Pattern),
        anyRun_(SqlMode ? '%' : '*'),
        sqlMode_(SqlMode),
        caseSensitive_(CaseSensitive),
        escape_(Escape),
        memo_((Name.size() + 1) * (Pattern.size() + 1), -1) {}

  bool Match(size_t N, size_t P) {
    int8_t& m = memo_[N * (pattern_.size() + 1) + P];
    if (m < 0) m = Rules(N, P) ? 1 : 0;
    return m == 1;
  }

 private:
  bool Same(size_t N, size_t P) const {
    return SameWildcardChar(name_.substr(N, 1), pattern_.substr(P, 1), caseSensitive_);
  }

  bool Rules(size_t N, size_t P) {
    const std::string_view pat = pattern_.substr(P);
    const size_t nameLeft = name_.size() - N;
    if (pat.size() == 1 && pat[0] == anyRun_) return true;
    if (nameLeft == 0) return pat.empty();
    if (pat.empty()) return false;
    if (escape_.size() == 1 && pat[0] == escape_[0] && pat.size() >= 2)
      return Same(N, P + 1) && Match(N + 1, P + 2);
    if (pat[0] == anyRun_) return Match(N, P + 1) || Match(N + 1, P);
    if (sqlMode_ && pat[0] == '_') return Match(N + 1, P + 1);
    return Same(N, P) && Match(N + 1, P + 1);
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

bool MatchWildcard(std::string_view Name, std::string_view Pattern, bool SqlMode, bool CaseSensitive,
                   std::string_view Escape) {
  WildcardMatcher m(UpToZero(Name), UpToZero(Pattern), SqlMode, CaseSensitive, Escape);
  return m.Match(0, 0);
}

uint8_t* SmallIntToKey(int16_t Value, uint8_t* Key) {
  return PutBigEndian(static_cast<uint16_t>(static_cast<uint16_t>(Value) ^ 0x8000u), Key);
}

uint8_t* WordToKey(uint16_t Value, uint8_t* Key) { return PutBigEndian(Value, Key); }

uint8_t* IntegerToKey(int32_t Value, uint8_t* Key) {
  return PutBigEndian(static_cast<uint32_t>(Value) ^ 0x80000000u, Key);
}

uint8_t* LargeIntToKey(int64_t Value, uint8_t* Key) {
  return PutBigEndian(static_cast<uint64_t>(Value) ^ 0x8000000000000000ull, Key);
}

uint8_t* CurrencyToKey(int64_t Value, uint8_t* Key) { return LargeIntToKey(Value, Key); }

uint8_t* FloatToKey(double Value, uint8_t* Key) {
  uint64_t bits = std::bit_cast<uint64_t>(Value);
  if (Value >= 0)
    bits |= 0x8000000000000000ull;
  else
    bits = ~bits;
  return PutBigEndian(bits, Key);
}

}  // namespace kelvor

// Windows-1252 tables and the conversions built on them.
#include "foundation/base/codepage.h"

#include <algorithm>
#include <array>

namespace kelvor {

namespace {

// Code points of bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Both tables start as the identity, so a byte that gets no partner maps to itself in either
// direction. The constructor is constexpr and kCase is a constexpr object, so no start-up code has
// to run before the first look-up.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  constexpr CaseTables() {
    for (int c = 0; c < 256; ++c) {
      upper[c] = static_cast<unsigned char>(c);
      lower[c] = static_cast<unsigned char>(c);
    }
    auto pair = [this](int Up, int Low) {
      upper[Low] = static_cast<unsigned char>(Up);
      lower[Up] = static_cast<unsigned char>(Low);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    // The range stops at 0xDE because 0xDF has no upper case here, and its would-be partner 0xFF
    // belongs to 0x9F below.
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) pair(c, c + 32);  // 0xD7 x and 0xF7 division sign are no letters
    pair(0x8A, 0x9A);  // S with caron
    pair(0x8C, 0x9C);  // ligature OE
    pair(0x8E, 0x9E);  // Z with caron
    pair(0x9F, 0xFF);  // Y with diaeresis
  }
};

constexpr CaseTables kCase;

// The lead byte carries the sequence length in its high bits, and each later byte carries six bits
// under 10. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `I`; malformed input yields U+FFFD and one byte.
char32_t NextUtf8(std::string_view S, size_t& I) {
  const auto b0 = static_cast<unsigned char>(S[I]);
  if (b0 < 0x80) {
    ++I;
    return b0;
  }
  // A stray continuation byte (10xxxxxx) or a lead byte from 0xF8 up gives -1.
  const int extra = (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
  // The sign test must come first, so that -1 is never added to the unsigned index. The second
  // test catches a sequence cut off by the end of the text.
  if (extra < 0 || I + extra >= S.size()) {
    ++I;
    return 0xFFFD;
  }
  // Drops the length bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // further bytes.
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(S[I + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: C3
      // 41 yields U+FFFD, then 'A'.
      ++I;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  I += extra + 1;
  return cp;
}

}  // namespace

char16_t AnsiCharToUnicode(unsigned char C) {
  return (C >= 0x80 && C < 0xA0) ? kHighControls[C - 0x80] : static_cast<char16_t>(C);
}

bool IsAnsiRepresentable(char32_t Cp) {
  if (Cp < 0x80 || (Cp >= 0xA0 && Cp < 0x100)) return true;
  for (char16_t u : kHighControls)
    if (u == Cp) return true;
  return false;
}

// Inverts AnsiCharToUnicode. No value occurs twice in the table, so the first match is the only
// one: 0x2122 stands at index 25 and gives 0x99.
unsigned char UnicodeToAnsiChar(char32_t Cp, unsigned char Fallback) {
  if (Cp < 0x80 || (Cp >= 0xA0 && Cp < 0x100)) return static_cast<unsigned char>(Cp);
  for (size_t k = 0; k < kHighControls.size(); ++k)
    if (kHighControls[k] == Cp) return static_cast<unsigned char>(0x80 + k);
  return Fallback;
}

unsigned char AnsiUpperChar(unsigned char C) { return kCase.upper[C]; }
unsigned char AnsiLowerChar(unsigned char C) { return kCase.lower[C]; }

AnsiString AnsiUpperCase(std::string_view Text) {
  AnsiString out(Text);
  for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return out;
}

AnsiString AnsiLowerCase(std::string_view Text) {
  AnsiString out(Text);
  for (char& c : out) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
  return out;
}

// Unequal lengths settle the answer early because case mapping never changes a text's length.
bool SameTextAnsiCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (AnsiUpperChar(static_cast<unsigned char>(A[i])) != AnsiUpperChar(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

std::string AnsiToUtf8(std::string_view Text) {
  // Bytes below 0x80 are the same in both (every path of the file layer).
  if (std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return std::string(Text);
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) AppendUtf8(out, AnsiCharToUnicode(static_cast<unsigned char>(c)));
  return out;
}

AnsiString Utf8ToAnsi(std::string_view Utf8) {
  AnsiString out;
  out.reserve(Utf8.size());
  // NextUtf8 moves i forward by at least one byte, which ends the loop even on malformed input.
  // Each sequence gives one byte, so the reserved size suffices.
  for (size_t i = 0; i < Utf8.size();) out += static_cast<char>(UnicodeToAnsiChar(NextUtf8(Utf8, i)));
  return out;
}

std::u16string AnsiToUtf16(std::string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  // Every code point of the page fits one UTF-16 unit, so unit k of the result belongs to byte k
  // of Text.
  for (char c : Text) out += AnsiCharToUnicode(static_cast<unsigned char>(c));
  return out;
}

AnsiString Utf16ToAnsi(std::u16string_view Utf16) {
  AnsiString out;
  out.reserve(Utf16.size());
  for (size_t i = 0; i < Utf16.size(); ++i) {
    char32_t cp = Utf16[i];
    // A surrogate pair is joined first so that it yields one '?' and not two: D83D DE00 becomes
    // 0x1F600. An unpaired surrogate passes through as it is and also ends as '?'.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < Utf16.size() && Utf16[i + 1] >= 0xDC00 && Utf16[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Utf16[i + 1] - 0xDC00);
      ++i;
    }
    out += static_cast<char>(UnicodeToAnsiChar(cp));
  }
  return out;
}

}  // namespace kelvor

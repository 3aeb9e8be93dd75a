// The engine's text and comparison library: how 8-bit engine text compares and
// case-maps (byte order for locale 0, the locale's collation otherwise), the
// SQL LIKE and name-wildcard matchers, identifier character classes, character
// sets, and the key encoders whose unsigned byte order is the value order.
//
// Two comparison families are never mixed: names (tables, fields, indexes,
// databases, users, files) compare with CompareTextAnsi in the fixed user
// default locale with case ignored; data and keys compare with LocaleCompare
// under the table's locale.
//
// Texts are passed as views; a text ends at its view's end or at its first zero
// byte, whichever comes first, as the zero-terminated texts of records do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/base/charset.h"
#include "foundation/base/codepage.h"

namespace kelvor {

// ---- Comparison and case mapping ------------------------------------------

// 0 when the first `Count` bytes are equal; else 1 or -1 by the first differing
// unsigned byte, negated when `Descending`. A null first buffer gives 1.
int CompareBytes(const void* First, const void* Second, uint16_t Count, bool Descending = false);

// -1, 0 or 1. Locale 0: byte order, the terminator taking part (so a text sorts
// before every longer text that begins with it); case-insensitive upper-cases
// both with the fixed ANSI table first. Other locales: the locale's collation,
// diacritics ignored, case ignored when asked. A non-zero `Partial` compares
// only the first `Partial` characters of each text.
int LocaleCompare(uint32_t LocaleID, std::string_view A, std::string_view B, bool CaseInsensitive,
                  size_t Partial = 0);

// Name comparison: the fixed user default locale (English, United States),
// case ignored, accents significant. -1, 0 or 1.
int CompareTextAnsi(std::string_view A, std::string_view B);
// CompareTextAnsi(A, B) == 0. Names and keywords of ASCII letters, digits and
// underscores compare position by position without case and without ICU; any
// other text asks the collation.
bool SameTextAnsi(std::string_view A, std::string_view B);
// Text made of ASCII letters, digits and underscores only (most names and
// keywords): two such texts are equal under the names' collation exactly
// when they are equal without case.
bool IsPlainAsciiName(std::string_view Text);

// Two characters as one-character texts under the locale (case significant,
// diacritics ignored); locale 0 compares the bytes. A zero byte is the empty text.
int CompareLocaleChars(uint32_t LocaleID, unsigned char A, unsigned char B);
int CompareLocaleChar(uint32_t LocaleID, unsigned char A, unsigned char B);

// The characters at a[ia] and b[ib] (a position at or past the end is the
// terminator). Windows-1252 has no double-byte characters, so this is
// CompareLocaleChars of the two bytes.
int CompareCharAt(uint32_t LocaleID, std::string_view A, size_t Ia, std::string_view B, size_t Ib);

// Steps `Pos` over one character: one byte; with a locale never past the end.
void NextCharPos(uint32_t LocaleID, std::string_view Text, size_t& Pos);

// In-place case mapping of a zero-terminated text within `Text`, one byte per
// character, so the length never changes. Locale 0 uses the fixed ANSI table;
// other locales their linguistic single-character mapping.
void LocaleUpperCase(uint32_t LocaleID, char* Text, size_t Size);
void LocaleLowerCase(uint32_t LocaleID, char* Text, size_t Size);
void LocaleUpperCase(uint32_t LocaleID, AnsiString& Text);
void LocaleLowerCase(uint32_t LocaleID, AnsiString& Text);

// ---- Matching --------------------------------------------------------------

// SQL LIKE: '%' any run, '_' one character, `Escape` (0 = none) makes the next
// pattern character literal; other characters compare case significant under
// the locale (diacritics ignored), bytes under locale 0.
bool MatchLikePattern(uint32_t LocaleID, std::string_view Value, std::string_view Pattern, char Escape);

// Name wildcards: '*' (plain mode) or '%' (SQL mode) any run, '_' one character
// in SQL mode; an `Escape` text (empty = none) makes the next pattern character
// literal. Characters compare in the user default locale, case ignored unless
// `CaseSensitive`.
bool MatchWildcard(std::string_view Name, std::string_view Pattern, bool SqlMode, bool CaseSensitive,
                   std::string_view Escape = {});

// Two one-character texts equal under the wildcard's case rule.
bool SameWildcardChar(std::string_view A, std::string_view B, bool CaseSensitive);

// ---- Character classes -----------------------------------------------------

constexpr bool IsIdentStartChar(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (C >= 128 && C <= 254);
}
constexpr bool IsDigitChar(unsigned char C) { return C >= '0' && C <= '9'; }
constexpr bool IsIdentChar(unsigned char C) { return IsIdentStartChar(C) || IsDigitChar(C); }
constexpr bool IsIdentExtraChar(unsigned char C) { return C == '!' || C == '$' || C == '@'; }
constexpr bool IsSpacePunctuation(unsigned char C) {
  return std::string_view("*+,-./:;<=>\\`").find(static_cast<char>(C)) != std::string_view::npos;
}

// ---- Key encoders ----------------------------------------------------------
// Each writes the value most significant byte first at `key` and returns the
// position after it. Signed forms invert the top bit so negatives sort first.

uint8_t* SmallIntToKey(int16_t Value, uint8_t* Key);
uint8_t* WordToKey(uint16_t Value, uint8_t* Key);
uint8_t* IntegerToKey(int32_t Value, uint8_t* Key);
uint8_t* LargeIntToKey(int64_t Value, uint8_t* Key);
uint8_t* CurrencyToKey(int64_t Value, uint8_t* Key);
// Values >= 0 (also -0): the double's bytes with the top bit set; negative
// values: all bytes inverted. 0 and -0 give the same key.
uint8_t* FloatToKey(double Value, uint8_t* Key);

}  // namespace kelvor

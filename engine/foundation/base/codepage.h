// The engine's one 8-bit code page, Windows-1252: byte <-> Unicode mapping, the
// fixed ANSI case table used for byte-order text (locale 0), and conversions of
// engine text to UTF-8 (file names, logs) and UTF-16 (collation, the UI).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// Engine text: 8-bit characters in Windows-1252, held as bytes.
using AnsiString = std::string;

// Unicode code point of a Windows-1252 byte. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// number, so every byte survives a round trip.
char16_t AnsiCharToUnicode(unsigned char C);

// Windows-1252 byte of a code point; `Fallback` where the code page has none.
unsigned char UnicodeToAnsiChar(char32_t Cp, unsigned char Fallback = '?');

// True when `Cp` has a byte in the code page (UnicodeToAnsiChar is exact).
bool IsAnsiRepresentable(char32_t Cp);

// The fixed ANSI case table: one byte in, one byte out, length never changes
// (0xDF sharp s and 0xB5 micro sign have no single-byte upper case and stay).
unsigned char AnsiUpperChar(unsigned char C);
unsigned char AnsiLowerChar(unsigned char C);

// Whole-text helpers over the same table.
AnsiString AnsiUpperCase(std::string_view Text);
AnsiString AnsiLowerCase(std::string_view Text);
// Equality with letter case ignored under the ANSI table.
bool SameTextAnsiCase(std::string_view A, std::string_view B);

// Conversions at the engine's edges. Characters outside the code page become '?'.
std::string AnsiToUtf8(std::string_view Text);
AnsiString Utf8ToAnsi(std::string_view Utf8);
std::u16string AnsiToUtf16(std::string_view Text);
AnsiString Utf16ToAnsi(std::u16string_view Utf16);

}  // namespace kelvor

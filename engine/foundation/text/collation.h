// Locale-aware comparison and case mapping of engine text (Windows-1252) for the
// locales of the fixed locale table, through ICU. Locale 0 never comes here.
//
// Comparison modes stand for the system's flag sets:
//   CaseSensitive   string sort, non-spacing marks ignored, case significant
//                   (primary strength with the case level on)
//   IgnoreCase      the same with case ignored as well (primary strength)
//   IgnoreCaseOnly  case ignored, accents significant (secondary strength)
//   Full            no flags: every difference counts (tertiary strength)
// One collator is built per (locale, mode), once, and cloned for each thread.
// An id outside the table collates by the root collation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

enum class TCollationMode : uint8_t { CaseSensitive, IgnoreCase, IgnoreCaseOnly, Full };

// -1, 0 or 1: a against b under the locale's collation in the given mode.
int CollateAnsi(uint32_t LocaleID, TCollationMode Mode, std::string_view A, std::string_view B);

// A text converted once for many comparisons under one locale and mode (a
// filter's constant): the calling thread's collator is looked up once and
// the text turned into UTF-16 once. Serves the thread that made it.
class TPreparedCollation {
 public:
  TPreparedCollation(uint32_t LocaleID, TCollationMode Mode, std::string_view Text);
  // -1, 0 or 1: CollateAnsi(localeID, mode, other, text).
  int CompareWith(std::string_view Other) const;
  // CompareWith(other) == 0. Where both texts consist of simple characters
  // (see CollationClasses) this compares their classes position by
  // position and asks ICU nothing.
  bool EqualTo(std::string_view Other) const;

 private:
  const void* FCollator;  // the thread's collator (an ICU collator)
  std::u16string FText;
  std::string FAnsi;
  const std::array<uint16_t, 256>* FClasses;
  std::vector<uint16_t> FTextClasses;  // empty when the text has a character that is not simple
};

// Per Windows-1252 byte, for one locale and mode: a class number above 0
// when the character is simple there, 0 otherwise (the terminator too). A
// simple character sorts as exactly one collation element that is not
// ignorable in the mode, and takes part in no contraction or contraction
// context; two simple characters share a class exactly when they collate
// equal. Each level of a sort key then holds one weight per character, so
// two texts made only of simple characters collate equal exactly when they
// have the same length and the same class at every position. Built once per
// locale and mode.
const std::array<uint16_t, 256>& CollationClasses(uint32_t LocaleID, TCollationMode Mode);

// One-byte linguistic case mapping under a locale: the byte of the character's
// single-character upper (lower) case, or the byte itself when the mapping has
// more than one character or lies outside the code page (sharp s stays).
unsigned char LocaleUpperChar(uint32_t LocaleID, unsigned char C);
unsigned char LocaleLowerChar(uint32_t LocaleID, unsigned char C);

}  // namespace kelvor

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

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

enum class TCollationMode : uint8_t { CaseSensitive, IgnoreCase, IgnoreCaseOnly, Full };

// -1, 0 or 1: a against b under the locale's collation in the given mode.
int CollateAnsi(uint32_t localeID, TCollationMode mode, std::string_view a, std::string_view b);

// A text converted once for many comparisons under one locale and mode (a
// filter's constant): the calling thread's collator is looked up once and
// the text turned into UTF-16 once. Serves the thread that made it.
class TPreparedCollation {
 public:
  TPreparedCollation(uint32_t localeID, TCollationMode mode, std::string_view text);
  // -1, 0 or 1: CollateAnsi(localeID, mode, other, text).
  int CompareWith(std::string_view other) const;

 private:
  const void* FCollator;  // the thread's collator (an ICU collator)
  std::u16string FText;
  std::string FAnsi;
};

// One-byte linguistic case mapping under a locale: the byte of the character's
// single-character upper (lower) case, or the byte itself when the mapping has
// more than one character or lies outside the code page (sharp s stays).
unsigned char LocaleUpperChar(uint32_t localeID, unsigned char c);
unsigned char LocaleLowerChar(uint32_t localeID, unsigned char c);

}  // namespace kelvor

// Comparison of two engine texts under a locale, as LocaleCompare gives it,
// prepared once for the many comparisons of a filter: under locale 0 the
// bytes are compared in place (a case-insensitive comparison maps them
// through the upper-case table on the way), under a real locale one side's
// text can be converted for the collation once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kelvor {

class TPreparedCollation;

class TTextComparison {
 public:
  TTextComparison();
  // `Partial`: compare only that many leading characters (0: whole texts).
  TTextComparison(uint32_t LocaleID, size_t Partial, bool CaseInsensitive);
  ~TTextComparison();
  TTextComparison(const TTextComparison& Other);
  TTextComparison& operator=(const TTextComparison& Other);

  // The right side of every later comparison is `Text` (a constant): it is
  // prepared for the locale's collation now.
  void PrepareRight(std::string_view Text);

  // -1, 0 or 1: exactly LocaleCompare(LocaleID, Left, Right, CaseInsensitive,
  // Partial), for texts that hold no zero byte (each up to its terminator).
  int Compare(std::string_view Left, std::string_view Right) const;
  // Compare(Left, Right) == 0; under a real locale with a prepared right
  // side, texts of simple characters are compared without ICU.
  bool Equal(std::string_view Left, std::string_view Right) const;

 private:
  uint32_t FLocaleID = 0;
  size_t FPartial = 0;
  bool FCaseInsensitive = false;
  bool FMapSafe = true;  // no byte maps to the terminator
  std::array<unsigned char, 256> FUpper{};
  std::unique_ptr<TPreparedCollation> FRight;
};

}  // namespace kelvor

// Comparison of two engine texts under a locale, as LocaleCompare gives it,
// prepared once for the many comparisons of a filter: under locale 0 the
// bytes are compared in place (a case-insensitive comparison maps them
// through the upper-case table on the way), under a real locale one side's
// text can be converted for the collation once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

  // Under a real locale, after PrepareRight: readies EqualInPlace for texts
  // that lie in fields of `Size` bytes and are read through `Map` (UPPER or
  // LOWER of a column; null: as they are). No byte but 0 may map to 0.
  void PrepareInPlace(size_t Size, const std::array<unsigned char, 256>* Map);
  // Equal(text, the prepared right side) for the text in the `Size` bytes at
  // `Data` (up to its terminator or their end), read through the map: texts
  // of simple characters are compared by their collation classes as they
  // are read, without looking for their end first; the rest through the
  // full comparison.
  bool EqualInPlace(const unsigned char* Data, size_t Size) const;

 private:
  uint32_t FLocaleID = 0;
  size_t FPartial = 0;
  bool FCaseInsensitive = false;
  bool FMapSafe = true;  // no byte maps to the terminator
  std::array<unsigned char, 256> FUpper{};
  std::unique_ptr<TPreparedCollation> FRight;
  // EqualInPlace: per byte (read through the map) its collation class (0:
  // not simple), and the right side's classes followed by zeros up to the
  // field's size (empty when it has a character that is not simple).
  std::array<uint16_t, 256> FInPlaceClasses{};
  std::vector<uint16_t> FRightClasses;
  const std::array<unsigned char, 256>* FMap = nullptr;
  std::string FRightText;        // the prepared right side
  mutable std::string FScratch;  // a mapped text for the full comparison
  bool FWordTest = false;        // a short ASCII text is tested as one word
  uint64_t FWordKey = 0, FWordMask = 0;
  std::array<unsigned char, 4> FWordOthers{};  // printable ASCII that is not simple
  size_t FWordOtherCount = 0;
};

}  // namespace kelvor

// Text comparison prepared once per filter: see textcompare.h.
#include "expressions/textcompare.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/codepage.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

std::string_view UpToZero(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Byte order over at most `count` bytes, the terminator taking part: the
// order of locale 0.
int CompareBytes(std::string_view a, std::string_view b, size_t count) {
  const size_t n = std::min({a.size(), b.size(), count});
  if (n > 0) {
    const int r = std::memcmp(a.data(), b.data(), n);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (n == count) return 0;
  const unsigned char ca = n < a.size() ? static_cast<unsigned char>(a[n]) : 0;
  const unsigned char cb = n < b.size() ? static_cast<unsigned char>(b[n]) : 0;
  return ca == cb ? 0 : (ca < cb ? -1 : 1);
}

// The same through a byte map (upper case).
int CompareMapped(std::string_view a, std::string_view b, size_t count, const std::array<unsigned char, 256>& map) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char ca = i < a.size() ? map[static_cast<unsigned char>(a[i])] : 0;
    const unsigned char cb = i < b.size() ? map[static_cast<unsigned char>(b[i])] : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

}  // namespace

TTextComparison::TTextComparison(uint32_t LocaleID, size_t Partial, bool CaseInsensitive)
    : FLocaleID(LocaleID), FPartial(Partial), FCaseInsensitive(CaseInsensitive) {
  for (int c = 0; c < 256; ++c) {
    FUpper[static_cast<size_t>(c)] = AnsiUpperChar(static_cast<unsigned char>(c));
    if (c != 0 && FUpper[static_cast<size_t>(c)] == 0) FMapSafe = false;
  }
}

TTextComparison::TTextComparison() = default;
TTextComparison::~TTextComparison() = default;

TTextComparison::TTextComparison(const TTextComparison& Other) { *this = Other; }

TTextComparison& TTextComparison::operator=(const TTextComparison& Other) {
  if (this == &Other) return *this;
  FLocaleID = Other.FLocaleID;
  FPartial = Other.FPartial;
  FCaseInsensitive = Other.FCaseInsensitive;
  FMapSafe = Other.FMapSafe;
  FUpper = Other.FUpper;
  FRight = Other.FRight ? std::make_unique<TPreparedCollation>(*Other.FRight) : nullptr;
  return *this;
}

void TTextComparison::PrepareRight(std::string_view Text) {
  if (FLocaleID == 0) return;
  Text = UpToZero(Text);
  if (FPartial != 0) Text = Text.substr(0, std::min(Text.size(), FPartial));
  FRight = std::make_unique<TPreparedCollation>(
      FLocaleID, FCaseInsensitive ? TCollationMode::IgnoreCase : TCollationMode::CaseSensitive, Text);
}

int TTextComparison::Compare(std::string_view Left, std::string_view Right) const {
  if (FLocaleID != 0) {
    if (!FRight) return LocaleCompare(FLocaleID, Left, Right, FCaseInsensitive, FPartial);
    if (FPartial != 0) Left = Left.substr(0, std::min(Left.size(), FPartial));
    return FRight->CompareWith(Left);
  }
  const size_t count = FPartial == 0 ? Left.size() + 1 : FPartial;
  if (!FCaseInsensitive) return CompareBytes(Left, Right, count);
  if (!FMapSafe) return LocaleCompare(0, Left, Right, true, FPartial);
  return CompareMapped(Left, Right, count, FUpper);
}

bool TTextComparison::Equal(std::string_view Left, std::string_view Right) const {
  if (FLocaleID == 0 || !FRight) return Compare(Left, Right) == 0;
  if (FPartial != 0) Left = Left.substr(0, std::min(Left.size(), FPartial));
  return FRight->EqualTo(Left);
}

}  // namespace kelvor

// Text comparison prepared once per filter: see textcompare.h.
#include "expressions/textcompare.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/base/codepage.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Whether no two simple characters of printable ASCII (0x20 to 0x7E)
// collate equal: two texts made only of them then collate equal exactly
// when their bytes are equal. The printable ASCII characters that are not
// simple go to `NotSimple`.
bool AsciiCollatesBytewise(const std::array<uint16_t, 256>& Classes, std::vector<unsigned char>& NotSimple) {
  NotSimple.clear();
  for (size_t b = 0x20; b < 0x7F; ++b) {
    if (Classes[b] == 0) {
      NotSimple.push_back(static_cast<unsigned char>(b));
      continue;
    }
    for (size_t c = 0x20; c < b; ++c)
      if (Classes[c] == Classes[b]) return false;
  }
  return true;
}

std::string_view UpToZero(std::string_view Text) {
  const size_t zero = Text.find('\0');
  return zero == std::string_view::npos ? Text : Text.substr(0, zero);
}

// Byte order over at most `Count` bytes, the terminator taking part: the
// order of locale 0.
int CompareBytes(std::string_view A, std::string_view B, size_t Count) {
  const size_t n = std::min({A.size(), B.size(), Count});
  if (n > 0) {
    const int r = std::memcmp(A.data(), B.data(), n);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (n == Count) return 0;
  const unsigned char ca = n < A.size() ? static_cast<unsigned char>(A[n]) : 0;
  const unsigned char cb = n < B.size() ? static_cast<unsigned char>(B[n]) : 0;
  return ca == cb ? 0 : (ca < cb ? -1 : 1);
}

// The same through a byte map (upper case).
int CompareMapped(std::string_view A, std::string_view B, size_t Count, const std::array<unsigned char, 256>& Map) {
  for (size_t i = 0; i < Count; ++i) {
    const unsigned char ca = i < A.size() ? Map[static_cast<unsigned char>(A[i])] : 0;
    const unsigned char cb = i < B.size() ? Map[static_cast<unsigned char>(B[i])] : 0;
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
  FInPlaceClasses = Other.FInPlaceClasses;
  FRightClasses = Other.FRightClasses;
  FMap = Other.FMap;
  FRightText = Other.FRightText;
  FWordTest = Other.FWordTest;
  FWordKey = Other.FWordKey;
  FWordMask = Other.FWordMask;
  FWordOthers = Other.FWordOthers;
  FWordOtherCount = Other.FWordOtherCount;
  FScratch.reserve(Other.FScratch.capacity());
  return *this;
}

void TTextComparison::PrepareRight(std::string_view Text) {
  if (FLocaleID == 0) return;
  Text = UpToZero(Text);
  if (FPartial != 0) Text = Text.substr(0, std::min(Text.size(), FPartial));
  FRight = std::make_unique<TPreparedCollation>(
      FLocaleID, FCaseInsensitive ? TCollationMode::IgnoreCase : TCollationMode::CaseSensitive, Text);
  FRightText = Text;
}

void TTextComparison::PrepareInPlace(size_t Size, const std::array<unsigned char, 256>* Map) {
  FWordTest = false;
  const auto& classes =
      CollationClasses(FLocaleID, FCaseInsensitive ? TCollationMode::IgnoreCase : TCollationMode::CaseSensitive);
  FMap = Map;
  for (size_t c = 0; c < 256; ++c) FInPlaceClasses[c] = classes[Map != nullptr ? (*Map)[c] : c];
  FInPlaceClasses[0] = 0;
  FScratch.reserve(Size);
  FRightClasses.clear();
  const std::string_view right = FRightText;
  for (const char c : right) {
    const uint16_t k = classes[static_cast<unsigned char>(c)];
    if (k == 0) {  // not simple: every text goes through the full comparison
      FRightClasses.clear();
      return;
    }
    FRightClasses.push_back(k);
  }
  FRightClasses.resize(std::max(Size, right.size()) + 1, 0);
  // The word test: a text within 8 bytes against a constant that fits in
  // them with its terminator (see EqualInPlace).
  std::vector<unsigned char> notSimple;
  FWordTest = Map == nullptr && Size >= 8 && (FPartial == 0 || FPartial >= 8) && right.size() < 8 &&
              AsciiCollatesBytewise(classes, notSimple) && notSimple.size() <= FWordOthers.size() &&
              std::all_of(right.begin(), right.end(), [](char C) { return C >= 0x20 && C < 0x7F; });
  if (FWordTest) {
    FWordOtherCount = notSimple.size();
    std::copy(notSimple.begin(), notSimple.end(), FWordOthers.begin());
    std::array<uint8_t, 8> key{}, mask{};
    std::memcpy(key.data(), right.data(), right.size());
    std::fill_n(mask.begin(), right.size() + 1, uint8_t{0xFF});
    std::memcpy(&FWordKey, key.data(), sizeof FWordKey);
    std::memcpy(&FWordMask, mask.data(), sizeof FWordMask);
  }
}

bool TTextComparison::EqualInPlace(const unsigned char* Data, size_t Size) const {
  const size_t limit = FPartial != 0 ? std::min(Size, FPartial) : Size;
  if (FWordTest) {
    // The first byte that is not a simple character of printable ASCII,
    // found in the text's first 8 bytes at once (the lowest byte each test
    // marks is exact). Where it is the terminator, the text is made of
    // them and so is the constant (which has no character that is not
    // simple): they collate equal exactly when their bytes (with the
    // terminator) are equal.
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    auto zeroBytes = [](uint64_t V) { return (V - kOnes) & ~V & kHighs; };
    uint64_t w;
    std::memcpy(&w, Data, sizeof w);
    uint64_t special = ((w - 0x20 * kOnes) & ~w & kHighs)  // below 0x20
                       | zeroBytes(w ^ (0x7F * kOnes))     // 0x7F
                       | (w & kHighs);                      // 0x80 up
    for (size_t i = 0; i < FWordOtherCount; ++i) special |= zeroBytes(w ^ (FWordOthers[i] * kOnes));
    if (special != 0 && Data[static_cast<size_t>(std::countr_zero(special)) / 8] == 0)
      return (w & FWordMask) == FWordKey;
  }
  if (!FRightClasses.empty()) {
    // Two texts of simple characters collate equal exactly when they have
    // the same length and the same class at every position.
    const uint16_t* right = FRightClasses.data();
    unsigned differ = 0;
    size_t i = 0;
    for (; i < limit; ++i) {
      const unsigned char c = Data[i];
      if (c == 0) break;
      const uint16_t k = FInPlaceClasses[c];
      if (k == 0) break;  // not simple
      differ |= static_cast<unsigned>(k != right[i]);
    }
    if (i == limit || Data[i] == 0) return differ == 0 && i == FRightText.size();
  }
  const auto* zero = static_cast<const unsigned char*>(std::memchr(Data, 0, limit));
  const size_t length = zero != nullptr ? static_cast<size_t>(zero - Data) : limit;
  std::string_view text(reinterpret_cast<const char*>(Data), length);
  if (FMap != nullptr) {
    FScratch.assign(text);
    for (char& c : FScratch) c = static_cast<char>((*FMap)[static_cast<unsigned char>(c)]);
    text = FScratch;
  }
  return FRight->CompareWith(text) == 0;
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

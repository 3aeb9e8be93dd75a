// Record bit sets with word-at-a-time scans.
#include "foundation/base/databitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace kelvor {

namespace {

// Bit index (0..31) of the n-th (1-based) set bit of `Word`; it must have n.
int NthSetBit(uint32_t Word, int N) {
  while (--N > 0) Word &= Word - 1;
  return std::countr_zero(Word);
}

// Bit index of the n-th set bit of `Word` counted from bit 31 downwards.
int NthSetBitFromTop(uint32_t Word, int N) {
  for (;;) {
    const int top = 31 - std::countl_zero(Word);
    if (--N == 0) return top;
    Word &= ~(1u << top);
  }
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t Count) {
  if (Count < 0 || Count > kMaxBitCount) throw std::invalid_argument("bit count out of range");
  if (Count == FBitCount) return;
  const int32_t oldCount = FBitCount;
  const int32_t oldWords = FNumOfWords;
  const int32_t allocated = RoundUpToMultiple(Count, 32);
  FBitmap.Resize(allocated / 8);  // may throw; nothing changed yet
  FBitCount = Count;
  FEdgeBits = Count % 32;
  FAllocatedBits = allocated;
  FNumOfWords = allocated / 32;

  // Shrinking: clear the bits above the new count so they never reappear. (A
  // count of 0 has freed the buffer.)
  if (Count < oldCount && FNumOfWords != 0) {
    uint32_t* words = Words();
    std::memset(words + FNumOfWords, 0, static_cast<size_t>(oldWords - FNumOfWords) * 4);
    words[FNumOfWords - 1] &= LastWordMask();
  }
}

bool TDataBitmap::BitSet(int32_t Value) const {
  if (Value <= 0 || Value > FBitCount) return false;
  const uint32_t index = static_cast<uint32_t>(Value - 1);
  return (Words()[index / 32] >> (index % 32)) & 1u;
}

void TDataBitmap::SetBit(int32_t Value) {
  if (Value <= 0 || Value > FBitCount) return;
  const uint32_t index = static_cast<uint32_t>(Value - 1);
  Words()[index / 32] |= 1u << (index % 32);
}

void TDataBitmap::ClearBit(int32_t Value) {
  if (Value <= 0 || Value > FBitCount) return;
  const uint32_t index = static_cast<uint32_t>(Value - 1);
  Words()[index / 32] &= ~(1u << (index % 32));
}

int32_t TDataBitmap::TotalBitsSet() const {
  const uint32_t* words = Words();
  int32_t total = 0;
  for (int32_t i = 0; i < FNumOfWords; ++i) {
    const uint32_t word = words[i];
    if (word == 0) continue;
    total += word == ~0u ? 32 : std::popcount(word);
  }
  return total;
}

bool TDataBitmap::NextBits(int32_t& Value, int32_t NumBits, bool Invert) const {
  if (NumBits < 1) return false;
  // Index (0-based) of the first bit to look at: bit number value + 1.
  const int64_t start = std::max<int64_t>(Value, 0);
  if (start + 1 > FBitCount) return false;
  const uint32_t* words = Words();
  const uint32_t flip = Invert ? ~0u : 0u;
  int64_t wordIndex = start / 32;
  int32_t counted = 0;

  // The rest of a partly passed word.
  if (const int offset = static_cast<int>(start % 32); offset != 0) {
    const uint32_t word = ((words[wordIndex] ^ flip) >> offset) << offset;
    const int found = std::popcount(word);
    if (found >= NumBits) {
      Value = static_cast<int32_t>(wordIndex * 32 + NthSetBit(word, NumBits) + 1);
      return true;
    }
    counted = found;
    ++wordIndex;
  }

  // Whole words: empty ones skipped, full ones counted 32 at a time.
  for (; wordIndex < FNumOfWords; ++wordIndex) {
    const uint32_t word = words[wordIndex] ^ flip;
    if (word == 0) continue;
    const int found = word == ~0u ? 32 : std::popcount(word);
    if (counted + found >= NumBits) {
      const int wanted = NumBits - counted;
      const int bit = word == ~0u ? wanted - 1 : NthSetBit(word, wanted);
      Value = static_cast<int32_t>(wordIndex * 32 + bit + 1);
      return true;
    }
    counted += found;
  }
  return false;
}

bool TDataBitmap::NextBitsSet(int32_t& Value, int32_t NumBits) const { return NextBits(Value, NumBits, false); }

bool TDataBitmap::NextBitsClear(int32_t& Value, int32_t NumBits) const { return NextBits(Value, NumBits, true); }

bool TDataBitmap::PriorBitsSet(int32_t& Value, int32_t NumBits) const {
  if (NumBits < 1 || Value <= 1 || FBitCount == 0) return false;
  // Index (0-based) of the first bit to look at: bit number value - 1, but
  // nothing above the count exists.
  const int64_t start = std::min<int64_t>(static_cast<int64_t>(Value) - 2, FBitCount - 1);
  const uint32_t* words = Words();
  int64_t wordIndex = start / 32;
  int32_t counted = 0;

  // The lower part of a word entered in the middle.
  if (const int offset = static_cast<int>(start % 32); offset != 31) {
    const uint32_t word = words[wordIndex] & ((2u << offset) - 1);
    const int found = std::popcount(word);
    if (found >= NumBits) {
      Value = static_cast<int32_t>(wordIndex * 32 + NthSetBitFromTop(word, NumBits) + 1);
      return true;
    }
    counted = found;
    --wordIndex;
  }

  for (; wordIndex >= 0; --wordIndex) {
    const uint32_t word = words[wordIndex];
    if (word == 0) continue;
    const int found = word == ~0u ? 32 : std::popcount(word);
    if (counted + found >= NumBits) {
      const int wanted = NumBits - counted;
      const int bit = word == ~0u ? 32 - wanted : NthSetBitFromTop(word, wanted);
      Value = static_cast<int32_t>(wordIndex * 32 + bit + 1);
      return true;
    }
    counted += found;
  }
  return false;
}

void TDataBitmap::Combine(const TDataBitmap& Source, TCombine How) {
  uint32_t* words = Words();
  const uint32_t* other = Source.Words();
  for (int32_t i = 0; i < FNumOfWords; ++i) {
    const uint32_t with = i < Source.FNumOfWords ? other[i] : 0;
    switch (How) {
      case TCombine::And:
        words[i] &= with;
        break;
      case TCombine::Or:
        words[i] |= with;
        break;
      case TCombine::Xor:
        words[i] ^= with;
        break;
    }
  }
  if (FNumOfWords != 0) words[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::AndBits(const TDataBitmap& Source) { Combine(Source, TCombine::And); }
void TDataBitmap::OrBits(const TDataBitmap& Source) { Combine(Source, TCombine::Or); }
void TDataBitmap::XorBits(const TDataBitmap& Source) { Combine(Source, TCombine::Xor); }

void TDataBitmap::NotBits() {
  uint32_t* words = Words();
  for (int32_t i = 0; i < FNumOfWords; ++i) words[i] = ~words[i];
  if (FNumOfWords != 0) words[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::ClearBits() {
  if (FNumOfWords != 0) std::memset(Words(), 0, static_cast<size_t>(FNumOfWords) * 4);
}

void TDataBitmap::SetBits() {
  if (FNumOfWords == 0) return;
  std::memset(Words(), 0xFF, static_cast<size_t>(FNumOfWords) * 4);
  Words()[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::Assign(const TDataBitmap& Source) {
  if (&Source == this) return;
  SetBitCount(Source.FBitCount);
  // Both now have the same words; bits above the count are clear in both.
  if (FNumOfWords != 0) std::memcpy(Words(), Source.Words(), static_cast<size_t>(FNumOfWords) * 4);
}

}  // namespace kelvor

// Record bit sets with word-at-a-time scans.
#include "foundation/base/databitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "foundation/base/scopedrelease.h"

namespace kelvor {

namespace {

// Bit index (0..31) of the n-th (1-based) set bit of `Word`; it must have n.
int NthSetBit(uint32_t Word, int N) {
  while (--N > 0) Word &= Word - 1;
  // Each pass drops the lowest set bit, so the N-th is lowest at the end: for 0b10110 and N = 3,
  // bits 1 and 2 go and 4 is returned.
  return std::countr_zero(Word);
}

// Bit index of the n-th set bit of `Word` counted from bit 31 downwards.
int NthSetBitFromTop(uint32_t Word, int N) {
  // For 0b10110 and N = 2, bit 4 is found and cleared, then bit 2 is returned. As above, Word must
  // hold N set bits: at zero, top would be -1 and no valid shift.
  for (;;) {
    const int top = 31 - std::countl_zero(Word);
    if (--N == 0) return top;
    Word &= ~(1u << top);
  }
}

}  // namespace

void TDataBitmap::SetBitCount(int32_t Count) {
  // The upper limit is itself a multiple of 32, so rounding an accepted count up to whole words
  // still fits in int32_t.
  if (Count < 0 || Count > kMaxBitCount) throw std::invalid_argument("bit count out of range");
  if (Count == FBitCount) return;
  // A new set over many records starts as an empty list; a list stays one
  // while the count allows it.
  if (Count >= kSparseMinBits && (FSparse || FBitCount == 0)) {
    FBitmap.Resize(0);
    // The numbers ascend and are unique, and erase_if keeps their order. The list is not measured
    // against the lower SparseLimit() here, so it may exceed it until a later change, such as a
    // SetBit that adds a number, turns it into words.
    if (Count < FBitCount) std::erase_if(FNumbers, [Count](int32_t N) { return N > Count; });
    SetCountFields(Count);
    FSparse = true;
    return;
  }
  // A set already in words keeps them whatever the new count, even when it grows past
  // kSparseMinBits.
  if (!FSparse) {
    ResizeWords(Count);
    return;
  }
  // Too few records for a list: words for the new count, then its numbers.
  const int32_t oldCount = FBitCount;
  std::vector<int32_t> numbers = std::move(FNumbers);
  FNumbers.clear();
  FSparse = false;
  // A sparse set has word counts but no buffer. With the counts at 0, ResizeWords sees growth from
  // nothing; with the old ones it would take this for shrinking and clear words that were not
  // allocated.
  SetCountFields(0);
  // If the allocation throws, the list, the flag and the count go back together, which keeps the
  // promise that a failed SetBitCount leaves the set unchanged.
  TUndoOnError restore([&] {
    FNumbers = std::move(numbers);
    FSparse = true;
    SetCountFields(oldCount);
  });
  ResizeWords(Count);
  restore.Done();
  uint32_t* words = Words();
  for (const int32_t n : numbers) {
    // The numbers ascend, so the first one above Count ends the work. With Count 0 this stops at
    // the first number, before the absent words are touched.
    if (n > Count) break;
    const uint32_t index = static_cast<uint32_t>(n - 1);
    words[index / 32] |= 1u << (index % 32);
  }
}

// Derives the shape from the count alone; buffer and list are untouched, so it serves both forms.
// A count of 70 gives 6 edge bits, 96 allocated bits and 3 words.
void TDataBitmap::SetCountFields(int32_t Count) {
  FBitCount = Count;
  FEdgeBits = Count % 32;
  FAllocatedBits = RoundUpToMultiple(Count, 32);
  FNumOfWords = FAllocatedBits / 32;
}

// For sets held as words, or with all counts at 0. The old counts are saved first because
// SetCountFields overwrites them and the clearing below needs them.
void TDataBitmap::ResizeWords(int32_t Count) {
  const int32_t oldCount = FBitCount;
  const int32_t oldWords = FNumOfWords;
  FBitmap.Resize(RoundUpToMultiple(Count, 32) / 8);  // may throw; nothing changed yet
  SetCountFields(Count);
  // Shrinking: clear the bits above the new count so they never reappear. (A
  // count of 0 has freed the buffer.)
  if (Count < oldCount && FNumOfWords != 0) {
    uint32_t* words = Words();
    // The dropped words are still in the buffer, which keeps its size while bits remain. Going
    // from 100 bits to 40 zeroes words 2 and 3, then masks word 1 to its low 8 bits.
    std::memset(words + FNumOfWords, 0, static_cast<size_t>(oldWords - FNumOfWords) * 4);
    words[FNumOfWords - 1] &= LastWordMask();
  }
}

void TDataBitmap::MakeDense() {
  if (!FSparse) return;
  // Allocation comes before the flag and the list change, so a throw leaves a valid sparse set.
  // The loop below only sets bits and relies on the new words being zero.
  FBitmap.Resize(FAllocatedBits / 8);  // zero-filled; may throw (the set is then unchanged)
  FSparse = false;
  uint32_t* words = Words();
  for (const int32_t n : FNumbers) {
    const uint32_t index = static_cast<uint32_t>(n - 1);
    words[index / 32] |= 1u << (index % 32);
  }
  FNumbers.clear();
  // clear() alone keeps the vector's capacity; this asks for the memory back, as the words now
  // hold the set.
  FNumbers.shrink_to_fit();
}

// Replaces the set's contents and picks the form by size: with 6400 bits, up to 200 numbers stay a
// list. Numbers must not be FNumbers itself, which is cleared before Numbers is read on the way to
// words.
void TDataBitmap::TakeNumbers(std::vector<int32_t>&& Numbers) {
  if (SparseAllowed() && static_cast<int64_t>(Numbers.size()) <= SparseLimit()) {
    FBitmap.Resize(0);
    FNumbers = std::move(Numbers);
    FSparse = true;
    return;
  }
  FBitmap.Resize(FAllocatedBits / 8);  // may throw; nothing changed yet
  FNumbers.clear();
  FSparse = false;
  uint32_t* words = Words();
  // A set that was already dense still has its old bits in the buffer, and Numbers replaces them
  // rather than adding to them.
  if (FNumOfWords != 0) std::memset(words, 0, static_cast<size_t>(FNumOfWords) * 4);
  for (const int32_t n : Numbers) {
    const uint32_t index = static_cast<uint32_t>(n - 1);
    words[index / 32] |= 1u << (index % 32);
  }
}

bool TDataBitmap::BitSet(int32_t Value) const {
  if (Value <= 0 || Value > FBitCount) return false;
  if (FSparse) return std::binary_search(FNumbers.begin(), FNumbers.end(), Value);
  // Numbers start at 1 and bits at 0: number 33 has index 32, which is bit 0 of word 1.
  const uint32_t index = static_cast<uint32_t>(Value - 1);
  return (Words()[index / 32] >> (index % 32)) & 1u;
}

void TDataBitmap::SetBit(int32_t Value) {
  if (Value <= 0 || Value > FBitCount) return;
  if (FSparse) {
    const auto at = std::lower_bound(FNumbers.begin(), FNumbers.end(), Value);
    if (at != FNumbers.end() && *at == Value) return;
    // Tested after the duplicate check, so setting a number already in the list does not convert
    // it. A full list becomes words and control falls through to set the bit there.
    if (static_cast<int64_t>(FNumbers.size()) >= SparseLimit()) {
      MakeDense();
    } else {
      // lower_bound gave the first larger number, so inserting before it keeps the ascending order
      // that the binary searches depend on.
      FNumbers.insert(at, Value);
      return;
    }
  }
  const uint32_t index = static_cast<uint32_t>(Value - 1);
  Words()[index / 32] |= 1u << (index % 32);
}

void TDataBitmap::ClearBit(int32_t Value) {
  if (Value <= 0 || Value > FBitCount) return;
  if (FSparse) {
    const auto at = std::lower_bound(FNumbers.begin(), FNumbers.end(), Value);
    if (at != FNumbers.end() && *at == Value) FNumbers.erase(at);
    return;
  }
  const uint32_t index = static_cast<uint32_t>(Value - 1);
  Words()[index / 32] &= ~(1u << (index % 32));
}

// No mask is needed for the last word, because bits above the count are kept clear; a method that
// left one set would make this total too high.
int32_t TDataBitmap::TotalBitsSet() const {
  if (FSparse) return static_cast<int32_t>(FNumbers.size());
  const uint32_t* words = Words();
  int32_t total = 0;
  for (int32_t i = 0; i < FNumOfWords; ++i) {
    const uint32_t word = words[i];
    if (word == 0) continue;
    total += word == ~0u ? 32 : std::popcount(word);
  }
  return total;
}

// NextBits has already checked that NumBits is at least 1 and that the start lies inside the
// count.
bool TDataBitmap::NextBitsSparse(int32_t& Value, int32_t NumBits, bool Invert) const {
  const int64_t first = std::max<int64_t>(Value, 0) + 1;
  auto at = std::upper_bound(FNumbers.begin(), FNumbers.end(), static_cast<int32_t>(first - 1));
  if (!Invert) {
    // With numbers 5, 9, 40, Value 5 and NumBits 2, the search stops at 9 and the answer is one
    // further on, 40.
    if (FNumbers.end() - at < NumBits) return false;
    Value = at[NumBits - 1];
    return true;
  }
  // Clear bits: the gaps between the numbers, up to the end of the last word.
  int64_t position = first;
  int64_t counted = 0;
  for (;; ++at) {
    const int64_t gapEnd = at != FNumbers.end() ? *at : int64_t{FAllocatedBits} + 1;
    const int64_t gap = gapEnd - position;
    if (counted + gap >= NumBits) {
      // With numbers 3 and 4, the 4th clear bit from 0: the first gap (1, 2) counts 2, the gap
      // between 3 and 4 is empty, and the last starts at 5, giving 5 + (4 - 2) - 1 = 6.
      Value = static_cast<int32_t>(position + (NumBits - counted) - 1);
      return true;
    }
    counted += gap;
    if (at == FNumbers.end()) return false;
    position = gapEnd + 1;
  }
}

bool TDataBitmap::NextBits(int32_t& Value, int32_t NumBits, bool Invert) const {
  if (NumBits < 1) return false;
  // Index (0-based) of the first bit to look at: bit number value + 1.
  const int64_t start = std::max<int64_t>(Value, 0);
  if (start + 1 > FBitCount) return false;
  if (FSparse) return NextBitsSparse(Value, NumBits, Invert);
  const uint32_t* words = Words();
  // XOR with all ones turns clear bits into set ones, so one scan serves both searches.
  const uint32_t flip = Invert ? ~0u : 0u;
  int64_t wordIndex = start / 32;
  int32_t counted = 0;

  // The rest of a partly passed word.
  if (const int offset = static_cast<int>(start % 32); offset != 0) {
    // Shifting down and up again clears the bits already passed. Value 34 starts in word 1 at
    // offset 2, which drops numbers 33 and 34.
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
      // In a full word the n-th set bit is simply bit n - 1. The 40th bit from 0 with all bits
      // set: word 0 counts 32, 8 are still wanted, bit 7 of word 1 is number 40.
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
  if (FSparse) {
    // The numbers at or below start + 1.
    const auto end = std::upper_bound(FNumbers.begin(), FNumbers.end(), static_cast<int32_t>(start + 1));
    if (end - FNumbers.begin() < NumBits) return false;
    // With numbers 5, 9, 40, Value 40 and NumBits 2, end points at 40 and two steps back is 5.
    Value = *(end - NumBits);
    return true;
  }
  const uint32_t* words = Words();
  int64_t wordIndex = start / 32;
  int32_t counted = 0;

  // The lower part of a word entered in the middle.
  if (const int offset = static_cast<int>(start % 32); offset != 31) {
    // The mask keeps bits 0 to offset: offset 2 gives 8 - 1 = 0b111. An offset of 31 means the
    // whole word, which is left to the loop below.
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
      // Counting down in a full word, the first bit wanted is 31, hence 32 - wanted.
      const int bit = word == ~0u ? 32 - wanted : NthSetBitFromTop(word, wanted);
      Value = static_cast<int32_t>(wordIndex * 32 + bit + 1);
      return true;
    }
    counted += found;
  }
  return false;
}

// Out must have room for Count numbers. Value itself is left out in both directions, so the last
// number written can be passed as the next Value to go on from there.
int32_t TDataBitmap::SetBitsBeyond(int32_t Value, bool Forward, int32_t* Out, int32_t Count) const {
  int32_t found = 0;
  if (Count < 1 || FBitCount == 0) return 0;
  if (FSparse) {
    if (Forward) {
      auto at = std::upper_bound(FNumbers.begin(), FNumbers.end(), Value);
      for (; found < Count && at != FNumbers.end(); ++at) Out[found++] = *at;
    } else {
      auto end = std::lower_bound(FNumbers.begin(), FNumbers.end(), Value);
      for (; found < Count && end != FNumbers.begin(); --end) Out[found++] = *(end - 1);
    }
    return found;
  }
  const uint32_t* words = Words();
  if (Forward) {
    // Bit index (0-based) of the first bit to look at: bit number Value + 1.
    const int64_t start = std::max<int64_t>(Value, 0);
    if (start >= FBitCount) return 0;
    uint32_t word = (words[start / 32] >> (start % 32)) << (start % 32);
    for (int64_t index = start / 32;;) {
      while (word != 0 && found < Count) {
        Out[found++] = static_cast<int32_t>(index * 32 + std::countr_zero(word) + 1);
        word &= word - 1;
      }
      // The count is tested before the index moves, so no further word is read once Out is full.
      if (found == Count || ++index >= FNumOfWords) return found;
      word = words[index];
    }
  }
  // Bit index of the first bit to look at downwards: bit number Value - 1,
  // nothing above the count.
  const int64_t start = std::min<int64_t>(static_cast<int64_t>(Value) - 2, FBitCount - 1);
  // Value 1 or below has nothing beneath it; a negative start would index before the first word.
  if (start < 0) return 0;
  const int offset = static_cast<int>(start % 32);
  uint32_t word = words[start / 32] & (offset == 31 ? ~0u : (2u << offset) - 1);
  for (int64_t index = start / 32;;) {
    while (word != 0 && found < Count) {
      const int top = 31 - std::countl_zero(word);
      Out[found++] = static_cast<int32_t>(index * 32 + top + 1);
      word &= ~(1u << top);
    }
    if (found == Count || --index < 0) return found;
    word = words[index];
  }
}

void TDataBitmap::Combine(const TDataBitmap& Source, TCombine How) {
  if (&Source == this) {
    // With itself: AND and OR keep the set, XOR clears it.
    if (How == TCombine::Xor) ClearBits();
    return;
  }
  if (FSparse || Source.FSparse) {
    // Both as lists of the numbers inside this set's count.
    const auto numbersOf = [this](const TDataBitmap& Set) {
      std::vector<int32_t> numbers;
      if (Set.FSparse) {
        numbers.assign(Set.FNumbers.begin(),
                       std::upper_bound(Set.FNumbers.begin(), Set.FNumbers.end(), FBitCount));
      } else {
        // A dense source may be larger than this set, so the walk also ends at the first number
        // above this count.
        for (int32_t n = 0; Set.NextBitSet(n) && n <= FBitCount;) numbers.push_back(n);
      }
      return numbers;
    };
    if (How == TCombine::And) {
      // The result is no larger than the smaller side: taken from the list.
      const TDataBitmap& list = FSparse ? *this : Source;
      const TDataBitmap& other = FSparse ? Source : *this;
      std::vector<int32_t> kept;
      for (const int32_t n : list.FNumbers) {
        // When the list is the source's, it may hold numbers above this count. The other side
        // needs no such check, since BitSet gives false beyond its own count.
        if (n <= FBitCount && other.BitSet(n)) kept.push_back(n);
      }
      TakeNumbers(std::move(kept));
      return;
    }
    if (FSparse && Source.FSparse) {
      std::vector<int32_t> mine = std::move(FNumbers);
      FNumbers.clear();
      const std::vector<int32_t> theirs = numbersOf(Source);
      std::vector<int32_t> combined;
      if (How == TCombine::Or) {
        std::set_union(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(combined));
      } else {
        std::set_symmetric_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                                      std::back_inserter(combined));
      }
      // The result may have outgrown the list limit, or shrunk under XOR, so TakeNumbers chooses
      // the form again.
      TakeNumbers(std::move(combined));
      return;
    }
    if (Source.FSparse) {
      // Words here, a list there: one bit per number.
      uint32_t* words = Words();
      // The list holds each number once, so XOR flips each bit once; a duplicate would flip it
      // back.
      for (const int32_t n : numbersOf(Source)) {
        const uint32_t index = static_cast<uint32_t>(n - 1);
        if (How == TCombine::Or)
          words[index / 32] |= 1u << (index % 32);
        else
          words[index / 32] ^= 1u << (index % 32);
      }
      return;
    }
    // Left here are OR and XOR of a list with a dense source; once this side has words too, the
    // word loop below serves.
    MakeDense();
  }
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
  // A larger source can bring in bits above this count. With 40 bits here and 64 there, word 1 is
  // cut back to its low 8 bits.
  if (FNumOfWords != 0) words[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::AndBits(const TDataBitmap& Source) { Combine(Source, TCombine::And); }
void TDataBitmap::OrBits(const TDataBitmap& Source) { Combine(Source, TCombine::Or); }
void TDataBitmap::XorBits(const TDataBitmap& Source) { Combine(Source, TCombine::Xor); }

void TDataBitmap::NotBits() {
  MakeDense();
  uint32_t* words = Words();
  for (int32_t i = 0; i < FNumOfWords; ++i) words[i] = ~words[i];
  // Inverting also turned on the unused bits of the last word, which must be clear again.
  if (FNumOfWords != 0) words[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::ClearBits() {
  if (SparseAllowed()) {
    // A large set drops its buffer and becomes an empty list, whichever form it had; smaller ones
    // keep their words and zero them.
    FBitmap.Resize(0);
    FNumbers.clear();
    FSparse = true;
    return;
  }
  if (FNumOfWords != 0) std::memset(Words(), 0, static_cast<size_t>(FNumOfWords) * 4);
}

void TDataBitmap::SetBits() {
  if (FNumOfWords == 0) return;
  MakeDense();
  std::memset(Words(), 0xFF, static_cast<size_t>(FNumOfWords) * 4);
  Words()[FNumOfWords - 1] &= LastWordMask();
}

void TDataBitmap::Assign(const TDataBitmap& Source) {
  if (&Source == this) return;
  if (Source.FSparse) {
    FNumbers = Source.FNumbers;  // may throw; nothing changed yet but the list
    FBitmap.Resize(0);
    SetCountFields(Source.FBitCount);
    FSparse = true;
    return;
  }
  if (FSparse) {
    // Words from nothing: the list goes first.
    FNumbers.clear();
    FSparse = false;
    // The buffer is empty while sparse, so the counts must say so before ResizeWords compares old
    // and new. If that throws, an empty set remains.
    SetCountFields(0);
  }
  ResizeWords(Source.FBitCount);
  // Both now have the same words; bits above the count are clear in both.
  if (FNumOfWords != 0) std::memcpy(Words(), Source.Words(), static_cast<size_t>(FNumOfWords) * 4);
}

void TDataBitmap::SetBitsOf(std::vector<int32_t>& Numbers) {
  std::sort(Numbers.begin(), Numbers.end());
  // set_union would carry a repeated number into the list twice, and the list's size is taken as
  // the number of set bits.
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  const auto end = std::upper_bound(Numbers.begin(), Numbers.end(), FBitCount);
  // Narrows the work to 1..FBitCount: with 4096 bits, {-1, 3, 7, 5000} leaves 3 and 7. The
  // caller's vector keeps the outside numbers but comes back sorted and without repeats.
  auto begin = std::lower_bound(Numbers.begin(), end, 1);
  if (FSparse) {
    std::vector<int32_t> combined;
    combined.reserve(FNumbers.size() + static_cast<size_t>(end - begin));
    std::set_union(FNumbers.begin(), FNumbers.end(), begin, end, std::back_inserter(combined));
    TakeNumbers(std::move(combined));
    return;
  }
  uint32_t* words = Words();
  for (; begin != end; ++begin) {
    const uint32_t index = static_cast<uint32_t>(*begin - 1);
    words[index / 32] |= 1u << (index % 32);
  }
}

void TDataBitmap::ClearBitsOf(std::vector<int32_t>& Numbers) {
  // Repeats may stay here: set_difference drops a number once or more alike, and clearing a bit
  // twice changes nothing.
  std::sort(Numbers.begin(), Numbers.end());
  const auto end = std::upper_bound(Numbers.begin(), Numbers.end(), FBitCount);
  auto begin = std::lower_bound(Numbers.begin(), end, 1);
  if (FSparse) {
    std::vector<int32_t> kept;
    kept.reserve(FNumbers.size());
    std::set_difference(FNumbers.begin(), FNumbers.end(), begin, end, std::back_inserter(kept));
    // Removing numbers can only shorten an ascending list, so it is stored directly, with no new
    // choice of form.
    FNumbers = std::move(kept);
    return;
  }
  uint32_t* words = Words();
  for (; begin != end; ++begin) {
    const uint32_t index = static_cast<uint32_t>(*begin - 1);
    words[index / 32] &= ~(1u << (index % 32));
  }
}

}  // namespace kelvor

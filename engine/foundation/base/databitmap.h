// Sets of record numbers: one bit per physical record, numbered from 1. Tables keep
// their record, transaction and semaphore locks in them; filters, ranges and the
// cursor's visible records are bit sets too. Scans skip and count whole 32-bit
// words that are all clear or all set, so long runs cost one step per word.
//
// A set over many records (kSparseMinBits or more) that holds few of them (at
// most one in 32, where the list is no larger than the words) keeps them as a
// sorted list of numbers instead of words, so that a small answer over a large
// table costs in proportion to its size: counting, scanning, combining with
// another set and copying never pass over the whole table. Operations that
// make the set large (setting all bits, inverting, combining with a dense
// set by OR) turn it into words; clearing it turns it back.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/memory.h"

namespace kelvor {

// Bit n (1-based) is bit (n - 1) mod 32 of 32-bit word (n - 1) div 32.
// Invariant: every bit of the buffer above BitCount is clear, so growing the set
// again shows only clear bits. The buffer never shrinks while bits remain; it is
// freed when the count goes to 0 or the set keeps its numbers as a list.
//
// Arguments outside the set are safe: SetBit and ClearBit beyond the count change
// nothing and BitSet gives false; scans starting beyond the count find nothing
// above it; combining with a smaller set treats its missing words as clear.
class TDataBitmap {
 public:
  // The largest bit count (the allocation in bytes stays within 32 bits).
  static constexpr int32_t kMaxBitCount = INT32_MAX - 31;

  TDataBitmap() = default;
  TDataBitmap(const TDataBitmap&) = delete;
  TDataBitmap& operator=(const TDataBitmap&) = delete;

  int32_t BitCount() const { return FBitCount; }
  // Grows with clear bits, or shrinks and clears every bit above the new count;
  // 0 frees the buffer. Throws std::invalid_argument outside 0..kMaxBitCount and
  // std::bad_alloc when memory runs out (the set is then unchanged).
  void SetBitCount(int32_t Count);

  // The smallest bit count whose set may keep its numbers as a list.
  static constexpr int32_t kSparseMinBits = 2048;

  // Shape of the allocation: words in use, bits they hold, the used bits of a partial last word
  // (0 when the last word is full) and the bytes held by the buffer (0 while the numbers
  // are kept as a list).
  int32_t NumOfWords() const { return FNumOfWords; }
  int32_t AllocatedBits() const { return FAllocatedBits; }
  int32_t EdgeBits() const { return FEdgeBits; }
  int32_t BufferSize() const { return FBitmap.Size(); }

  bool BitSet(int32_t Value) const;
  void SetBit(int32_t Value);
  void ClearBit(int32_t Value);
  int32_t TotalBitsSet() const;

  // Moves `Value` to the numBits-th set bit above it and returns true; returns
  // false and leaves `Value` alone when there are fewer (or numBits < 1). Value 0
  // (or below) starts before bit 1.
  bool NextBitsSet(int32_t& Value, int32_t NumBits) const;
  bool NextBitSet(int32_t& Value) const { return NextBitsSet(Value, 1); }
  // As NextBitsSet, counting downwards from `Value`; BitCount + 1 (or above)
  // starts after the last bit.
  bool PriorBitsSet(int32_t& Value, int32_t NumBits) const;
  bool PriorBitSet(int32_t& Value) const { return PriorBitsSet(Value, 1); }
  // The next Count set bits beyond Value (above it when Forward, else below
  // it, nearest first), written to Out; how many there were (fewer at the
  // end). One search however many are asked for: a walk's look ahead.
  int32_t SetBitsBeyond(int32_t Value, bool Forward, int32_t* Out, int32_t Count) const;
  // As NextBitsSet, for clear bits. The unused bits of a partial last word count
  // as clear, so from below the count the answer may lie above it (at most in
  // the last word): with all bits set, NextBitClear from BitCount - 1 gives
  // BitCount + 1 when the last word is partial, and false when it is full.
  bool NextBitsClear(int32_t& Value, int32_t NumBits) const;
  bool NextBitClear(int32_t& Value) const { return NextBitsClear(Value, 1); }

  // Bit-wise combinations with `Source` over this set's bits 1..BitCount; bits of
  // a smaller source beyond its count are taken as clear.
  void AndBits(const TDataBitmap& Source);
  void OrBits(const TDataBitmap& Source);
  void XorBits(const TDataBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Takes source's bit count and bits.
  void Assign(const TDataBitmap& Source);

  // Sets (clears) the bits of Numbers (sorted here; numbers outside the set
  // are left out): one pass however many there are, so a set built from
  // numbers in any order costs no more than its size.
  void SetBitsOf(std::vector<int32_t>& Numbers);
  void ClearBitsOf(std::vector<int32_t>& Numbers);
  // The numbers are kept as a list (see above).
  bool Sparse() const { return FSparse; }

 private:
  enum class TCombine { And, Or, Xor };

  // The most numbers the list form holds at the current count.
  int32_t SparseLimit() const { return FBitCount / 32; }
  bool SparseAllowed() const { return FBitCount >= kSparseMinBits; }
  void SetCountFields(int32_t Count);
  // The words for Count bits (the set keeps its words).
  void ResizeWords(int32_t Count);
  // Turns the list into words.
  void MakeDense();
  // Keeps Numbers (sorted, unique, inside the count) as the set's bits, as a
  // list when allowed and small enough, else as words.
  void TakeNumbers(std::vector<int32_t>&& Numbers);
  bool NextBitsSparse(int32_t& Value, int32_t NumBits, bool Invert) const;

  uint32_t* Words() { return reinterpret_cast<uint32_t*>(FBitmap.Data()); }
  const uint32_t* Words() const { return reinterpret_cast<const uint32_t*>(FBitmap.Data()); }
  // Mask of the used bits of the last word.
  uint32_t LastWordMask() const { return FEdgeBits == 0 ? ~0u : (1u << FEdgeBits) - 1; }
  void Combine(const TDataBitmap& Source, TCombine How);
  // Shared scan upwards; `Invert` looks for clear bits.
  bool NextBits(int32_t& Value, int32_t NumBits, bool Invert) const;

  TBuffer FBitmap;           // the words; its size is the bytes allocated (none while sparse)
  std::vector<int32_t> FNumbers;  // while sparse: the set bits' numbers, ascending
  bool FSparse = false;
  int32_t FBitCount = 0;     // bits 1..FBitCount
  int32_t FAllocatedBits = 0;  // FBitCount rounded up to a multiple of 32
  int32_t FEdgeBits = 0;     // FBitCount mod 32
  int32_t FNumOfWords = 0;   // FAllocatedBits / 32
};

}  // namespace kelvor

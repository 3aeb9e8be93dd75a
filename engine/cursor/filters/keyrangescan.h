// Key ranges over the active index for the filters: the records whose keys
// lie between two bounds are handed to a visitor in key order by walking the
// leaves (or set in a bit set so), and the keys between two bounds are
// counted from the pages' lower-key counts.
//
// A bound compares entries over its first Length bytes only, in the index's
// own order (descending fields and the locale's collation included), and
// includes or excludes the entries that compare equal. Bounds over the first
// key field's not-null byte alone (Length 1) give the non-null or the null
// keys. The walk starts at the first key not below the lower bound filled
// with the lowest values and steps over entries still before it, so a
// bound's result never depends on how the fill or a key step treats the
// largest or smallest value of a type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cursor/base/keybuffer.h"
#include "cursor/btree/treecontext.h"
#include "foundation/base/databitmap.h"
#include "foundation/text/locales.h"

namespace kelvor {

// Only the first Length bytes of Key count: a bound is made and copied over
// those alone (a key buffer is 4 KB, a bound usually a few bytes).
struct TKeyBound {
  TKeyBuffer Key;
  int32_t Length = 0;
  bool Inclusive = true;

  TKeyBound() { Key[0] = 0; }
  TKeyBound(const TKeyBuffer& From, int32_t FromLength, bool FromInclusive)
      : Length(FromLength), Inclusive(FromInclusive) {
    CopyKey(From.data());
  }
  TKeyBound(const TKeyBound& Other) : Length(Other.Length), Inclusive(Other.Inclusive) { CopyKey(Other.Key.data()); }
  TKeyBound& operator=(const TKeyBound& Other) {
    if (this == &Other) return *this;
    Length = Other.Length;
    Inclusive = Other.Inclusive;
    CopyKey(Other.Key.data());
    return *this;
  }

 private:
  void CopyKey(const uint8_t* From) {
    Key[0] = 0;
    if (Length > 0) std::memcpy(Key.data(), From, static_cast<size_t>(Length));
  }
};

// What a walk over a key range does with the records of its keys.
class TRangeVisitor {
 public:
  // The walk starts, or starts again after the table changed under it: what
  // an earlier start handed over is forgotten.
  virtual void Restart() = 0;
  // The record of the next key in the range; false stops the walk.
  virtual bool Visit(int32_t RecordNumber) = 0;

 protected:
  ~TRangeVisitor() = default;
};

// Collects the record numbers of a walk in key order; with a Limit, the
// walk stops at the first record past it.
class TRangeNumbers final : public TRangeVisitor {
 public:
  explicit TRangeNumbers(std::vector<int32_t>& Numbers, size_t Limit = SIZE_MAX)
      : FNumbers(Numbers), FLimit(Limit) {}
  void Restart() override { FNumbers.clear(); }
  bool Visit(int32_t RecordNumber) override {
    if (FNumbers.size() == FLimit) return false;
    FNumbers.push_back(RecordNumber);
    return true;
  }

 private:
  std::vector<int32_t>& FNumbers;
  size_t FLimit;
};

// The leaf a lookup of a whole key ended on, kept as a copy with the index
// file's cache stamp of that moment. While the stamp stays, the file's
// cached blocks are what they were when the copy was taken (see
// TBufferedFile::CacheStamp; a change by another process drops them when
// it is noticed, which moves the stamp too): the next lookup of a key
// between the leaf's first and last keys (any key, when the leaf is the
// root) is answered from the copy without a descent. A copy is taken only
// when the stamp held still since the descent before, so lookups between
// changes of the table do not copy a page each. Stamps are unique among
// all files of the process and never come back, so an equal stamp also
// means the copy's file is still open.
struct TRememberedLeaf {
  std::unique_ptr<TPage> Page;
  const TBufferedFile* File = nullptr;  // the index file of the copy
  uint8_t Slot = 0;                     // and its slot
  uint64_t Stamp = 0;                   // the copy's (0: no copy)
  uint64_t DescentStamp = 0;            // the stamp after the last descent
};

class TKeyRangeScan {
 public:
  TKeyRangeScan(TTreeContext& Context, const TLocaleCharMap& CharMap) : FContext(Context), FCharMap(CharMap) {}

  // Hands Visitor the records of the keys between Low and High in key
  // order, under one tree read; false when Visitor stopped the walk, with
  // the whole key it stopped at in StopKey when one is given (a walk that
  // goes on from there starts past it: every key of an index is unique).
  bool Walk(const TKeyBound& Low, const TKeyBound& High, TRangeVisitor& Visitor,
            TKeyBuffer* StopKey = nullptr) const;
  // The record of the entry equal to the whole key Key, under one tree read:
  // one descent, for a range of one key of a unique index (no leaf is
  // stepped to the next); false when the index holds no such entry.
  bool Find(const uint8_t* Key, int32_t& RecordNumber) const;
  // The same, answered from Leaf's copy when it holds the key's place, else
  // by a descent whose leaf Leaf may keep.
  bool Find(const uint8_t* Key, int32_t& RecordNumber, TRememberedLeaf& Leaf) const;
  // Bitmap holds exactly the records of the keys between Low and High (its
  // earlier bits are cleared; its size stays).
  void Scan(const TKeyBound& Low, const TKeyBound& High, TDataBitmap& Bitmap) const;
  // The number of keys between Low and High as the pages' counts give it (0
  // when the index keeps no counts).
  int32_t Count(const TKeyBound& Low, const TKeyBound& High);

  // The entry lies at or after Low / at or before High.
  bool AfterLow(const uint8_t* Entry, const TKeyBound& Low) const;
  bool BeforeHigh(const uint8_t* Entry, const TKeyBound& High) const;

 private:
  // The whole key of a bound: its bytes, the rest filled with the lowest
  // (Highest: the highest) values.
  void StartKey(const TKeyBound& Bound, bool Highest, TKeyBuffer& Key) const;

  TTreeContext& FContext;
  const TLocaleCharMap& FCharMap;
};

}  // namespace kelvor

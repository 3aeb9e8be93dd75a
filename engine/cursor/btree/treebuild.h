// Building the active index's tree bottom-up from keys that arrive in
// ascending order: each leaf is filled as far as the page takes (entry count,
// or compressed bytes for compressed leaves), then the next one is started
// and linked to it; once every key is in, each level above is built the same
// way from the first keys, page numbers and key counts of the level below,
// until one page is left, which becomes the root. The pages have the format
// and obey the limits of pages an insert builds; only the tree's shape
// differs (full pages instead of pages split in halves).
//
// The slot's tree must be empty when the build starts. A build that fails
// half-way leaves pages that no root names: the caller puts the index file
// back from its backup, as it does for any failed build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cursor/btree/treecontext.h"
#include "cursor/storage/pinned.h"

namespace kelvor {

class TTreeBuilder {
 public:
  explicit TTreeBuilder(TTreeContext& Context);
  TTreeBuilder(const TTreeBuilder&) = delete;
  TTreeBuilder& operator=(const TTreeBuilder&) = delete;

  // Appends Key (KeySize bytes) for RecordNumber; keys must not descend.
  void Add(const uint8_t* Key, int32_t RecordNumber);
  // Builds the levels above the leaves and stores the root; an empty build
  // leaves the tree empty.
  void Finish();

 private:
  // One finished page as its parent's entry sees it.
  struct TLevelEntry {
    int32_t Page;
    int64_t Keys;  // keys below (a leaf's entries)
  };
  // The pages of one level being filled.
  struct TLevel {
    std::vector<TLevelEntry> Entries;  // the finished pages, left to right
    std::vector<uint8_t> FirstKeys;    // their first keys, KeySize bytes each
    TPinnedPage Open;                  // the page being filled
    int64_t OpenKeys = 0;
  };

  // Puts an entry at the end of Level's open page, starting the next page
  // when it is full; Child and Keys are the record number and 0 on leaves.
  void Append(TLevel& Level, bool Leaf, const uint8_t* Key, int32_t Child, int64_t Keys);
  // The open page of Level becomes one of its finished pages.
  void Close(TLevel& Level);
  // A fresh page of the level's type, linked after the level's last page.
  void Start(TLevel& Level, bool Leaf);

  TTreeContext& FContext;
  TLevel FLeaves;
};

// The keys of a build with their records, gathered in any order and then put
// in the index's order: equal keys in record order, as a build that gathers
// them record by record and sorts them stably has them.
class TBuildKeys {
 public:
  // Comparer (which must outlive this object) compares KeySize-byte keys.
  TBuildKeys(const TKeyComparer& Comparer, size_t KeySize) : FComparer(Comparer), FKeySize(KeySize) {}

  // Empty again for keys of KeySize bytes; the memory stays for the next keys.
  void Reset(size_t KeySize) {
    FKeySize = KeySize;
    FKeys.clear();
    FNumbers.clear();
    FOrder.clear();
  }
  void Add(const uint8_t* Key, int32_t Number) {
    FKeys.insert(FKeys.end(), Key, Key + FKeySize);
    FNumbers.push_back(Number);
  }
  // Key bytes held, and the size of one key.
  size_t Bytes() const { return FKeys.size(); }
  size_t KeySize() const { return FKeySize; }
  // The memory freed when it takes more than a few kilobytes; less serves
  // the next keys.
  void ReleaseLarge() noexcept {
    if (FKeys.capacity() <= kKeptBytes) return;
    std::vector<uint8_t>().swap(FKeys);
    std::vector<int32_t>().swap(FNumbers);
    std::vector<uint32_t>().swap(FOrder);
  }
  size_t Gathered() const { return FNumbers.size(); }
  // Puts the keys gathered in order; Count and the accessors below follow it.
  void Sort();
  size_t Count() const { return FOrder.size(); }
  // The I-th key in order, its record, and whether it equals the key before.
  const uint8_t* Key(size_t I) const { return KeyAt(FOrder[I]); }
  int32_t Number(size_t I) const { return FNumbers[FOrder[I]]; }
  bool EqualsPrevious(size_t I) const { return I > 0 && FComparer.CompareKeys(Key(I - 1), Key(I)) == 0; }
  // The sorted keys into the empty tree of Tree, bottom-up; SkipEqual keeps
  // only the first of equal keys.
  void BuildTree(TTreeContext& Tree, bool SkipEqual) const;

 private:
  const uint8_t* KeyAt(uint32_t Entry) const { return FKeys.data() + Entry * FKeySize; }
  // Sort for keys that compare as bytes: the same order, found mostly from
  // the keys' first bytes held beside the entries.
  void SortByHeads();
  // The order of two gathered entries: their keys, then their records.
  int32_t Order(uint32_t A, uint32_t B) const {
    const int32_t order = FComparer.CompareKeys(KeyAt(A), KeyAt(B));
    if (order != 0) return order;
    return FNumbers[A] < FNumbers[B] ? -1 : (FNumbers[A] > FNumbers[B] ? 1 : 0);
  }

  static constexpr size_t kKeptBytes = size_t{16} << 10;

  const TKeyComparer& FComparer;
  size_t FKeySize;
  std::vector<uint8_t> FKeys;
  std::vector<int32_t> FNumbers;
  std::vector<uint32_t> FOrder;
};

}  // namespace kelvor

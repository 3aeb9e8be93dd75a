// A directory from positive 32-bit block numbers to objects owned elsewhere,
// for caches whose hot path looks a block up by number: a vector of leaves of
// 256 consecutive numbers each, so a look-up is two array reads, and
// consecutive numbers (a walk through a file) sit side by side in memory
// instead of scattered over a hash table. A leaf exists only while it names
// an object (the first one aside, which a clear keeps), so the memory follows
// the blocks named, at most one leaf (2 KiB) per block for blocks far apart.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

template <class T>
class TBlockDirectory {
 public:
  size_t size() const { return FCount; }

  T* Find(int32_t Number) const {
    const size_t leaf = LeafOf(Number);
    if (leaf >= FLeaves.size() || !FLeaves[leaf]) return nullptr;
    return FLeaves[leaf]->Slots[SlotOf(Number)];
  }
  // Where the entry of Number lies (to ask the memory system for it ahead
  // of a Find), or nullptr when no entry near it exists.
  const void* EntryAddress(int32_t Number) const {
    const size_t leaf = LeafOf(Number);
    if (leaf >= FLeaves.size() || !FLeaves[leaf]) return nullptr;
    return &FLeaves[leaf]->Slots[SlotOf(Number)];
  }
  // Names Object under Number, which must name nothing yet.
  void Set(int32_t Number, T* Object) {
    assert(Number > 0 && Object != nullptr && Find(Number) == nullptr);
    const size_t leaf = LeafOf(Number);
    if (leaf >= FLeaves.size()) FLeaves.resize(leaf + 1);
    if (!FLeaves[leaf]) FLeaves[leaf] = std::make_unique<TLeaf>();
    const size_t slot = SlotOf(Number);
    if (leaf == 0 && slot >= FFirstLeafEnd) FFirstLeafEnd = slot + 1;
    FLeaves[leaf]->Slots[slot] = Object;
    ++FLeaves[leaf]->Count;
    ++FCount;
  }
  // Number names nothing afterwards.
  void Remove(int32_t Number) {
    const size_t leaf = LeafOf(Number);
    if (leaf >= FLeaves.size() || !FLeaves[leaf]) return;
    T*& slot = FLeaves[leaf]->Slots[SlotOf(Number)];
    if (slot == nullptr) return;
    slot = nullptr;
    --FCount;
    if (--FLeaves[leaf]->Count == 0) {
      FLeaves[leaf].reset();
      if (leaf == 0) FFirstLeafEnd = 0;
    }
  }
  // Names nothing afterwards. The first leaf stays, emptied: the blocks of a
  // small file all lie in it, so emptying a file and filling it again
  // (a statement's result, every run) frees and makes no leaf. Only the
  // slots up to the highest one named since are cleared: a few blocks cost
  // a few slots, not the whole leaf.
  void clear() {
    if (!FLeaves.empty() && FLeaves.front()) {
      FLeaves.resize(1);
      TLeaf& first = *FLeaves.front();
      if (first.Count != 0) {
        assert(FFirstLeafEnd <= first.Slots.size());
        std::fill_n(first.Slots.begin(), FFirstLeafEnd, nullptr);
        first.Count = 0;
      }
    } else {
      FLeaves.clear();
    }
    FFirstLeafEnd = 0;
    FCount = 0;
  }
  // Visit(Object) for every object named, in ascending number order.
  template <class TVisit>
  void ForEachInOrder(TVisit&& Visit) const {
    for (const std::unique_ptr<TLeaf>& leaf : FLeaves) {
      if (!leaf) continue;
      for (T* object : leaf->Slots)
        if (object != nullptr) Visit(object);
    }
  }

 private:
  static constexpr int kLeafBits = 8;
  struct TLeaf {
    std::array<T*, size_t{1} << kLeafBits> Slots{};
    int32_t Count = 0;
  };
  static size_t LeafOf(int32_t Number) { return static_cast<uint32_t>(Number) >> kLeafBits; }
  static size_t SlotOf(int32_t Number) { return static_cast<uint32_t>(Number) & ((1u << kLeafBits) - 1); }

  std::vector<std::unique_ptr<TLeaf>> FLeaves;
  size_t FCount = 0;
  // One past the highest slot of the first leaf named since it was made or
  // cleared: every slot from there on is empty.
  size_t FFirstLeafEnd = 0;
};

}  // namespace kelvor

// A hash table from positive 32-bit numbers to owned objects, for caches that
// look up blocks by number on every access: open addressing with linear
// probing over one array of (number, owner) slots, so a look-up is usually one
// memory access beside the object itself, and a removal shifts the entries
// behind it back instead of leaving markers. Iteration runs over the slots in
// no particular order and yields each entry as { Number, Object }.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kelvor {

template <class T>
class TNumberTable {
 public:
  struct TEntry {
    int32_t Number = 0;
    std::unique_ptr<T> Object;  // nullptr: the slot is free
  };

  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  // Room for Count entries without growing.
  void reserve(size_t Count) {
    if (SlotsFor(Count) > FSlots.size()) Rehash(SlotsFor(Count));
  }
  void clear() {
    // An empty table has no slot to visit (a cache is often dropped twice).
    if (FCount == 0) return;
    for (TEntry& entry : FSlots) entry.Object.reset();
    FCount = 0;
  }

  T* Find(int32_t Number) const {
    if (FSlots.empty()) return nullptr;
    for (size_t i = Home(Number);; i = (i + 1) & FMask) {
      const TEntry& entry = FSlots[i];
      if (!entry.Object) return nullptr;
      if (entry.Number == Number) return entry.Object.get();
    }
  }
  // Stores Object under Number, which the table must not hold yet.
  void Insert(int32_t Number, std::unique_ptr<T> Object) {
    assert(Object && Find(Number) == nullptr);
    reserve(FCount + 1);
    size_t i = Home(Number);
    while (FSlots[i].Object) i = (i + 1) & FMask;
    FSlots[i].Number = Number;
    FSlots[i].Object = std::move(Object);
    ++FCount;
  }
  // Removes the entry of Number and hands its object back (nullptr: none).
  std::unique_ptr<T> Take(int32_t Number) {
    if (FSlots.empty()) return nullptr;
    size_t hole = Home(Number);
    while (FSlots[hole].Object && FSlots[hole].Number != Number) hole = (hole + 1) & FMask;
    std::unique_ptr<T> taken = std::move(FSlots[hole].Object);
    if (!taken) return nullptr;
    --FCount;
    // Entries behind the hole whose home lies at or before it move into it, so
    // that no probe sequence runs into a free slot before its entry.
    for (size_t i = (hole + 1) & FMask; FSlots[i].Object; i = (i + 1) & FMask) {
      const size_t home = Home(FSlots[i].Number);
      if (((i - home) & FMask) >= ((i - hole) & FMask)) {
        FSlots[hole] = std::move(FSlots[i]);
        hole = i;
      }
    }
    return taken;
  }

  template <class TSlot>
  class TIterator {
   public:
    TIterator(TSlot* Slot, TSlot* End) : FSlot(Slot), FEnd(End) { Skip(); }
    TSlot& operator*() const { return *FSlot; }
    TIterator& operator++() {
      ++FSlot;
      Skip();
      return *this;
    }
    bool operator==(const TIterator& Other) const { return FSlot == Other.FSlot; }

   private:
    void Skip() {
      while (FSlot != FEnd && !FSlot->Object) ++FSlot;
    }
    TSlot* FSlot;
    TSlot* FEnd;
  };
  TIterator<TEntry> begin() { return {FSlots.data(), FSlots.data() + FSlots.size()}; }
  TIterator<TEntry> end() { return {FSlots.data() + FSlots.size(), FSlots.data() + FSlots.size()}; }
  TIterator<const TEntry> begin() const { return {FSlots.data(), FSlots.data() + FSlots.size()}; }
  TIterator<const TEntry> end() const { return {FSlots.data() + FSlots.size(), FSlots.data() + FSlots.size()}; }

 private:
  // At most half the slots in use keeps the probe sequences short.
  static size_t SlotsFor(size_t Count) { return std::bit_ceil(std::max<size_t>(16, 2 * Count)); }
  // Fibonacci hashing: consecutive numbers land far apart.
  size_t Home(int32_t Number) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(Number)) * 0x9E3779B97F4A7C15ull) >>
                               FShift);
  }
  void Rehash(size_t SlotCount) {
    std::vector<TEntry> old(SlotCount);
    old.swap(FSlots);
    FMask = SlotCount - 1;
    FShift = 64 - std::countr_zero(SlotCount);
    FCount = 0;
    for (TEntry& entry : old) {
      if (entry.Object) Insert(entry.Number, std::move(entry.Object));
    }
  }

  std::vector<TEntry> FSlots;
  size_t FMask = 0;
  int FShift = 64;
  size_t FCount = 0;
};

}  // namespace kelvor

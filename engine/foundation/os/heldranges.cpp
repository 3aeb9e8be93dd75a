// The ordered table of byte ranges a process holds on one file.
#include "foundation/os/heldranges.h"

#include <cassert>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace kelvor {

bool THeldRanges::Overlaps(const TDisjoint& Ranges, int64_t Offset, int64_t Last) {
  // The range starting last at or before `Last` is the only one that can reach
  // back to `Offset`: the ranges are disjoint, so any before it ends before it.
  auto after = Ranges.upper_bound(Last);
  // Every range starts after `Last`, or the map is empty. Either way nothing can overlap, and
  // stepping back from begin() would be undefined.
  if (after == Ranges.begin()) return false;
  // Both ends are inclusive, so ranges that only touch don't overlap: with 0-9 and 20-29 held,
  // asking for 10-19 finds 0-9, and 9 >= 10 is false.
  return std::prev(after)->second >= Offset;
}

bool THeldRanges::Conflicts(int32_t Handle, int64_t Offset, int64_t Last, bool AShared) const {
  for (const auto& [holder, ranges] : FHandles) {
    if (Overlaps(ranges.Exclusive, Offset, Last)) return true;
    // If handle 1 holds 0-9 shared, handle 2 may share byte 5, but handle 1 itself may not lock it
    // again.
    if ((holder == Handle || !AShared) && Overlaps(ranges.Shared, Offset, Last)) return true;
  }
  return false;
}

void THeldRanges::Add(int32_t Handle, int64_t Offset, int64_t Last, bool AShared) {
  // The caller must have asked Conflicts first. Without asserts, a second range at the same Offset
  // would leave the map as it was and still raise the count.
  assert(Offset <= Last && !Conflicts(Handle, Offset, Last, AShared));
  THandleRanges& ranges = FHandles[Handle];
  TDisjoint& set = AShared ? ranges.Shared : ranges.Exclusive;
  if (FSpare.empty()) {
    set.emplace(Offset, Last);
  } else {
    // A node's key may be changed only while it is outside a map. Both sets have the same type, so
    // a node from either one, of any handle, fits here; the insert leaves FSpare empty.
    FSpare.key() = Offset;
    FSpare.mapped() = Last;
    [[maybe_unused]] const auto added = set.insert(std::move(FSpare));
    assert(added.inserted);
  }
  ++FRangeCount;
}

void THeldRanges::RemoveHandle(int32_t Handle) {
  const auto found = FHandles.find(Handle);
  if (found == FHandles.end()) return;
  // Counted before the erase, which invalidates `found`.
  FRangeCount -= found->second.Exclusive.size() + found->second.Shared.size();
  FHandles.erase(found);
}

bool THeldRanges::Holds(int32_t Handle, int64_t Offset, int64_t Last) const {
  const auto found = FHandles.find(Handle);
  if (found == FHandles.end()) return false;
  for (const TDisjoint* ranges : {&found->second.Exclusive, &found->second.Shared}) {
    const auto range = ranges->find(Offset);
    if (range != ranges->end() && range->second == Last) return true;
  }
  return false;
}

bool THeldRanges::Remove(int32_t Handle, int64_t Offset, int64_t Last) {
  const auto found = FHandles.find(Handle);
  if (found == FHandles.end()) return false;
  for (TDisjoint* ranges : {&found->second.Exclusive, &found->second.Shared}) {
    const auto range = ranges->find(Offset);
    // Part of a range doesn't match: with 0-9 held, removing 0-4 returns false and changes
    // nothing.
    if (range == ranges->end() || range->second != Last) continue;
    // A spare kept from an earlier call is freed by this assignment, so at most one node is ever
    // held back.
    FSpare = ranges->extract(range);
    --FRangeCount;
    return true;
  }
  return false;
}

}  // namespace kelvor

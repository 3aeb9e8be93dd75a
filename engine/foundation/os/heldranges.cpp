// The ordered table of byte ranges a process holds on one file.
#include "foundation/os/heldranges.h"

#include <cassert>
#include <initializer_list>
#include <iterator>

namespace kelvor {

bool THeldRanges::Overlaps(const TDisjoint& ranges, int64_t offset, int64_t last) {
  // The range starting last at or before `last` is the only one that can reach
  // back to `offset`: the ranges are disjoint, so any before it ends before it.
  auto after = ranges.upper_bound(last);
  if (after == ranges.begin()) return false;
  return std::prev(after)->second >= offset;
}

bool THeldRanges::Conflicts(int32_t handle, int64_t offset, int64_t last, bool shared) const {
  for (const auto& [holder, ranges] : FHandles) {
    if (Overlaps(ranges.Exclusive, offset, last)) return true;
    if ((holder == handle || !shared) && Overlaps(ranges.Shared, offset, last)) return true;
  }
  return false;
}

void THeldRanges::Add(int32_t handle, int64_t offset, int64_t last, bool shared) {
  assert(offset <= last && !Conflicts(handle, offset, last, shared));
  THandleRanges& ranges = FHandles[handle];
  (shared ? ranges.Shared : ranges.Exclusive).emplace(offset, last);
}

bool THeldRanges::Holds(int32_t handle, int64_t offset, int64_t last) const {
  const auto found = FHandles.find(handle);
  if (found == FHandles.end()) return false;
  for (const TDisjoint* ranges : {&found->second.Exclusive, &found->second.Shared}) {
    const auto range = ranges->find(offset);
    if (range != ranges->end() && range->second == last) return true;
  }
  return false;
}

bool THeldRanges::Remove(int32_t handle, int64_t offset, int64_t last) {
  const auto found = FHandles.find(handle);
  if (found == FHandles.end()) return false;
  for (TDisjoint* ranges : {&found->second.Exclusive, &found->second.Shared}) {
    const auto range = ranges->find(offset);
    if (range == ranges->end() || range->second != last) continue;
    ranges->erase(range);
    if (found->second.Exclusive.empty() && found->second.Shared.empty()) FHandles.erase(found);
    return true;
  }
  return false;
}

}  // namespace kelvor

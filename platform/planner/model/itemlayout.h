// Where the items of a planner stand on its grid: per column the segments of
// the items that touch its day (an item running past midnight has one
// segment per day in multi-day mode), each with its cells clipped to the day
// and a lane, so items whose times overlap stand side by side (items that
// only touch do not): a group of segments that overlap one another, directly
// or through others, shares its width in Lanes equal parts, and each segment
// takes the first lane free at its start.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvor::platform {

class TPlannerItem;
class TPlannerModel;

struct TItemSegment {
  TPlannerItem* Item = nullptr;
  int Position = 0;
  int Begin = 0;  // first cell
  int End = 1;    // cell after the last; at least Begin + 1
  int64_t FromMs = 0;  // the item's times clipped to the day, which decide lanes
  int64_t ToMs = 1;    // after FromMs, also for an item without length
  bool ContinuesBefore = false;  // the item began on an earlier day
  bool ContinuesAfter = false;   // the item goes on into a later day
  int Lane = 0;
  int Lanes = 1;
};

class TItemLayout {
 public:
  void Build(const TPlannerModel& Model);
  int Positions() const { return static_cast<int>(FColumns.size()); }
  // A column's segments in the order of their first cells.
  const std::vector<TItemSegment>& Column(int Position) const;
  // The first segment of an item (its starting column); nullptr when none shows.
  const TItemSegment* FirstSegmentOf(const TPlannerItem* Item) const;

 private:
  std::vector<std::vector<TItemSegment>> FColumns;
};

}  // namespace kelvor::platform

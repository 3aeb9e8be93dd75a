// Segments and lanes of a planner's items.
#include "platform/planner/model/itemlayout.h"

#include <algorithm>
#include <cassert>

#include "platform/planner/model/plannermodel.h"
#include "platform/planner/model/plannertime.h"

namespace kelvor::platform {

namespace {

// Lanes of one column: groups of segments that overlap through one another
// share their lane count. Overlap is decided on the items' own times, not on
// the cells they cover: 08:15-09:45 and 09:45-10:15 share the cell of 09:30
// at half-hour cells but only touch, so each keeps the whole width.
void AssignLanes(std::vector<TItemSegment>& Column) {
  std::sort(Column.begin(), Column.end(), [](const TItemSegment& A, const TItemSegment& B) {
    if (A.FromMs != B.FromMs) return A.FromMs < B.FromMs;
    return A.ToMs > B.ToMs;
  });
  size_t groupStart = 0;
  int64_t groupEnd = 0;
  std::vector<int64_t> laneEnds;  // per lane: the end of its last segment
  auto closeGroup = [&](size_t Stop) {
    for (size_t i = groupStart; i < Stop; ++i) Column[i].Lanes = static_cast<int>(laneEnds.size());
  };
  for (size_t i = 0; i < Column.size(); ++i) {
    TItemSegment& s = Column[i];
    if (i > 0 && s.FromMs >= groupEnd) {
      closeGroup(i);
      groupStart = i;
      laneEnds.clear();
    }
    size_t lane = 0;
    while (lane < laneEnds.size() && laneEnds[lane] > s.FromMs) ++lane;
    if (lane == laneEnds.size()) laneEnds.push_back(0);
    laneEnds[lane] = s.ToMs;
    s.Lane = static_cast<int>(lane);
    groupEnd = i == groupStart ? s.ToMs : std::max(groupEnd, s.ToMs);
  }
  closeGroup(Column.size());
}

}  // namespace

void TItemLayout::Build(const TPlannerModel& Model) {
  const int positions = std::max(0, Model.Positions());
  FColumns.assign(static_cast<size_t>(positions), {});
  const int64_t unit = Model.DisplayUnit() * kMsPerMinute;
  const int64_t firstDay = DayOfMs(DateTimeToMs(Model.Day()));
  const bool multiDay = Model.Mode() == TPlannerMode::pmMultiDay;
  for (int i = 0; i < Model.ItemCount(); ++i) {
    TPlannerItem& item = Model.Items(i);
    const int64_t start = DateTimeToMs(item.ItemStartTime());
    const int64_t end = std::max(start, DateTimeToMs(item.ItemEndTime()));
    const int64_t startDay = DayOfMs(start);
    const int64_t endDay = end > start ? DayOfMs(end - 1) : startDay;
    int resourcePosition = -1;
    if (!multiDay) {
      resourcePosition = Model.PositionOfResource(item.Resource());
      if (resourcePosition < 0 || resourcePosition >= positions) continue;
    }
    // The days the item touches that the planner shows.
    const int64_t fromDay = std::max(startDay, firstDay);
    const int64_t toDay = std::min(endDay, multiDay ? firstDay + positions - 1 : firstDay);
    for (int64_t day = fromDay; day <= toDay; ++day) {
      const int64_t dayStart = day * kMsPerDay;
      TItemSegment s;
      s.Item = &item;
      s.Position = multiDay ? static_cast<int>(day - firstDay) : resourcePosition;
      s.Begin = static_cast<int>(FloorDiv(std::max(start, dayStart) - dayStart, unit));
      s.End = static_cast<int>(CeilDiv(std::min(end, dayStart + kMsPerDay) - dayStart, unit));
      s.End = std::max(s.End, s.Begin + 1);
      s.FromMs = std::max(start, dayStart);
      // An item without length still takes its instant.
      s.ToMs = std::max(std::min(end, dayStart + kMsPerDay), s.FromMs + 1);
      s.ContinuesBefore = start < dayStart;
      s.ContinuesAfter = end > dayStart + kMsPerDay;
      FColumns[static_cast<size_t>(s.Position)].push_back(s);
    }
  }
  for (auto& column : FColumns) AssignLanes(column);
}

const std::vector<TItemSegment>& TItemLayout::Column(int Position) const {
  assert(Position >= 0 && Position < Positions());
  return FColumns[static_cast<size_t>(Position)];
}

const TItemSegment* TItemLayout::FirstSegmentOf(const TPlannerItem* Item) const {
  // Columns run in day order, so the first found is the earliest day shown.
  for (const auto& column : FColumns)
    for (const TItemSegment& s : column)
      if (s.Item == Item) return &s;
  return nullptr;
}

}  // namespace kelvor::platform

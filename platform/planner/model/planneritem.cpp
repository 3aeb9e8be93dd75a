// Planner items: times, cells and columns, and the caption line.
#include "platform/planner/model/planneritem.h"

#include "platform/planner/model/plannermodel.h"
#include "platform/planner/model/plannertime.h"

namespace kelvor::platform {

namespace {

// "hh:nn" of a time of day.
QString TimeOfDayText(int64_t Ms) {
  // Whole-number division drops seconds instead of rounding: 08:59:59 gives minute 539, shown as
  // 08:59.
  const int64_t minutes = TimeOfDayMs(Ms) / kMsPerMinute;
  return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
}

}  // namespace

// Times are compared as milliseconds, not as raw day counts, so a rounding difference too small to
// reach the millisecond does not make two places unequal.
bool operator==(const TItemPlace& A, const TItemPlace& B) {
  return DateTimeToMs(A.Start) == DateTimeToMs(B.Start) && DateTimeToMs(A.End) == DateTimeToMs(B.End) &&
         A.Resource == B.Resource;
}

void TPlannerItem::SetItemStartTime(double Value) {
  FPlace.Start = Value;
  Changed();
}

void TPlannerItem::SetItemEndTime(double Value) {
  FPlace.End = Value;
  Changed();
}

int TPlannerItem::ItemBegin() const { return FPlanner.TimeToCell(FPlace.Start); }

// Counts from midnight of the start's day and rounds up: at 30-minute cells an end at 10:15 gives
// 21, and one at 01:00 the next day gives 50. There is no minimum of one cell here, unlike in
// TItemLayout::Build.
int TPlannerItem::ItemEnd() const {
  const int64_t dayStart = DayOfMs(DateTimeToMs(FPlace.Start)) * kMsPerDay;
  return static_cast<int>(CeilDiv(DateTimeToMs(FPlace.End) - dayStart, FPlanner.DisplayUnit() * kMsPerMinute));
}

// Only the start moves. A cell past midnight (48 at 30 minutes) puts it on the next day, and later
// cell calls then count from that day.
void TPlannerItem::SetItemBegin(int Cell) {
  const int64_t dayStart = DayOfMs(DateTimeToMs(FPlace.Start)) * kMsPerDay;
  SetItemStartTime(MsToDateTime(dayStart + Cell * FPlanner.DisplayUnit() * kMsPerMinute));
}

// Reading and setting back is not neutral: an end at 10:15 reads as cell 21, which is written as
// 10:30.
void TPlannerItem::SetItemEnd(int Cell) {
  const int64_t dayStart = DayOfMs(DateTimeToMs(FPlace.Start)) * kMsPerDay;
  SetItemEndTime(MsToDateTime(dayStart + Cell * FPlanner.DisplayUnit() * kMsPerMinute));
}

int TPlannerItem::ItemPos() const {
  if (FPlanner.Mode() == TPlannerMode::pmMultiResource) return FPlanner.PositionOfResource(FPlace.Resource);
  // Only the starting day counts, so an item that began before the first shown day gives -1 even
  // where its later days have segments.
  const int64_t day = DayOfMs(DateTimeToMs(FPlace.Start)) - DayOfMs(DateTimeToMs(FPlanner.Day()));
  return day >= 0 && day < FPlanner.Positions() ? static_cast<int>(day) : -1;
}

void TPlannerItem::SetItemPos(int Position) {
  if (FPlanner.Mode() == TPlannerMode::pmMultiResource) {
    SetResource(FPlanner.PositionResource(Position));
    return;
  }
  // Taken before Start changes and applied to both ends, so the length stays the same; writing
  // FPlace directly notifies the planner once.
  const int64_t shift =
      (DayOfMs(DateTimeToMs(FPlanner.PositionDay(Position))) - DayOfMs(DateTimeToMs(FPlace.Start))) * kMsPerDay;
  FPlace.Start = MsToDateTime(DateTimeToMs(FPlace.Start) + shift);
  FPlace.End = MsToDateTime(DateTimeToMs(FPlace.End) + shift);
  Changed();
}

void TPlannerItem::SetResource(const TVariant& Value) {
  FPlace.Resource = Value;
  Changed();
}

void TPlannerItem::SetPlace(const TItemPlace& Value) {
  FPlace = Value;
  Changed();
}

void TPlannerItem::SetCaptionText(const QString& Value) {
  FCaptionText = Value;
  Changed();
}

void TPlannerItem::SetCaptionType(TCaptionType Value) {
  FCaptionType = Value;
  // Passing false notifies the planner without marking the item modified; a mark already set
  // stays.
  Changed(false);
}

void TPlannerItem::SetText(const QString& Value) {
  FText = Value;
  Changed();
}

void TPlannerItem::SetColor(TColor Value) {
  FColor = Value;
  Changed();
}

void TPlannerItem::SetColorTo(TColor Value) {
  FColorTo = Value;
  Changed(false);
}

void TPlannerItem::SetFontColor(TColor Value) {
  FFontColor = Value;
  Changed(false);
}

void TPlannerItem::SetShape(TItemShape Value) {
  FShape = Value;
  Changed(false);
}

bool TPlannerItem::Selected() const { return FPlanner.SelectedItem() == this; }

QString TPlannerItem::CaptionLine() const {
  const QString times =
      TimeOfDayText(DateTimeToMs(FPlace.Start)) + QStringLiteral(" - ") + TimeOfDayText(DateTimeToMs(FPlace.End));
  switch (FCaptionType) {
    case TCaptionType::ctNone: return QString();
    case TCaptionType::ctText: return FCaptionText;
    case TCaptionType::ctTime: return times;
    case TCaptionType::ctTimeText: return FCaptionText.isEmpty() ? times : times + QLatin1Char(' ') + FCaptionText;
  }
  return QString();
}

void TPlannerItem::Update() { FPlanner.WriteItem(*this); }

// FModified is not copied: the closing Changed() sets it and notifies once, when all fields are in
// place. The editor pointer is shared by both items.
void TPlannerItem::Assign(const TPlannerItem& Source) {
  FPlace = Source.FPlace;
  RealTime = Source.RealTime;
  ItemRealStartTime = Source.ItemRealStartTime;
  ItemRealEndTime = Source.ItemRealEndTime;
  FCaptionText = Source.FCaptionText;
  FCaptionType = Source.FCaptionType;
  FText = Source.FText;
  FColor = Source.FColor;
  FColorTo = Source.FColorTo;
  FFontColor = Source.FFontColor;
  FShape = Source.FShape;
  FAllowOverlap = Source.FAllowOverlap;
  FEditor = Source.FEditor;
  Changed();
}

// Setters do not compare values, so setting an equal one counts as a change too. The mark is set
// before the planner is told.
void TPlannerItem::Changed(bool Written) {
  if (Written) FModified = true;
  FPlanner.ItemChanged(*this);
}

}  // namespace kelvor::platform

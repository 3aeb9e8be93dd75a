// The planner control: layout, painting and input over its model.
#include "platform/planner/view/planner.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimeEdit>
#include <QToolTip>

#include "platform/base/controls.h"
#include "platform/data/core/exceptions.h"
#include "platform/planner/model/plannertime.h"
#include "platform/planner/print/plannerprint.h"
#include "platform/planner/view/balloon.h"
#include "platform/planner/view/inplaceedit.h"
#include "platform/planner/view/plannercaption.h"

namespace kelvor::platform {

namespace {

// Shows a planner model as a scrollable grid and turns mouse and keyboard input into calls on that
// model. Relayout derives the geometry and scroll ranges from the viewport and the width settings;
// painting and hit tests both read them through PaintState, so a click meets what was drawn. A
// mouse press fills FDrag, moves update its target and the release hands the target to the model.
// Calls that may run handlers go through RunGuarded and can take items away, so item pointers are
// checked with Contains afterwards, and ItemFreeing drops those the view keeps.
constexpr int kEdgeGrip = 3;     // pixels around an item edge or a header edge that grab it
constexpr int kMinColumnWidth = 20;

// Drops the date: 18:30 on some day becomes 66600000 ms after midnight. A whole day has 86400000
// ms, which fits an int.
QTime TimeOfDay(double DateTime) {
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(TimeOfDayMs(DateTimeToMs(DateTime))));
}

}  // namespace

TPlanner::TPlanner(QWidget* Parent)
    : QAbstractScrollArea(Parent), FCaption(new TPlannerCaption(this)), FBalloon(new TBalloonWindow(this)) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves arrive only while a button is down, and UpdateHover would not run.
  viewport()->setMouseTracking(true);
  // The vertical scroll bar starts below the caption bar, which spans the
  // whole width.
  FScrollBarSpacer = new QWidget(this);
  // Relayout gives the spacer the caption's height, which pushes the scroll bar down by that much.
  addScrollBarWidget(FScrollBarSpacer, Qt::AlignTop);
  // The scroll bar's column spans the whole height, and the scroll area
  // raises it whenever it lays the scroll bars out again (also later, once
  // a range change shows the bar): the caption is raised back above it each
  // time, or the column would take the clicks on the next-day button's
  // right half.
  verticalScrollBar()->parentWidget()->installEventFilter(this);
  FBalloon->hide();
  FHoverTimer.setSingleShot(true);
  connect(&FHoverTimer, &QTimer::timeout, this, [this] { HoverTimeout(); });
  connect(FCaption, &TPlannerCaption::PrevClicked, this, [this] { RunGuarded([this] { Prev(); }); });
  connect(FCaption, &TPlannerCaption::NextClicked, this, [this] { RunGuarded([this] { Next(); }); });
  Relayout();
}

bool TPlanner::eventFilter(QObject* Watched, QEvent* Event) {
  // The raise sends its own ZOrderChange to the caption and not to the watched widget, so this
  // does not trigger itself. The event is only observed and still goes on to the base class.
  if (Watched == verticalScrollBar()->parentWidget() &&
      (Event->type() == QEvent::ZOrderChange || Event->type() == QEvent::Show))
    FCaption->raise();
  return QAbstractScrollArea::eventFilter(Watched, Event);
}

TPlanner::~TPlanner() {
  // The watched container is a child widget and is deleted only after this body has run, so the
  // filter comes off while FCaption can still be used.
  verticalScrollBar()->parentWidget()->removeEventFilter(this);
  // The model's items go with the base; nothing of the view may run for them.
  FHoverTimer.stop();
  FHoverItem = nullptr;
  FDrag = TDrag{};
  FInplaceItem = nullptr;
}

// --- Look ---------------------------------------------------------------------

void TPlanner::SetSidebarWidth(int Value) {
  FSidebarWidth = std::max(0, Value);
  Relayout();
}

void TPlanner::SetPositionWidth(int Value) {
  FPositionWidth = std::max(0, Value);
  Relayout();
}

void TPlanner::SetPositionZoomWidth(int Value) {
  FPositionZoomWidth = std::max(0, Value);
  Relayout();
}

void TPlanner::SetHeaderWrap(bool Value) {
  FHeaderWrap = Value;
  Relayout();
}

// Colours do not enter the geometry, so a repaint is enough. The width and wrap setters above
// change it and have to call Relayout.
void TPlanner::SetActiveColor(TColor Value) {
  FActiveColor = Value;
  viewport()->update();
}

void TPlanner::SetInactiveColor(TColor Value) {
  FInactiveColor = Value;
  viewport()->update();
}

void TPlanner::SetNavigatorButtons(bool Value) {
  FNavigatorButtons = Value;
  FCaption->SetNavigatorButtons(Value);
  FCaption->update();
}

void TPlanner::SetIndicateNonVisibleItems(bool Value) {
  FIndicateHidden = Value;
  viewport()->update();
}

// The hint has two uses: the long part becomes the status tip here, the short part is shown by
// HoverTimeout over a free cell.
void TPlanner::SetHint(const QString& Value) {
  FHint = Value;
  viewport()->setStatusTip(GetLongHint(Value));
}

// --- Layout ---------------------------------------------------------------------

void TPlanner::Relayout() {
  // The order matters. The margins come first because they change the viewport, whose width is
  // read for the geometry, and the scroll ranges come after the geometry because they depend on
  // the content size.
  const int captionHeight = FCaption->sizeHint().height();
  setViewportMargins(0, captionHeight, 0, 0);
  FScrollBarSpacer->setFixedHeight(captionHeight);
  FCaption->setGeometry(frameWidth(), frameWidth(), width() - 2 * frameWidth(), captionHeight);
  FCaption->raise();
  FCaption->SetTitle(CaptionTitle());
  FCaption->SetNavigatorButtons(FNavigatorButtons);
  TGeometryInput input;
  input.ViewWidth = viewport()->width();
  input.SidebarWidth = FSidebarWidth;
  input.PositionWidth = FPositionWidth;
  input.PositionZoomWidth = FPositionZoomWidth;
  input.HeaderWrap = FHeaderWrap;
  input.UserWidths = &FUserWidths;
  FGeometry.Update(*this, input, viewport()->fontMetrics());
  // If a new range makes a scroll bar appear or go, the viewport changes its size, and resizeEvent
  // lays everything out again for the new width.
  UpdateScrollBars();
  viewport()->update();
}

// Scroll values are pixels of the content. The header and the sidebar do not scroll, so only the
// body counts as the visible part: a viewport 520 high with a header of 40 shows 480, and a
// content height of 960 then gives the range 0 to 480. Content that fits gives the range 0 to 0.
void TPlanner::UpdateScrollBars() {
  const int bodyHeight = std::max(0, viewport()->height() - FGeometry.HeaderHeight());
  const int bodyWidth = std::max(0, viewport()->width() - FGeometry.SidebarWidth());
  verticalScrollBar()->setRange(0, std::max(0, FGeometry.ContentHeight() - bodyHeight));
  verticalScrollBar()->setPageStep(std::max(1, bodyHeight));
  verticalScrollBar()->setSingleStep(FGeometry.RowHeight());
  horizontalScrollBar()->setRange(0, std::max(0, FGeometry.ContentWidth() - bodyWidth));
  horizontalScrollBar()->setPageStep(std::max(1, bodyWidth));
  horizontalScrollBar()->setSingleStep(20);
}

void TPlanner::Changed(TPlannerChange Change) {
  switch (Change) {
    case TPlannerChange::pcItems:
    case TPlannerChange::pcSelection: viewport()->update(); break;
    case TPlannerChange::pcPositions:
      // Dragged widths are stored by column index. After a change of the positions the same index
      // may mean another column, so they are dropped.
      FUserWidths.clear();
      Relayout();
      break;
    case TPlannerChange::pcDisplay:
    case TPlannerChange::pcHeader: Relayout(); break;
  }
}

// FDrag, FHoverItem and FInplaceItem hold bare pointers to items. Each one that points to this
// item is cleared here, or a later mouse move, timer or edit would use a freed item. A new field
// that keeps an item needs the same treatment.
void TPlanner::ItemFreeing(TPlannerItem& Item) {
  if (FDrag.Item == &Item) CancelDrag();
  if (FHoverItem == &Item) {
    FHoverItem = nullptr;
    FHoverTimer.stop();
    HideBalloon();
  }
  if (FInplaceItem == &Item) CloseInplaceEdit();
}

void TPlanner::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  Relayout();
  // Must follow Relayout: the scroll bar limits a value to its range, and the range for the new
  // size is set there.
  ApplyTopRow();
}

void TPlanner::scrollContentsBy(int, int) {
  // An editor or a balloon over an item would stay behind while it moves.
  CloseInplaceEdit();
  HideBalloon();
  viewport()->update();
}

int TPlanner::TopRow() const { return FGeometry.CellAt(verticalScrollBar()->value()); }

// A negative cell stands for no request, so passing one also drops a row that is still waiting.
void TPlanner::SetTopRow(int Cell) {
  FPendingTopRow = Cell;
  ApplyTopRow();
}

void TPlanner::ApplyTopRow() {
  if (FPendingTopRow < 0) return;
  // Cells are numbered from the start of the day, the scroll value from the first shown cell. With
  // first cell 14 and rows 20 high, cell 16 gives the value 40.
  verticalScrollBar()->setValue((FPendingTopRow - FGeometry.FirstCell()) * FGeometry.RowHeight());
  // A planner not shown yet (on a hidden page) has no rows to scroll: the
  // row is kept until it gets its size.
  if (isVisible() && viewport()->height() > FGeometry.HeaderHeight()) FPendingTopRow = -1;
}

// Scrolls as little as possible: a row above the view is put at its top, a row below at its
// bottom. With rows 20 high, a body of 200 and the bar at 0, a row at 220 ends at 240 and moves
// the bar to 40. A scroll also closes an open in-place editor, through scrollContentsBy.
void TPlanner::EnsureCellVisible(int Cell) {
  const int top = FGeometry.CellTop(Cell);
  const int bodyHeight = std::max(0, viewport()->height() - FGeometry.HeaderHeight());
  QScrollBar* bar = verticalScrollBar();
  if (top < bar->value())
    bar->setValue(top);
  else if (top + FGeometry.RowHeight() > bar->value() + bodyHeight)
    bar->setValue(top + FGeometry.RowHeight() - bodyHeight);
}

// A snapshot for a single paint or hit test. It points to this planner and its geometry instead of
// copying them, so it must not be kept across a change of layout.
TPaintState TPlanner::PaintState() const {
  TPaintState state;
  state.Model = this;
  state.Geometry = &FGeometry;
  state.ScrollX = horizontalScrollBar()->value();
  state.ScrollY = verticalScrollBar()->value();
  state.Size = viewport()->size();
  state.ActiveColor = FActiveColor;
  state.InactiveColor = FInactiveColor;
  state.IndicateHidden = FIndicateHidden;
  state.HeaderWrap = FHeaderWrap;
  const bool dragging = FDrag.Kind == TDragKind::dkMove || FDrag.Kind == TDragKind::dkCopy ||
                        FDrag.Kind == TDragKind::dkSizeTop || FDrag.Kind == TDragKind::dkSizeBottom;
  // Selecting cells, resizing a column and a press that has not become a drag yet have no preview.
  if (dragging && FDrag.HaveTarget) state.Drag = TDragPreview{FDrag.Item, FDrag.Target, FDrag.Valid};
  return state;
}

QRect TPlanner::CellRect(int Position, int Cell) const { return CellsRect(PaintState(), Position, Cell, Cell + 1); }

// An item can be split over several columns; this is the rectangle of its first segment, or an
// empty one if the item is not laid out.
QRect TPlanner::ItemRect(const TPlannerItem& Item) const {
  const TItemSegment* segment = Layout().FirstSegmentOf(&Item);
  return segment != nullptr ? SegmentRect(PaintState(), *segment) : QRect();
}

void TPlanner::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  PaintPlanner(painter, PaintState());
}

void TPlanner::Print(int Pages) { PrintPlanner(*this, Pages); }

// --- Hit tests ------------------------------------------------------------------

TPlanner::THit TPlanner::HitTest(const QPoint& Pos) const {
  // Pos is in viewport pixels. The areas are tested in the order header, sidebar, items, free
  // cells, and a result without an item keeps a null Segment.Item, which callers test.
  THit hit;
  const TPaintState state = PaintState();
  // From viewport to content pixels: with a sidebar of 50 and a scroll of 30, x = 120 is content x
  // = 100.
  const int contentX = Pos.x() - FGeometry.SidebarWidth() + state.ScrollX;
  if (Pos.y() < FGeometry.HeaderHeight()) {
    if (Pos.x() < FGeometry.SidebarWidth()) {
      hit.Part = THitPart::hpCorner;
      return hit;
    }
    for (int p = 0; p < FGeometry.Positions(); ++p) {
      // The right edge of a column is its grip, 3 pixels to either side. A column from 0 to 100 is
      // grabbed at 97 to 103, and where two grips overlap the left column wins.
      if (std::abs(contentX - (FGeometry.ColumnLeft(p) + FGeometry.ColumnWidth(p))) <= kEdgeGrip) {
        hit.Part = THitPart::hpHeaderEdge;
        hit.Position = p;
        return hit;
      }
    }
    hit.Part = THitPart::hpHeader;
    hit.Position = FGeometry.PositionAt(contentX);
    return hit;
  }
  const int contentY = Pos.y() - FGeometry.HeaderHeight() + state.ScrollY;
  if (contentY >= FGeometry.ContentHeight()) return hit;
  hit.Cell = FGeometry.CellAt(contentY);
  if (Pos.x() < FGeometry.SidebarWidth()) {
    hit.Part = THitPart::hpSidebar;
    return hit;
  }
  hit.Position = FGeometry.PositionAt(contentX);
  // Returns a fresh result because hit already carries a cell, which means nothing without a
  // column.
  if (hit.Position < 0) return THit{};
  const TItemLayout& layout = Layout();
  if (hit.Position < layout.Positions()) {
    const auto& column = layout.Column(hit.Position);
    // The last drawn is on top.
    for (auto it = column.rbegin(); it != column.rend(); ++it) {
      const QRect r = SegmentRect(state, *it);
      if (!r.contains(Pos)) continue;
      hit.Segment = *it;
      hit.Part = THitPart::hpItem;
      // Only the real start and end of an item can be dragged; where a segment continues in
      // another column, its border counts as the item's body. In a segment from y = 100 to 119 the
      // top grip is 100 to 103 and the bottom grip 116 to 119. The top is tested first, so it wins
      // in a very low segment.
      if (!it->ContinuesBefore && Pos.y() <= r.top() + kEdgeGrip) hit.Part = THitPart::hpItemTop;
      else if (!it->ContinuesAfter && Pos.y() >= r.bottom() - kEdgeGrip) hit.Part = THitPart::hpItemBottom;
      return hit;
    }
  }
  hit.Part = THitPart::hpCell;
  return hit;
}

// --- Mouse ------------------------------------------------------------------------

void TPlanner::mousePressEvent(QMouseEvent* Event) {
  // A press outside the editor discards its times, since only Confirmed passes them on.
  CloseInplaceEdit();
  FHoverTimer.stop();
  HideBalloon();
  setFocus(Qt::MouseFocusReason);
  if (Event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(Event);
    return;
  }
  const QPoint pos = Event->position().toPoint();
  const THit hit = HitTest(pos);
  FDrag = TDrag{};
  FDrag.Press = pos;
  switch (hit.Part) {
    case THitPart::hpHeaderEdge:
      if (HeaderResize) {
        FDrag.Kind = TDragKind::dkColumn;
        FDrag.Position = hit.Position;
        FDrag.ColumnWidth = FGeometry.ColumnWidth(hit.Position);
      }
      break;
    case THitPart::hpItem:
    case THitPart::hpItemTop:
    case THitPart::hpItemBottom: {
      TPlannerItem* item = hit.Segment.Item;
      RunGuarded([&] { SelectItem(item); });
      // Selecting can run handlers that delete the item, so it is looked up again before FDrag
      // keeps a pointer to it.
      if (!Contains(item)) return;
      FDrag.Kind = TDragKind::dkPending;
      FDrag.Item = item;
      FDrag.Segment = hit.Segment;
      FDrag.Position = hit.Position;
      FDrag.Cell = hit.Cell;
      int begin = 0, end = 0;
      PlaceCells(item->Place(), hit.Position, begin, end);
      // Remembers how far below its start the item was grabbed, so that it does not jump to the
      // pointer. An item from cell 10 grabbed in cell 12 has offset 2, and with the pointer in
      // cell 15 it starts at 13.
      FDrag.GrabOffset = hit.Cell - begin;
      // What the drag will become is settled at the press. Ctrl pressed or released later does not
      // switch between moving and copying.
      if (hit.Part == THitPart::hpItemTop)
        FDrag.Pending = TDragKind::dkSizeTop;
      else if (hit.Part == THitPart::hpItemBottom)
        FDrag.Pending = TDragKind::dkSizeBottom;
      else
        FDrag.Pending = CtrlDragCopy && (Event->modifiers() & Qt::ControlModifier) ? TDragKind::dkCopy : TDragKind::dkMove;
      break;
    }
    case THitPart::hpCell:
      RunGuarded([&] { SelectItem(nullptr); });
      SetSelection(hit.Position, hit.Cell, hit.Cell);
      FAnchor = Selection();
      FDrag.Kind = TDragKind::dkSelect;
      break;
    default: break;
  }
}

void TPlanner::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  switch (FDrag.Kind) {
    case TDragKind::dkNone: UpdateHover(pos); break;
    case TDragKind::dkSelect: {
      const int cell = FGeometry.CellAt(pos.y() - FGeometry.HeaderHeight() + verticalScrollBar()->value());
      // The selection stays in the column where it began; only the cell follows the pointer.
      SetSelection(FAnchor.Position, FAnchor.FromCell, cell);
      EnsureCellVisible(cell);
      break;
    }
    case TDragKind::dkColumn:
      // Computed from the width and pointer at the press, not from the last step, so rounding at
      // the minimum does not add up. A column of 100 pressed at x = 200 is 30 wide at x = 130 and
      // stays at 20 from x = 120 leftwards.
      FUserWidths[FDrag.Position] = std::max(kMinColumnWidth, FDrag.ColumnWidth + pos.x() - FDrag.Press.x());
      Relayout();
      break;
    case TDragKind::dkPending:
      // A small tremble during a click must not move the item. Until this distance is reached
      // there is no target, and the release does nothing.
      if ((pos - FDrag.Press).manhattanLength() < QApplication::startDragDistance()) break;
      FDrag.Kind = FDrag.Pending;
      DragTo(pos);
      break;
    default: DragTo(pos); break;
  }
}

// Turns the pointer into a target place for the dragged item and decides whether it is allowed
// there. The item itself stays as it is until FinishDrag. Only reached for kinds of drag that
// began on an item, so FDrag.Item is set.
void TPlanner::DragTo(const QPoint& Pos) {
  TPlannerItem& item = *FDrag.Item;
  // A pointer left or right of the columns counts as over the nearest visible content edge: with a
  // content width of 600 the value stays within 0 to 599.
  const int contentX = std::clamp(Pos.x() - FGeometry.SidebarWidth() + horizontalScrollBar()->value(), 0,
                                  std::max(0, FGeometry.ContentWidth() - 1));
  const int position = FGeometry.PositionAt(contentX);
  if (position < 0) return;
  const int cell = FGeometry.CellAt(Pos.y() - FGeometry.HeaderHeight() + verticalScrollBar()->value());
  TItemPlace target = item.Place();
  int begin = 0, end = 0;
  switch (FDrag.Kind) {
    case TDragKind::dkMove:
    case TDragKind::dkCopy: {
      // The item starts on a shown cell of the column's day: grabbed low and
      // pulled up to the first row, it stops there instead of sliding into
      // the day before, where the view would no longer show it. An item that
      // began earlier already (before midnight, or above the shown cells)
      // may keep that start, but goes no higher.
      const int lowest = std::min(FirstCell(), FDrag.Cell - FDrag.GrabOffset);
      // With first cell 16, an item from cell 20 grabbed in cell 22 has offset 2 and lowest 16; a
      // pointer in cell 17 asks for 15 and gets 16. An item that began at cell 10 has lowest 10
      // and can go back that far.
      const int first = std::clamp(cell - FDrag.GrabOffset, lowest, LastCell());
      target = PlaceAt(item, position, first);
      FDrag.DropX = position;
      FDrag.DropY = first;
      break;
    }
    case TDragKind::dkSizeTop:
      // Sizing stays in the column of the grabbed segment, wherever the pointer is. The end is
      // exclusive, so end - 1 leaves at least one cell: for cells 10 up to 14, a pointer in cell
      // 20 gives the start 13.
      PlaceCells(item.Place(), FDrag.Segment.Position, begin, end);
      target.Start = CellTime(FDrag.Segment.Position, std::min(cell, end - 1));
      break;
    case TDragKind::dkSizeBottom:
      PlaceCells(item.Place(), FDrag.Segment.Position, begin, end);
      // The cell under the pointer is included, so the end is the start of the next one: pointer
      // in cell 15, end at cell 16. Above an item that begins at cell 10 the end stops at 11.
      target.End = CellTime(FDrag.Segment.Position, std::max(cell + 1, begin + 1));
      break;
    default: return;
  }
  // Most moves stay within one cell; they must not run the handlers again.
  if (FDrag.HaveTarget && target == FDrag.Target) return;
  // The first step that would change the item asks whether it may change.
  if (!FDrag.Asked && FDrag.Kind != TDragKind::dkCopy && !(target == item.Place())) {
    FDrag.Asked = true;
    // Starts as false, so a question that is cut short by an error counts as a refusal.
    bool allow = false;
    RunGuarded([&] { allow = FDrag.Kind == TDragKind::dkMove ? AllowMoving(item, target) : AllowSizing(item, target); });
    if (!allow || !Contains(&item)) {
      CancelDrag();
      return;
    }
  }
  FDrag.Target = target;
  FDrag.HaveTarget = true;
  if (FDrag.Kind == TDragKind::dkCopy) {
    bool valid = false;
    RunGuarded([&] { valid = DragItem ? DragOverCell(&item, FDrag.DropX, FDrag.DropY) : CanCopyTo(item, target); });
    if (FDrag.Item == nullptr) return;  // a handler took the item away
    FDrag.Valid = valid;
    viewport()->setCursor(valid ? Qt::DragCopyCursor : Qt::ForbiddenCursor);
  } else {
    FDrag.Valid = CanPlace(item, target);
    viewport()->setCursor(FDrag.Valid ? (FDrag.Kind == TDragKind::dkMove ? Qt::SizeAllCursor : Qt::SizeVerCursor)
                                      : Qt::ForbiddenCursor);
  }
  EnsureCellVisible(cell);
  viewport()->update();
}

void TPlanner::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(Event);
    return;
  }
  FinishDrag();
}

void TPlanner::FinishDrag() {
  // FDrag is emptied before the model is called. Handlers may open dialogs or free items, and
  // events that arrive meanwhile must find no drag in progress.
  const TDrag drag = std::exchange(FDrag, TDrag{});
  viewport()->unsetCursor();
  viewport()->update();
  // Selecting cells and resizing a column end here, as they have no item and took effect during
  // the moves. A plain click ends here too, for it has no target.
  if (drag.Item == nullptr || !drag.HaveTarget || !drag.Valid || !Contains(drag.Item)) return;
  TPlannerItem& item = *drag.Item;
  switch (drag.Kind) {
    case TDragKind::dkMove: RunGuarded([&] { MoveItem(item, drag.Target); }); break;
    case TDragKind::dkSizeTop:
    case TDragKind::dkSizeBottom: RunGuarded([&] { SizeItem(item, drag.Target); }); break;
    case TDragKind::dkCopy:
      RunGuarded([&] {
        // The same choice as in DragTo: with DragItem set, DragDropCell gets the column and cell
        // and handles the drop, otherwise the item is copied to the target.
        if (DragItem)
          DragDropCell(&item, drag.DropX, drag.DropY);
        else
          CopyItem(item, drag.Target);
      });
      break;
    default: break;
  }
}

void TPlanner::CancelDrag() {
  // An item needs no undoing, as DragTo only stored a target. A column width or cell selection
  // already applied stays.
  FDrag = TDrag{};
  viewport()->unsetCursor();
  viewport()->update();
}

void TPlanner::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const THit hit = HitTest(Event->position().toPoint());
  if (hit.Segment.Item == nullptr) return;
  // Cleared before the edit, so that the button release after it has nothing to finish.
  FDrag = TDrag{};
  TPlannerItem* item = hit.Segment.Item;
  RunGuarded([&] { EditItem(*item, this); });
}

void TPlanner::contextMenuEvent(QContextMenuEvent* Event) {
  const THit hit = HitTest(Event->pos());
  TPlannerItem* item = hit.Segment.Item;
  if (item == nullptr) return;
  RunGuarded([&] { SelectItem(item); });
  if (!Contains(item)) return;
  // popup() returns at once, so the item has to be set before the menu opens for its actions to
  // find it.
  SetPopupPlannerItem(item);
  if (FItemPopup != nullptr) FItemPopup->popup(Event->globalPos());
}

void TPlanner::wheelEvent(QWheelEvent* Event) {
  HideBalloon();
  if (!WheelScroll) {
    // An ignored wheel event goes on to the parent widget, which can then scroll instead.
    Event->ignore();
    return;
  }
  QAbstractScrollArea::wheelEvent(Event);
}

// --- Hints and balloons --------------------------------------------------------------

bool TPlanner::viewportEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::ToolTip: return true;  // hints and balloons run on their own timer
    case QEvent::Leave:
      FHoverTimer.stop();
      // Without this, coming back to the same item would look like no change to UpdateHover, and
      // no balloon would be started.
      FHoverItem = nullptr;
      FHoverFree = false;
      HideBalloon();
      break;
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

void TPlanner::UpdateHover(const QPoint& Pos) {
  const THit hit = HitTest(Pos);
  if ((hit.Part == THitPart::hpHeaderEdge && HeaderResize))
    viewport()->setCursor(Qt::SplitHCursor);
  else if (hit.Part == THitPart::hpItemTop || hit.Part == THitPart::hpItemBottom)
    viewport()->setCursor(Qt::SizeVerCursor);
  else
    viewport()->unsetCursor();
  TPlannerItem* item = hit.Segment.Item;
  const bool free = hit.Part == THitPart::hpCell;
  // Moves within the same item leave the timer alone, so the delay counts from entering the item
  // and not from the last move.
  if (item == FHoverItem && free == FHoverFree) return;
  // Moving on from a shown balloon to another item shows the next sooner.
  const bool shown = FBalloon->isVisible();
  HideBalloon();
  QToolTip::hideText();
  FHoverItem = item;
  FHoverFree = free;
  if (item != nullptr && Balloons)
    FHoverTimer.start(shown ? BalloonReshowDelay : BalloonInitialDelay);
  else if (free && !GetShortHint(FHint).isEmpty())
    FHoverTimer.start(HintPause);
  else
    FHoverTimer.stop();
}

void TPlanner::HoverTimeout() {
  if (FHoverItem != nullptr && Contains(FHoverItem)) {
    TBalloon balloon;
    bool asked = false;
    RunGuarded([&] {
      balloon = ItemBalloon(*FHoverItem);
      asked = true;
    });
    // ItemBalloon may run a handler that frees the item; ItemFreeing then clears FHoverItem. If
    // the call did not finish, asked is still false and no half-filled balloon is shown.
    if (asked && FHoverItem != nullptr) FBalloon->ShowBalloon(balloon, QCursor::pos());
  } else if (FHoverFree) {
    QToolTip::showText(QCursor::pos(), GetShortHint(FHint), viewport());
  }
}

void TPlanner::HideBalloon() {
  if (FBalloon->isVisible()) FBalloon->hide();
}

// --- Keys -------------------------------------------------------------------------------

void TPlanner::keyPressEvent(QKeyEvent* Event) {
  const bool shift = Event->modifiers() & Qt::ShiftModifier;
  switch (Event->key()) {
    case Qt::Key_Escape:
      // With no drag to cancel, Escape goes to the base class, so that a surrounding dialog can
      // still react to it.
      if (FDrag.Kind == TDragKind::dkNone) break;
      CancelDrag();
      return;
    case Qt::Key_Insert: RunGuarded([this] { InsertAtSelection(); }); return;
    case Qt::Key_Delete: RunGuarded([this] { DeleteSelectedItem(); }); return;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (SelectedItem() != nullptr) StartInplaceEdit(*SelectedItem());
      return;
    case Qt::Key_Up: MoveSelection(0, -1, shift); return;
    case Qt::Key_Down: MoveSelection(0, +1, shift); return;
    // Left and Right pass no Shift, because a selection lies within one column.
    case Qt::Key_Left: MoveSelection(-1, 0, false); return;
    case Qt::Key_Right: MoveSelection(+1, 0, false); return;
    case Qt::Key_PageUp: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); return;
    case Qt::Key_PageDown: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
    default: break;
  }
  QAbstractScrollArea::keyPressEvent(Event);
}

void TPlanner::MoveSelection(int DeltaPosition, int DeltaCell, bool Extend) {
  if (Positions() == 0) return;
  RunGuarded([this] { SelectItem(nullptr); });
  const TCellSelection selection = Selection();
  // Without a selection the first key press only places one, in the first column at the top
  // visible row.
  if (!selection.Valid()) {
    SetSelection(0, TopRow(), TopRow());
    FAnchor = Selection();
    return;
  }
  if (Extend && DeltaPosition == 0) {
    // The end away from the anchor moves.
    const int moving = selection.FromCell == FAnchor.FromCell ? selection.ToCell : selection.FromCell;
    // With the anchor at 10, Shift+Up turns 10 to 14 into 10 to 13, and 7 to 10 into 6 to 10.
    const int cell = std::clamp(moving + DeltaCell, FirstCell(), LastCell());
    SetSelection(selection.Position, FAnchor.FromCell, cell);
    EnsureCellVisible(cell);
    return;
  }
  const int position = std::clamp(selection.Position + DeltaPosition, 0, Positions() - 1);
  // A range shrinks to one cell, counted from the side the key points to. From 10 to 14, Up goes
  // to 9 and Down to 15; Left and Right keep cell 10. The new cell becomes the anchor.
  const int from = DeltaCell < 0 ? selection.FromCell : DeltaCell > 0 ? selection.ToCell : selection.FromCell;
  const int cell = std::clamp(from + DeltaCell, FirstCell(), LastCell());
  SetSelection(position, cell, cell);
  FAnchor = Selection();
  EnsureCellVisible(cell);
}

void TPlanner::focusOutEvent(QFocusEvent* Event) {
  HideBalloon();
  QAbstractScrollArea::focusOutEvent(Event);
}

// --- In-place editing ---------------------------------------------------------------------

void TPlanner::StartInplaceEdit(TPlannerItem& Item) {
  CloseInplaceEdit();
  bool allowed = false;
  RunGuarded([&] { allowed = StartEdit(Item); });
  if (!allowed || !Contains(&Item)) return;
  QRect r = ItemRect(Item);
  if (r.isEmpty() || !viewport()->rect().intersects(r)) {
    // Scrolling has to come before the editor is created, since scrollContentsBy closes an open
    // one. The clamp serves items that begin outside the shown cells.
    EnsureCellVisible(std::clamp(Item.ItemBegin(), FirstCell(), LastCell()));
    r = ItemRect(Item);
  }
  FInplaceItem = &Item;
  FInplace = new TInplaceTimeEdit(viewport(), TimeOfDay(Item.ItemStartTime()), TimeOfDay(Item.ItemEndTime()));
  FInplace->adjustSize();
  // An item partly scrolled away still gets its editor below the header and not left of the
  // viewport.
  FInplace->move(std::max(0, r.left()), std::max(FGeometry.HeaderHeight(), r.top()));
  FInplace->show();
  FInplace->setFocus();
  connect(FInplace, &TInplaceTimeEdit::Confirmed, this, [this](QTime Start, QTime End) {
    // Read first, because CloseInplaceEdit clears FInplaceItem.
    TPlannerItem* item = FInplaceItem;
    CloseInplaceEdit();
    setFocus();
    if (item == nullptr || !Contains(item)) return;
    // Both times on the item's first day; OnItemControlEditDone may move the end.
    const double day = DayOf(item->ItemStartTime());
    RunGuarded([&] {
      // AtMinute takes whole minutes of the day: 09:30 is 34200000 ms, or minute 570.
      EndEdit(*item, AtMinute(day, Start.msecsSinceStartOfDay() / kMsPerMinute),
              AtMinute(day, End.msecsSinceStartOfDay() / kMsPerMinute));
    });
  });
  connect(FInplace, &TInplaceTimeEdit::Cancelled, this, [this] {
    CloseInplaceEdit();
    setFocus();
  });
}

// May be called with no editor open. The editor is deleted later and not at once, because its own
// key handling may still be running: Confirmed and Cancelled are emitted from its event filter and
// lead here.
void TPlanner::CloseInplaceEdit() {
  FInplaceItem = nullptr;
  if (FInplace == nullptr) return;
  FInplace->hide();
  FInplace->deleteLater();
  FInplace = nullptr;
}

}  // namespace kelvor::platform

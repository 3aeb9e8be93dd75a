// Drawing a planner on the screen or on paper.
#include "platform/planner/view/plannerpainter.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/planner/model/plannermodel.h"

namespace kelvor::platform {

namespace {

// Draws a planner from a TPaintState, which carries the model, the geometry, the scroll offsets
// and the drag in progress. PaintPlanner runs the steps back to front: cells, items and the
// dragged item's ghost inside the grid's clip, then the header and the time column. The visible
// column range is worked out once and handed to the steps that go by column. Items and ghosts
// share PaintItem, and CellsRect and SegmentRect turn cells into view rectangles for these steps.
const QColor kLine(0, 0, 0, 38);
const QColor kHourLine(0, 0, 0, 90);
const QColor kColumnLine(0x90, 0x90, 0x90);
const QColor kFrame(0x80, 0x80, 0x80);
const QColor kHeaderTop(0xFA, 0xFA, 0xFA);
const QColor kHeaderBottom(0xE2, 0xE4, 0xE8);
const QColor kSidebar(0xF2, 0xF3, 0xF5);
const QColor kSelection(0x33, 0x99, 0xFF, 110);
const QColor kSelectedItemFrame(0x1F, 0x4E, 0x99);
const QColor kMark(0x40, 0x40, 0x40);
constexpr int kLaneGap = 2;

// The visible columns, first and last (last < first when none).
void VisibleColumns(const TPaintState& S, int& First, int& Last) {
  const TPlannerGeometry& g = *S.Geometry;
  // With no column in view First stays above Last, so a loop over the range does nothing.
  First = g.Positions();
  Last = -1;
  for (int p = 0; p < g.Positions(); ++p) {
    const int left = ViewX(S, g.ColumnLeft(p));
    // A column that ends exactly at the time column's edge counts as out of view.
    if (left + g.ColumnWidth(p) <= g.SidebarWidth() || left >= S.Size.width()) continue;
    First = std::min(First, p);
    Last = p;
  }
}

QRect GridArea(const TPaintState& S) {
  const TPlannerGeometry& g = *S.Geometry;
  // A view smaller than the header or the time column gives an empty area rather than a negative
  // size.
  return QRect(g.SidebarWidth(), g.HeaderHeight(), std::max(0, S.Size.width() - g.SidebarWidth()),
               std::max(0, S.Size.height() - g.HeaderHeight()));
}

QPainterPath ItemOutline(const QRectF& R, TItemShape Shape) {
  QPainterPath path;
  switch (Shape) {
    case TItemShape::isRounded: path.addRoundedRect(R, 5, 5); break;
    case TItemShape::isHexagon: {
      // Half the height is the most that can be cut before the corners cross. At a height of 8 the
      // cut is 4 and each side shrinks to a point; from 12 up it stays 6.
      const qreal cut = std::min<qreal>(6, R.height() / 2);
      path.moveTo(R.left() + cut, R.top());
      path.lineTo(R.right() - cut, R.top());
      path.lineTo(R.right(), R.top() + cut);
      path.lineTo(R.right(), R.bottom() - cut);
      path.lineTo(R.right() - cut, R.bottom());
      path.lineTo(R.left() + cut, R.bottom());
      path.lineTo(R.left(), R.bottom() - cut);
      path.lineTo(R.left(), R.top() + cut);
      path.closeSubpath();
      break;
    }
    default: path.addRect(R); break;
  }
  return path;
}

void PaintCells(QPainter& P, const TPaintState& S, int FirstColumn, int LastColumn) {
  const TPlannerGeometry& g = *S.Geometry;
  const TPlannerModel& m = *S.Model;
  const QColor active = ToQColor(S.ActiveColor);
  const QColor inactive = ToQColor(S.InactiveColor);
  // ActiveStart and ActiveEnd count from DisplayStart. Both ends are held to the shown cells, with
  // the end exclusive: for shown cells 16 to 39, DisplayStart 16 and active hours 2 to 30, the
  // band runs from 18 to 40. Clamping activeTo from activeFrom keeps the band's height from going
  // negative.
  const int activeFrom = std::clamp(m.DisplayStart() + m.ActiveStart(), g.FirstCell(), g.LastCell() + 1);
  const int activeTo = std::clamp(m.DisplayStart() + m.ActiveEnd(), activeFrom, g.LastCell() + 1);
  const int bottom = ViewY(S, g.ContentHeight());
  // One band across the visible columns each: large fills are what costs.
  const int right = ViewX(S, g.ColumnLeft(LastColumn) + g.ColumnWidth(LastColumn));
  const int left = ViewX(S, g.ColumnLeft(FirstColumn));
  // The inactive colour goes under the full height first; the active band, the translucent
  // selection and the lines are laid over it in that order.
  P.fillRect(QRect(left, ViewY(S, 0), right - left, g.ContentHeight()), inactive);
  if (activeTo > activeFrom)
    P.fillRect(QRect(left, ViewY(S, g.CellTop(activeFrom)), right - left, (activeTo - activeFrom) * g.RowHeight()),
               active);
  if (S.ShowSelection) {
    const TCellSelection& sel = m.Selection();
    // A selected item takes the place of the cell selection, so the two are not shown together.
    // ToCell is inclusive while CellsRect wants an exclusive end, hence the + 1.
    if (sel.Valid() && sel.Position >= FirstColumn && sel.Position <= LastColumn && m.SelectedItem() == nullptr)
      P.fillRect(CellsRect(S, sel.Position, sel.FromCell, sel.ToCell + 1), kSelection);
  }
  // Lines: each cell, stronger at each full hour; between the columns.
  const int firstRow = g.CellAt(S.ScrollY);
  const int lastRow = g.CellAt(S.ScrollY + S.Size.height());
  // The step past lastRow draws the lower edge of the last row. lastRow is reckoned with the whole
  // view height, header included, so lines may run past the view; the clip set in PaintPlanner
  // cuts them off.
  for (int cell = firstRow; cell <= lastRow + 1 && cell <= g.LastCell() + 1; ++cell) {
    // The line takes the last pixel row of the cell above, which CellsRect leaves free.
    const int y = ViewY(S, g.CellTop(cell)) - 1;
    // With a unit of 30 minutes, cell 17 is minute 510 and gets the light line, cell 18 is minute
    // 540 and gets the strong one.
    P.setPen((cell * m.DisplayUnit()) % 60 == 0 ? kHourLine : kLine);
    P.drawLine(left, y, right - 1, y);
  }
  P.setPen(kColumnLine);
  for (int p = FirstColumn; p <= LastColumn; ++p) {
    const int x = ViewX(S, g.ColumnLeft(p) + g.ColumnWidth(p)) - 1;
    P.drawLine(x, ViewY(S, 0), x, bottom - 1);
  }
}

// Paints one segment: fill, caption band, text, then outline, handles and arrows on top. A ghost
// is the same drawing with a translucent fill and a dashed frame.
void PaintItem(QPainter& P, const TPaintState& S, const TItemSegment& Segment, bool Ghost) {
  const TPlannerItem& item = *Segment.Item;
  const QRect r = SegmentRect(S, Segment);
  if (r.width() < 3 || r.height() < 3) return;
  // Half a pixel inwards puts a one-pixel antialiased pen on the pixel centres, so straight edges
  // stay sharp.
  const QRectF frame = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath outline = ItemOutline(frame, item.Shape());
  QColor top = ToQColor(item.Color());
  QColor bottom = ToQColor(item.ColorTo());
  if (Ghost) {
    top.setAlpha(150);
    bottom.setAlpha(150);
  }
  QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  P.fillPath(outline, fill);

  // Caption line on a slightly darker band.
  const QFontMetrics fm(P.font());
  const int band = std::min(r.height(), fm.height() + 4);
  P.save();
  // Keeps the band and the text inside rounded or cut corners. The restore below also drops the
  // clip and the font changes before the outline is drawn.
  P.setClipPath(outline, Qt::IntersectClip);
  QColor bandColor = top.darker(112);
  P.fillRect(QRect(r.left(), r.top(), r.width(), band), bandColor);
  P.setPen(ToQColor(item.FontColor()));
  QFont bold = P.font();
  bold.setBold(true);
  P.setFont(bold);
  const QRect captionRect(r.left() + 4, r.top() + 2, r.width() - 8, band - 4);
  P.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(bold).elidedText(item.CaptionLine(), Qt::ElideRight, captionRect.width()));
  bold.setBold(false);
  P.setFont(bold);
  const QRect body(r.left() + 4, r.top() + band + 1, r.width() - 8, r.height() - band - 2);
  // The body text is left out when not even one line of it fits.
  if (body.height() >= fm.height() && !item.Text().isEmpty())
    P.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item.Text());
  P.restore();

  // Outline; the selected item gets a strong frame and handles at the edges
  // it can be sized by.
  const bool selected = S.ShowSelection && !Ghost && item.Selected();
  // A ghost's frame turns red while the drag's target is not valid.
  QPen pen(Ghost ? (S.Drag.Valid ? kSelectedItemFrame : QColor(Qt::red)) : (selected ? kSelectedItemFrame : top.darker(170)));
  pen.setWidthF(selected || Ghost ? 2 : 1);
  if (Ghost) pen.setStyle(Qt::DashLine);
  P.setPen(pen);
  P.setBrush(Qt::NoBrush);
  P.drawPath(outline);
  if (selected) {
    P.setBrush(kSelectedItemFrame);
    P.setPen(Qt::NoPen);
    const int handle = std::min(16, r.width() / 3);
    // An edge where the item goes on in another segment is not its real start or end, so it gets
    // no handle.
    if (!Segment.ContinuesBefore) P.drawRect(QRect(r.center().x() - handle / 2, r.top(), handle, 3));
    if (!Segment.ContinuesAfter) P.drawRect(QRect(r.center().x() - handle / 2, r.bottom() - 2, handle, 3));
  }
  // An item going on past midnight shows a small arrow at that end.
  P.setPen(Qt::NoPen);
  P.setBrush(kMark);
  if (Segment.ContinuesBefore)
    P.drawPolygon(QPolygon({QPoint(r.right() - 10, r.top() + 7), QPoint(r.right() - 4, r.top() + 7),
                            QPoint(r.right() - 7, r.top() + 3)}));
  if (Segment.ContinuesAfter)
    P.drawPolygon(QPolygon({QPoint(r.right() - 10, r.bottom() - 7), QPoint(r.right() - 4, r.bottom() - 7),
                            QPoint(r.right() - 7, r.bottom() - 3)}));
}

void PaintItems(QPainter& P, const TPaintState& S, int FirstColumn, int LastColumn) {
  const TItemLayout& layout = S.Model->Layout();
  // Segments scrolled out of the grid are skipped; the margin takes in the
  // frame's pen, which reaches past the segment's rect.
  const QRect grid = GridArea(S).adjusted(-2, -2, 2, 2);
  // The range comes from the geometry, so it is checked against the layout's own column count as
  // well.
  for (int p = FirstColumn; p <= LastColumn && p < layout.Positions(); ++p)
    for (const TItemSegment& segment : layout.Column(p))
      if (SegmentRect(S, segment).intersects(grid)) PaintItem(P, S, segment, false);
}

// Shows where the dragged item would land. PlaceCells is asked about each column in turn, so a
// place that spans several columns gets a ghost in each.
void PaintDrag(QPainter& P, const TPaintState& S) {
  if (S.Drag.Item == nullptr) return;
  const TPlannerModel& m = *S.Model;
  for (int p = 0; p < m.Positions(); ++p) {
    // Here columns differ by resource, so the ghost belongs only in those of the target's
    // resource.
    if (m.Mode() == TPlannerMode::pmMultiResource && !(m.PositionResource(p) == S.Drag.Target.Resource)) continue;
    int begin = 0, end = 0;
    m.PlaceCells(S.Drag.Target, p, begin, end);
    TItemSegment ghost;
    // The segment holds a non-const pointer; PaintItem only reads through it.
    ghost.Item = const_cast<TPlannerItem*>(S.Drag.Item);
    ghost.Position = p;
    ghost.Begin = std::max(begin, 0);
    // A ghost is at least one cell long and is cut at the day's ends. With 48 cells a day, cells
    // 44 to 52 become 44 to 48 going on after, and cells -4 to 4 become 0 to 4 going on before. A
    // column the place does not reach ends up with Begin not below End and is skipped.
    ghost.End = std::min(std::max(end, begin + 1), m.CellsPerDay());
    ghost.ContinuesBefore = begin < 0;
    ghost.ContinuesAfter = end > m.CellsPerDay();
    if (ghost.Begin < ghost.End) PaintItem(P, S, ghost, true);
  }
}

// Whether items of a column lie (partly) above or below the rows in view.
struct THiddenItems {
  bool Above = false;
  bool Below = false;
  int Count() const { return (Above ? 1 : 0) + (Below ? 1 : 0); }
};

THiddenItems HiddenItems(const TPaintState& S, int Position) {
  THiddenItems hidden;
  const TItemLayout& layout = S.Model->Layout();
  if (!S.IndicateHidden || Position >= layout.Positions()) return hidden;
  const TPlannerGeometry& g = *S.Geometry;
  const int viewTop = S.ScrollY;
  const int viewBottom = S.ScrollY + std::max(0, S.Size.height() - g.HeaderHeight());
  for (const TItemSegment& s : layout.Column(Position)) {
    // A segment counts when it lies wholly outside the rows in view. With rows of 20 scrolled by
    // 100, one ending 5 cells below the first shown cell has its end at 100 and counts; one ending
    // a cell later still shows and does not.
    hidden.Above = hidden.Above || g.CellTop(s.End) <= viewTop;
    hidden.Below = hidden.Below || g.CellTop(s.Begin) >= viewBottom;
  }
  return hidden;
}

// The marks of hidden items stand in the column's header, at its right end:
// a triangle pointing up for items above the rows in view, one pointing
// down for items below. The header never covers an item, so a mark never
// hides a booking's text. Each mark takes this much of the header's width.
constexpr int kMarkWidth = 10;
constexpr int kMarkSpace = kMarkWidth + 3;

void PaintHiddenMarks(QPainter& P, const QRect& Header, const THiddenItems& Hidden) {
  if (Hidden.Count() == 0) return;
  P.save();
  P.setRenderHint(QPainter::Antialiasing, true);
  P.setPen(QPen(Qt::white, 1));
  P.setBrush(kMark);
  const int middle = Header.center().y();
  // For a right edge at 199 and two marks this gives 173, so the triangles span 173 to 183 and 186
  // to 196.
  int left = Header.right() - Hidden.Count() * kMarkSpace;
  if (Hidden.Above) {
    P.drawPolygon(QPolygon({QPoint(left, middle + 3), QPoint(left + kMarkWidth, middle + 3),
                            QPoint(left + kMarkWidth / 2, middle - 4)}));
    left += kMarkSpace;
  }
  if (Hidden.Below)
    P.drawPolygon(QPolygon({QPoint(left, middle - 3), QPoint(left + kMarkWidth, middle - 3),
                            QPoint(left + kMarkWidth / 2, middle + 4)}));
  P.restore();
}

void PaintHeaderCell(QPainter& P, const QRect& R, const QString& Text, bool Wrap,
                     const THiddenItems& Hidden = THiddenItems()) {
  QLinearGradient fill(R.topLeft(), R.bottomLeft());
  fill.setColorAt(0, kHeaderTop);
  fill.setColorAt(1, kHeaderBottom);
  P.fillRect(R, fill);
  P.setPen(kFrame);
  // Each cell draws just its right and bottom edges, so neighbours do not double the line between
  // them.
  P.drawLine(R.right(), R.top(), R.right(), R.bottom());
  P.drawLine(R.left(), R.bottom(), R.right(), R.bottom());
  P.setPen(Qt::black);
  // The caption keeps clear of the marks.
  const QRect text = R.adjusted(3, 2, -3 - Hidden.Count() * kMarkSpace, -2);
  if (Wrap)
    P.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, Text);
  else
    P.drawText(text, Qt::AlignCenter, P.fontMetrics().elidedText(Text, Qt::ElideRight, text.width()));
  PaintHiddenMarks(P, R, Hidden);
}

void PaintHeader(QPainter& P, const TPaintState& S, int FirstColumn, int LastColumn, bool Wrap) {
  const TPlannerGeometry& g = *S.Geometry;
  const QStringList& captions = S.Model->HeaderCaptions();
  P.save();
  // Keeps a column scrolled partly under the time column out of the corner. The corner cell is
  // drawn after the clip is dropped, since it does not scroll.
  P.setClipRect(QRect(g.SidebarWidth(), 0, S.Size.width() - g.SidebarWidth(), g.HeaderHeight()), Qt::IntersectClip);
  for (int p = FirstColumn; p <= LastColumn; ++p)
    PaintHeaderCell(P, QRect(ViewX(S, g.ColumnLeft(p)), 0, g.ColumnWidth(p), g.HeaderHeight()),
                    p + 1 < captions.size() ? captions[p + 1] : QString(), Wrap, HiddenItems(S, p));
  P.restore();
  PaintHeaderCell(P, QRect(0, 0, g.SidebarWidth(), g.HeaderHeight()), captions.isEmpty() ? QString() : captions[0],
                  Wrap);
}

// The time column: the hour large with its minutes small beside it at each
// full hour, the minutes alone at the cells between where there is room.
void PaintSidebar(QPainter& P, const TPaintState& S) {
  const TPlannerGeometry& g = *S.Geometry;
  const TPlannerModel& m = *S.Model;
  const int width = g.SidebarWidth();
  if (width <= 0) return;
  P.save();
  // The header is already painted, so rows scrolled up under it must be clipped away.
  P.setClipRect(QRect(0, g.HeaderHeight(), width, S.Size.height() - g.HeaderHeight()), Qt::IntersectClip);
  P.fillRect(QRect(0, ViewY(S, 0), width, g.ContentHeight()), kSidebar);
  QFont small = P.font();
  small.setPointSizeF(small.pointSizeF() * 0.75);
  QFont large = P.font();
  large.setPointSizeF(large.pointSizeF() * 1.35);
  const int firstRow = g.CellAt(S.ScrollY);
  const int lastRow = g.CellAt(S.ScrollY + S.Size.height());
  const QFontMetrics largeMetrics(large);
  const QFontMetrics smallMetrics(small);
  const int minutesWidth = smallMetrics.horizontalAdvance(QStringLiteral("00")) + 4;
  for (int cell = firstRow; cell <= lastRow; ++cell) {
    const int top = ViewY(S, g.CellTop(cell));
    const int minutes = cell * m.DisplayUnit();
    const bool hour = minutes % 60 == 0;
    P.setPen(hour ? kHourLine : kLine);
    // This is the pixel row of the grid's own line, so the two meet; between full hours the line
    // covers just the right half.
    P.drawLine(hour ? 2 : width / 2, top - 1, width - 1, top - 1);
    if (hour) {
      // Hours start again after midnight: cell 50 at 30 minutes is minute 1500, hour 25, shown as
      // 1.
      const QString hours = QString::number((minutes / 60) % 24);
      P.setPen(Qt::black);
      P.setFont(large);
      // The hours are set flush right against the spot where the small minutes begin, so one and
      // two digits line up.
      P.drawText(QRect(0, top + 1, width - minutesWidth - 2, largeMetrics.height()), Qt::AlignRight | Qt::AlignTop,
                 hours);
      P.setFont(small);
      P.drawText(QRect(width - minutesWidth - 2, top + 2, minutesWidth, largeMetrics.height()),
                 Qt::AlignLeft | Qt::AlignTop, QStringLiteral("00"));
    } else if (g.RowHeight() >= smallMetrics.height()) {
      P.setPen(QColor(0x60, 0x60, 0x60));
      P.setFont(small);
      // Padded to two digits, so 5 shows as 05.
      P.drawText(QRect(0, top, width - 4, g.RowHeight()), Qt::AlignRight | Qt::AlignTop,
                 QStringLiteral("%1").arg(minutes % 60, 2, 10, QChar('0')));
    }
  }
  P.restore();
  P.setPen(kFrame);
  // The edge stops where the rows end or at the bottom of the view, whichever comes first.
  P.drawLine(width - 1, g.HeaderHeight(), width - 1, std::min(S.Size.height(), ViewY(S, g.ContentHeight())));
}

}  // namespace

// End is exclusive. The last pixel column and row are left to the grid lines: cells 4 to 6 at 20 a
// row give a height of 39.
QRect CellsRect(const TPaintState& S, int Position, int Begin, int End) {
  const TPlannerGeometry& g = *S.Geometry;
  return QRect(ViewX(S, g.ColumnLeft(Position)), ViewY(S, g.CellTop(Begin)), g.ColumnWidth(Position) - 1,
               (End - Begin) * g.RowHeight() - 1);
}

QRect SegmentRect(const TPaintState& S, const TItemSegment& Segment) {
  const TPlannerGeometry& g = *S.Geometry;
  const int usable = g.ColumnWidth(Segment.Position) - 1 - 2 * kLaneGap;
  const int lanes = std::max(1, Segment.Lanes);
  // Multiplying before dividing gives neighbouring lanes a common edge and loses no pixels to
  // rounding. A usable width of 100 in 3 lanes has its edges at 0, 33, 66 and 100.
  const int left = ViewX(S, g.ColumnLeft(Segment.Position)) + kLaneGap + usable * Segment.Lane / lanes;
  const int right = ViewX(S, g.ColumnLeft(Segment.Position)) + kLaneGap + usable * (Segment.Lane + 1) / lanes;
  const int top = ViewY(S, g.CellTop(Segment.Begin));
  const int bottom = ViewY(S, g.CellTop(Segment.End)) - 1;
  // Both corners are inclusive. Lanes after the first start one pixel later, so in that example
  // lane 0 ends at 32 and lane 1 starts at 34. Downwards, cells 0 to 2 at 20 a row cover y 1 to
  // 38, just above the grid line at 39.
  return QRect(QPoint(left + (Segment.Lane > 0 ? 1 : 0), top + 1), QPoint(right - 1, bottom - 1));
}

void PaintPlanner(QPainter& Painter, const TPaintState& S) {
  Painter.save();
  Painter.fillRect(QRect(QPoint(0, 0), S.Size), QColor(0xE9, 0xEA, 0xEC));
  int first = 0, last = -1;
  VisibleColumns(S, first, last);
  const QRect grid = GridArea(S);
  if (last >= first) {
    Painter.save();
    // Intersecting, rather than replacing, respects a clip the caller has already set on the
    // painter.
    Painter.setClipRect(grid, Qt::IntersectClip);
    PaintCells(Painter, S, first, last);
    // Switched on after the cells, so the straight grid lines are drawn without smoothing.
    Painter.setRenderHint(QPainter::Antialiasing, true);
    PaintItems(Painter, S, first, last);
    PaintDrag(Painter, S);
    Painter.restore();
  }
  // Runs with no column in view too: the column loop is then empty, but the corner is still drawn.
  PaintHeader(Painter, S, first, last, S.HeaderWrap);
  PaintSidebar(Painter, S);
  Painter.restore();
}

}  // namespace kelvor::platform

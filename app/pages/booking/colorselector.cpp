// The colour selector and its palette.
#include "app/pages/booking/colorselector.h"

#include <iterator>

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace quib {

namespace kp = kelvor::platform;

namespace {

constexpr int kMargin = 4;
constexpr int kCell = 14;
constexpr int kColumns = 18;
constexpr int kAutomaticHeight = 22;
constexpr int kGap = 6;
// The tool list's row, then the cube: six blocks of 6 x 6 (one per shade of
// red; green down, blue across), three blocks side by side.
constexpr int kCubeRows = 12;

// The form library's sixteen named colours ($00BBGGRR).
constexpr TColor kToolColors[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
                                  0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
constexpr int kToolCount = static_cast<int>(std::size(kToolColors));
// CellRect lays the tool list out as a single row, so a list longer than kColumns would run past
// the right edge.
static_assert(kToolCount <= kColumns);

constexpr int kShades[] = {0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF};

// With the constants above this is 4 + 22 + 6 + 14 + 6 = 52. The palette's fixed height and the
// cube's cells both start from it.
int CubeTop() { return kMargin + kAutomaticHeight + kGap + kCell + kGap; }

}  // namespace

// --- The palette ----------------------------------------------------------------------

TColorPalette::TColorPalette(TAdvColorSelector& Selector) : QFrame(&Selector, Qt::Popup), FSelector(Selector) {
  // Closing also deletes the palette, which clears the selector's QPointer and lets DropDown open
  // a new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  // Without tracking, move events arrive only while a button is held, and the hover mark would not
  // follow the pointer.
  setMouseTracking(true);
  FColors.assign(std::begin(kToolColors), std::end(kToolColors));
  FColors.resize(kToolCount + 216);
  for (int red = 0; red < 6; ++red)
    for (int green = 0; green < 6; ++green)
      for (int blue = 0; blue < 6; ++blue) {
        // Red 4, green 2, blue 5 gives row 1 * 6 + 2 = 8 and column 1 * 6 + 5 = 11, so index 16 +
        // 8 * 18 + 11 = 171 with the colour 0x00FF66CC. CellRect turns the index back into the
        // same row and column, so the two must change together.
        const int row = (red / 3) * 6 + green;
        const int column = (red % 3) * 6 + blue;
        FColors[static_cast<size_t>(kToolCount + row * kColumns + column)] =
            static_cast<TColor>(kShades[red]) | static_cast<TColor>(kShades[green]) << 8 |
            static_cast<TColor>(kShades[blue]) << 16;
      }
  setFixedSize(2 * kMargin + kColumns * kCell, CubeTop() + kCubeRows * kCell + kMargin);
}

QRect TColorPalette::AutomaticRect() const {
  return QRect(kMargin, kMargin, kColumns * kCell, kAutomaticHeight);
}

// An index out of range gives a null rectangle, which contains no point. Index 171 is cube cell
// 155: column 155 % 18 = 11 and row 155 / 18 = 8, hence the corner (158, 164).
QRect TColorPalette::CellRect(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FColors.size())) return QRect();
  if (Index < kToolCount)
    return QRect(kMargin + Index * kCell, kMargin + kAutomaticHeight + kGap, kCell, kCell);
  const int cube = Index - kToolCount;
  return QRect(kMargin + (cube % kColumns) * kCell, CubeTop() + (cube / kColumns) * kCell, kCell, kCell);
}

// Asks the same rectangles that paintEvent draws, so what is hit is what is seen. The margins and
// the gaps between the rows give -2.
int TColorPalette::HitTest(const QPoint& Pos) const {
  if (AutomaticRect().contains(Pos)) return -1;
  for (int i = 0; i < static_cast<int>(FColors.size()); ++i)
    if (CellRect(i).contains(Pos)) return i;
  return -2;
}

void TColorPalette::paintEvent(QPaintEvent* Event) {
  QFrame::paintEvent(Event);
  QPainter painter(this);
  const QRect automatic = AutomaticRect();
  if (FHover == -1) painter.fillRect(automatic, palette().color(QPalette::Highlight).lighter(170));
  painter.fillRect(QRect(automatic.left() + 3, automatic.top() + 4, 14, 14), kp::ToQColor(FSelector.AutomaticColor()));
  painter.setPen(Qt::black);
  // A one-pixel pen draws an outline one pixel larger than its rectangle, so 13 frames the filled
  // 14.
  painter.drawRect(QRect(automatic.left() + 3, automatic.top() + 4, 13, 13));
  painter.drawText(automatic.adjusted(24, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Automatic"));
  for (int i = 0; i < static_cast<int>(FColors.size()); ++i) {
    const QRect cell = CellRect(i).adjusted(1, 1, -1, -1);
    painter.fillRect(cell, kp::ToQColor(FColors[static_cast<size_t>(i)]));
    // The current colour is matched by value, so one that is in both the tool list and the cube,
    // such as white, is marked twice.
    const bool marked = i == FHover || FColors[static_cast<size_t>(i)] == FSelector.Color();
    painter.setPen(marked ? QPen(Qt::black, 2) : QPen(QColor(128, 128, 128)));
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
  }
}

void TColorPalette::mouseMoveEvent(QMouseEvent* Event) {
  const int hover = HitTest(Event->position().toPoint());
  // Repaints only when the pointer enters another cell, not on each move within one.
  if (hover != FHover) {
    FHover = hover;
    update();
  }
}

void TColorPalette::mouseReleaseEvent(QMouseEvent* Event) {
  const int hit = HitTest(Event->position().toPoint());
  // Another button, or a release in a gap, chooses nothing and does not close the palette.
  if (Event->button() != Qt::LeftButton || hit == -2) return;
  const TColor chosen = hit == -1 ? FSelector.AutomaticColor() : FColors[static_cast<size_t>(hit)];
  // Deletion on close is deferred to the event loop, so FSelector can still be used on the next
  // line. The popup is already hidden when OnSelect runs.
  close();
  FSelector.Choose(chosen);
}

// --- The button -------------------------------------------------------------------------

TAdvColorSelector::TAdvColorSelector(QWidget* Parent) : QToolButton(Parent) {
  setObjectName(QStringLiteral("AdvColorSelector1"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(60, 24);
  connect(this, &QToolButton::clicked, this, [this] { DropDown(); });
}

// Setting the colour from code does not call OnSelect; that is left to Choose.
void TAdvColorSelector::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  update();
}

void TAdvColorSelector::DropDown() {
  if (FPalette != nullptr) return;
  FPalette = new TColorPalette(*this);
  FPalette->move(mapToGlobal(QPoint(0, height())));
  FPalette->show();
}

// OnSelect is called even if the chosen colour equals the current one, as the early return in
// SetColor ends only that call.
void TAdvColorSelector::Choose(TColor Value) {
  SetColor(Value);
  if (OnSelect) OnSelect(*this);
}

void TAdvColorSelector::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The style then draws just the button's frame and state, leaving the inside free for the bar.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  // The colour as a bar, and the drop-down arrow beside it.
  const QRect bar = rect().adjusted(5, 5, -20, -5);
  painter.fillRect(bar, kp::ToQColor(FColor));
  painter.setPen(QColor(96, 96, 96));
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
  QStyleOption arrow;
  arrow.initFrom(this);
  arrow.rect = QRect(rect().right() - 16, rect().center().y() - 5, 11, 11);
  painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

}  // namespace quib

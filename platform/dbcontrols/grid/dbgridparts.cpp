// The indicator, titles, corner and cell delegate of the data-aware grid.
#include "platform/dbcontrols/grid/dbgridparts.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include "platform/data/db/field.h"
#include "platform/dbcontrols/controls/dbcontrol.h"
#include "platform/dbcontrols/grid/dbgrid.h"

namespace kelvor::platform {

// --- Indicator ---------------------------------------------------------------------

TDBGridIndicator::TDBGridIndicator(TDBGrid& Grid) : QHeaderView(Qt::Vertical, &Grid), FGrid(Grid) {
  setSectionResizeMode(QHeaderView::Fixed);
  setSectionsClickable(false);
  setHighlightSections(false);
  // A style's own minimum section size could otherwise keep rows taller than the height the grid
  // asks for.
  setMinimumSectionSize(1);
}

void TDBGridIndicator::paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const {
  // The style leaves a clip behind after drawing a section.
  Painter->save();
  QHeaderView::paintSection(Painter, Rect, LogicalIndex);
  Painter->restore();
  // The grid draws last, so its mark lies over the header background that the style has just
  // painted.
  FGrid.PaintIndicator(*Painter, Rect, LogicalIndex);
}

// --- Titles --------------------------------------------------------------------------

TDBGridTitles::TDBGridTitles(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextElideMode(Qt::ElideNone);
  setMinimumSectionSize(1);
  // Hot tracking needs mouse moves that arrive with no button held.
  setMouseTracking(true);
}

void TDBGridTitles::SetHotTrack(bool Value) {
  FHotTrack = Value;
  // Switching off also clears the hot title, so that its highlight is repainted away at once.
  if (!Value) SetHot(-1);
}

void TDBGridTitles::SetHot(int Section) {
  if (Section == FHot) return;
  const int previous = FHot;
  FHot = Section;
  // Only the title left and the title entered are repainted; -1 stands for no title and has
  // nothing to update.
  if (previous >= 0) updateSection(previous);
  if (Section >= 0) updateSection(Section);
}

void TDBGridTitles::mouseMoveEvent(QMouseEvent* Event) {
  QHeaderView::mouseMoveEvent(Event);
  // logicalIndexAt gives -1 beyond the last title, which clears the highlight there as well.
  SetHot(FHotTrack ? logicalIndexAt(Event->position().toPoint()) : -1);
}

void TDBGridTitles::leaveEvent(QEvent* Event) {
  QHeaderView::leaveEvent(Event);
  SetHot(-1);
}

void TDBGridTitles::paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const {
  Painter->save();
  QHeaderView::paintSection(Painter, Rect, LogicalIndex);
  Painter->restore();
  if (!FHotTrack || LogicalIndex != FHot) return;
  // A light wash of the highlight colour and a line under the title.
  QColor wash = palette().color(QPalette::Highlight);
  wash.setAlpha(40);
  Painter->fillRect(Rect.adjusted(1, 1, -1, -1), wash);
  // The line is two pixels high and stops one pixel short of each side. For a title at 0,0 of 100
  // by 20, bottom() is 19, so it starts at x 1, y 18, is 98 wide and covers rows 18 and 19.
  Painter->fillRect(QRect(Rect.left() + 1, Rect.bottom() - 1, Rect.width() - 2, 2), palette().color(QPalette::Highlight));
}

// --- Corner ---------------------------------------------------------------------------

TDBGridCorner::TDBGridCorner(TDBGrid& Grid) : QWidget(&Grid), FGrid(Grid) {}

void TDBGridCorner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionHeader option;
  option.initFrom(this);
  option.rect = rect();
  option.position = QStyleOptionHeader::OnlyOneSection;
  painter.save();  // the style leaves a clip behind
  style()->drawControl(QStyle::CE_Header, &option, &painter, this);
  painter.restore();
  FGrid.DrawCornerCell(painter, rect());
}

// --- Cells -----------------------------------------------------------------------------

TDBGridDelegate::TDBGridDelegate(TDBGrid& Grid) : QStyledItemDelegate(&Grid), FGrid(Grid) {}

void TDBGridDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  // The styled painting of the base class is bypassed. Just the rectangle and the index go on, so
  // the state flags in Option, such as selection and focus, have no effect here unless the grid
  // works them out itself.
  FGrid.PaintCell(*Painter, Option.rect, Index);
}

QSize TDBGridDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  // The width follows the cell's content, while the height is the grid's, so that a tall value
  // does not ask for a taller row.
  return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), FGrid.DefaultRowHeight());
}

QWidget* TDBGridDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex& Index) const {
  auto* editor = new QLineEdit(Parent);
  editor->setFrame(false);
  // ColumnOf is asked with the grid's numbering, which is shifted by the indicator: with an offset
  // of 1, model column 0 is looked up as 1.
  if (const TDBGridColumn* column = FGrid.ColumnOf(Index.column() + FGrid.IndicatorOffset())) {
    editor->setAlignment(Index.data(Qt::TextAlignmentRole).value<Qt::Alignment>());
    LimitEditToField(*editor, column->Field());
  }
  // The grid is told of the open editor and its cell here, before the view fills the editor
  // through setEditorData.
  FGrid.FEditor = editor;
  FGrid.FEditorIndex = Index;
  return editor;
}

void TDBGridDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  auto* line = qobject_cast<QLineEdit*>(Editor);
  // QLineEdit's setText resets the modified flag, so the flag means "typed since the last load".
  // An untouched editor follows the record, and a typed text is not overwritten.
  if (line == nullptr || line->isModified()) return;
  line->setText(Index.data(Qt::EditRole).toString());
}

bool TDBGridDelegate::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusOut) {
    const auto* editor = qobject_cast<QWidget*>(Watched);
    // Returning false lets the editor handle the event itself but skips the base filter, which
    // would commit the text and close the editor on focus loss.
    if (editor != nullptr && FocusLeftPage(*editor, *static_cast<QFocusEvent*>(Event))) return false;
  }
  return QStyledItemDelegate::eventFilter(Watched, Event);
}

void TDBGridDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const {
  auto* line = qobject_cast<QLineEdit*>(Editor);
  if (line == nullptr || !line->isModified()) return;
  // The flag is cleared only after a successful write. A refused text stays modified, so it is
  // offered again at the next commit and setEditorData leaves it alone.
  if (Model->setData(Index, line->text(), Qt::EditRole)) line->setModified(false);
}

}  // namespace kelvor::platform

// The indicator, titles, corner and cell delegate of the data-aware grid.
#include "platform/dbcontrols/grid/dbgridparts.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

#include "platform/data/db/field.h"
#include "platform/dbcontrols/grid/dbgrid.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace kelvor::platform {

// --- Indicator ---------------------------------------------------------------------

TDBGridIndicator::TDBGridIndicator(TDBGrid& Grid) : QHeaderView(Qt::Vertical, &Grid), FGrid(Grid) {
  setSectionResizeMode(QHeaderView::Fixed);
  setSectionsClickable(false);
  setHighlightSections(false);
  setMinimumSectionSize(1);
}

void TDBGridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The style leaves a clip behind after drawing a section.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  FGrid.PaintIndicator(*painter, rect, logicalIndex);
}

// --- Titles --------------------------------------------------------------------------

TDBGridTitles::TDBGridTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextElideMode(Qt::ElideNone);
  setMinimumSectionSize(1);
  setMouseTracking(true);
}

void TDBGridTitles::SetHotTrack(bool Value) {
  FHotTrack = Value;
  if (!Value) SetHot(-1);
}

void TDBGridTitles::SetHot(int Section) {
  if (Section == FHot) return;
  const int previous = FHot;
  FHot = Section;
  if (previous >= 0) updateSection(previous);
  if (Section >= 0) updateSection(Section);
}

void TDBGridTitles::mouseMoveEvent(QMouseEvent* event) {
  QHeaderView::mouseMoveEvent(event);
  SetHot(FHotTrack ? logicalIndexAt(event->position().toPoint()) : -1);
}

void TDBGridTitles::leaveEvent(QEvent* event) {
  QHeaderView::leaveEvent(event);
  SetHot(-1);
}

void TDBGridTitles::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (!FHotTrack || logicalIndex != FHot) return;
  // A light wash of the highlight colour and a line under the title.
  QColor wash = palette().color(QPalette::Highlight);
  wash.setAlpha(40);
  painter->fillRect(rect.adjusted(1, 1, -1, -1), wash);
  painter->fillRect(QRect(rect.left() + 1, rect.bottom() - 1, rect.width() - 2, 2), palette().color(QPalette::Highlight));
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

void TDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  FGrid.PaintCell(*painter, option.rect, index);
}

QSize TDBGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), FGrid.DefaultRowHeight());
}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  if (const TDBGridColumn* column = FGrid.ColumnOf(index.column() + FGrid.IndicatorOffset())) {
    editor->setAlignment(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>());
    if (const int limit = FieldTextLimit(column->Field()); limit > 0) editor->setMaxLength(limit);
  }
  FGrid.FEditor = editor;
  FGrid.FEditorIndex = index;
  return editor;
}

void TDBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line == nullptr || line->isModified()) return;
  line->setText(index.data(Qt::EditRole).toString());
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line == nullptr || !line->isModified()) return;
  if (model->setData(index, line->text(), Qt::EditRole)) line->setModified(false);
}

}  // namespace kelvor::platform

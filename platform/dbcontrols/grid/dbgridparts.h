// The parts a data-aware grid is made of beside its table view: the
// indicator column (the vertical header), the title row (the horizontal
// header, with hot tracking), the corner cell and the delegate that paints
// cells and edits them in place. Each part asks its grid for what it shows.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QWidget>

namespace kelvor::platform {

class TDBGrid;

// The indicator column: an arrow at the current record, an I-beam while it is
// edited, a star while it is inserted, and a dot at each record of a
// multiple selection.
class TDBGridIndicator final : public QHeaderView {
 public:
  explicit TDBGridIndicator(TDBGrid& Grid);

 protected:
  void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override;

 private:
  TDBGrid& FGrid;
};

// The title row. With hot tracking the title under the mouse lights up.
class TDBGridTitles final : public QHeaderView {
 public:
  explicit TDBGridTitles(QWidget* Parent);

  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value);
  // The title the mouse is over (-1 for none).
  int HotSection() const { return FHot; }

 protected:
  void mouseMoveEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override;

 private:
  void SetHot(int Section);

  bool FHotTrack = false;
  int FHot = -1;
};

// The corner cell above the indicator and left of the titles.
class TDBGridCorner final : public QWidget {
 public:
  explicit TDBGridCorner(TDBGrid& Grid);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TDBGrid& FGrid;
};

class TDBGridDelegate final : public QStyledItemDelegate {
 public:
  explicit TDBGridDelegate(TDBGrid& Grid);

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  // The editor keeps what the user typed while its record changes around it.
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  // Only a changed text is written.
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;

 protected:
  // The editor's text stays as typed, unwritten and open, while the focus is
  // outside the grid's page (FocusLeftPage): a message box saying why the
  // text was refused, another window, another page.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TDBGrid& FGrid;
};

}  // namespace kelvor::platform

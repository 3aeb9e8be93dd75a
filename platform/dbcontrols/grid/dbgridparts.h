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
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  TDBGrid& FGrid;
};

// The title row. With hot tracking the title under the mouse lights up.
class TDBGridTitles final : public QHeaderView {
 public:
  explicit TDBGridTitles(QWidget* parent);

  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value);
  // The title the mouse is over (-1 for none).
  int HotSection() const { return FHot; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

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
  void paintEvent(QPaintEvent* event) override;

 private:
  TDBGrid& FGrid;
};

class TDBGridDelegate final : public QStyledItemDelegate {
 public:
  explicit TDBGridDelegate(TDBGrid& Grid);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The editor keeps what the user typed while its record changes around it.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Only a changed text is written.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  TDBGrid& FGrid;
};

}  // namespace kelvor::platform

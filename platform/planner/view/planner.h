// TPlanner: the planner control on the screen, a thin view over its model
// (TPlannerModel, which it is). Above the grid a caption bar shows the
// caption title and, when asked, the navigator buttons; the grid shows the
// header, the time column and the cells, and scrolls in both directions
// (the mouse wheel scrolls the rows).
//
// What the mouse and keys do: dragging over free cells selects them and the
// Insert key then inserts an item there; a click selects an item (its row
// becomes current), Delete deletes it; dragging an item moves it, dragging
// its top or bottom edge resizes it, Ctrl+dragging copies it where copying
// is on (through the drop events when items are dragged as drag-and-drop
// objects); a double click opens the item's editor, F2 or Enter edits its
// times in place, the right button opens the item popup menu. Resting on an
// item shows its balloon; resting on free cells the planner's hint. Dragging
// the edge between two header captions resizes a column.
#pragma once

#include <map>

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "platform/planner/model/plannermodel.h"
#include "platform/planner/view/inplaceedit.h"
#include "platform/planner/view/plannergeometry.h"
#include "platform/planner/view/plannerpainter.h"

class QMenu;

namespace kelvor::platform {

class TBalloonWindow;
class TPlannerCaption;

class TPlanner : public QAbstractScrollArea, public TPlannerModel {
  Q_OBJECT

 public:
  explicit TPlanner(QWidget* Parent = nullptr);
  ~TPlanner() override;

  // --- Look -----------------------------------------------------------------
  int SidebarWidth() const { return FSidebarWidth; }
  void SetSidebarWidth(int Value);
  // Smallest and largest column width; 0 automatic.
  int PositionWidth() const { return FPositionWidth; }
  void SetPositionWidth(int Value);
  int PositionZoomWidth() const { return FPositionZoomWidth; }
  void SetPositionZoomWidth(int Value);
  bool HeaderWrap() const { return FHeaderWrap; }
  void SetHeaderWrap(bool Value);
  // Whether a user may drag the edges between header captions.
  bool HeaderResize = true;
  TColor ActiveColor() const { return FActiveColor; }
  void SetActiveColor(TColor Value);
  TColor InactiveColor() const { return FInactiveColor; }
  void SetInactiveColor(TColor Value);
  bool NavigatorButtons() const { return FNavigatorButtons; }
  void SetNavigatorButtons(bool Value);
  bool IndicateNonVisibleItems() const { return FIndicateHidden; }
  void SetIndicateNonVisibleItems(bool Value);

  // --- Dragging ---------------------------------------------------------------
  // Items are dragged as drag-and-drop objects: a copy drag ends in
  // OnDragOverCell and OnDragDropCell.
  bool DragItem = false;
  // Ctrl+drag copies an item instead of moving it.
  bool CtrlDragCopy = false;
  bool WheelScroll = true;

  // --- Hints and balloons --------------------------------------------------------
  // "short|long": the short part (HTML) shows as the hint over free cells after
  // HintPause, the long part in the status bar.
  const QString& Hint() const { return FHint; }
  void SetHint(const QString& Value);
  int HintPause = 2500;
  bool Balloons = false;
  int BalloonInitialDelay = 1500;
  int BalloonReshowDelay = 1000;
  QMenu* ItemPopup() const { return FItemPopup; }
  void SetItemPopup(QMenu* Value) { FItemPopup = Value; }

  // --- Scrolling and places ---------------------------------------------------------
  // The first cell in view. Set before the planner is shown, it takes effect
  // once the planner has its size.
  int TopRow() const;
  void SetTopRow(int Cell);
  // Where a cell and an item's first segment are in the grid's viewport
  // (empty for an item not shown).
  QRect CellRect(int Position, int Cell) const;
  QRect ItemRect(const TPlannerItem& Item) const;
  const TPlannerGeometry& Geometry() const { return FGeometry; }
  // The state the grid is drawn from (the printout draws from it too).
  TPaintState PaintState() const;
  TPlannerCaption* CaptionBar() const { return FCaption; }
  TBalloonWindow* BalloonWindow() const { return FBalloon; }
  TInplaceTimeEdit* InplaceEditor() const { return FInplace; }

  // Prints the planner with its print options, the rows stretched over
  // Pages pages, through the printer service.
  void Print(int Pages = 1);

 protected:
  void Changed(TPlannerChange Change) override;
  void ItemFreeing(TPlannerItem& Item) override;

  bool viewportEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int DX, int DY) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  enum class THitPart { hpNone, hpCorner, hpHeader, hpHeaderEdge, hpSidebar, hpCell, hpItem, hpItemTop, hpItemBottom };
  struct THit {
    THitPart Part = THitPart::hpNone;
    int Position = -1;
    int Cell = -1;
    TItemSegment Segment;  // for item parts
  };
  enum class TDragKind { dkNone, dkSelect, dkPending, dkMove, dkCopy, dkSizeTop, dkSizeBottom, dkColumn };
  struct TDrag {
    TDragKind Kind = TDragKind::dkNone;
    TDragKind Pending = TDragKind::dkNone;  // what a pending drag becomes once it moves
    TPlannerItem* Item = nullptr;
    TItemSegment Segment;
    QPoint Press;
    int Position = -1;
    int Cell = -1;
    int GrabOffset = 0;  // cells between the item's first cell and the pressed one
    bool Asked = false;  // OnItemMoving / OnItemSizing answered
    TItemPlace Target;
    bool HaveTarget = false;
    bool Valid = false;
    int DropX = -1;
    int DropY = -1;
    int ColumnWidth = 0;
  };

  THit HitTest(const QPoint& Pos) const;
  void Relayout();
  void UpdateScrollBars();
  void EnsureCellVisible(int Cell);
  void ApplyTopRow();
  void DragTo(const QPoint& Pos);
  void FinishDrag();
  void CancelDrag();
  void UpdateHover(const QPoint& Pos);
  void HoverTimeout();
  void HideBalloon();
  void MoveSelection(int DeltaPosition, int DeltaCell, bool Extend);
  void StartInplaceEdit(TPlannerItem& Item);
  void CloseInplaceEdit();

  TPlannerCaption* FCaption;
  QWidget* FScrollBarSpacer = nullptr;
  TBalloonWindow* FBalloon;
  QPointer<TInplaceTimeEdit> FInplace;
  TPlannerItem* FInplaceItem = nullptr;
  QMenu* FItemPopup = nullptr;
  TPlannerGeometry FGeometry;
  int FPendingTopRow = -1;  // SetTopRow's row until the planner has its size
  int FSidebarWidth = 50;
  int FPositionWidth = 0;
  int FPositionZoomWidth = 0;
  bool FHeaderWrap = false;
  TColor FActiveColor = clWhite;
  TColor FInactiveColor = 0x00C0C0C0;
  bool FNavigatorButtons = true;
  bool FIndicateHidden = true;
  std::map<int, int> FUserWidths;
  QString FHint;
  TDrag FDrag;
  TCellSelection FAnchor;  // where a keyboard or mouse selection started
  TPlannerItem* FHoverItem = nullptr;
  bool FHoverFree = false;
  QTimer FHoverTimer;
  bool FBalloonWasShown = false;
};

}  // namespace kelvor::platform

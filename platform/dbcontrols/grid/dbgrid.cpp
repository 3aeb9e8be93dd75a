// The data-aware grid.
#include "platform/dbcontrols/grid/dbgrid.h"

#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "platform/base/controls.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/db/datasource.h"
#include "platform/data/db/field.h"
#include "platform/dbcontrols/grid/dbgridparts.h"
#include "platform/dbcontrols/links/deletequestion.h"
#include "platform/dbcontrols/links/qtvalues.h"

namespace kelvor::platform {

namespace {

constexpr int kIndicatorWidth = 12;

// No dataset counts as not editing, so FollowActiveRow() also closes an open cell editor when the
// dataset is gone.
bool IsEditing(const TDataSet* DataSet) { return DataSet != nullptr && IsEditState(DataSet->State()); }

// A small page with lines: the glyph of memo, BLOB and picture cells.
void DrawPageGlyph(QPainter& Painter, const QRect& Rect, const QColor& Ink) {
  const QRect page(Rect.center().x() - 5, Rect.center().y() - 6, 10, 12);
  Painter.setPen(Ink);
  Painter.setBrush(Qt::NoBrush);
  Painter.drawRect(page);
  // With the page's top at 0 its bottom is 11, so the lines fall at 3, 6 and 9 and stay clear of
  // the frame.
  for (int y = page.top() + 3; y < page.bottom() - 1; y += 3) Painter.drawLine(page.left() + 2, y, page.right() - 2, y);
}

}  // namespace

// --- Bookmark list ------------------------------------------------------------------

bool TBookmarkList::Contains(const TBookmark& Bookmark) const {
  return std::find(FItems.begin(), FItems.end(), Bookmark) != FItems.end();
}

// Keeps the list free of empty and repeated bookmarks, so Count() is the number of records marked.
// The search is linear.
void TBookmarkList::Add(const TBookmark& Bookmark) {
  if (!Bookmark.isEmpty() && !Contains(Bookmark)) FItems.push_back(Bookmark);
}

void TBookmarkList::Remove(const TBookmark& Bookmark) {
  FItems.erase(std::remove(FItems.begin(), FItems.end(), Bookmark), FItems.end());
}

// --- The grid ----------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* Parent)
    : QTableView(Parent),
      FModel(new TDBTableModel(this)),
      FOptions({TDBGridOption::dgEditing, TDBGridOption::dgTitles, TDBGridOption::dgIndicator,
                TDBGridOption::dgColumnResize, TDBGridOption::dgColLines, TDBGridOption::dgRowLines,
                TDBGridOption::dgTabs, TDBGridOption::dgConfirmDelete, TDBGridOption::dgCancelOnExit,
                TDBGridOption::dgTitleClick, TDBGridOption::dgTitleHotTrack}) {
  FIndicator = new TDBGridIndicator(*this);
  setVerticalHeader(FIndicator);
  FTitles = new TDBGridTitles(this);
  setHorizontalHeader(FTitles);
  setModel(FModel);
  FDelegate = new TDBGridDelegate(*this);
  setItemDelegate(FDelegate);
  // Qt's selection stays unused: the grid marks the current record and the
  // selected records itself. Row behaviour keeps a title click from moving
  // the current cell.
  setSelectionMode(QAbstractItemView::NoSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setFocusPolicy(Qt::StrongFocus);
  FIndicator->setFixedWidth(kIndicatorWidth);

  FCorner = new TDBGridCorner(*this);

  FFrozen = new QTableView(this);
  FFrozenTitles = new TDBGridTitles(FFrozen);
  FFrozen->setHorizontalHeader(FFrozenTitles);
  FFrozen->setModel(FModel);
  // Both views share one selection model and so one current cell. This has to follow the two
  // setModel() calls: setModel() gives a view a new selection model, and a view takes only one
  // that belongs to its own model.
  FFrozen->setSelectionModel(selectionModel());
  FFrozen->setItemDelegate(FDelegate);
  FFrozen->verticalHeader()->hide();
  FFrozen->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FFrozen->verticalHeader()->setMinimumSectionSize(1);
  FFrozen->setFrameStyle(QFrame::NoFrame);
  FFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The frozen view lies over the grid but takes neither focus nor edits. Keys go to the grid, and
  // its mouse presses are handled by the grid's event filter.
  FFrozen->setFocusPolicy(Qt::NoFocus);
  FFrozen->setSelectionMode(QAbstractItemView::NoSelection);
  FFrozen->setSelectionBehavior(QAbstractItemView::SelectRows);
  FFrozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FFrozen->setWordWrap(false);
  FFrozen->hide();
  FFrozenEdge = new QFrame(this);
  FFrozenEdge->setAutoFillBackground(true);
  FFrozenEdge->setBackgroundRole(QPalette::Dark);
  FFrozenEdge->hide();

  // Width of a column that has none set. With a display width of 10 and a "0" 7 pixels wide it is
  // 10 * 7 + 4 = 74; a caption 90 pixels wide raises that to 94 while titles are shown. A column
  // without a field gets 64.
  Columns().DefaultWidth = [this](const TDBGridColumn& Column) {
    if (Column.Field() == nullptr) return 64;
    int width = Column.Field()->DisplayWidth() * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 4;
    if (FOptions.Contains(TDBGridOption::dgTitles))
      width = std::max(width, QFontMetrics(TitleFont()).horizontalAdvance(Column.TitleCaption()) + 4);
    return width;
  };
  // Lets the model fetch what was typed into an open cell editor, which until then is known to the
  // editor alone.
  FModel->OnUpdateData = [this] { CommitEditor(); };
  // Answers whether the column could take the focus. A hidden or disabled grid, a frozen column
  // and a hidden column refuse, and then nothing is changed.
  FModel->OnFocusColumn = [this](int Column) {
    if (!isVisible() || !isEnabled() || Column < FFixedCols || isColumnHidden(Column)) return false;
    SetSelectedIndex(Column);
    setFocus(Qt::OtherFocusReason);
    return true;
  };
  connect(FModel, &TDBTableModel::activeRowChanged, this, [this] { FollowActiveRow(); });
  connect(FModel, &TDBTableModel::editingChanged, this, [this] { FollowActiveRow(); });
  connect(FModel, &TDBTableModel::columnsChanged, this, [this] { ApplyColumns(); });
  // Both title rows are wired alike, so a click or a resize works the same on a frozen column as
  // on a scrolling one.
  for (TDBGridTitles* titles : {FTitles, FFrozenTitles}) {
    connect(titles, &QHeaderView::sectionClicked, this, [this](int Section) {
      if (FOptions.Contains(TDBGridOption::dgTitleClick) && Section < Columns().Count())
        emit titleClicked(&Columns()[Section]);
    });
    connect(titles, &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
      // Widths set by ApplyColumns() come from the columns and must not be written back to them.
      // Qt reports size 0 when a section is hidden; ignoring that keeps the column's width for
      // when it is shown again.
      if (FApplyingColumns || Size <= 0 || Section >= Columns().Count()) return;
      Columns()[Section].SetWidth(Size);
    });
  }
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int Action) { ScrollAction(Action); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { ScrollToPosition(verticalScrollBar()->sliderPosition()); });
  // Mouse and tool tip events arrive at the viewports and the corner, not at the grid itself. The
  // filter brings them together in eventFilter(), which converts their positions to the grid's
  // coordinates.
  for (QWidget* part : {viewport(), FTitles->viewport(), FIndicator->viewport(), FFrozen->viewport(),
                        FFrozenTitles->viewport(), static_cast<QWidget*>(FCorner)})
    part->installEventFilter(this);

  SetDefaultRowHeight(fontMetrics().height() + 4);
  ApplyOptions();
}

TDBGrid::~TDBGrid() {
  // The model is a child object and is deleted by the base class, after this class's members are
  // gone. The callbacks capture the grid, so they are removed first; then detaching the data
  // source cannot call back into it.
  FModel->OnUpdateData = nullptr;
  FModel->OnFocusColumn = nullptr;
  FModel->SetDataSource(nullptr);
}

// --- Data ------------------------------------------------------------------------------------

void TDBGrid::SetDataSource(TDataSource* Value) {
  FModel->SetDataSource(Value);
  // The bookmarks belong to the dataset shown before and mean nothing in another one.
  FSelectedRows.Clear();
  UpdateRowWindow();
  ApplyColumns();
}

int TDBGrid::SelectedIndex() const { return FCurrentColumn; }

void TDBGrid::SetSelectedIndex(int Column) {
  if (Column < 0 || Column >= Columns().Count()) return;
  FCurrentColumn = Column;
  FollowActiveRow();
  // FollowActiveRow() has just set the current index, so this scrolls to the new column. With no
  // active row there may be no valid index, and nothing scrolls.
  if (const QModelIndex current = currentIndex(); current.isValid()) scrollTo(current);
}

TField* TDBGrid::SelectedField() const {
  return FCurrentColumn < Columns().Count() ? Columns()[FCurrentColumn].Field() : nullptr;
}

// --- Options and looks ---------------------------------------------------------------------

void TDBGrid::SetOptions(TDBGridOptions Value) {
  FOptions = Value;
  ApplyOptions();
}

void TDBGrid::SetReadOnly(bool Value) {
  FReadOnly = Value;
  ApplyOptions();
}

void TDBGrid::SetFixedCols(int Value) {
  // A negative count is taken as 0. If the current column is now frozen, the cursor moves on to
  // the first visible column after the frozen ones.
  FFixedCols = std::max(0, Value);
  if (FCurrentColumn < FFixedCols) FCurrentColumn = FirstEditableColumn();
  UpdateFrozen();
  FollowActiveRow();
}

void TDBGrid::SetDefaultRowHeight(int Value) {
  // At least one pixel, because VisibleRowCount() divides by this height.
  FDefaultRowHeight = std::max(1, Value);
  for (QHeaderView* rows : {verticalHeader(), FFrozen->verticalHeader()}) {
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(FDefaultRowHeight);
  }
  UpdateRowWindow();
}

QFont TDBGrid::TitleFont() const { return FTitles->font(); }

void TDBGrid::SetTitleFont(const QFont& Value) {
  // Both title rows must have the same font, or the frozen captions would not match the others.
  // The new font can change the title height, so the layout is done again.
  FTitles->setFont(Value);
  FFrozenTitles->setFont(Value);
  updateGeometries();
}

void TDBGrid::SetColor(TColor Value) {
  Columns().DefaultColor = Value;
  viewport()->update();
  FFrozen->viewport()->update();
}

void TDBGrid::SetCtl3d(bool Value) {
  FCtl3d = Value;
  setFrameStyle(Value ? QFrame::StyledPanel | QFrame::Sunken : QFrame::Box | QFrame::Plain);
}

void TDBGrid::SetGridLineWidth(int Value) {
  FGridLineWidth = std::max(0, Value);
  ApplyOptions();
}

void TDBGrid::SetShowGlyphs(bool Value) {
  FShowGlyphs = Value;
  viewport()->update();
  FFrozen->viewport()->update();
}

void TDBGrid::SetHint(const QString& Value) {
  FHint = Value;
  // The qualified name is needed: inside the class the member SetHint hides the free function of
  // the same name.
  kelvor::platform::SetHint(this, Value);
}

// Selecting whole rows rules out cell editing even when dgEditing is set.
bool TDBGrid::CanEditGrid() const {
  return FOptions.Contains(TDBGridOption::dgEditing) && !FOptions.Contains(TDBGridOption::dgRowSelect) && !FReadOnly;
}

// Sets everything that depends on FOptions, FReadOnly and FGridLineWidth afresh, so it can follow
// a change to any of them without knowing what changed.
void TDBGrid::ApplyOptions() {
  FTitles->setVisible(FOptions.Contains(TDBGridOption::dgTitles));
  FFrozenTitles->setVisible(FOptions.Contains(TDBGridOption::dgTitles));
  FIndicator->setVisible(FOptions.Contains(TDBGridOption::dgIndicator));
  const bool hotTrack = FOptions.Contains(TDBGridOption::dgTitleHotTrack);
  const auto resize = FOptions.Contains(TDBGridOption::dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed;
  for (TDBGridTitles* titles : {FTitles, FFrozenTitles}) {
    titles->SetHotTrack(hotTrack);
    titles->setSectionResizeMode(resize);
  }
  // Qt has one switch for the lines in both directions, so either option turns it on, provided the
  // line width is not 0.
  const bool lines = (FOptions.Contains(TDBGridOption::dgColLines) || FOptions.Contains(TDBGridOption::dgRowLines)) &&
                     FGridLineWidth > 0;
  setShowGrid(lines);
  FFrozen->setShowGrid(lines);
  setTabKeyNavigation(FOptions.Contains(TDBGridOption::dgTabs));
  setEditTriggers(CanEditGrid() ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                      QAbstractItemView::EditKeyPressed
                                : QAbstractItemView::NoEditTriggers);
  // Without multiple selection the marks could no longer be changed by the user, so they are
  // dropped.
  if (!FOptions.Contains(TDBGridOption::dgMultiSelect)) FSelectedRows.Clear();
  if (!CanEditGrid()) CloseCellEditor();
  updateGeometries();  // also lays out the frozen columns
  viewport()->update();
  FFrozen->viewport()->update();
}

void TDBGrid::ApplyColumns() {
  // Setting widths makes the titles emit sectionResized. The flag stops the handler from storing
  // those widths in the columns as if the user had dragged them.
  FApplyingColumns = true;
  for (int i = 0; i < Columns().Count(); ++i) {
    const TDBGridColumn& column = Columns()[i];
    setColumnHidden(i, !column.Visible());
    if (column.Visible()) setColumnWidth(i, column.Width());
  }
  FApplyingColumns = false;
  // The columns may be fewer, frozen or hidden now, so the cursor is put on a usable column before
  // the views follow it.
  if (FCurrentColumn >= Columns().Count() || FCurrentColumn < FFixedCols || isColumnHidden(FCurrentColumn))
    FCurrentColumn = FirstEditableColumn();
  UpdateFrozen();
  FollowActiveRow();
}

// --- Geometry --------------------------------------------------------------------------------

int TDBGrid::VisibleRowCount() const { return std::max(1, viewport()->height() / FDefaultRowHeight); }

int TDBGrid::FrozenWidth() const {
  int width = 0;
  for (int i = 0; i < std::min(FFixedCols, Columns().Count()); ++i)
    if (!isColumnHidden(i)) width += columnWidth(i);
  return width;
}

QPoint TDBGrid::ToGrid(QWidget* From, const QPoint& Pos) const { return From->mapTo(this, Pos); }

// Turns a position in the grid's own coordinates into a cell that counts the titles as row 0 and
// the indicator as column 0, when they are shown. With both offsets at 1 the first data cell is X
// 1, Y 1; without an indicator it is X 0, Y 1.
TGridCoord TDBGrid::MouseCoord(const QPoint& Pos) const {
  TGridCoord cell;
  const QRect view = viewport()->geometry();
  if (Pos.y() < view.top()) {
    if (TitleOffset() != 0 && Pos.y() >= FTitles->geometry().top()) cell.Y = 0;
  } else if (Pos.y() <= view.bottom()) {
    const int row = rowAt(Pos.y() - view.top());
    if (row >= 0) cell.Y = row + TitleOffset();
  }
  if (Pos.x() < view.left()) {
    if (IndicatorOffset() != 0 && Pos.x() >= FIndicator->geometry().left()) cell.X = 0;
  } else if (Pos.x() <= view.right()) {
    int column = -1;
    // The frozen view covers the left of the viewport. The main view would answer here with
    // whatever column has scrolled underneath, so the frozen one is asked.
    if (FFrozen->isVisible() && Pos.x() < FFrozen->geometry().left() + FrozenWidth())
      column = FFrozen->columnAt(Pos.x() - FFrozen->geometry().left());
    else
      column = columnAt(Pos.x() - view.left());
    if (column >= 0) cell.X = column + IndicatorOffset();
  }
  // A position that hits a row but no column, or a column but no row, counts as no cell at all.
  if (cell.X < 0 || cell.Y < 0) return TGridCoord{};
  return cell;
}

// The reverse of MouseCoord(), with the same offsets. A cell that does not exist, is hidden or is
// scrolled out sideways gives an empty rectangle.
QRect TDBGrid::CellRect(int ACol, int ARow) const {
  const QRect view = viewport()->geometry();
  int top = 0, height = 0;
  if (ARow < TitleOffset()) {
    if (ARow < 0 || TitleOffset() == 0) return QRect();
    top = FTitles->geometry().top();
    height = FTitles->height();
  } else {
    const int row = ARow - TitleOffset();
    if (row >= FModel->rowCount()) return QRect();
    top = view.top() + rowViewportPosition(row);
    height = rowHeight(row);
  }
  int left = 0, width = 0;
  if (ACol < IndicatorOffset()) {
    if (ACol < 0) return QRect();
    left = FIndicator->geometry().left();
    width = FIndicator->width();
  } else {
    const int column = ACol - IndicatorOffset();
    if (column >= Columns().Count() || isColumnHidden(column)) return QRect();
    width = columnWidth(column);
    if (column < FFixedCols && FFrozen->isVisible()) {
      left = FFrozen->geometry().left() + FFrozen->columnViewportPosition(column);
    } else {
      left = view.left() + columnViewportPosition(column);
      // What scrolled under the frozen columns or out of the view is not shown.
      const int shownLeft = view.left() + (FFrozen->isVisible() ? FrozenWidth() : 0);
      // QRect::right() is the last pixel inside, hence the + 1. A column from 30 to 110 beside
      // frozen columns that end at 50 is cut to left 50 and width 60.
      const int right = std::min(left + width, view.right() + 1);
      left = std::max(left, shownLeft);
      width = right - left;
      if (width <= 0) return QRect();
    }
  }
  return QRect(left, top, width, height);
}

TDBGridColumn* TDBGrid::ColumnOf(int ACol) const {
  const int column = ACol - IndicatorOffset();
  return column >= 0 && column < Columns().Count() ? &Columns()[column] : nullptr;
}

void TDBGrid::updateGeometries() {
  QTableView::updateGeometries();
  if (FFrozenEdge == nullptr) return;  // still being built
  // The corner cell is the grid's own, over the view's.
  const bool corner = FTitles->isVisible() && FIndicator->isVisible();
  FCorner->setVisible(corner);
  if (corner) {
    FCorner->setGeometry(FIndicator->geometry().left(), FTitles->geometry().top(), FIndicator->width(),
                         FTitles->height());
    FCorner->raise();
  }
  // The base class has just set the vertical bar for scrolling its own rows. This puts back the
  // range and value that stand for the dataset's position.
  UpdateScrollBar();
  UpdateFrozen();
}

void TDBGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  UpdateRowWindow();
}

// Tells the model how many rows fit, so it must run after a change of height, row height or data
// source. The scroll bar's page size depends on the same number.
void TDBGrid::UpdateRowWindow() {
  RunGuarded([&] { FModel->SetRowWindow(VisibleRowCount()); });
  UpdateScrollBar();
}

void TDBGrid::UpdateFrozen() {
  const int width = FrozenWidth();
  // Covers both no fixed columns and fixed columns that are all hidden.
  if (width == 0) {
    FFrozen->hide();
    FFrozenEdge->hide();
    return;
  }
  for (int i = 0; i < Columns().Count(); ++i) {
    // The frozen view shows just the fixed columns, at the main view's widths. The main view keeps
    // them too, underneath, so that column positions agree in both.
    FFrozen->setColumnHidden(i, i >= FFixedCols || isColumnHidden(i));
    if (i < FFixedCols && !isColumnHidden(i)) FFrozen->setColumnWidth(i, columnWidth(i));
  }
  FFrozen->verticalHeader()->setDefaultSectionSize(FDefaultRowHeight);
  // The title heights must be equal, or the frozen rows would stand higher or lower than the rows
  // beside them.
  FFrozenTitles->setFixedHeight(FTitles->isVisible() ? FTitles->height() : 0);
  const QRect view = viewport()->geometry();
  const int top = FTitles->isVisible() ? FTitles->geometry().top() : view.top();
  const int height = view.bottom() + 1 - top;
  FFrozen->setGeometry(view.left(), top, std::min(width, view.width()), height);
  // The edge is two pixels wide and starts on the last frozen pixel: with the view at 12 and a
  // frozen width of 100 it covers pixels 111 and 112. It is raised after the frozen view so that
  // it stays visible.
  FFrozenEdge->setGeometry(view.left() + std::min(width, view.width()) - 1, top, 2, height);
  FFrozen->show();
  FFrozenEdge->show();
  FFrozen->raise();
  FFrozenEdge->raise();
}

// --- Following the dataset -----------------------------------------------------------------

void TDBGrid::FollowActiveRow() {
  TDataSet* ds = DataSet();
  // The record under an open editor was posted, cancelled or left.
  if (FEditor && !IsEditing(ds)) CloseCellEditor();
  const int row = FModel->ActiveRow();
  if (row >= 0 && FCurrentColumn < FModel->columnCount()) {
    const QModelIndex target = FModel->index(row, FCurrentColumn);
    if (selectionModel()->currentIndex() != target)
      selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
  }
  UpdateScrollBar();
  viewport()->update();
  FIndicator->viewport()->update();
  if (FFrozen->isVisible()) FFrozen->viewport()->update();
}

// With record numbers this is the number itself, at least 1. Otherwise it is one of the places 0,
// 2 and 4; places 1 and 3 are never a resting position, just targets the user can step to.
int TDBGrid::ScrollPosition() const {
  const TDataSet* ds = DataSet();
  if (ds == nullptr) return 0;
  if (ds->IsSequenced()) return std::max(1, ds->RecNo());
  return ds->Bof() ? 0 : ds->Eof() ? 4 : 2;
}

// The scroll bar stands for the record number when the dataset can tell it
// (range 1 .. record count, a page of the rows shown); otherwise it has five
// places: first, a page back, in between, a page on, last.
void TDBGrid::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const TDataSet* ds = DataSet();
  // ScrollAction() does nothing while this is set, so adjusting the bar cannot move the dataset in
  // turn.
  FUpdatingScrollBar = true;
  if (ds == nullptr || ds->IsEmpty()) {
    bar->setRange(0, 0);
  } else if (ds->IsSequenced()) {
    bar->setRange(1, std::max(1, ds->RecordCount()));
    bar->setPageStep(VisibleRowCount());
    bar->setSingleStep(1);
    // A record being inserted has no number yet: the bar stays where it was.
    if (ds->State() != TDataSetState::dsInsert) bar->setValue(ScrollPosition());
  } else {
    bar->setRange(0, 4);
    bar->setPageStep(1);
    bar->setSingleStep(1);
    bar->setValue(ScrollPosition());
  }
  FUpdatingScrollBar = false;
}

// Qt sends this signal after moving the slider position but before taking it over as the bar's
// value. That gap lets the dataset move first and then decide where the slider ends up.
void TDBGrid::ScrollAction(int Action) {
  QScrollBar* bar = verticalScrollBar();
  TDataSet* ds = DataSet();
  if (FUpdatingScrollBar || ds == nullptr) return;
  if (Action == QAbstractSlider::SliderMove && bar->isSliderDown()) return;  // dragging: moved on release
  RunGuarded([&] {
    switch (Action) {
      case QAbstractSlider::SliderSingleStepAdd: ds->MoveBy(1); break;
      case QAbstractSlider::SliderSingleStepSub: ds->MoveBy(-1); break;
      case QAbstractSlider::SliderPageStepAdd: ds->MoveBy(VisibleRowCount()); break;
      case QAbstractSlider::SliderPageStepSub: ds->MoveBy(-VisibleRowCount()); break;
      case QAbstractSlider::SliderToMinimum: ds->First(); break;
      case QAbstractSlider::SliderToMaximum: ds->Last(); break;
      case QAbstractSlider::SliderMove: ScrollToPosition(bar->sliderPosition()); break;
      default: break;
    }
  });
  // The value Qt sets when this signal returns: where the dataset stands.
  bar->setSliderPosition(ScrollPosition());
}

// Without record numbers, places 0 and below go to the first record, 4 and above to the last, 1 a
// page back and 3 a page on. Place 2 means "in between" and moves nothing.
void TDBGrid::ScrollToPosition(int Position) {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  RunGuarded([&] {
    if (ds->IsSequenced()) {
      if (Position != ds->RecNo()) ds->SetRecNo(Position);
    } else if (Position <= 0) {
      ds->First();
    } else if (Position >= 4) {
      ds->Last();
    } else if (Position != 2) {
      ds->MoveBy(Position < 2 ? -VisibleRowCount() : VisibleRowCount());
    }
  });
  // Puts the bar on the record actually reached, also when the move failed or the slider was
  // dropped between two places.
  UpdateScrollBar();
}

void TDBGrid::scrollContentsBy(int Dx, int) {
  // Rows never scroll by pixels: the dataset moves instead.
  if (Dx != 0) QTableView::scrollContentsBy(Dx, 0);
}

void TDBGrid::scrollTo(const QModelIndex& Index, ScrollHint) {
  // Sideways only, keeping the column clear of the frozen ones.
  if (!Index.isValid() || isColumnHidden(Index.column()) || Index.column() < FFixedCols) return;
  QScrollBar* bar = horizontalScrollBar();
  const int left = columnViewportPosition(Index.column());
  const int right = left + columnWidth(Index.column());
  const int frozen = FrozenWidth();
  // A column starting at 70 beside frozen columns 100 wide lowers the bar by 30. On the right the
  // shift is capped by left - frozen: in a view of 400, a column from 120 to 600 moves by 20 and
  // not by 200, so its beginning stays in sight.
  if (left < frozen) bar->setValue(bar->value() - (frozen - left));
  else if (right > viewport()->width()) bar->setValue(bar->value() + std::min(right - viewport()->width(), left - frozen));
}

// --- Painting ---------------------------------------------------------------------------------

bool TDBGrid::IsHighlighted(bool MultiSelected, TGridDrawState State) const {
  // While a cell is being edited the focus is in the editor, which still counts as the grid's
  // focus.
  const bool focused = hasFocus() || (FEditor && FEditor->hasFocus());
  return MultiSelected || (State.Contains(TGridDrawStateFlag::gdSelected) &&
                           (FOptions.Contains(TDBGridOption::dgAlwaysShowSelection) || focused));
}

// Paints one cell for either view. The state is worked out first; then the model stands on the row
// while its fields are read and drawn, and the focus frame goes on top.
void TDBGrid::PaintCell(QPainter& Painter, const QRect& Rect, const QModelIndex& Index) {
  if (DataSet() == nullptr || Index.column() >= Columns().Count()) return;
  const int row = Index.row();
  const int col = Index.column();
  TDBGridColumn& column = Columns()[col];
  TGridDrawState state;
  const bool focused = hasFocus() || (FEditor && FEditor->hasFocus());
  // With row selection every cell of the active row is selected, otherwise just the one in the
  // current column.
  if (row == FModel->ActiveRow() && (FOptions.Contains(TDBGridOption::dgRowSelect) || col == FCurrentColumn)) {
    state.Include(TGridDrawStateFlag::gdSelected);
    if (focused) state.Include(TGridDrawStateFlag::gdFocused);
  }
  RunGuarded([&] {
    // Fields and GetBookmark() speak for the painted row only inside this callback; outside it
    // they belong to the active record.
    FModel->WithRow(row, [&] {
      // A record of a multiple selection is a selected row throughout.
      const bool multiSelected = FOptions.Contains(TDBGridOption::dgMultiSelect) && FSelectedRows.Count() > 0 &&
                                 FSelectedRows.Contains(DataSet()->GetBookmark());
      if (multiSelected) state.Include(TGridDrawStateFlag::gdSelected);
      TGridCanvas canvas{Painter, ToQColor(column.Color()), ToQColor(clWindowText), font()};
      if (IsHighlighted(multiSelected, state)) {
        canvas.Brush = palette().color(QPalette::Active, QPalette::Highlight);
        canvas.FontColor = palette().color(QPalette::Active, QPalette::HighlightedText);
      }
      Painter.save();
      Painter.setClipRect(Rect);
      // DrawColumnCell() comes second, so its drawing lands on top of the default one. With
      // default drawing off, it has to fill the background as well.
      if (FDefaultDrawing) DefaultDrawColumnCell(canvas, Rect, col, column, state);
      DrawColumnCell(canvas, Rect, col, column, state);
      Painter.restore();
    });
  });
  if (state.Contains(TGridDrawStateFlag::gdFocused) && !FOptions.Contains(TDBGridOption::dgRowSelect)) {
    Painter.save();
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    Painter.setPen(pen);
    Painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges just outside the rectangle, so both are
    // pulled in by one to stay within the cell.
    Painter.drawRect(Rect.adjusted(0, 0, -1, -1));
    Painter.restore();
  }
}

void TDBGrid::DefaultDrawColumnCell(TGridCanvas& Canvas, const QRect& Rect, int, TDBGridColumn& Column,
                                    TGridDrawState) {
  QPainter& painter = Canvas.Painter;
  painter.fillRect(Rect, Canvas.Brush);
  const TField* field = Column.Field();
  if (field == nullptr) return;
  // With glyphs on, a BLOB field's content is not read as text here at all.
  if (FShowGlyphs && field->IsBlob()) {
    DrawPageGlyph(painter, Rect, Canvas.FontColor);
    return;
  }
  QString text = field->DisplayText();
  // One line: line breaks of memo text show as blanks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(u'\n', u' ');
  text.replace(u'\r', u' ');
  painter.setFont(Canvas.Font);
  painter.setPen(Canvas.FontColor);
  painter.drawText(Rect.adjusted(2, 0, -2, 0),
                   static_cast<int>(ToQtAlignment(Column.Alignment()) | Qt::AlignVCenter | Qt::TextSingleLine), text);
}

// Draws nothing itself. PaintCell() calls it for each cell it paints, with the colours already
// chosen for the highlight.
void TDBGrid::DrawColumnCell(TGridCanvas&, const QRect&, int, TDBGridColumn&, TGridDrawState) {}

void TDBGrid::SetDefaultDrawing(bool Value) {
  if (Value == FDefaultDrawing) return;
  FDefaultDrawing = Value;
  viewport()->update();
  FFrozen->viewport()->update();
}

void TDBGrid::DrawCornerCell(QPainter&, const QRect&) {}

void TDBGrid::PaintIndicator(QPainter& Painter, const QRect& Rect, int Row) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || Row >= FModel->rowCount()) return;
  bool selected = false;
  // Reading another row's bookmark means switching the model to that row, so this is done only
  // when there are marks to look for.
  if (FOptions.Contains(TDBGridOption::dgMultiSelect) && FSelectedRows.Count() > 0)
    RunGuarded([&] { FModel->WithRow(Row, [&] { selected = FSelectedRows.Contains(ds->GetBookmark()); }); });
  const bool current = Row == FModel->ActiveRow();
  if (!current && !selected) return;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette().color(QPalette::ButtonText);
  const QPointF c = QRectF(Rect).center();
  if (selected) {
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(ink);
    // A mark on the current record makes room for the state sign: with the centre at 6 the dot
    // sits at 3.5 and the arrow runs from 6 to 10. An arrow without a dot runs from 4.5 to 8.5.
    Painter.drawEllipse(QPointF(current ? c.x() - 2.5 : c.x(), c.y()), 1.8, 1.8);
  }
  if (current) {
    Painter.setPen(QPen(ink, 1.2));
    Painter.setBrush(ink);
    if (ds->State() == TDataSetState::dsInsert) {
      // A star.
      for (double a : {0.0, 60.0, 120.0}) {
        // Three strokes through the centre, 60 degrees apart, give six points. Saving and
        // restoring keeps one turn from adding to the next.
        Painter.save();
        Painter.translate(c);
        Painter.rotate(a);
        Painter.drawLine(QPointF(0, -3.5), QPointF(0, 3.5));
        Painter.restore();
      }
    } else if (ds->State() == TDataSetState::dsEdit) {
      // An I-beam.
      Painter.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
      Painter.drawLine(QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 2, c.y() - 4));
      Painter.drawLine(QPointF(c.x() - 2, c.y() + 4), QPointF(c.x() + 2, c.y() + 4));
    } else {
      // An arrow to the right.
      const double x = selected ? c.x() : c.x() - 1.5;
      Painter.setPen(Qt::NoPen);
      Painter.drawPolygon(QPolygonF({QPointF(x, c.y() - 4), QPointF(x, c.y() + 4), QPointF(x + 4, c.y())}));
    }
  }
  Painter.restore();
}

// --- Editing -----------------------------------------------------------------------------------

bool TDBGrid::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  // AllEditTriggers is what an explicit call to edit an index passes, so it counts as a request
  // whatever triggers are set.
  const bool asked = Trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & Trigger) != 0;
  // Events that start no edit, and those that arrive while an editor is open, are left to Qt.
  if (!asked || FEditor) return QTableView::edit(Index, Trigger, Event);
  // Editing works on the dataset's active record, so a cell in another row is refused, as are
  // frozen columns and cells the model does not call editable.
  if (!CanEditGrid() || !Index.isValid() || Index.row() != FModel->ActiveRow() || Index.column() < FFixedCols ||
      (FModel->flags(Index) & Qt::ItemIsEditable) == 0)
    return false;
  bool editing = false;
  // The dataset must be in edit state before the editor opens: FollowActiveRow() closes an editor
  // it finds while the dataset is not editing. A refusal or an exception leaves editing false, and
  // no editor appears.
  RunGuarded([&] { editing = FModel->DataLink().Edit(); });
  if (!editing) return false;
  return QTableView::edit(Index, Trigger, Event);
}

void TDBGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  // A text its field refused (the message said why) stays in the open
  // editor to be corrected; Escape gives it up.
  if (Editor == FEditor && FEditor->isModified() && Hint != QAbstractItemDelegate::RevertModelCache) {
    FEditor->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Qt's own next and previous would know nothing of the dataset's further records. The hint is
  // therefore taken out and TabMove() makes the step, going on to the neighbouring record at the
  // end of a row.
  const bool next = Hint == QAbstractItemDelegate::EditNextItem;
  const bool previous = Hint == QAbstractItemDelegate::EditPreviousItem;
  // Cleared before the base call and TabMove(), so that neither finds the editor still open and
  // tries to commit or close it again.
  if (Editor == FEditor) FEditor = nullptr;
  QTableView::closeEditor(Editor, next || previous ? QAbstractItemDelegate::NoHint : Hint);
  if (next || previous) TabMove(next ? 1 : -1);
}

// Writes the typed text into its field. The modified mark is cleared only on success; left set, it
// tells closeEditor() and FocusRefused() that the text was not taken.
void TDBGrid::CommitEditor() {
  if (!FEditor || !FEditor->isModified() || !FEditorIndex.isValid()) return;
  if (FModel->SetFieldText(FEditorIndex.column(), FEditor->text())) FEditor->setModified(false);
}

// Closes without writing, so a caller that wants to keep the text calls CommitEditor() first.
// FEditor is cleared before the base call because closing can cause events that look at it.
void TDBGrid::CloseCellEditor() {
  if (!FEditor) return;
  QLineEdit* editor = FEditor;
  FEditor = nullptr;
  if (FEditorIndex.isValid()) QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// --- Moving -------------------------------------------------------------------------------------

int TDBGrid::FirstEditableColumn() const {
  for (int i = FFixedCols; i < Columns().Count(); ++i)
    if (!isColumnHidden(i)) return i;
  return std::min(FFixedCols, std::max(0, Columns().Count() - 1));
}

// Goes to the next visible column in the direction of Step and never into the frozen ones. The
// result is false, with nothing changed, when there is none; Home, End and TabMove() rely on that
// to stop or to change the record.
bool TDBGrid::MoveColumn(int Step) {
  for (int i = FCurrentColumn + Step; i >= FFixedCols && i < Columns().Count(); i += Step) {
    if (isColumnHidden(i)) continue;
    if (FEditor) {
      CommitEditor();
      CloseCellEditor();
    }
    FCurrentColumn = i;
    FollowActiveRow();
    scrollTo(currentIndex());
    return true;
  }
  return false;
}

// Tab past the last column goes to the first usable column of the next record, and Shift+Tab
// before the first goes to the last visible column of the previous one. If MoveBy() returns 0
// there is no such record, and the cursor stays.
void TDBGrid::TabMove(int Step) {
  RunGuarded([&] {
    if (MoveColumn(Step) || DataSet() == nullptr) return;
    if (Step > 0) {
      if (DataSet()->MoveBy(1) == 0) return;
      FCurrentColumn = FirstEditableColumn();
    } else {
      if (DataSet()->MoveBy(-1) == 0) return;
      for (int i = Columns().Count() - 1; i >= FFixedCols; --i)
        if (!isColumnHidden(i)) {
          FCurrentColumn = i;
          break;
        }
    }
    FollowActiveRow();
    scrollTo(currentIndex());
  });
}

// Needs a dataset; keyPressEvent() has checked for one.
void TDBGrid::MoveDown() {
  TDataSet* ds = DataSet();
  // A new record nobody typed into stays the last one.
  if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && ds->Eof()) return;
  ds->MoveBy(1);
  // Eof becomes true when the step went past the last record. An editable grid with FAutoAppend
  // then starts a new one.
  if (ds->Eof() && CanEditGrid() && FAutoAppend && ds->CanModify()) ds->Append();
}

void TDBGrid::MoveUp() {
  TDataSet* ds = DataSet();
  // Going up from a new record nobody typed into gives that record up instead of moving away from
  // it.
  if (ds->State() == TDataSetState::dsInsert && !ds->Modified()) ds->Cancel();
  else ds->MoveBy(-1);
}

void TDBGrid::DeleteRecord() {
  TDataSet* ds = DataSet();
  // FReadOnly is asked here and not CanEditGrid(), so a grid that selects whole rows can still
  // delete.
  if (ds == nullptr || FReadOnly || !ds->CanModify() || ds->IsEmpty()) return;
  if (FOptions.Contains(TDBGridOption::dgConfirmDelete) && !ConfirmRecordDelete(this)) return;
  ds->Delete();
}

void TDBGrid::ToggleSelected() {
  // Marks the record the dataset stands on, so callers that want another one must move first.
  // Needs a dataset.
  const TBookmark bookmark = DataSet()->GetBookmark();
  if (FSelectedRows.Contains(bookmark)) FSelectedRows.Remove(bookmark);
  else FSelectedRows.Add(bookmark);
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
  TDataSet* ds = DataSet();
  if (ds == nullptr) {
    QTableView::keyPressEvent(Event);
    return;
  }
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  const bool shift = (Event->modifiers() & Qt::ShiftModifier) != 0;
  const bool multi = FOptions.Contains(TDBGridOption::dgMultiSelect);
  // The branches set this to false for keys the grid has no use for. An action that raises leaves
  // it true, so the failed key counts as used and is not passed on.
  bool handled = true;
  RunGuarded([&] {
    switch (Event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (multi && shift) ToggleSelected();
        else if (multi) FSelectedRows.Clear();
        if (Event->key() == Qt::Key_Up) MoveUp();
        else MoveDown();
        if (multi && shift) ToggleSelected();
        break;
      case Qt::Key_PageUp: ds->MoveBy(-VisibleRowCount()); break;
      case Qt::Key_PageDown: ds->MoveBy(VisibleRowCount()); break;
      case Qt::Key_Home:
        // Without Ctrl the cursor steps until MoveColumn() finds no further visible column.
        if (ctrl) ds->First();
        else while (MoveColumn(-1)) {}
        break;
      case Qt::Key_End:
        if (ctrl) ds->Last();
        else while (MoveColumn(1)) {}
        break;
      case Qt::Key_Left: MoveColumn(-1); break;
      case Qt::Key_Right: MoveColumn(1); break;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        if (FOptions.Contains(TDBGridOption::dgTabs)) TabMove(Event->key() == Qt::Key_Tab && !shift ? 1 : -1);
        else handled = false;
        break;
      case Qt::Key_Insert:
        if (CanEditGrid() && ds->CanModify() && Event->modifiers() == Qt::NoModifier) ds->Insert();
        break;
      case Qt::Key_Delete:
        if (ctrl) DeleteRecord();
        else handled = false;
        break;
      case Qt::Key_Escape:
        // Outside edit state Escape is not used here and goes on to the parent widget.
        if (IsEditState(ds->State())) ds->Cancel();
        else handled = false;
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_F2:
        if (!edit(currentIndex(), QAbstractItemView::EditKeyPressed, Event)) handled = false;
        break;
      default: handled = false;
    }
  });
  if (handled) {
    Event->accept();
    FollowActiveRow();
    return;
  }
  // Typing starts the cell editor; every other key is the widget's.
  if (!Event->text().isEmpty() && Event->text().at(0).isPrint() && !ctrl) {
    QTableView::keyPressEvent(Event);
    return;
  }
  // An ignored key event travels on to the parent widget.
  Event->ignore();
}

void TDBGrid::wheelEvent(QWheelEvent* Event) {
  const int delta = Event->angleDelta().y();
  if (delta == 0) {
    QTableView::wheelEvent(Event);
    return;
  }
  Event->accept();
  // 120 units make one wheel step, and fine-grained devices send less at a time. Three events of
  // 50 add up to 150, which gives one step and keeps 30 for the next event. Turning the wheel up
  // is positive and moves towards the first record, hence -steps.
  FWheelRemainder += delta;
  const int steps = FWheelRemainder / 120;
  FWheelRemainder -= steps * 120;
  if (steps != 0 && DataSet() != nullptr) RunGuarded([&] { DataSet()->MoveBy(-steps); });
}

void TDBGrid::focusInEvent(QFocusEvent* Event) {
  QTableView::focusInEvent(Event);
  // The highlight and the focus frame depend on the focus, so both views are painted again.
  viewport()->update();
  FFrozen->viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent* Event) {
  QTableView::focusOutEvent(Event);
  viewport()->update();
  FFrozen->viewport()->update();
  if (QWidget* now = QApplication::focusWidget(); now != nullptr && isAncestorOf(now)) return;  // the cell editor
  TDataSet* ds = DataSet();
  // A new record nobody typed into is dropped on leaving. Text still sitting in the cell editor
  // has not reached the dataset, so Modified() does not show it and the editor is asked
  // separately.
  if (FOptions.Contains(TDBGridOption::dgCancelOnExit) && ds != nullptr && ds->State() == TDataSetState::dsInsert &&
      !ds->Modified() && !(FEditor && FEditor->isModified()))
    RunGuarded([&] { ds->Cancel(); });
}

// --- Mouse and hints --------------------------------------------------------------------------

bool TDBGrid::MouseDown(QMouseEvent* Event, TGridCoord Cell) {
  if (Cell.Y >= 0 && Cell.Y < TitleOffset()) return false;  // titles and corner: the header's own work
  TDataSet* ds = DataSet();
  if (Cell.Y < 0 || Event->button() != Qt::LeftButton || ds == nullptr) return true;
  const int row = Cell.Y - TitleOffset();
  // A press on the indicator gives -1 here: the record changes and the current column stays.
  const int column = Cell.X - IndicatorOffset();
  if (FocusRefused()) return true;
  RunGuarded([&] {
    if (column >= FFixedCols && column < Columns().Count() && column != FCurrentColumn) {
      if (FEditor) {
        // Must come before the column and the record change, so that the text goes into the field
        // it was typed for.
        CommitEditor();
        CloseCellEditor();
      }
      FCurrentColumn = column;
    }
    // Rows are places in the window around the active record, so a click becomes a relative move:
    // from active row 2 to row 5 is MoveBy(3).
    const int distance = row - FModel->ActiveRow();
    if (distance != 0) ds->MoveBy(distance);
    // Comes after the move, so that Ctrl toggles the record clicked on and not the one left.
    if (FOptions.Contains(TDBGridOption::dgMultiSelect)) {
      if ((Event->modifiers() & Qt::ControlModifier) != 0) ToggleSelected();
      else FSelectedRows.Clear();
    }
    FollowActiveRow();
    if (column >= 0) {
      scrollTo(currentIndex());
      emit cellClicked(ColumnOf(Cell.X));
    }
  });
  setFocus(Qt::MouseFocusReason);
  return true;
}

// Qt moves the focus before it delivers the press. If another widget still has it, that widget
// held on to it, as the data-aware edits do when their text is refused, and the click must not
// move the record. An open cell editor refuses while it holds text its field has not taken.
bool TDBGrid::FocusRefused() const {
  if ((focusPolicy() & Qt::ClickFocus) == 0) return false;
  const QWidget* focus = window()->focusWidget();
  if (FEditor && focus == FEditor) return FEditor->isModified();
  return focus != nullptr && focus != this && !isAncestorOf(focus);
}

// False lets the event go on to the ordinary tool tip.
bool TDBGrid::CellHintRequest(QHelpEvent*, const QPoint&) { return false; }

bool TDBGrid::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip && !FShowHint) return true;
  return QTableView::event(Event);
}

bool TDBGrid::eventFilter(QObject* Watched, QEvent* Event) {
  auto* widget = qobject_cast<QWidget*>(Watched);
  const bool cells = Watched == viewport() || Watched == FFrozen->viewport();
  if (widget != nullptr) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        const QPoint pos = ToGrid(widget, mouse->position().toPoint());
        // Presses on cells are used up in any case, so Qt does not move its current cell or start
        // a selection by itself. Presses on titles pass through when MouseDown() returns false.
        return MouseDown(mouse, MouseCoord(pos)) || cells;
      }
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        const TGridCoord cell = MouseCoord(ToGrid(widget, mouse->position().toPoint()));
        // The first press of the double click has already moved the record and the column, so the
        // current index is the cell under the mouse.
        if (cells && mouse->button() == Qt::LeftButton && cell.X >= IndicatorOffset() && cell.Y >= TitleOffset())
          edit(currentIndex(), QAbstractItemView::DoubleClicked, Event);
        return cells || Watched == FCorner;
      }
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
        // Without moves and releases, Qt cannot start a drag selection over the cells.
        return cells;
      case QEvent::ToolTip: {
        if (!FShowHint) return true;
        auto* help = static_cast<QHelpEvent*>(Event);
        return CellHintRequest(help, ToGrid(widget, help->pos()));
      }
      case QEvent::Wheel:
        // The frozen view would otherwise handle the wheel for itself; the grid moves the dataset,
        // and both views follow.
        if (Watched == FFrozen->viewport()) {
          wheelEvent(static_cast<QWheelEvent*>(Event));
          return true;
        }
        break;
      default: break;
    }
  }
  return QTableView::eventFilter(Watched, Event);
}

}  // namespace kelvor::platform

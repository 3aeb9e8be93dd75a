// TDBGrid: the form library's data-aware grid on Qt's table view. It shows
// a data source's dataset through a TDBTableModel: the rows are the records
// the dataset holds in its buffer ring, as many as fit the view, and
// scrolling moves the dataset (the scroll bar stands for the record number
// when the dataset can tell it), so only the records shown are ever read. The
// current record is the current row, marked in the indicator column on the
// left (an arrow; an I-beam while editing, a star while inserting; a dot on
// each record of a multiple selection).
//
// Keys: Up and Down move one record (Down after the last record appends one
// when the grid may edit), Page Up and Page Down one screen, Ctrl+Home and
// Ctrl+End to the first and last record; Left, Right, Home, End and Tab move
// among the columns; Insert inserts a record; Ctrl+Delete deletes the current
// one after the question "Datensatz löschen?"; typing, Enter or F2 edit the
// current cell, and the text is written into its field when the record is
// left or posted; Escape drops the cell's text, then the record's changes.
// A failure (a post the dataset refuses) is shown through the application's
// exception handler and the record stays in edit.
//
// Frozen columns (FixedCols) stay at the left when the grid scrolls sideways.
// Coordinates follow the form library: column 0 is the indicator and row 0
// the titles while they are shown (IndicatorOffset, TitleOffset).
#pragma once

#include <vector>

#include <QPointer>
#include <QTableView>

#include "platform/base/color.h"
#include "platform/data/core/enumset.h"
#include "platform/data/db/dataset.h"
#include "platform/dbcontrols/grid/dbtablemodel.h"

class QHelpEvent;
class QLineEdit;

namespace kelvor::platform {

class TDBGridCorner;
class TDBGridDelegate;
class TDBGridIndicator;
class TDBGridTitles;

enum class TDBGridOption {
  dgEditing,
  dgAlwaysShowEditor,
  dgTitles,
  dgIndicator,
  dgColumnResize,
  dgColLines,
  dgRowLines,
  dgTabs,
  dgRowSelect,
  dgAlwaysShowSelection,
  dgConfirmDelete,
  dgCancelOnExit,
  dgMultiSelect,
  dgTitleClick,
  dgTitleHotTrack,
};
using TDBGridOptions = TEnumSet<TDBGridOption>;

enum class TGridDrawStateFlag { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TEnumSet<TGridDrawStateFlag>;

// A cell of the grid in the form library's numbering; -1 for none.
struct TGridCoord {
  int X = -1;
  int Y = -1;
  friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// What a cell is painted with, as the form library's canvas carries it: the
// background brush, the font and its colour. The drawing routines paint with
// whatever these hold when they are called.
struct TGridCanvas {
  QPainter& Painter;
  QColor Brush;
  QColor FontColor;
  QFont Font;
};

// The records of a multiple selection, by bookmark.
class TBookmarkList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const TBookmark& operator[](int Index) const { return FItems[static_cast<size_t>(Index)]; }
  bool Contains(const TBookmark& Bookmark) const;
  void Add(const TBookmark& Bookmark);
  void Remove(const TBookmark& Bookmark);
  void Clear() { FItems.clear(); }

 private:
  std::vector<TBookmark> FItems;
};

class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* Parent = nullptr);
  ~TDBGrid() override;

  // --- Data ---
  TDataSource* DataSource() const { return FModel->DataSource(); }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const { return FModel->DataSet(); }
  TDBTableModel& Model() const { return *FModel; }
  TDBGridColumns& Columns() const { return FModel->Columns(); }
  // The current column and its field.
  int SelectedIndex() const;
  void SetSelectedIndex(int Column);
  TField* SelectedField() const;
  TBookmarkList& SelectedRows() { return FSelectedRows; }

  // --- Options and looks ---
  TDBGridOptions Options() const { return FOptions; }
  void SetOptions(TDBGridOptions Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Down after the last record appends one.
  bool AutoAppend() const { return FAutoAppend; }
  void SetAutoAppend(bool Value) { FAutoAppend = Value; }
  int FixedCols() const { return FFixedCols; }
  void SetFixedCols(int Value);
  int DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int Value);
  QFont TitleFont() const;
  void SetTitleFont(const QFont& Value);
  // The grid's own colour: the background of columns without a colour.
  TColor Color() const { return Columns().DefaultColor; }
  void SetColor(TColor Value);
  // A sunken three-dimensional border, or a flat one.
  bool Ctl3d() const { return FCtl3d; }
  void SetCtl3d(bool Value);
  // The width of the lines between cells; 0 shows none (Qt draws one pixel).
  int GridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(int Value);
  // Memo, BLOB and picture fields show a small page glyph in place of text.
  bool ShowGlyphs() const { return FShowGlyphs; }
  void SetShowGlyphs(bool Value);
  // "short|long": the short part pops up over the grid (only while ShowHint
  // is on, as cell hints do), the long part goes to the status bar.
  const QString& Hint() const { return FHint; }
  void SetHint(const QString& Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }

  // --- Geometry ---
  int IndicatorOffset() const { return FOptions.Contains(TDBGridOption::dgIndicator) ? 1 : 0; }
  int TitleOffset() const { return FOptions.Contains(TDBGridOption::dgTitles) ? 1 : 0; }
  // Whole rows of records that fit the grid.
  int VisibleRowCount() const;
  // The cell under a point of the grid (its own coordinates).
  TGridCoord MouseCoord(const QPoint& Pos) const;
  // The shown part of a cell in the grid's coordinates; empty when none of
  // it is shown.
  QRect CellRect(int ACol, int ARow) const;
  // The column of a grid column number; nullptr for the indicator and beyond.
  TDBGridColumn* ColumnOf(int ACol) const;

  // Fills the cell with the canvas's brush and writes the column's field
  // text in the canvas's font and colour, 2 pixels in, aligned as the column.
  void DefaultDrawColumnCell(TGridCanvas& Canvas, const QRect& Rect, int DataCol, TDBGridColumn& Column,
                             TGridDrawState State);

 signals:
  void titleClicked(kelvor::platform::TDBGridColumn* Column);
  void cellClicked(kelvor::platform::TDBGridColumn* Column);

 protected:
  // Called for each data cell after its default drawing, with the row's
  // record active; the base draws nothing more. With DefaultDrawing off
  // there is no default drawing, and DrawColumnCell paints the whole cell.
  virtual void DrawColumnCell(TGridCanvas& Canvas, const QRect& Rect, int DataCol, TDBGridColumn& Column,
                              TGridDrawState State);
  bool DefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool Value);
  // Paints the corner cell (above the indicator, left of the titles).
  virtual void DrawCornerCell(QPainter& Painter, const QRect& Rect);
  // Every mouse press on the grid (cells, titles, indicator, corner), with
  // the cell it hit; true when it was handled. The base moves to the record
  // and column clicked and lets the titles do their own work.
  virtual bool MouseDown(QMouseEvent* Event, TGridCoord Cell);
  // A tool tip asked for at a point of the grid; true when handled. The
  // base leaves it to the grid's hint.
  virtual bool CellHintRequest(QHelpEvent* Event, const QPoint& Pos);

  bool event(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void updateGeometries() override;
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;

 private:
  friend class TDBGridDelegate;
  friend class TDBGridIndicator;
  friend class TDBGridCorner;

  // Painting a cell through the delegate: the row's record active, colours
  // chosen, the default drawing (when on) and DrawColumnCell.
  void PaintCell(QPainter& Painter, const QRect& Rect, const QModelIndex& Index);
  void PaintIndicator(QPainter& Painter, const QRect& Rect, int Row);
  bool IsHighlighted(bool MultiSelected, TGridDrawState State) const;
  void ApplyColumns();
  void ApplyOptions();
  void UpdateRowWindow();
  void UpdateScrollBar();
  void UpdateFrozen();
  void FollowActiveRow();
  int ScrollPosition() const;
  void ScrollAction(int Action);
  void ScrollToPosition(int Position);
  // A press gives the grid the focus before the grid acts on it. The focus
  // stayed where a value waits that its field refused on leaving (the cell
  // editor, or a data-aware edit beside the grid; the message said so): the
  // click then does nothing, or it would refuse the value a second time.
  bool FocusRefused() const;
  // Writes an open cell editor's text into its field (may raise).
  void CommitEditor();
  void CloseCellEditor();
  bool CanEditGrid() const;
  // Moves to another column, keeping off the frozen ones; false at the end.
  bool MoveColumn(int Step);
  // Tab and Shift+Tab: the next column, or the first of the next record.
  void TabMove(int Step);
  int FirstEditableColumn() const;
  void DeleteRecord();
  void MoveDown();
  void MoveUp();
  void ToggleSelected();
  QPoint ToGrid(QWidget* From, const QPoint& Pos) const;
  int FrozenWidth() const;

  TDBTableModel* FModel = nullptr;
  TDBGridDelegate* FDelegate = nullptr;
  TDBGridIndicator* FIndicator = nullptr;
  TDBGridTitles* FTitles = nullptr;
  TDBGridCorner* FCorner = nullptr;
  QTableView* FFrozen = nullptr;
  TDBGridTitles* FFrozenTitles = nullptr;
  QWidget* FFrozenEdge = nullptr;
  QPointer<QLineEdit> FEditor;
  QPersistentModelIndex FEditorIndex;
  TBookmarkList FSelectedRows;
  TDBGridOptions FOptions;
  bool FReadOnly = false;
  bool FAutoAppend = true;
  int FFixedCols = 0;
  int FDefaultRowHeight = 0;
  bool FCtl3d = true;
  int FGridLineWidth = 1;
  bool FShowGlyphs = false;
  bool FDefaultDrawing = true;
  QString FHint;
  bool FShowHint = false;
  int FCurrentColumn = 0;
  int FWheelRemainder = 0;
  bool FUpdatingScrollBar = false;
  bool FApplyingColumns = false;
};

}  // namespace kelvor::platform

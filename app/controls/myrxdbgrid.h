// TMyRXDBGrid: the program's grid for every list (bookings, resources,
// users), on the platform's data-aware grid. It adds hints with a cell's whole
// text where the cell is too narrow, a button in the top-left corner, every
// second row coloured, a marked column, highlight colours for the selected
// row, word-wrapped memo cells, a right click that opens the column dialog
// (which columns, in which order, how wide, how many frozen, row height and
// colours), and saving and restoring the columns in an ini file.
#pragma once

#include <QString>

#include "platform/base/color.h"
#include "platform/data/core/enumset.h"
#include "platform/dbcontrols/grid/dbgrid.h"

class QPolygon;

namespace kelvor::platform {
class TIniFile;
}

namespace quib {

using kelvor::platform::TColor;
using kelvor::platform::TDBGridColumn;

enum class TGrOption { grCellHint, grButton, grRowColors };
using TGrOptions = kelvor::platform::TEnumSet<TGrOption>;

// One column's entry in a layout file: "field,width,visible,caption", the
// caption being the rest of the text (commas and all).
struct TColumnLayout {
  QString FieldName;
  QString Width;
  QString Visible;  // "1" or "0"; empty counts as "1"
  QString Caption;
};

// The widest a column read from a layout file may be. The file is outside
// input: a corrupt width would otherwise reach the view, whose geometry
// sums column widths in int. Far above any screen, and above the column
// dialog's 500, so widths dragged wider by hand come back as they were.
inline constexpr int kMaxLayoutColumnWidth = 10000;

class TMyRXDBGrid : public kelvor::platform::TDBGrid {
  Q_OBJECT

 public:
  explicit TMyRXDBGrid(QWidget* Parent = nullptr);

  TGrOptions GrOptions() const { return FGrOptions; }
  void SetGrOptions(TGrOptions Value);
  // The background of every second row under grRowColors.
  TColor RowColor() const { return FRowColor; }
  void SetRowColor(TColor Value);
  // A right click opens the column dialog.
  bool AllowColumnsDlg() const { return FAllowColumnsDlg; }
  void SetAllowColumnsDlg(bool Value) { FAllowColumnsDlg = Value; }
  // Width limits of AdjustColWidth; negative: none.
  int MaxColWidth() const { return FMaxColWidth; }
  void SetMaxColWidth(int Value) { FMaxColWidth = Value; }
  int MinColWidth() const { return FMinColWidth; }
  void SetMinColWidth(int Value) { FMinColWidth = Value; }
  // The column of field ColMarkField (letter case ignored) is painted in ColMarkColor.
  TColor ColMarkColor() const { return FColMarkColor; }
  void SetColMarkColor(TColor Value);
  const QString& ColMarkField() const { return FColMarkField; }
  void SetColMarkField(const QString& Value);
  // Selected rows are painted in HighlightRowcol and HighlightTextCol.
  bool OldRowHighlight() const { return FOldRowHighlight; }
  void SetOldRowHighlight(bool Value);
  // Memo fields are drawn as word-wrapped text.
  bool ShowMemo() const { return FShowMemo; }
  void SetShowMemo(bool Value);
  TColor HighlightRowcol() const { return FHighlightRowcol; }
  void SetHighlightRowcol(TColor Value) { FHighlightRowcol = Value; }
  TColor HighlightTextCol() const { return FHighlightTextCol; }
  void SetHighlightTextCol(TColor Value) { FHighlightTextCol = Value; }

  // The ini section of the grid's layout: the parent's name and the grid's.
  QString LayoutSection() const;
  // Column i's entry and the splitting of one.
  QString ColumnEntry(int Column) const;
  static TColumnLayout SplitColumnEntry(const QString& Entry);
  // The columns, "Grid_Fixed", "RowColors" and "RowColor" into the section;
  // nothing for an empty file name.
  void SaveGridLayout(const QString& IniFile) const;
  // Reads them back (nothing for an empty file name or a missing section):
  // column by column until a key is missing, each only when the dataset has
  // its field; a width that is no number raises the conversion error, one
  // above kMaxLayoutColumnWidth is taken as that. "Grid_Fixed" is held to
  // the columns there are, keeping the last one scrollable.
  void RestoreGridLayout(const QString& IniFile);
  // Keeps every column's width within MinColWidth and MaxColWidth.
  void AdjustColWidth();
  // Makes the first column showing FieldName (exact name) current, or the
  // first column, and focuses the grid.
  void FocusCell(const QString& FieldName);

  // The corner button's black triangle in a corner cell: 7 pixels wide,
  // pointing down, centred as (w - 7) div 2 and (h - 7) div 2.
  static QPolygon CornerTriangle(const QRect& Cell);

 signals:
  void mouseEntered();
  void mouseExited();
  void buttonClicked();

 protected:
  void DrawColumnCell(kelvor::platform::TGridCanvas& Canvas, const QRect& Rect, int DataCol, TDBGridColumn& Column,
                      kelvor::platform::TGridDrawState State) override;
  void DrawCornerCell(QPainter& Painter, const QRect& Rect) override;
  bool MouseDown(QMouseEvent* Event, kelvor::platform::TGridCoord Cell) override;
  bool CellHintRequest(QHelpEvent* Event, const QPoint& Pos) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

 private:
  void Repaint();

  TGrOptions FGrOptions;
  TColor FRowColor = kelvor::platform::clInfoBk;
  bool FAllowColumnsDlg = false;
  int FMaxColWidth = -1;
  int FMinColWidth = -1;
  TColor FColMarkColor = kelvor::platform::clInfoBk;
  QString FColMarkField;
  bool FOldRowHighlight = false;
  bool FShowMemo = false;
  TColor FHighlightRowcol = kelvor::platform::clHighlight;
  TColor FHighlightTextCol = kelvor::platform::clHighlightText;
};

// Opens the column dialog for the grid modally and frees it afterwards.
void ShowColumnsDialog(TMyRXDBGrid* Grid);

}  // namespace quib

// The program's grid.
#include "app/controls/myrxdbgrid.h"

#include <algorithm>

#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

#include "platform/base/controls.h"
#include "platform/base/inifile.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/field.h"

namespace quib {

namespace kp = kelvor::platform;
using kp::TGridDrawStateFlag;

// DrawColumnCell paints every cell whole, so the grid's own drawing is off.
TMyRXDBGrid::TMyRXDBGrid(QWidget* Parent) : TDBGrid(Parent) { SetDefaultDrawing(false); }

// Only queues the painting: update() merges repeated calls, so several setters in a row cost one
// paint. The children are asked too because updating the viewport does not by itself repaint
// widgets outside it.
void TMyRXDBGrid::Repaint() {
  viewport()->update();
  for (QWidget* child : findChildren<QWidget*>()) child->update();
}

void TMyRXDBGrid::SetGrOptions(TGrOptions Value) {
  if (Value == FGrOptions) return;
  FGrOptions = Value;
  Repaint();
}

void TMyRXDBGrid::SetRowColor(TColor Value) {
  FRowColor = Value;
  Repaint();
}

void TMyRXDBGrid::SetColMarkColor(TColor Value) {
  if (Value == FColMarkColor) return;
  FColMarkColor = Value;
  Repaint();
}

void TMyRXDBGrid::SetColMarkField(const QString& Value) {
  if (Value == FColMarkField) return;
  FColMarkField = Value;
  Repaint();
}

void TMyRXDBGrid::SetOldRowHighlight(bool Value) {
  if (Value == FOldRowHighlight) return;
  FOldRowHighlight = Value;
  Repaint();
}

void TMyRXDBGrid::SetShowMemo(bool Value) {
  FShowMemo = Value;
  Repaint();
}

// --- Painting ---------------------------------------------------------------------

void TMyRXDBGrid::DrawColumnCell(kp::TGridCanvas& Canvas, const QRect& Rect, int DataCol, TDBGridColumn& Column,
                                 kp::TGridDrawState State) {
  // The base call runs first, so the brush and font colours chosen below have the last word.
  TDBGrid::DrawColumnCell(Canvas, Rect, DataCol, Column, State);
  const bool highlight = State.Contains(TGridDrawStateFlag::gdSelected) && FOldRowHighlight;
  const kp::TField* field = Column.Field();
  // The stripe follows the record number, not the line on screen: records 2, 4 and 6 are coloured
  // wherever they are scrolled to.
  if (FGrOptions.Contains(TGrOption::grRowColors) && DataSet()->RecNo() % 2 == 0) Canvas.Brush = kp::ToQColor(FRowColor);
  // Tested after the row colour, so the marked column keeps its own colour on even records as
  // well.
  if (!FColMarkField.isEmpty() && field != nullptr &&
      field->FieldName().compare(FColMarkField, Qt::CaseInsensitive) == 0) {
    Canvas.Brush = kp::ToQColor(FColMarkColor);
    if (highlight) {
      Canvas.Brush = kp::ToQColor(FHighlightRowcol);
      Canvas.FontColor = kp::ToQColor(FHighlightTextCol);
    }
  }
  // Memo cells are drawn completely here and return early. Their background is the highlight or
  // the column's own colour, so neither the row colour nor the mark colour shows in them.
  if (FShowMemo && field != nullptr && field->DataType() == kp::TFieldType::ftMemo) {
    Canvas.Brush = kp::ToQColor(highlight ? FHighlightRowcol : Column.Color());
    Canvas.FontColor = kp::ToQColor(highlight ? FHighlightTextCol : kp::clWindowText);
    QPainter& painter = Canvas.Painter;
    painter.fillRect(Rect, Canvas.Brush);
    painter.setFont(Canvas.Font);
    painter.setPen(Canvas.FontColor);
    painter.drawText(Rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, field->DisplayText());
    return;
  }
  if (highlight) {
    // The highlight colours are lent to the canvas for this one cell; the colours it had are put
    // back once the cell is drawn.
    const QColor brush = Canvas.Brush, font = Canvas.FontColor;
    Canvas.Brush = kp::ToQColor(FHighlightRowcol);
    Canvas.FontColor = kp::ToQColor(FHighlightTextCol);
    DefaultDrawColumnCell(Canvas, Rect, DataCol, Column, State);
    Canvas.Brush = brush;
    Canvas.FontColor = font;
  } else {
    DefaultDrawColumnCell(Canvas, Rect, DataCol, Column, State);
  }
}

QPolygon TMyRXDBGrid::CornerTriangle(const QRect& Cell) {
  // The cell's bottom as the form library counts it: the first row below it.
  const int bottom = Cell.top() + Cell.height();
  // For a cell of 20 by 20 at (0, 0), dx and dy are both 13 / 2 = 6 and bottom is 20, which gives
  // the points (6, 6), (13, 6) and (9, 14).
  const int dx = (Cell.width() - 7) / 2;
  const int dy = (Cell.height() - 7) / 2;
  return QPolygon({QPoint(Cell.left() + dx, Cell.top() + dy), QPoint(Cell.left() + dx + 7, Cell.top() + dy),
                   QPoint(Cell.left() + dx + 3, bottom - dy)});
}

void TMyRXDBGrid::DrawCornerCell(QPainter& Painter, const QRect& Rect) {
  TDBGrid::DrawCornerCell(Painter, Rect);
  // The corner exists only where the indicator column and the title row meet, so both must be
  // shown. The painter's pen and brush are saved around the drawing because the caller goes on
  // using them.
  if (!FGrOptions.Contains(TGrOption::grButton) || IndicatorOffset() == 0 || TitleOffset() == 0) return;
  Painter.save();
  Painter.setPen(Qt::black);
  Painter.setBrush(Qt::black);
  Painter.drawPolygon(CornerTriangle(Rect));
  Painter.restore();
}

// --- Mouse and hints -------------------------------------------------------------------

bool TMyRXDBGrid::MouseDown(QMouseEvent* Event, kp::TGridCoord Cell) {
  // Tested before the right button, so a click in the corner emits buttonClicked whichever mouse
  // button it was. Returning true without the base call keeps the grid from treating it as a cell
  // click.
  if (Cell.X == 0 && Cell.Y == 0 && FGrOptions.Contains(TGrOption::grButton) && IndicatorOffset() != 0) {
    emit buttonClicked();
    return true;
  }
  if (Event->button() == Qt::RightButton && FAllowColumnsDlg) {
    ShowColumnsDialog(this);
    return true;
  }
  return TDBGrid::MouseDown(Event, Cell);
}

bool TMyRXDBGrid::CellHintRequest(QHelpEvent* Event, const QPoint& Pos) {
  if (!FGrOptions.Contains(TGrOption::grCellHint)) return TDBGrid::CellHintRequest(Event, Pos);
  QString text = kp::GetShortHint(Hint());
  bool show = false;
  QRect area;
  try {
    if (DataSet() != nullptr) {
      const kp::TGridCoord cell = MouseCoord(Pos);
      // The area grows by one pixel on each side, so it is two wider than the cell; the
      // comparisons below use this widened width.
      area = CellRect(cell.X, cell.Y).adjusted(-1, -1, 1, 1);
      TDBGridColumn* column = cell.X >= IndicatorOffset() ? ColumnOf(cell.X) : nullptr;
      if (column != nullptr && cell.Y >= 0) {
        // Title rows come first in the row count. With one title row, Y = 0 is the title and Y = 3
        // is data row 2.
        if (cell.Y < TitleOffset()) {
          text = column->TitleCaption();
          show = QFontMetrics(TitleFont()).horizontalAdvance(text) >= column->Width();
        } else {
          // The row under the mouse need not be the current record, so the field's text is fetched
          // within WithRow and copied out for measuring.
          Model().WithRow(cell.Y - TitleOffset(), [&] {
            text = column->Field() != nullptr ? column->Field()->DisplayText() : QString();
          });
          const int width = fontMetrics().horizontalAdvance(text);
          // Take a column 100 wide. With an area of 102, a text of 80 fits and gives no hint; with
          // an area of only 62, the same text does. Text that isn't aligned left gets a hint
          // whenever the first test fails, even if it is narrower than the area.
          if (area.width() >= column->Width() && width < column->Width()) show = false;
          else show = width >= area.width() || column->Alignment() != kp::TAlignment::taLeftJustify;
        }
      }
    }
  } catch (...) {
    // Reading a field can raise. The hint is dropped then, since an exception must not travel on
    // through Qt's event handling.
    show = false;
  }
  // Passing the area makes Qt hide the tip as soon as the mouse leaves the cell. Otherwise a tip
  // still open from another cell is closed.
  if (show && !text.isEmpty()) QToolTip::showText(mapToGlobal(area.topLeft()), text, this, area);
  else QToolTip::hideText();
  Event->accept();
  return true;
}

// The signal follows the base handling and is held back while the grid is disabled. leaveEvent
// makes the same test at its own moment, so a grid disabled in between sends mouseEntered without
// mouseExited.
void TMyRXDBGrid::enterEvent(QEnterEvent* Event) {
  TDBGrid::enterEvent(Event);
  if (isEnabled()) emit mouseEntered();
}

void TMyRXDBGrid::leaveEvent(QEvent* Event) {
  TDBGrid::leaveEvent(Event);
  if (isEnabled()) emit mouseExited();
}

// --- Layout in ini files ------------------------------------------------------------------

QString TMyRXDBGrid::LayoutSection() const {
  // The two names are joined without a separator: parent "Page" and grid "List" give "PageList".
  // Renaming either object makes the grid look in another section, so layouts saved before are no
  // longer found.
  return (parentWidget() != nullptr ? parentWidget()->objectName() : QString()) + objectName();
}

QString TMyRXDBGrid::ColumnEntry(int Column) const {
  const TDBGridColumn& column = Columns()[Column];
  // A column gives, for example, "Name,160,1,Name". The caption stands last because it may contain
  // commas.
  return column.FieldName() + u',' + QString::number(column.Width()) + u',' +
         (column.Visible() ? QStringLiteral("1") : QStringLiteral("0")) + u',' + column.TitleCaption();
}

TColumnLayout TMyRXDBGrid::SplitColumnEntry(const QString& Entry) {
  // The last call has no end index and so takes all the rest: "Ort,120,1,Ort, Land" gives the
  // caption "Ort, Land". Parts that are absent come back as empty strings.
  return TColumnLayout{Entry.section(u',', 0, 0), Entry.section(u',', 1, 1), Entry.section(u',', 2, 2),
                       Entry.section(u',', 3)};
}

void TMyRXDBGrid::SaveGridLayout(const QString& IniFile) const {
  if (IniFile.isEmpty()) return;
  kp::TIniFile ini(IniFile);
  const QString section = LayoutSection();
  // The keys are the grid's name and the column's position, such as "List0" and "List1";
  // RestoreGridLayout builds the same ones.
  for (int i = 0; i < Columns().Count(); ++i) ini.WriteString(section, objectName() + QString::number(i), ColumnEntry(i));
  ini.WriteInteger(section, QStringLiteral("Grid_Fixed"), FixedCols());
  ini.WriteBool(section, QStringLiteral("RowColors"), FGrOptions.Contains(TGrOption::grRowColors));
  ini.WriteString(section, QStringLiteral("RowColor"), kp::ColorToString(FRowColor));
}

void TMyRXDBGrid::RestoreGridLayout(const QString& IniFile) {
  if (IniFile.isEmpty()) return;
  const kp::TIniFile ini(IniFile);
  const QString section = LayoutSection();
  if (!ini.SectionExists(section)) return;
  {
    // The scope object ends the update even when StrToInt raises in the loop; columns handled
    // before that keep their restored values.
    const kp::TUpdateScope update(Columns());
    for (int i = 0; i < Columns().Count(); ++i) {
      const QString entry = ini.ReadString(section, objectName() + QString::number(i), QString());
      // A missing key ends the loop, while an unknown field below skips just its own entry and
      // leaves that column as it was.
      if (entry.isEmpty()) break;
      const TColumnLayout layout = SplitColumnEntry(entry);
      if (DataSet() == nullptr || DataSet()->FindField(layout.FieldName) == nullptr) continue;
      TDBGridColumn& column = Columns()[i];
      // Entry i is written into the column at position i, so binding the saved fields one after
      // another also restores their order.
      column.SetFieldName(layout.FieldName);
      column.SetWidth(std::min(kp::StrToInt(layout.Width), kMaxLayoutColumnWidth));
      column.SetVisible(layout.Visible.isEmpty() || layout.Visible == QLatin1String("1"));
      if (!layout.Caption.isEmpty()) column.SetTitleCaption(layout.Caption);
    }
  }
  const int fixed = ini.ReadInteger(section, QStringLiteral("Grid_Fixed"), 0);
  // With four columns, a stored 9 becomes 3 and a stored -2 becomes 0. Without columns the inner
  // limit is -1, which the outer max raises to 0.
  SetFixedCols(std::max(0, std::min(fixed, Columns().Count() - 1)));
  SetRowColor(kp::StringToColor(ini.ReadString(section, QStringLiteral("RowColor"), QStringLiteral("clInfoBk"))));
  // Works on a copy of the options, so grCellHint and grButton stay as they are and only the row
  // colours follow the file.
  TGrOptions options = FGrOptions;
  if (ini.ReadBool(section, QStringLiteral("RowColors"), false)) options.Include(TGrOption::grRowColors);
  else options.Exclude(TGrOption::grRowColors);
  SetGrOptions(options);
}

void TMyRXDBGrid::AdjustColWidth() {
  const kp::TUpdateScope update(Columns());
  for (int i = 0; i < Columns().Count(); ++i) {
    TDBGridColumn& column = Columns()[i];
    // The minimum is applied last and so wins if the limits contradict each other: with a maximum
    // of 50 and a minimum of 80, a width of 100 goes to 50 and then to 80.
    if (FMaxColWidth >= 0 && column.Width() > FMaxColWidth) column.SetWidth(FMaxColWidth);
    if (FMinColWidth >= 0 && column.Width() < FMinColWidth) column.SetWidth(FMinColWidth);
  }
}

void TMyRXDBGrid::FocusCell(const QString& FieldName) {
  int found = 0;
  for (int i = 0; i < Columns().Count(); ++i)
    if (Columns()[i].FieldName() == FieldName) {
      found = i;
      break;
    }
  SetSelectedIndex(found);
  setFocus(Qt::OtherFocusReason);
}

}  // namespace quib

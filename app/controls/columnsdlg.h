// TfrmColumnsDlg: the column dialog of the program's grid ("Tabellengitter
// anpassen"), opened by a right click on a grid that allows it. The user
// shows or hides each column (a check list in the grid's column order),
// reorders them (buttons or drag and drop), sets the selected column's width,
// the number of frozen columns, the row height and the coloured rows with
// their colour. OK applies it all to the grid; Abbrechen changes nothing.
// The colour swatch shows the grid's row colour and OK gives the grid the
// colour chosen; the hidden grid-lines box follows the grid's lines.
#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QFrame>
#include <QListWidget>

#include "platform/base/color.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;

namespace quib {

class TMyRXDBGrid;

// One entry of the dialog's list: a grid column as the dialog found it.
struct TColItem {
  int FieldIndex = 0;  // the column's position in the grid
  QString FieldName;
  QString TitleCaption;
  int Width = 0;
};

// The list of columns: a check list whose entries move by drag and drop
// within it, only onto another entry.
class TColumnListBox final : public QListWidget {
 public:
  explicit TColumnListBox(QWidget* Parent);
  // Moves the entry at From to To and selects it; it keeps its check mark.
  void MoveEntry(int From, int To);
  // A drag of the selected entry dropped at Pos: onto an entry it moves
  // there; anywhere else nothing happens. False when nothing moved.
  bool DropAt(const QPoint& Pos);

 protected:
  void dropEvent(QDropEvent* Event) override;
};

// A colour swatch that takes clicks.
class TColorSwatch final : public QFrame {
  Q_OBJECT

 public:
  explicit TColorSwatch(QWidget* Parent);
  kelvor::platform::TColor Color() const { return FColor; }
  void SetColor(kelvor::platform::TColor Value);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  kelvor::platform::TColor FColor = kelvor::platform::clWhite;
};

class TfrmColumnsDlg final : public QDialog {
 public:
  explicit TfrmColumnsDlg(QWidget* Parent = nullptr);
  ~TfrmColumnsDlg() override;

  // The grid being edited.
  TMyRXDBGrid* Grid = nullptr;

  // The entry shown at a place of the list.
  TColItem& Entry(int Row) const;

  QLabel* Label6;
  QLabel* Label1;
  TColumnListBox* ListBox;
  QPushButton* btnUp;
  QPushButton* btnDown;
  QLabel* Label5;
  QSpinBox* txtSpaltenbreite;  // with its up-down, 5 to 500
  QCheckBox* ckbFix1Col;
  QLabel* Label2;
  QSpinBox* txtFixedCols;  // from 0
  QLabel* Label3;
  QLabel* Label4;
  QSpinBox* txtRowHeight;  // from 5
  QCheckBox* ckbRowColors;
  TColorSwatch* Shape1;
  QCheckBox* ckbMark;
  QCheckBox* ckbGridLines;
  QPushButton* btnOK;
  QPushButton* btnAbbrechen;
  QMenu* PopupMenu1;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormShow();
  void ckbFix1ColClick();
  void ListBoxSelect();
  void txtSpaltenbreiteChange();
  void btnUpClick();
  void btnDownClick();
  void CheckAll(Qt::CheckState (*Next)(Qt::CheckState));
  void Shape1Click();
  void btnOKClick();
  void FreeItems();

  std::vector<std::unique_ptr<TColItem>> FItems;
  bool FShown = false;
};

}  // namespace quib

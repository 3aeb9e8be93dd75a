// The grid's column dialog.
#include "app/controls/columnsdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/controls/myrxdbgrid.h"
#include "platform/base/colordialog.h"
#include "platform/base/controls.h"
#include "platform/data/core/updatescope.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// Lets the user edit a grid's columns and row settings on a copy, and writes them back on OK.
// FormShow, run by the first show, turns each grid column into a TColItem owned by FItems and a
// list item that carries its address, so moving a list item takes the column's data along. The
// width box edits the entry of the current row, while btnOKClick reads the list from top to bottom
// and writes row i into grid column i. Grid must be set before the dialog is shown, and the
// entries live until it finishes.
constexpr int kEntryRole = Qt::UserRole + 1;

// Columns narrower than this are listed with the width below.
constexpr int kNarrowestListed = 16;
constexpr int kNarrowListedAs = 25;

}  // namespace

// --- The list -----------------------------------------------------------------------

TColumnListBox::TColumnListBox(QWidget* Parent) : QListWidget(Parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
}

void TColumnListBox::MoveEntry(int From, int To) {
  if (From == To || From < 0 || To < 0 || From >= count() || To >= count()) return;
  // Taking the item out first shifts the rows after it, so inserting at To puts it exactly at row
  // To in both directions: moving 1 to 3 lets the old rows 2 and 3 slip to 1 and 2, and the item
  // lands behind them.
  QListWidgetItem* item = takeItem(From);
  insertItem(To, item);
  setCurrentRow(To);
}

bool TColumnListBox::DropAt(const QPoint& Pos) {
  QListWidgetItem* target = itemAt(Pos);
  // There is no target in the empty space below the last entry. A drop of the entry onto itself
  // passes this test and counts as handled, though MoveEntry then leaves it in place.
  if (target == nullptr || currentRow() < 0) return false;
  MoveEntry(currentRow(), row(target));
  return true;
}

void TColumnListBox::dropEvent(QDropEvent* Event) {
  // Only the list's own entries.
  if (Event->source() != this || !DropAt(Event->position().toPoint())) {
    Event->ignore();
    return;
  }
  Event->setDropAction(Qt::IgnoreAction);  // moved here; the drag removes nothing
  Event->accept();
}

// --- The swatch ----------------------------------------------------------------------

TColorSwatch::TColorSwatch(QWidget* Parent) : QFrame(Parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  // Without this the Window colour that SetColor puts into the palette would not be painted.
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(40, 20);
  SetColor(FColor);
}

void TColorSwatch::SetColor(kp::TColor Value) {
  FColor = Value;
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kp::ToQColor(Value));
  setPalette(colours);
}

void TColorSwatch::mousePressEvent(QMouseEvent* Event) {
  QFrame::mousePressEvent(Event);
  // The signal comes with the press, not with the release.
  if (Event->button() == Qt::LeftButton) emit clicked();
}

// --- The dialog ----------------------------------------------------------------------

TfrmColumnsDlg::TfrmColumnsDlg(QWidget* Parent) : QDialog(Parent) {
  // The constructor only builds and connects the widgets: Grid is still null here, so the grid's
  // values come in with FormShow.
  setObjectName(QStringLiteral("frmColumnsDlg"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));

  Label6 = new QLabel(QStringLiteral("     Einstellungen für das Tabellengitter"), this);
  QFont bold = Label6->font();
  bold.setBold(true);
  Label6->setFont(bold);
  Label6->setAutoFillBackground(true);
  Label6->setBackgroundRole(QPalette::Midlight);
  Label6->setMinimumHeight(30);

  Label1 = new QLabel(QStringLiteral("Spalten anzeigen/verbergen"), this);
  ListBox = new TColumnListBox(this);
  ListBox->setMinimumSize(220, 240);
  kp::SetHint(ListBox, QStringLiteral("Rechtsklick|Felder mit Häkchen werden im Gitter angezeigt"));
  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(QStringLiteral("Alle auswählen"), this, [this] {
    // A lambda without captures converts to the plain function pointer that CheckAll takes.
    CheckAll([](Qt::CheckState) { return Qt::Checked; });
  });
  PopupMenu1->addAction(QStringLiteral("Keine auswählen"), this, [this] {
    CheckAll([](Qt::CheckState) { return Qt::Unchecked; });
  });
  PopupMenu1->addAction(QStringLiteral("Auswahl umkehren"), this, [this] {
    CheckAll([](Qt::CheckState S) { return S == Qt::Checked ? Qt::Unchecked : Qt::Checked; });
  });
  ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports this position in the coordinates of its viewport, so the menu's place is
  // mapped from the viewport and not from the list.
  connect(ListBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(ListBox->viewport()->mapToGlobal(At)); });

  btnUp = new QPushButton(QStringLiteral("Aufwärts"), this);
  kp::SetHint(btnUp, QStringLiteral("Eintrag eine Position nach oben"));
  btnDown = new QPushButton(QStringLiteral("Abwärts"), this);
  kp::SetHint(btnDown, QStringLiteral("Eintrag eine Position nach unten"));
  Label5 = new QLabel(QStringLiteral("Breite der Spalte"), this);
  txtSpaltenbreite = new QSpinBox(this);
  txtSpaltenbreite->setRange(5, 500);
  kp::SetHint(txtSpaltenbreite, QStringLiteral("Breite ausgewählte Spalte"));
  ckbFix1Col = new QCheckBox(QStringLiteral("Spalten fixieren"), this);
  kp::SetHint(ckbFix1Col, QStringLiteral("|Spaltenfixierung ein/ausschalten"));
  Label2 = new QLabel(QStringLiteral("Die erste(n)"), this);
  txtFixedCols = new QSpinBox(this);
  // The upper limit stays 0 until FormShow knows the number of columns.
  txtFixedCols->setRange(0, 0);
  Label3 = new QLabel(QStringLiteral("Spalten"), this);
  Label4 = new QLabel(QStringLiteral("Allgemeine Zeilenhöhe"), this);
  txtRowHeight = new QSpinBox(this);
  txtRowHeight->setRange(5, 200);
  ckbRowColors = new QCheckBox(QStringLiteral("Farbige Zeilen,   Farbe"), this);
  kp::SetHint(ckbRowColors, QStringLiteral("Jede 2. Zeile farbig|Zeichnet jede zweite Zeile im Tabellengitter farbig"));
  Shape1 = new TColorSwatch(this);
  kp::SetHint(Shape1, QStringLiteral("Klick mich|Farbe auswählen"));
  ckbMark = new QCheckBox(this);
  kp::SetHint(ckbMark, QStringLiteral("|Mehrere Adressen über STRG + Mausklick markieren"));
  // The box is hidden, yet FormShow fills it and btnOKClick reads it back, so OK leaves the grid's
  // multi-select option as it was.
  ckbMark->hide();
  ckbGridLines = new QCheckBox(QStringLiteral("Gitternetzlinien anzeigen"), this);
  kp::SetHint(ckbGridLines, QStringLiteral("|Anzeigen/verbergen der Linien im Tabellengitter"));
  ckbGridLines->hide();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);

  auto* fixed = new QHBoxLayout;
  fixed->addSpacing(18);
  fixed->addWidget(Label2);
  fixed->addWidget(txtFixedCols);
  fixed->addWidget(Label3);
  fixed->addStretch();
  auto* colours = new QHBoxLayout;
  colours->addWidget(ckbRowColors);
  colours->addWidget(Shape1);
  colours->addStretch();
  auto* settings = new QVBoxLayout;
  settings->addWidget(btnUp);
  settings->addWidget(btnDown);
  settings->addSpacing(12);
  settings->addWidget(Label5);
  settings->addWidget(txtSpaltenbreite);
  settings->addSpacing(12);
  settings->addWidget(ckbFix1Col);
  settings->addLayout(fixed);
  settings->addSpacing(12);
  settings->addWidget(Label4);
  settings->addWidget(txtRowHeight);
  settings->addSpacing(12);
  settings->addLayout(colours);
  settings->addWidget(ckbMark);
  settings->addWidget(ckbGridLines);
  settings->addStretch();
  auto* columns = new QVBoxLayout;
  columns->addWidget(Label1);
  columns->addWidget(ListBox);
  auto* middle = new QHBoxLayout;
  middle->addLayout(columns, 1);
  middle->addSpacing(8);
  middle->addLayout(settings);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnAbbrechen);
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 10);
  form->addWidget(Label6);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 4, 10, 0);
  body->addLayout(middle);
  body->addSpacing(8);
  body->addLayout(buttons);
  form->addLayout(body);

  // clicked comes from the user alone, not from setChecked, which is why FormShow calls
  // ckbFix1ColClick itself.
  connect(ckbFix1Col, &QCheckBox::clicked, this, [this] { ckbFix1ColClick(); });
  connect(ListBox, &QListWidget::currentRowChanged, this, [this] { ListBoxSelect(); });
  connect(txtSpaltenbreite, &QSpinBox::valueChanged, this, [this] { txtSpaltenbreiteChange(); });
  connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
  connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
  connect(Shape1, &TColorSwatch::clicked, this, [this] { Shape1Click(); });
  // The settings must be applied before accept: it emits finished, and FreeItems then destroys the
  // entries btnOKClick reads.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    btnOKClick();
    accept();
  });
  connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
  // This covers OK, Abbrechen and closing the window alike; the destructor's own call then finds
  // nothing left to free.
  connect(this, &QDialog::finished, this, [this] { FreeItems(); });
}

TfrmColumnsDlg::~TfrmColumnsDlg() { FreeItems(); }

TColItem& TfrmColumnsDlg::Entry(int Row) const {
  // The address comes from the list item because FItems keeps the grid's original order: after row
  // 2 has moved to the top, Entry(0) is FItems[2]. Row must be an existing row, as item() gives
  // null for any other.
  return *reinterpret_cast<TColItem*>(ListBox->item(Row)->data(kEntryRole).value<quintptr>());
}

void TfrmColumnsDlg::FreeItems() {
  // The list is emptied first, since its items point at the entries and a change of the current
  // row during clearing can still run ListBoxSelect.
  ListBox->clear();
  while (!FItems.empty()) FItems.pop_back();  // last first
}

void TfrmColumnsDlg::showEvent(QShowEvent* Event) {
  // Filling waits for the first show because Grid is set after construction. A later show event,
  // such as after restoring a minimised window, must not refill the list and lose the user's
  // edits.
  if (!FShown) {
    FShown = true;
    FormShow();
    if (parentWidget() != nullptr) {
      // Centred on the form it was opened over.
      const QWidget* owner = parentWidget()->window();
      // The layout's size has to be settled first, as the centring below uses width() and
      // height().
      adjustSize();
      move(owner->mapToGlobal(QPoint(0, 0)) + QPoint((owner->width() - width()) / 2, (owner->height() - height()) / 2));
    }
  }
  QDialog::showEvent(Event);
}

void TfrmColumnsDlg::FormShow() {
  setWindowTitle(QStringLiteral("Tabellengitter anpassen"));
  FreeItems();
  if (Grid == nullptr) return;
  for (int i = 0; i < Grid->Columns().Count(); ++i) {
    const kp::TDBGridColumn& column = Grid->Columns()[i];
    auto entry = std::make_unique<TColItem>();
    entry->FieldIndex = i;
    entry->FieldName = column.FieldName();
    entry->TitleCaption = column.TitleCaption();
    // A width of 16 becomes 25 while 17 stays 17. The replacement is kept in the entry, so OK
    // writes it to the grid too.
    entry->Width = column.Width() <= kNarrowestListed ? kNarrowListedAs : column.Width();
    auto* item = new QListWidgetItem(entry->TitleCaption);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setCheckState(column.Visible() ? Qt::Checked : Qt::Unchecked);
    // The address stays good when the entry moves into FItems and when that vector grows, because
    // only the unique_ptr moves, not the object it owns.
    item->setData(kEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry.get())));
    ListBox->addItem(item);
    FItems.push_back(std::move(entry));
  }
  // At least one column stays unfixed: five columns allow up to 4, and an empty grid gives 0
  // instead of -1. The limit must be set before the value below, which the initial range of 0 to 0
  // would cut to 0.
  txtFixedCols->setMaximum(std::max(0, Grid->Columns().Count() - 1));
  ckbFix1Col->setChecked(Grid->FixedCols() > 0);
  ckbMark->setChecked(Grid->Options().Contains(kp::TDBGridOption::dgMultiSelect));
  ckbRowColors->setChecked(Grid->GrOptions().Contains(TGrOption::grRowColors));
  if (Grid->FixedCols() > 0) txtFixedCols->setValue(Grid->FixedCols());
  // A grid whose rows are already higher than 200 raises the limit, so that its height is not cut:
  // 240 gives a maximum of 240.
  txtRowHeight->setMaximum(std::max(200, Grid->DefaultRowHeight()));
  txtRowHeight->setValue(Grid->DefaultRowHeight());
  Shape1->SetColor(Grid->RowColor());
  ckbGridLines->setChecked(Grid->showGrid());
  ckbFix1ColClick();
  // Selecting the row already loads its width through currentRowChanged; the call after it sets
  // the same value again and does nothing for an empty list.
  if (ListBox->count() > 0) ListBox->setCurrentRow(0);
  ListBoxSelect();
}

void TfrmColumnsDlg::ckbFix1ColClick() {
  const bool fixed = ckbFix1Col->isChecked();
  Label2->setEnabled(fixed);
  Label3->setEnabled(fixed);
  txtFixedCols->setEnabled(fixed);
}

void TfrmColumnsDlg::ListBoxSelect() {
  // Setting the value can fire txtSpaltenbreiteChange. The current row is already the new one by
  // then, so the value goes back to the entry it came from, not to the one selected before.
  if (ListBox->currentRow() >= 0) txtSpaltenbreite->setValue(Entry(ListBox->currentRow()).Width);
}

void TfrmColumnsDlg::txtSpaltenbreiteChange() {
  // The new width stays in the entry until OK. The box can also change while no row is selected,
  // and Entry must not be asked for row -1.
  if (ListBox->count() > 0 && ListBox->currentRow() >= 0) Entry(ListBox->currentRow()).Width = txtSpaltenbreite->value();
}

void TfrmColumnsDlg::btnUpClick() {
  const int at = ListBox->currentRow();
  // The test excludes both the top row and no selection (-1). MoveEntry selects the entry at its
  // new row, so repeated clicks carry the same one further up.
  if (at > 0) ListBox->MoveEntry(at, at - 1);
}

void TfrmColumnsDlg::btnDownClick() {
  const int at = ListBox->currentRow();
  if (at >= 0 && at < ListBox->count() - 1) ListBox->MoveEntry(at, at + 1);
}

void TfrmColumnsDlg::CheckAll(Qt::CheckState (*Next)(Qt::CheckState)) {
  // Each new state depends on the row's own old state, and the grid's columns stay untouched until
  // OK.
  for (int i = 0; i < ListBox->count(); ++i) ListBox->item(i)->setCheckState(Next(ListBox->item(i)->checkState()));
}

void TfrmColumnsDlg::Shape1Click() {
  // The colour dialog works on a copy, so the swatch keeps its colour unless Execute returns true.
  kp::TColor colour = Shape1->Color();
  if (kp::ColorDialogs().Execute(colour, this)) Shape1->SetColor(colour);
}

void TfrmColumnsDlg::btnOKClick() {
  if (Grid == nullptr) return;
  {
    kp::TDBGridColumns& columns = Grid->Columns();
    // The inner block ends this scope before the grid's other settings are changed.
    const kp::TUpdateScope update(columns);
    // The grid's columns are not moved but rewritten in place: with A, B, C listed as C, A, B,
    // column 0 takes over C's visibility, width, field name and caption.
    for (int i = 0; i < ListBox->count() && i < columns.Count(); ++i) {
      // The values come from the copy made in FormShow. Reading them from the grid would fail
      // after the first reordered column, whose old field name is already overwritten.
      const TColItem& entry = Entry(i);
      kp::TDBGridColumn& column = columns[i];
      column.SetVisible(ListBox->item(i)->checkState() == Qt::Checked);
      column.SetWidth(entry.Width);
      column.SetFieldName(entry.FieldName);
      column.SetTitleCaption(entry.TitleCaption);
    }
  }
  // The options are read, changed and set back as a whole, so those without a box here keep their
  // state.
  kp::TDBGridOptions options = Grid->Options();
  if (ckbMark->isChecked()) options.Include(kp::TDBGridOption::dgMultiSelect);
  else options.Exclude(kp::TDBGridOption::dgMultiSelect);
  if (ckbGridLines->isChecked()) options.Include(kp::TDBGridOption::dgColLines).Include(kp::TDBGridOption::dgRowLines);
  else options.Exclude(kp::TDBGridOption::dgColLines).Exclude(kp::TDBGridOption::dgRowLines);
  Grid->SetOptions(options);
  TGrOptions grOptions = Grid->GrOptions();
  if (ckbRowColors->isChecked()) grOptions.Include(TGrOption::grRowColors);
  else grOptions.Exclude(TGrOption::grRowColors);
  Grid->SetGrOptions(grOptions);
  Grid->SetRowColor(Shape1->Color());
  Grid->SetCtl3d(false);
  // An unticked box means 0 fixed columns, whatever number the disabled field still shows.
  Grid->SetFixedCols(ckbFix1Col->isChecked() ? txtFixedCols->value() : 0);
  if (txtRowHeight->value() > 0) Grid->SetDefaultRowHeight(txtRowHeight->value());
}

// --- Opening it ---------------------------------------------------------------------

void ShowColumnsDialog(TMyRXDBGrid* Grid) {
  // Grid must not be null, as its window becomes the parent the dialog is centred on. exec returns
  // only when the dialog is closed, and the unique_ptr then destroys it instead of leaving it to
  // the parent.
  const auto dialog = std::make_unique<TfrmColumnsDlg>(Grid->window());
  dialog->Grid = Grid;
  dialog->exec();
}

}  // namespace quib

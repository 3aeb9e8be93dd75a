// The planner settings pop-ups' common part.
#include "app/pages/popups/plannerpopup.h"

#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "platform/base/controls.h"
#include "platform/planner/print/printerservice.h"
#include "platform/planner/view/planner.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// Minutes a cell by the unit's index.
constexpr int kUnits[] = {5, 6, 10, 15, 30, 60};

// A group holding labelled rows.
QGroupBox* Group(QWidget* Parent, const QString& Title, QGridLayout*& Rows) {
  // The grid is installed as the group's own layout and also handed back through Rows. AddPopupRow
  // later reaches the same grid through the group's layout().
  auto* group = new QGroupBox(Title, Parent);
  Rows = new QGridLayout(group);
  Rows->setContentsMargins(8, 4, 8, 6);
  Rows->setVerticalSpacing(4);
  // Labels and fields packed to the left, beside each other.
  Rows->setColumnStretch(2, 1);
  return group;
}

// Appends one row: the label in column 0, the field in column 1. Both share the field's parent,
// and the buddy link ties the caption to its field.
void AddRow(QGridLayout* Rows, const QString& Caption, QWidget* Field) {
  // An empty QGridLayout already reports one row, so the first entry is placed at row 0
  // explicitly. After that rowCount() is the next free row.
  const int row = Rows->isEmpty() ? 0 : Rows->rowCount();
  auto* label = new QLabel(Caption, Field->parentWidget());
  label->setBuddy(Field);
  Rows->addWidget(label, row, 0);
  Rows->addWidget(Field, row, 1);
}

}  // namespace

// The cast is unchecked: the group must carry a QGridLayout, as ScaleGroup() does.
void AddPopupRow(QGroupBox* Group, const QString& Caption, QWidget* Field) {
  AddRow(static_cast<QGridLayout*>(Group->layout()), Caption, Field);
}

// A new spin box holds 0, so a Minimum above 0 lifts the value at once; seEnd, for example, starts
// at 1.
QSpinBox* PopupSpin(QWidget* Parent, const char* Name, int Minimum, int Maximum, int Step) {
  auto* spin = new QSpinBox(Parent);
  spin->setObjectName(QString::fromLatin1(Name));
  spin->setRange(Minimum, Maximum);
  spin->setSingleStep(Step);
  spin->setMinimumWidth(64);
  return spin;
}

TPlannerPopup::TPlannerPopup(QWidget* AOwner) : QDialog(AOwner) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kp::ToQColor(AppGlobals.Color6));
  setPalette(colours);

  gbUnit = new QGroupBox(QStringLiteral("Einheit der Zeitleiste"), this);
  auto* units = new QGridLayout(gbUnit);
  units->setContentsMargins(8, 4, 8, 6);
  // Two buttons a row: 5 and 6 min on top, 30 and 60 min at the bottom. The button's position in
  // UnitButtons is its index in kUnits, so the two arrays must keep the same length and order.
  for (int i = 0; i < 6; ++i) {
    UnitButtons[i] = new QRadioButton(QStringLiteral("%1 min").arg(kUnits[i]), gbUnit);
    units->addWidget(UnitButtons[i], i / 2, i % 2);
    // clicked comes from the user, not from setChecked, so SetUnitIndex can select a button
    // without writing to the planner. That is why gbUnitClick needs no FFilling check.
    connect(UnitButtons[i], &QRadioButton::clicked, this, [this] { gbUnitClick(); });
  }

  QGridLayout* axisRows = nullptr;
  QGroupBox* axis = Group(this, QStringLiteral("Zeitleiste"), axisRows);
  seStart = PopupSpin(axis, "seStart", 0, 22);
  seEnd = PopupSpin(axis, "seEnd", 1, 24);
  AddRow(axisRows, QStringLiteral("Startzeit"), seStart);
  AddRow(axisRows, QStringLiteral("Endzeit"), seEnd);
  QGridLayout* activeRows = nullptr;
  QGroupBox* active = Group(this, QStringLiteral("Zeitleiste Aktivzeit"), activeRows);
  seActiveStart = PopupSpin(active, "seActiveStart", 0, 22);
  seActiveEnd = PopupSpin(active, "seActiveEnd", 1, 24);
  AddRow(activeRows, QStringLiteral("Startzeit"), seActiveStart);
  AddRow(activeRows, QStringLiteral("Endzeit"), seActiveEnd);
  QGridLayout* scaleRows = nullptr;
  FScaleGroup = Group(this, QStringLiteral("Skalierung"), scaleRows);
  seScale = PopupSpin(FScaleGroup, "seScale", 15, 100);
  AddRow(scaleRows, QStringLiteral("Zeitleiste"), seScale);

  QGridLayout* printRows = nullptr;
  QGroupBox* print = Group(this, QStringLiteral("Drucken"), printRows);
  sePages = PopupSpin(print, "sePages", 1, 20);
  kp::SetHint(sePages, QStringLiteral("|Ausdruck wird auf die Anzahl der Seiten gestreckt"));
  AddRow(printRows, QStringLiteral("Anzahl Seiten"), sePages);
  // Radio buttons exclude each other within one parent. With print as parent, the orientation pair
  // stays independent of the unit buttons in gbUnit.
  rbPortrait = new QRadioButton(QStringLiteral("Hochformat"), print);
  rbPortrait->setChecked(true);
  rbLandscape = new QRadioButton(QStringLiteral("Querformat"), print);
  auto* orientation = new QHBoxLayout;
  orientation->addWidget(rbPortrait);
  orientation->addWidget(rbLandscape);
  printRows->addWidget(new QLabel(QStringLiteral("Ausrichtung"), print), printRows->rowCount(), 0, 1, 2);
  printRows->addLayout(orientation, printRows->rowCount(), 0, 1, 2);
  btnPrint = new QPushButton(QStringLiteral("Drucken"), print);
  btnPrint->setObjectName(QStringLiteral("btnPrint"));
  printRows->addWidget(btnPrint, printRows->rowCount(), 0, 1, 2);

  Image1 = new QToolButton(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  Image1->setAutoRaise(true);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setFocusPolicy(Qt::NoFocus);

  auto* top = new QHBoxLayout;
  top->addStretch();
  top->addWidget(Image1);
  // Still empty here; it only reserves the place in the layout that derived forms fill through
  // ExtraGroups().
  FExtraGroups = new QVBoxLayout;
  FExtraGroups->setSpacing(6);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 8);
  layout->setSpacing(6);
  layout->addLayout(top);
  layout->addWidget(gbUnit);
  auto* hours = new QHBoxLayout;
  hours->addWidget(axis);
  hours->addWidget(active);
  layout->addLayout(hours);
  layout->addWidget(FScaleGroup);
  layout->addLayout(FExtraGroups);
  layout->addWidget(print);

  // Connected only after the ranges are set: setting a range can change a value, and the handlers
  // call Planner(), which is pure virtual while this constructor runs.
  connect(seStart, &QSpinBox::valueChanged, this, [this] { seStartChange(); });
  connect(seEnd, &QSpinBox::valueChanged, this, [this] { seEndChange(); });
  connect(seActiveStart, &QSpinBox::valueChanged, this, [this] { seActiveStartChange(); });
  connect(seActiveEnd, &QSpinBox::valueChanged, this, [this] { seActiveEndChange(); });
  connect(seScale, &QSpinBox::valueChanged, this, [this] { seScaleChange(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
}

// Whole cells an hour: 4 at 15 minutes. A unit above 60 would divide to 0, and the lower bound of
// 1 keeps CalcHours from dividing by it. DisplayUnit itself must not be 0.
int TPlannerPopup::CellsPerHour() const { return std::max(1, 60 / Planner()->DisplayUnit()); }

int TPlannerPopup::CalcDisplayValue(int Hour) const { return Hour * CellsPerHour(); }

// Counts from the hour in seStart, not from midnight: at 15 minutes a cell with seStart at 7, hour
// 8 is cell 4 and hour 17 is cell 40. An hour before seStart gives a negative cell.
int TPlannerPopup::CalcDisplayValueActive(int Hour) const { return CellsPerHour() * (Hour - seStart->value()); }

// Rounds down to the full hour: at 15 minutes a cell, cell 75 is hour 18.
int TPlannerPopup::CalcHours(int Blocks) const { return Blocks / CellsPerHour(); }

// Adds the first shown cell back before dividing: at 15 minutes a cell and DisplayStart 28, active
// cell 40 becomes 68 / 4 = hour 17.
int TPlannerPopup::CalcHoursActive(int Blocks) const { return (Blocks + Planner()->DisplayStart()) / CellsPerHour(); }

// Gives -1 while no button is checked, which gbUnitClick takes as nothing to set.
int TPlannerPopup::UnitIndex() const {
  for (int i = 0; i < 6; ++i)
    if (UnitButtons[i]->isChecked()) return i;
  return -1;
}

void TPlannerPopup::SetUnitIndex(int Index) {
  if (Index >= 0 && Index < 6) UnitButtons[Index]->setChecked(true);
}

// Relies on showEvent having set FFilling; otherwise each setValue would run a change handler and
// write half-filled values back to the planner.
void TPlannerPopup::FormShow() {
  kp::TPlanner& planner = *Planner();
  for (int i = 0; i < 6; ++i)
    if (kUnits[i] == planner.DisplayUnit()) SetUnitIndex(i);
  // The designed ranges first, so no earlier limit clips the new values.
  seStart->setRange(0, 22);
  seEnd->setRange(1, 24);
  seActiveStart->setRange(0, 22);
  seActiveEnd->setRange(1, 24);
  seStart->setValue(CalcHours(planner.DisplayStart()));
  // DisplayEnd is the last shown cell, inside the final hour, so one hour is added: at 15 minutes
  // a cell, cell 75 gives 18 + 1 = 19.
  seEnd->setValue(CalcHours(planner.DisplayEnd()) + 1);
  seActiveStart->setValue(CalcHoursActive(planner.ActiveStart()));
  seActiveEnd->setValue(CalcHoursActive(planner.ActiveEnd()));
  seScale->setValue(planner.DisplayScale());
  // The limits that keep each start below its end.
  seEnd->setMinimum(seStart->value() + 1);
  // Reads seEnd after its minimum was applied, so an end that had to be raised also sets the limit
  // here. With 7 and 19, the end may go down to 8 and the start up to 18.
  seStart->setMaximum(seEnd->value() - 1);
  seActiveEnd->setMinimum(seActiveStart->value() + 1);
  seActiveStart->setMaximum(seActiveEnd->value() - 1);
}

void TPlannerPopup::gbUnitClick() {
  const int index = UnitIndex();
  if (index >= 0) Planner()->SetDisplayUnit(kUnits[index]);
}

// Active cells count from the first shown cell, so moving the start means sending both again to
// keep the working hours. At 15 minutes a cell, going from 7 to 6 turns 8 to 17 from cells 4 to 40
// into 8 to 44.
void TPlannerPopup::seStartChange() {
  if (FFilling) return;
  seEnd->setMinimum(seStart->value() + 1);
  kp::TPlanner& planner = *Planner();
  planner.SetDisplayStart(CalcDisplayValue(seStart->value()));
  planner.SetActiveStart(CalcDisplayValueActive(seActiveStart->value()));
  planner.SetActiveEnd(CalcDisplayValueActive(seActiveEnd->value()));
}

void TPlannerPopup::seEndChange() {
  if (FFilling) return;
  seStart->setMaximum(seEnd->value() - 1);
  // The planner wants the last shown cell, one before the cell where the end hour begins: at 15
  // minutes a cell, hour 20 gives 80 - 1 = 79.
  Planner()->SetDisplayEnd(CalcDisplayValue(seEnd->value()) - 1);
}

void TPlannerPopup::seActiveStartChange() {
  if (FFilling) return;
  seActiveEnd->setMinimum(seActiveStart->value() + 1);
  Planner()->SetActiveStart(CalcDisplayValueActive(seActiveStart->value()));
}

void TPlannerPopup::seActiveEndChange() {
  if (FFilling) return;
  seActiveStart->setMaximum(seActiveEnd->value() - 1);
  // Unlike the shown end, the active end is passed without subtracting a cell; FormShow
  // accordingly reads it back without adding an hour.
  Planner()->SetActiveEnd(CalcDisplayValueActive(seActiveEnd->value()));
}

void TPlannerPopup::seScaleChange() {
  if (FFilling) return;
  Planner()->SetDisplayScale(seScale->value());
}

void TPlannerPopup::btnPrintClick() {
  kp::TPlanner& planner = *Planner();
  if (OnPrintSettings) OnPrintSettings(planner);
  // Set after OnPrintSettings, so the orientation chosen here wins over one the handler sets. Both
  // stay in the planner's options even when the printer dialog is cancelled.
  planner.PrintOptions().Orientation =
      rbPortrait->isChecked() ? kp::TPrintOrientation::poPortrait : kp::TPrintOrientation::poLandscape;
  if (kp::PrinterService().SetupDialog(this)) planner.Print(sePages->value());
}

void TPlannerPopup::Image1Click() {
  if (OnIconClick)
    OnIconClick();
  else
    reject();
}

void TPlannerPopup::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Planner() == nullptr) return;
  FFilling = true;
  // Clears the flag on every way out of the function, an exception included; a flag left set would
  // make the hour and scale boxes stop reaching the planner.
  struct TEndFill {
    bool& Filling;
    ~TEndFill() { Filling = false; }
  } endFill{FFilling};
  FormShow();
}

void TPlannerPopup::keyPressEvent(QKeyEvent* Event) {
  // Escape closes through the icon's handler when the key comes up, not
  // through the dialog's own rejection.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TPlannerPopup::keyReleaseEvent(QKeyEvent* Event) {
  // A held key can send repeated releases; only the real one closes the pop-up, so the handler
  // runs once for each press.
  if (Event->key() == Qt::Key_Escape && !Event->isAutoRepeat()) {
    Event->accept();
    Image1Click();
    return;
  }
  QDialog::keyReleaseEvent(Event);
}

}  // namespace quib

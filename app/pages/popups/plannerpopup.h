// TPlannerPopup: what the booking page's two planner settings pop-ups share.
// A borderless window that stays on top and shows a planner's time axis in
// hours: the unit of its cells, the shown hours, the working hours and the
// cell height, and prints the planner over a number of pages. Every change
// goes into the planner at once.
//
// The planner counts in cells of DisplayUnit minutes: DisplayStart and
// DisplayEnd are the first and last shown cell of the day, ActiveStart and
// ActiveEnd the working time counted from the first shown cell. With 30
// minutes a cell, hours 7 to 19 are cells 14 to 37, and working hours 8 to
// 17 are cells 2 to 20.
//
// The booking page opens a pop-up modally below its settings icon and
// closes it through the same icon's handler (OnIconClick), which the close
// icon and Escape call too.
#pragma once

#include <functional>

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace kelvor::platform {
class TPlanner;
}

namespace quib {

class TPlannerPopup : public QDialog {
 public:
  explicit TPlannerPopup(QWidget* AOwner);

  // The planner the pop-up sets.
  virtual kelvor::platform::TPlanner* Planner() const = 0;

  // Hours and cells in the planner's current unit (60 div DisplayUnit cells
  // an hour).
  int CalcDisplayValue(int Hour) const;
  int CalcDisplayValueActive(int Hour) const;
  int CalcHours(int Blocks) const;
  int CalcHoursActive(int Blocks) const;

  // The unit's radio buttons ("5 min" ... "60 min") and their index.
  QGroupBox* gbUnit;
  QRadioButton* UnitButtons[6];
  int UnitIndex() const;
  void SetUnitIndex(int Index);
  QSpinBox* seStart;
  QSpinBox* seEnd;
  QSpinBox* seActiveStart;
  QSpinBox* seActiveEnd;
  QSpinBox* seScale;
  QSpinBox* sePages;
  QRadioButton* rbPortrait;
  QRadioButton* rbLandscape;
  QPushButton* btnPrint;
  QToolButton* Image1;

  // The booking page's settings icon handler: closes the pop-up it opened.
  // Without one the pop-up closes itself.
  std::function<void()> OnIconClick;
  // The booking page's print settings of the planner (margins, header,
  // footer), set before each printout.
  std::function<void(kelvor::platform::TPlanner& Planner)> OnPrintSettings;

  void gbUnitClick();
  void seStartChange();
  void seEndChange();
  void seActiveStartChange();
  void seActiveEndChange();
  void seScaleChange();
  void btnPrintClick();
  void Image1Click();

 protected:
  // The planner's values into the controls; the two forms add theirs.
  virtual void FormShow();
  // Where the forms put their own groups: between the time axis and printing.
  QVBoxLayout* ExtraGroups() const { return FExtraGroups; }
  QGroupBox* ScaleGroup() const { return FScaleGroup; }
  int CellsPerHour() const;
  bool Filling() const { return FFilling; }

  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  QVBoxLayout* FExtraGroups;
  QGroupBox* FScaleGroup;
  // Set while FormShow fills the controls: filling changes nothing in the
  // planner.
  bool FFilling = false;
};

// A spin edit of a pop-up with its range and step.
QSpinBox* PopupSpin(QWidget* Parent, const char* Name, int Minimum, int Maximum, int Step = 1);
// A labelled row below the others of one of the pop-ups' groups.
void AddPopupRow(QGroupBox* Group, const QString& Caption, QWidget* Field);

}  // namespace quib

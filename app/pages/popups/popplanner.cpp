// The multi-day planner's settings pop-up.
#include "app/pages/popups/popplanner.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/common/german.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/view/planner.h"

namespace quib {

namespace kp = kelvor::platform;

// Keeps a spin edit and a month calendar in step with a day source. Opening the pop-up fills both
// from the source; a change by the user goes back to it at once and then calls OnUpdateHeaders,
// when that is set. SetPlanner has to come first: without a day source, showing fills nothing here
// and both handlers return without writing.
TfrmPopPlanner* frmPopPlanner = nullptr;

TfrmPopPlanner::TfrmPopPlanner(QWidget* AOwner) : TPlannerPopup(AOwner) {
  setObjectName(QStringLiteral("frmPopPlanner"));
  seColumns = PopupSpin(ScaleGroup(), "seColumns", 1, 14);
  AddPopupRow(ScaleGroup(), QStringLiteral("Anzahl Tage"), seColumns);
  MonthCalendar1 = new QCalendarWidget(this);
  GermanCalendar(MonthCalendar1);
  MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
  MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
  MonthCalendar1->setGridVisible(false);
  ExtraGroups()->addWidget(MonthCalendar1);
  connect(seColumns, &QSpinBox::valueChanged, this, [this] { seColumnsChange(); });
  connect(MonthCalendar1, &QCalendarWidget::clicked, this, [this] { MonthCalendar1Click(); });
}

void TfrmPopPlanner::SetPlanner(kp::TPlanner* APlanner, kp::TDBDaySource* ADaySource) {
  FPlanner = APlanner;
  FDaySource = ADaySource;
}

void TfrmPopPlanner::FormShow() {
  TPlannerPopup::FormShow();
  if (FDaySource == nullptr) return;
  // A number that differs from the one shown emits valueChanged, so seColumnsChange runs from here
  // too; its Filling() test is there for that.
  seColumns->setValue(FDaySource->NumberOfDays());
  // Setting the date from code does not emit clicked, so MonthCalendar1Click needs no Filling()
  // test.
  MonthCalendar1->setSelectedDate(kp::DayCountToDateTime(FDaySource->Day()).date());
}

void TfrmPopPlanner::seColumnsChange() {
  if (Filling() || FDaySource == nullptr) return;
  FDaySource->SetNumberOfDays(seColumns->value());
  if (OnUpdateHeaders) OnUpdateHeaders();
}

void TfrmPopPlanner::MonthCalendar1Click() {
  if (FDaySource == nullptr) return;
  FDaySource->SetDay(kp::DateTimeToDayCount(MonthCalendar1->selectedDate().startOfDay()));
  if (OnUpdateHeaders) OnUpdateHeaders();
}

}  // namespace quib

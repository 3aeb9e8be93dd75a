// TfrmPopPlanner: the settings pop-up of the booking page's multi-day
// planner: besides the time axis (TPlannerPopup) the number of days and,
// in a month calendar, the first day shown.
#pragma once

#include "app/pages/popups/plannerpopup.h"

class QCalendarWidget;

namespace kelvor::platform {
class TDBDaySource;
}

namespace quib {

class TfrmPopPlanner final : public TPlannerPopup {
 public:
  explicit TfrmPopPlanner(QWidget* AOwner);

  kelvor::platform::TPlanner* Planner() const override { return FPlanner; }
  // The multi-day planner and its day source.
  void SetPlanner(kelvor::platform::TPlanner* APlanner, kelvor::platform::TDBDaySource* ADaySource);

  QSpinBox* seColumns;
  QCalendarWidget* MonthCalendar1;

  // The booking page's UpdateHeadersMD, after the days changed.
  std::function<void()> OnUpdateHeaders;

  void seColumnsChange();
  void MonthCalendar1Click();

 protected:
  void FormShow() override;

 private:
  kelvor::platform::TPlanner* FPlanner = nullptr;
  kelvor::platform::TDBDaySource* FDaySource = nullptr;
};

// The program's multi-day settings pop-up while it exists (made at start-up).
extern TfrmPopPlanner* frmPopPlanner;

}  // namespace quib

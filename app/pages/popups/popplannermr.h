// TfrmPopPlannerMR: the settings pop-up of the booking page's
// multi-resource planner: besides the time axis (TPlannerPopup) the
// smallest and the zoomed width of its columns (0 for automatic).
#pragma once

#include "app/pages/popups/plannerpopup.h"

namespace quib {

class TfrmPopPlannerMR final : public TPlannerPopup {
 public:
  explicit TfrmPopPlannerMR(QWidget* AOwner);

  kelvor::platform::TPlanner* Planner() const override { return FPlanner; }
  void SetPlanner(kelvor::platform::TPlanner* APlanner) { FPlanner = APlanner; }

  QSpinBox* seMin;
  QSpinBox* seMax;

  void seMinChange();
  void seMaxChange();

 protected:
  void FormShow() override;

 private:
  // A zoomed width set must lie above a set smallest one.
  void KeepMaxAboveMin();

  kelvor::platform::TPlanner* FPlanner = nullptr;
};

// The program's multi-resource settings pop-up while it exists (made at start-up).
extern TfrmPopPlannerMR* frmPopPlannerMR;

}  // namespace quib

// The booking page's planner view settings in section "Buchungen" of the
// parameter file: the time axis of both planners, the multi-day planner's
// number of days, the multi-resource planner's column widths and whether
// the page's main panel fills the page. Read when the page is shown,
// written when it closes, key by key in this order (defaults in brackets):
// MDDisplayUnit (30), MDDisplayScale (24), MDDisplayStart (0),
// MDDisplayEnd (47), MDActiveStart (16), MDActiveEnd (40),
// MDNumberOfDays (3), the same six of the multi-resource planner with "MR",
// PositionWidth (0), PositionZoomWidth (0), Panel1 (false).
#pragma once

#include <QString>

namespace kelvor::platform {
class TDBDaySource;
class TPlanner;
}  // namespace kelvor::platform

namespace quib {

struct TBookingViews {
  kelvor::platform::TPlanner* PlannerMD = nullptr;
  kelvor::platform::TDBDaySource* DaySourceMD = nullptr;
  kelvor::platform::TPlanner* PlannerMR = nullptr;
  // Whether the page's main panel is aligned to the whole page.
  bool Panel1Aligned = false;
};

// Save false reads the settings into Views, true writes them from it.
void LoadSaveViewSettings(const QString& FileName, bool Save, TBookingViews& Views);

}  // namespace quib

// The booking page's view settings in the parameter file.
#include "app/pages/booking/viewsettings.h"

#include <functional>

#include "app/common/inihelper.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/view/planner.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// A setting of a planner's time axis: its key after the planner's prefix,
// its default and the property it stands for.
struct TAxisSetting {
  const char* Key;
  int32_t Default;
  // Member pointers into the model that TPlanner derives from, so one table row serves both
  // planners.
  int (kp::TPlannerModel::*Get)() const;
  void (kp::TPlannerModel::*Set)(int);
};

// The rows' order is the order in which the keys are read or written. A row added here adds a key
// for both planners, as "MD" and "MR" each run through the whole table.
const TAxisSetting kAxisSettings[] = {
    {"DisplayUnit", 30, &kp::TPlannerModel::DisplayUnit, &kp::TPlannerModel::SetDisplayUnit},
    {"DisplayScale", 24, &kp::TPlannerModel::DisplayScale, &kp::TPlannerModel::SetDisplayScale},
    {"DisplayStart", 0, &kp::TPlannerModel::DisplayStart, &kp::TPlannerModel::SetDisplayStart},
    {"DisplayEnd", 47, &kp::TPlannerModel::DisplayEnd, &kp::TPlannerModel::SetDisplayEnd},
    {"ActiveStart", 16, &kp::TPlannerModel::ActiveStart, &kp::TPlannerModel::SetActiveStart},
    {"ActiveEnd", 40, &kp::TPlannerModel::ActiveEnd, &kp::TPlannerModel::SetActiveEnd},
};

}  // namespace

// Reading and writing share one list of keys, so both directions use the same names. The three
// pointers in Views are dereferenced without a check and must be set before the call, whichever
// way it goes.
void LoadSaveViewSettings(const QString& FileName, bool Save, TBookingViews& Views) {
  TIniHelper ini(FileName);
  ini.SetActiveSection(QStringLiteral("Buchungen"));
  // One integer: written from its property's value, or read and set.
  const auto value = [&](const QString& Key, int32_t Default, int Current, const std::function<void(int)>& Set) {
    // Default matters only when reading. Current is evaluated by the caller in both directions,
    // but its value goes unused on a read.
    if (Save)
      ini.Write(Key, static_cast<int32_t>(Current));
    else
      Set(ini.Read(Key, Default));
  };
  // The prefix makes the full key: "MR" with "ActiveEnd" gives "MRActiveEnd", read with default
  // 40.
  const auto axis = [&](const char* Prefix, kp::TPlanner& Planner) {
    for (const TAxisSetting& setting : kAxisSettings)
      value(QString::fromLatin1(Prefix) + QString::fromLatin1(setting.Key), setting.Default, (Planner.*setting.Get)(),
            [&](int X) { (Planner.*setting.Set)(X); });
  };
  kp::TPlanner& md = *Views.PlannerMD;
  kp::TPlanner& mr = *Views.PlannerMR;
  kp::TDBDaySource& days = *Views.DaySourceMD;
  axis("MD", md);
  value(QStringLiteral("MDNumberOfDays"), 3, days.NumberOfDays(), [&](int X) { days.SetNumberOfDays(X); });
  axis("MR", mr);
  value(QStringLiteral("PositionWidth"), 0, mr.PositionWidth(), [&](int X) { mr.SetPositionWidth(X); });
  value(QStringLiteral("PositionZoomWidth"), 0, mr.PositionZoomWidth(), [&](int X) { mr.SetPositionZoomWidth(X); });
  // A plain bool field with no setter, so it goes round the integer helper above.
  if (Save)
    ini.Write(QStringLiteral("Panel1"), Views.Panel1Aligned);
  else
    Views.Panel1Aligned = ini.Read(QStringLiteral("Panel1"), false);
}

}  // namespace quib

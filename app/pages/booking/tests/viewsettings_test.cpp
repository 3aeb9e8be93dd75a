// The planners' view settings in the parameter file: defaults from a file
// without them, the values the settings pop-ups set written in the file's
// order (byte for byte) and read back into fresh planners, as after a restart.
#include "app/pages/booking/viewsettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/common/appglobals.h"
#include "app/pages/popups/popplanner.h"
#include "app/pages/tests/typing.h"
#include "app/pages/popups/popplannermr.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/view/planner.h"

namespace quib::testing {
namespace viewsettings_test {
namespace {

namespace kp = kelvor::platform;

// The two planners of a booking page and the multi-day planner's days.
struct TPlanners {
  TPlanners() {
    Days.SetPlanner(&MD);
    Views.PlannerMD = &MD;
    Views.DaySourceMD = &Days;
    Views.PlannerMR = &MR;
  }
  ~TPlanners() { Days.SetPlanner(nullptr); }
  // Every value the settings keep, in the file's order.
  std::vector<int> Values() const {
    return {MD.DisplayUnit(), MD.DisplayScale(), MD.DisplayStart(), MD.DisplayEnd(), MD.ActiveStart(),
            MD.ActiveEnd(),   Days.NumberOfDays(), MR.DisplayUnit(), MR.DisplayScale(), MR.DisplayStart(),
            MR.DisplayEnd(),  MR.ActiveStart(),  MR.ActiveEnd(),    MR.PositionWidth(), MR.PositionZoomWidth(),
            Views.Panel1Aligned ? 1 : 0};
  }
  kp::TPlanner MD;
  kp::TPlanner MR;
  kp::TDBDaySource Days{nullptr};
  TBookingViews Views;
};

TEST(ViewSettings, PopupChangesSurviveARestartThroughTheParameterFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("Quib.prm"));
  {
    QFile other(file);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Forms]\r\nfrmMain1920x1080=10,20,800,600,0\r\n");
  }
  std::vector<int> changed;
  {
    TPlanners page;
    page.Days.SetNumberOfDays(7);  // not yet in the file: the default comes back
    LoadSaveViewSettings(file, false, page.Views);
    EXPECT_EQ(page.Values(), (std::vector<int>{30, 24, 0, 47, 16, 40, 3, 30, 24, 0, 47, 16, 40, 0, 0, 0}));

    TfrmPopPlanner popMD(nullptr);
    popMD.SetPlanner(&page.MD, &page.Days);
    popMD.show();
    ClickRadio(popMD.UnitButtons[3]);  // 15 minutes
    TypeInto(popMD.seStart, 7);
    TypeInto(popMD.seEnd, 19);
    TypeInto(popMD.seActiveStart, 8);
    TypeInto(popMD.seActiveEnd, 17);
    TypeInto(popMD.seColumns, 5);
    TfrmPopPlannerMR popMR(nullptr);
    popMR.SetPlanner(&page.MR);
    popMR.show();
    TypeInto(popMR.seScale, 30);
    TypeInto(popMR.seMax, 120);
    TypeInto(popMR.seMin, 60);
    page.Views.Panel1Aligned = true;
    changed = page.Values();
    EXPECT_EQ(changed, (std::vector<int>{15, 24, 28, 75, 4, 40, 5, 30, 30, 0, 47, 16, 40, 60, 120, 1}));
    LoadSaveViewSettings(file, true, page.Views);
  }
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(),
            "[Forms]\r\nfrmMain1920x1080=10,20,800,600,0\r\n"
            "\r\n"
            "[Buchungen]\r\n"
            "MDDisplayUnit=15\r\nMDDisplayScale=24\r\nMDDisplayStart=28\r\nMDDisplayEnd=75\r\n"
            "MDActiveStart=4\r\nMDActiveEnd=40\r\nMDNumberOfDays=5\r\n"
            "MRDisplayUnit=30\r\nMRDisplayScale=30\r\nMRDisplayStart=0\r\nMRDisplayEnd=47\r\n"
            "MRActiveStart=16\r\nMRActiveEnd=40\r\n"
            "PositionWidth=60\r\nPositionZoomWidth=120\r\nPanel1=1\r\n");
  TPlanners restarted;
  LoadSaveViewSettings(file, false, restarted.Views);
  EXPECT_EQ(restarted.Values(), changed);
}

}  // namespace
}  // namespace viewsettings_test
}  // namespace quib::testing

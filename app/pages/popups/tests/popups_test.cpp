// The planner settings pop-ups driven with keys and the mouse: hours typed
// into the spin edits become the planner's cells (7 to 19 at 30 minutes is
// cells 14 to 37), the unit's index, the limits that keep starts below ends,
// the days and the first day of the multi-day planner, the column widths of
// the multi-resource planner, printing through the printer service, and
// closing by the icon handler from the close icon and Escape.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/common/appglobals.h"
#include "app/pages/popups/popplanner.h"
#include "app/pages/tests/typing.h"
#include "app/pages/popups/popplannermr.h"
#include "platform/dbcontrols/links/qtvalues.h"
#include "platform/planner/source/daysource.h"
#include "platform/planner/tests/imageprinter.h"
#include "platform/planner/view/planner.h"

namespace quib::testing {
namespace popups_test {
namespace {

namespace kp = kelvor::platform;

QString ImagePath(const QString& Name) { return QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(Name); }

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSaved = AppGlobals;
    InitAppGlobals(AppGlobals);
    Days.SetPlanner(&PlannerMD);
    Days.SetNumberOfDays(3);
    Days.SetDay(kp::DateTimeToDayCount(QDateTime(QDate(2024, 3, 4), QTime())));
    // The pop-ups take their colour from the globals when they are made.
    PopMD = std::make_unique<TfrmPopPlanner>(nullptr);
    PopMR = std::make_unique<TfrmPopPlannerMR>(nullptr);
    PopMD->SetPlanner(&PlannerMD, &Days);
    PopMD->OnUpdateHeaders = [this] { ++HeaderUpdates; };
    PopMR->SetPlanner(&PlannerMR);
  }
  void TearDown() override {
    PopMD.reset();
    PopMR.reset();
    Days.SetPlanner(nullptr);
    AppGlobals = FSaved;
  }

  TAppGlobals FSaved;
  kp::TPlanner PlannerMD;
  kp::TPlanner PlannerMR;
  kp::TDBDaySource Days{nullptr};
  std::unique_ptr<TfrmPopPlanner> PopMD;
  std::unique_ptr<TfrmPopPlannerMR> PopMR;
  int HeaderUpdates = 0;
};

TEST_F(PopupTest, HoursTypedBecomeTheCellsOfThePlanner) {
  PopMD->show();
  // The planner's defaults in hours: cells 0 to 47 and 16 to 40 of 30 minutes.
  EXPECT_EQ(PopMD->UnitIndex(), 4);
  EXPECT_EQ(PopMD->seStart->value(), 0);
  EXPECT_EQ(PopMD->seEnd->value(), 24);
  EXPECT_EQ(PopMD->seActiveStart->value(), 8);
  EXPECT_EQ(PopMD->seActiveEnd->value(), 20);
  EXPECT_EQ(PopMD->seScale->value(), 24);
  EXPECT_EQ(PopMD->seColumns->value(), 3);
  EXPECT_EQ(PopMD->MonthCalendar1->selectedDate(), QDate(2024, 3, 4));
  EXPECT_EQ(PlannerMD.DisplayEnd(), 47) << "showing the pop-up changes nothing";

  TypeInto(PopMD->seStart, 7);
  TypeInto(PopMD->seEnd, 19);
  TypeInto(PopMD->seActiveEnd, 17);
  EXPECT_EQ(PlannerMD.DisplayStart(), 14);
  EXPECT_EQ(PlannerMD.DisplayEnd(), 37);
  // The working time counts from the first shown cell.
  EXPECT_EQ(PlannerMD.ActiveStart(), 2);
  EXPECT_EQ(PlannerMD.ActiveEnd(), 20);
  EXPECT_EQ(PopMD->seEnd->minimum(), 8);
  EXPECT_EQ(PopMD->seStart->maximum(), 18);
  EXPECT_EQ(PopMD->seActiveStart->maximum(), 16);
  TypeInto(PopMD->seScale, 40);
  EXPECT_EQ(PlannerMD.DisplayScale(), 40);
  PopMD->grab().save(ImagePath(QStringLiteral("popplanner.png")));

  // Another unit keeps the cells: they cover other hours, which the pop-up
  // shows the next time it opens.
  ClickRadio(PopMD->UnitButtons[5]);
  EXPECT_EQ(PlannerMD.DisplayUnit(), 60);
  EXPECT_EQ(PlannerMD.DisplayStart(), 14);
  EXPECT_EQ(PlannerMD.DisplayEnd(), 37);
  PopMD->hide();
  PopMD->show();
  EXPECT_EQ(PopMD->seStart->value(), 14);
  EXPECT_EQ(PopMD->seEnd->value(), 24) << "38 held at the edit's largest";
  EXPECT_EQ(PopMD->seActiveStart->value(), 16);
}

TEST_F(PopupTest, TheUnitsIndexFollowsThePlanner) {
  const struct {
    int Minutes;
    int Index;
  } cases[] = {{5, 0}, {6, 1}, {10, 2}, {15, 3}, {30, 4}, {60, 5}, {20, 5}};  // 20 leaves the index
  for (const auto& c : cases) {
    PlannerMR.SetDisplayUnit(c.Minutes);
    PopMR->show();
    EXPECT_EQ(PopMR->UnitIndex(), c.Index) << c.Minutes;
    PopMR->hide();
  }
  constexpr int kUnits[] = {5, 6, 10, 15, 30, 60};
  for (int index = 0; index < 6; ++index) {
    PopMR->show();
    ClickRadio(PopMR->UnitButtons[index]);
    EXPECT_EQ(PlannerMR.DisplayUnit(), kUnits[index]);
    PopMR->hide();
  }
}

TEST_F(PopupTest, ColumnWidthsStayAutomaticOrTheZoomedOneAboveTheSmallest) {
  PopMR->show();
  EXPECT_EQ(PopMR->seMin->value(), 0);
  TypeInto(PopMR->seMin, 0);
  EXPECT_EQ(PopMR->seMax->value(), 0);
  EXPECT_EQ(PlannerMR.PositionWidth(), 0);
  EXPECT_EQ(PlannerMR.PositionZoomWidth(), 0);
  TypeInto(PopMR->seMax, 40);
  EXPECT_EQ(PlannerMR.PositionZoomWidth(), 40);
  TypeInto(PopMR->seMin, 50);
  EXPECT_EQ(PopMR->seMax->value(), 51);
  EXPECT_EQ(PlannerMR.PositionWidth(), 50);
  EXPECT_EQ(PlannerMR.PositionZoomWidth(), 51);
  PopMR->grab().save(ImagePath(QStringLiteral("popplannermr.png")));
}

TEST_F(PopupTest, DaysAndTheFirstDayOfTheMultiDayPlanner) {
  PopMD->show();
  TypeInto(PopMD->seColumns, 5);
  EXPECT_EQ(Days.NumberOfDays(), 5);
  EXPECT_EQ(PlannerMD.Positions(), 5);
  EXPECT_GE(HeaderUpdates, 1);
  // A click on the 15th in the calendar's month.
  auto* view = PopMD->MonthCalendar1->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  QModelIndex fifteenth;
  for (int row = 1; row < view->model()->rowCount() && !fifteenth.isValid(); ++row)
    for (int column = 1; column < view->model()->columnCount(); ++column) {
      const QModelIndex index = view->model()->index(row, column);
      if (index.data().toString() == QStringLiteral("15")) {
        fifteenth = index;
        break;
      }
    }
  ASSERT_TRUE(fifteenth.isValid());
  const int updates = HeaderUpdates;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(fifteenth).center());
  EXPECT_EQ(kp::DayCountToDateTime(Days.Day()).date(), QDate(2024, 3, 15));
  EXPECT_EQ(HeaderUpdates, updates + 1);
}

TEST_F(PopupTest, PrintsOverThePagesAskedForWhenTheSetUpDialogIsConfirmed) {
  kp::testing::TImagePrinter printer;
  kp::TPrinterServiceScope scope(printer);
  int settings = 0;
  PopMR->OnPrintSettings = [&settings](kp::TPlanner& Planner) {
    ++settings;
    Planner.PrintOptions().Header = QStringList{QStringLiteral("vintera:Quib"), Planner.CaptionTitle()};
    Planner.PrintOptions().HeaderSize = 550;
    Planner.PrintOptions().Orientation = kp::TPrintOrientation::poPortrait;
  };
  PopMR->show();
  TypeInto(PopMR->sePages, 3);
  ClickRadio(PopMR->rbLandscape);
  QTest::mouseClick(PopMR->btnPrint, Qt::LeftButton);
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(printer.SetupCalls, 1);
  EXPECT_EQ(printer.Orientation, kp::TPrintOrientation::poLandscape);
  ASSERT_EQ(printer.Pages.size(), 3u);
  EXPECT_GT(printer.Pages[0].width(), printer.Pages[0].height());

  printer.SetupAnswer = false;
  printer.Pages.clear();
  QTest::mouseClick(PopMR->btnPrint, Qt::LeftButton);
  EXPECT_EQ(printer.SetupCalls, 2);
  EXPECT_TRUE(printer.Pages.empty()) << "cancelled: nothing printed";
}

// The booking page's icon handler: opens the pop-up modally, or closes the
// one it opened. The close icon and Escape reach it, and the pop-up opens
// again after.
TEST_F(PopupTest, CloseIconAndEscapeCloseThroughTheIconHandler) {
  bool menuOpen = false;
  int result = -1;
  const auto iconClick = [&] {
    menuOpen = !menuOpen;
    if (!menuOpen)
      PopMD->done(QDialog::Rejected);
    else
      result = PopMD->exec();
  };
  PopMD->OnIconClick = iconClick;
  for (const bool escape : {true, false, true}) {
    result = -1;
    QObject scope;  // a shot still pending when the iteration ends goes with it
    QTimer::singleShot(0, &scope, [&] {
      ASSERT_TRUE(PopMD->isVisible());
      if (escape)
        QTest::keyClick(PopMD.get(), Qt::Key_Escape);
      else
        QTest::mouseClick(PopMD->Image1, Qt::LeftButton);
    });
    iconClick();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(menuOpen);
    EXPECT_FALSE(PopMD->isVisible());
  }
}

}  // namespace
}  // namespace popups_test
}  // namespace quib::testing

// The booking page beside another workstation: a second program process
// (workstation_helper, the administrator) books on the same data folder
// while Berta, a standard user, works on the page with mouse and keys. What
// the other stores shows on the multi-day planner at a click on the
// resource's row, at the list's refresh and after a move its booking
// refused, and on the multi-resource planner as its tab is clicked; Berta cannot delete a resource,
// the other's bookings on it among its own, by any road (Ctrl+Entf in the
// list, the data module's tables); an administrator can. A move of a
// booking the other deleted writes into no other row. A right click on each
// list opens its column dialog.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include "app/controls/columnsdlg.h"
#include "app/controls/myrxdbgrid.h"
#include "app/data/tests/remotedata.h"
#include "app/data/tests/workstationprocess.h"
#include "app/pages/booking/tests/bookingpage.h"

namespace quib::testing::page {
namespace workstations_test {
namespace {

// The other workstation: its data module on the folder, ready to book
// resource 1 on the race day (RaceTime) as the administrator.
class TOtherProcess : public TWorkstationProcess {
 public:
  using TWorkstationProcess::TWorkstationProcess;
  // Books quarter-hours [Start, End): "booked", "refused" or the failure.
  std::string Book(int Start, int End) { return Ask("book " + std::to_string(Start) + " " + std::to_string(End)); }
};

class TwoWorkstationsTest : public BookingPage {
 protected:
  // The grid's row that shows Text in the column of FieldName, clicked.
  static void ClickRow(TMyRXDBGrid* Grid, const QString& FieldName, const QString& Text) {
    int column = -1;
    for (int i = 0; i < Grid->Columns().Count(); ++i)
      if (Grid->Columns()[i].FieldName() == FieldName) column = i;
    ASSERT_GE(column, 0);
    const kp::TDBTableModel& model = Grid->Model();
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r)
      if (model.index(r, column).data().toString() == Text) row = r;
    ASSERT_GE(row, 0) << Text.toStdString();
    const QRect cell = Grid->CellRect(Grid->IndicatorOffset() + column, row + Grid->TitleOffset());
    QWidget* target = Grid->childAt(cell.center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(Grid, cell.center()));
    Settle();
  }
  // The multi-day planner on the race day.
  TPlanner& RaceDay() {
    TPlanner& md = MD();
    FPage->DBDaySourceMD.SetDay(RaceTime(0));
    FPage->UpdateHeadersMD();
    FPage->DBDaySourceMD.Reload();
    return md;
  }
  int ResourceCount() {
    kc::TKELVORQuery& query = Query(QStringLiteral("SELECT COUNT(*) FROM Ressourcen"));
    query.Open();
    return query.Fields()[0]->AsInteger();
  }
};

TEST_F(TwoWorkstationsTest, ARowClickAndTheRefreshShowTheOtherWorkstationsNewBooking) {
  TPlanner& md = RaceDay();
  ClickRow(FPage->gdResso, QStringLiteral("Bezeichnung"), QStringLiteral("Besprechung 1"));
  const int before = md.ItemCount();
  TOtherProcess other(FFolder.path());
  ASSERT_TRUE(other.Ready());

  // 10:00 to 11:00, booked elsewhere: a click on the resource's row shows it.
  ASSERT_EQ(other.Book(40, 44), "booked");
  ClickRow(FPage->gdResso, QStringLiteral("Bezeichnung"), QStringLiteral("Besprechung 1"));
  ASSERT_EQ(md.ItemCount(), before + 1);
  bool found = false;
  for (int i = 0; i < md.ItemCount(); ++i)
    found = found || (std::abs(md.Items(i).ItemStartTime() - RaceTime(40)) < 1e-6 &&
                      std::abs(md.Items(i).ItemEndTime() - RaceTime(44)) < 1e-6);
  EXPECT_TRUE(found);
  // 12:00 to 13:00: the list's refresh button shows it.
  ASSERT_EQ(other.Book(48, 52), "booked");
  QToolButton* refresh = FPage->DBNavigator2->Button(kp::TNavigateBtn::nbRefresh);
  ASSERT_TRUE(refresh->isVisible());
  QTest::mouseClick(refresh, Qt::LeftButton);
  Settle();
  EXPECT_EQ(md.ItemCount(), before + 2);
  EXPECT_TRUE(FDialogs.Texts.empty());
}

// A move onto a slot the other workstation booked after the planner last
// read its bookings: the planner shows the slot free, the clash check of the
// write refuses the move, and, as its message says, the planner is brought
// up to date at once: the other booking shows, the moved one stays put.
TEST_F(TwoWorkstationsTest, ARefusedMoveShowsTheOtherWorkstationsBookingAtOnce) {
  AddBooking("B1", 1, 2, RaceTime(36), RaceTime(40), "Vortrag", "", 0x00F0D0A0);  // 9:00 to 10:00, Berta's
  FDm->tblBuchungenMD.Refresh();
  TPlanner& md = RaceDay();
  ClickRow(FPage->gdResso, QStringLiteral("Bezeichnung"), QStringLiteral("Besprechung 1"));
  ASSERT_NE(Item(md, "B1"), nullptr);
  TOtherProcess other(FFolder.path());
  ASSERT_TRUE(other.Ready());
  ASSERT_EQ(other.Book(44, 48), "booked");  // 11:00 to 12:00
  const int items = md.ItemCount();

  const int cellsPerHour = 60 / md.DisplayUnit();
  Drag(md, Grab(md, "B1"), md.CellRect(0, 11 * cellsPerHour).center());
  Settle();
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kConflict});
  EXPECT_DOUBLE_EQ(Row(QStringLiteral("B1")).Start, RaceTime(36));
  ASSERT_NE(Item(md, "B1"), nullptr);
  EXPECT_NEAR(Item(md, "B1")->ItemStartTime(), RaceTime(36), 1e-6);
  ASSERT_EQ(md.ItemCount(), items + 1);
  bool shown = false;
  for (int i = 0; i < md.ItemCount(); ++i)
    shown = shown || std::abs(md.Items(i).ItemStartTime() - RaceTime(44)) < 1e-6;
  EXPECT_TRUE(shown);
}

// The administrator moves a booking after the other workstation deleted it:
// the edit finds its row changed and reads the data anew, and then writes
// nothing into the row that is current after that reading (Carl's, which the
// administrator may change); every other booking stays.
TEST_F(TwoWorkstationsTest, AMoveOfABookingDeletedElsewhereWritesIntoNoOtherRow) {
  LogIn(1, true);
  TPlanner& mr = MR();
  ASSERT_NE(Item(mr, "K1"), nullptr);
  QList<TRow> others;
  for (const char* key : {"K2", "K3", "K4", "K5"}) others << Row(QString::fromLatin1(key));
  TOtherProcess other(FFolder.path());
  ASSERT_TRUE(other.Ready());
  ASSERT_EQ(other.Ask("deletebooking K1"), "deleted");

  Drag(mr, Grab(mr, "K1"), Grab(mr, "K1") + QPoint(0, 2 * mr.DisplayScale()));  // an hour later
  Settle();
  EXPECT_EQ(Bookings(), 4);
  int i = 0;
  for (const char* key : {"K2", "K3", "K4", "K5"}) {
    const TRow row = Row(QString::fromLatin1(key));
    EXPECT_DOUBLE_EQ(row.Start, others[i].Start) << key;
    EXPECT_DOUBLE_EQ(row.Ende, others[i].Ende) << key;
    ++i;
  }
}

// The "Planer Ressource" tab, clicked while the other workstation booked
// on its day out of sight, shows the new booking.
TEST_F(TwoWorkstationsTest, TheResourcePlannersTabShowsTheOtherWorkstationsNewBooking) {
  FPage->MonthCalendar1Click(RaceTime(0));
  ClickTab(1);
  TPlanner& mr = *FPage->DBPlannerMR;
  const int before = mr.ItemCount();
  ClickTab(0);
  TOtherProcess other(FFolder.path());
  ASSERT_TRUE(other.Ready());
  ASSERT_EQ(other.Book(40, 44), "booked");
  EXPECT_EQ(mr.ItemCount(), before);
  ClickTab(1);
  EXPECT_EQ(mr.ItemCount(), before + 1);
  bool found = false;
  for (int i = 0; i < mr.ItemCount(); ++i)
    found = found || (std::abs(mr.Items(i).ItemStartTime() - RaceTime(40)) < 1e-6 &&
                      std::abs(mr.Items(i).ItemEndTime() - RaceTime(44)) < 1e-6);
  EXPECT_TRUE(found);
  EXPECT_FALSE(FPage->DBDaySourceMR.Stale());
  EXPECT_TRUE(FDialogs.Texts.empty());
}

TEST_F(TwoWorkstationsTest, OnlyAnAdministratorDeletesAResourceWithItsBookings) {
  TOtherProcess other(FFolder.path());
  ASSERT_TRUE(other.Ready());
  ASSERT_EQ(other.Book(40, 44), "booked");  // the administrator's, on "Besprechung 1"
  const int bookings = Bookings();
  const int resources = ResourceCount();

  // Berta: Ctrl+Entf on the row is refused before any question.
  MD();
  TMyRXDBGrid* list = FPage->gdResso;
  ClickRow(list, QStringLiteral("Bezeichnung"), QStringLiteral("Besprechung 1"));
  FDialogs.Answers = {kp::mrYes, kp::mrYes};
  QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kResourceDeleteRefused});
  EXPECT_EQ(Bookings(), bookings);
  EXPECT_EQ(ResourceCount(), resources);
  // Nor through either of the data module's resource tables.
  for (TMPVTable* table : {&FDm->tblRessoBuch, &FDm->tblResso}) {
    FDialogs.Texts.clear();
    FDialogs.Answers = {kp::mrYes};
    ASSERT_TRUE(table->Locate(QStringLiteral("RessourceID"), kp::TVariant(1), kp::TLocateOptions{}));
    EXPECT_THROW(table->Delete(), kp::EAbort);
    EXPECT_EQ(FDialogs.Texts, std::vector<QString>{kResourceDeleteRefused});
    EXPECT_EQ(Bookings(), bookings);
    EXPECT_EQ(ResourceCount(), resources);
  }
  // Nor a user (with the bookings), nor the clean-up of bookings by date.
  FDialogs.Texts.clear();
  ASSERT_TRUE(FDm->tblBenutzer.Locate(QStringLiteral("BenutzerID"), kp::TVariant(3), kp::TLocateOptions{}));
  EXPECT_THROW(FDm->tblBenutzer.Delete(), kp::EAbort);
  FDm->BuchungenCleanDate(At(0, 0, 30), true);
  EXPECT_EQ(FDialogs.Texts, (std::vector<QString>{kUserDeleteRefused, kCleanUpRefused}));
  EXPECT_EQ(Bookings(), bookings);

  // The administrator: both questions, then the resource goes with every
  // booking on it, the other workstation's too.
  LogIn(1, true);
  FDialogs.Texts.clear();
  FDialogs.Answers = {kp::mrYes, kp::mrYes};
  ClickRow(list, QStringLiteral("Bezeichnung"), QStringLiteral("Besprechung 1"));
  QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
  Settle();
  ASSERT_EQ(FDialogs.Texts.size(), 2u);
  EXPECT_EQ(FDialogs.Texts[0], QStringLiteral("Datensatz löschen?"));
  EXPECT_EQ(ResourceCount(), resources - 1);
  // K1, K2, K4 and the other's booking were on "Besprechung 1".
  EXPECT_EQ(Bookings(), bookings - 4);
}

TEST_F(TwoWorkstationsTest, ARightClickOnEachListOpensItsColumnDialog) {
  for (int tab : {0, 2}) {
    FPage->PageControl1->setCurrentIndex(tab);
    Settle();
    TMyRXDBGrid* grid = tab == 0 ? FPage->gdResso : FPage->gdBuchungen;
    EXPECT_TRUE(grid->AllowColumnsDlg());
    QString title;
    QObject scope;  // a shot still pending when the iteration ends goes with it
    QTimer::singleShot(0, &scope, [&title] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      title = dialog->windowTitle();
      dialog->close();
    });
    const QRect cell = grid->CellRect(grid->IndicatorOffset() + 1, grid->TitleOffset());
    QWidget* target = grid->childAt(cell.center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, target->mapFrom(grid, cell.center()));
    Settle();
    EXPECT_EQ(title, QStringLiteral("Tabellengitter anpassen")) << tab;
  }
}

}  // namespace
}  // namespace workstations_test
}  // namespace quib::testing::page

// What another workstation stores, the program's window takes in the moment
// it looks, though it runs with its tables open and read since before: the
// login finds a user made there with the one-time password given there,
// refuses a password replaced there and a user deleted there, and takes a
// group changed there; a page opened, or brought to the front again, shows
// the bookings and user groups stored there. The other workstation is a
// second program process (workstation_helper) on the same base folder.
#include <cmath>
#include <string>

#include <QCoreApplication>
#include <QLineEdit>

#include "app/controls/myrxdbgrid.h"
#include "app/data/tests/workstationprocess.h"
#include "app/pages/booking/buchungen.h"
#include "app/pages/users/user.h"
#include "app/shell/tests/windowtest.h"
#include "foundation/os/os.h"

namespace quib::testing {
namespace otherworkstation_test {
namespace {

class TOtherWorkstationTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    Sql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Besprechung 1', 'Raum')"));
  }

  // Whether the login of Name with Password went through (else the failure
  // dialog showed, and only it).
  bool LogsIn(const QString& Name, const QString& Password) {
    FTasks.Requests.clear();
    LogInByKeys(Name, Password);
    if (LoggedIn()) return true;
    EXPECT_EQ(FTasks.Requests.size(), 1u) << Name.toStdString();
    EXPECT_EQ(FTasks.Requests.at(0).Instruction, QStringLiteral("Benutzername oder Passwort falsch!"));
    return false;
  }
  bool LogsInOneTime(const QString& Name, const QString& OneTime, const QString& NewPassword) {
    LogInOneTime(Name, OneTime, NewPassword);
    return LoggedIn();
  }
  // Signed out again, at the login page, its fields emptied.
  void SignOut() {
    FMain->SignOut();
    Settle();
    ASSERT_FALSE(LoggedIn());
    ASSERT_NE(frmLogin, nullptr);
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // The group the users page's grid shows for the user named Name.
  static QString GroupShown(const QString& Name) {
    if (frmUser == nullptr) return QStringLiteral("no users page");
    const kp::TDBTableModel& model = frmUser->gdUser->Model();
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.index(row, 0).data().toString() == Name) return model.index(row, 1).data().toString();
    return QStringLiteral("not shown");
  }
  // The multi-day planner shows a booking from Start to End.
  static bool PlannerShows(double Start, double End) {
    if (frmBuchungen == nullptr) return false;
    const kp::TPlanner& planner = *frmBuchungen->DBPlannerMD;
    for (int i = 0; i < planner.ItemCount(); ++i)
      if (std::abs(planner.Items(i).ItemStartTime() - Start) < 1e-6 &&
          std::abs(planner.Items(i).ItemEndTime() - End) < 1e-6)
        return true;
    return false;
  }
};

TEST_F(TOtherWorkstationTest, LoginsAndPagesTakeInWhatTheOtherStored) {
  // This workstation reads its tables before the other one starts: Erika
  // logs in (to the booking page) and out.
  ASSERT_TRUE(LogsIn(QStringLiteral("Erika"), kErikaPassword));
  ASSERT_EQ(Current(), kPageBuchungen);
  SignOut();
  TWorkstationProcess other(BaseFolder(), "--base");
  ASSERT_TRUE(other.Ready());

  // A user made there, with the one-time password given there: taken, and
  // an own password chosen at once.
  EXPECT_FALSE(LogsIn(QStringLiteral("Tom"), QStringLiteral("tom1")));
  ASSERT_EQ(other.Ask("adduser Tom tom1"), "added 4");
  EXPECT_TRUE(LogsInOneTime(QStringLiteral("Tom"), QStringLiteral("tom1"), QStringLiteral("Tom-Eigen-1")));
  EXPECT_EQ(FMain->UserLine(), QStringLiteral("Angemeldet: Tom"));
  SignOut();
  // A new one-time password given there: the password before it is refused.
  ASSERT_EQ(other.Ask("onetime Tom tom2"), "set");
  EXPECT_FALSE(LogsIn(QStringLiteral("Tom"), QStringLiteral("Tom-Eigen-1")));
  EXPECT_TRUE(LogsInOneTime(QStringLiteral("Tom"), QStringLiteral("tom2"), QStringLiteral("Tom-Eigen-2")));
  SignOut();
  // Deleted there: refused.
  ASSERT_EQ(other.Ask("deleteuser 4"), "deleted");
  EXPECT_FALSE(LogsIn(QStringLiteral("Tom"), QStringLiteral("Tom-Eigen-2")));

  // Erika made an administrator there, and a booking stored there today on
  // the one resource: her login has the right, and the booking page opened
  // shows the booking.
  const double today = std::floor(kelvor::LocalNow());
  ASSERT_EQ(other.Ask("bookday " + std::to_string(static_cast<int>(today)) + " 40 44"), "booked");
  ASSERT_EQ(other.Ask("group Erika Administrator"), "changed");
  ASSERT_TRUE(LogsIn(QStringLiteral("Erika"), kErikaPassword));
  EXPECT_TRUE(AdminLoggedIn());
  ClickEntry("hlBuchungen");
  Settle();
  ASSERT_EQ(Current(), kPageBuchungen);
  EXPECT_TRUE(PlannerShows(today + 40 / 96.0, today + 44 / 96.0));

  // A group changed there shows on the users page opened after it, and
  // again after the page was behind another one.
  FMessages.Texts.clear();
  ASSERT_EQ(other.Ask("group Neu Administrator"), "changed");
  ClickEntry("hlBenutzer");
  Settle();
  ASSERT_EQ(Current(), kPageUser);
  EXPECT_EQ(GroupShown(QStringLiteral("Neu")), QStringLiteral("Administrator"));
  // Changed back there, a second booking and a second resource stored:
  // both pages, brought to the front again, show them.
  ASSERT_EQ(other.Ask("group Neu Standardnutzer"), "changed");
  ASSERT_EQ(other.Ask("bookday " + std::to_string(static_cast<int>(today)) + " 48 52"), "booked");
  ASSERT_EQ(other.Ask("resource Besprechung-2"), "added");
  ClickEntry("hlBuchungen");
  Settle();
  ASSERT_EQ(Current(), kPageBuchungen);
  EXPECT_TRUE(PlannerShows(today + 48 / 96.0, today + 52 / 96.0));
  EXPECT_EQ(frmBuchungen->gdResso->Model().rowCount(), 2);
  EXPECT_EQ(frmBuchungen->DBDaySourceMR.NumberOfResources(), 2);
  ClickEntry("hlBenutzer");
  Settle();
  EXPECT_EQ(GroupShown(QStringLiteral("Neu")), QStringLiteral("Standardnutzer"));
  Screenshot("andere-arbeitsstation-benutzer.png");
  EXPECT_TRUE(FMessages.Texts.empty());
}

}  // namespace
}  // namespace otherworkstation_test
}  // namespace quib::testing

// A login's rights over its life, in the program's window on a first-run
// data folder: after "Abmelden" no page, key or right that reads or changes
// data is left until the next login; a user deleted by the administrator on
// another workstation (a second program process) books nothing more, is told
// so and is back at the login.
#include <string>

#include <QCommandLinkButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/data/tests/workstationprocess.h"
#include "app/pages/booking/buchungen.h"
#include "app/shell/tests/windowtest.h"
#include "platform/data/core/exceptions.h"
#include "platform/planner/tests/plannerdrag.h"

namespace quib::testing {
namespace signout_test {
namespace {

class TSignOutTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    Sql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Besprechung 1', 'Raum')"));
    dm->tblResso.Refresh();
  }

  // Only the login page is there, showing nobody logged in.
  void ExpectSignedOut() {
    EXPECT_FALSE(LoggedIn());
    EXPECT_EQ(PageCount(), 1);
    EXPECT_EQ(Current(), kPageLogin);
    EXPECT_EQ(FMain->UserLine(), QStringLiteral("Angemeldet:"));
    EXPECT_TRUE(FMain->NavigationPanel()->isHidden());
    ASSERT_NE(frmLogin, nullptr);
    EXPECT_FALSE(frmLogin->LoggedIn());
    EXPECT_EQ(frmLogin->btnLogIn->text(), QStringLiteral("Anmelden"));
    EXPECT_TRUE(frmLogin->edLoginName->isEnabled());
    EXPECT_FALSE(frmLogin->tiBuchungen->isEnabled());
  }
};

TEST_F(TSignOutTest, SigningOutLeavesNoDataPageKeyOrRightUntilTheNextLogin) {
  LogInAdministrator();
  ASSERT_TRUE(AdminLoggedIn());
  ClickEntry("hlBuchungen");
  ASSERT_EQ(Current(), kPageBuchungen);
  ClickEntry("hlRessourcen");
  ClickEntry("hlInfo");
  ClickEntry("hlLogin");
  ASSERT_EQ(Current(), kPageLogin);
  ASSERT_EQ(PageCount(), 4);

  QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);  // "Abmelden"
  ExpectSignedOut();
  Screenshot("signout-abgemeldet.png");

  // No key, entry or task item brings a page back.
  QTest::keyClick(FMain->ClientArea(), Qt::Key_Tab, Qt::ControlModifier);
  QTest::mouseClick(frmLogin->tiBuchungen, Qt::LeftButton);
  for (int tag : {0, 1, 2, 3, 4}) {
    QObject entry;
    entry.setProperty("Tag", tag);
    FMain->BereicheClick(&entry);
  }
  ExpectSignedOut();

  // The data's own rights ask for a login as well: the last user's are gone.
  FMessages.Texts.clear();
  ASSERT_TRUE(dm->tblResso.Locate(QStringLiteral("Bezeichnung"), kp::TVariant(QStringLiteral("Besprechung 1")), {}));
  EXPECT_THROW(dm->tblResso.Delete(), kp::EAbort);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen")), 1);
  TMPVTable& bookings = dm->tblBuchungenMR;
  bookings.Append();
  bookings.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(1);
  bookings.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(AppGlobals.Benutzer.ID);
  bookings.FieldByName(QStringLiteral("Start"))->SetAsDateTime(45000.5);
  bookings.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(45000.6);
  EXPECT_THROW(bookings.Post(), kp::EAbort);
  if (bookings.State() != kp::TDataSetState::dsBrowse) bookings.Cancel();
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 0);
  ASSERT_EQ(FMessages.Texts.size(), 2u);
  EXPECT_EQ(FMessages.Texts[0], kResourceDeleteRefused);
  EXPECT_EQ(FMessages.Texts[1],
            QStringLiteral("Sie sind nicht der Besitzer dieses Eintrages, daher können Sie ihn nicht bearbeiten!"));

  // The next login carries that user's rights and no more.
  LogInByKeys(QStringLiteral("Erika"), kErikaPassword);
  EXPECT_TRUE(LoggedIn());
  EXPECT_FALSE(AdminLoggedIn());
  EXPECT_EQ(Current(), kPageBuchungen);
  EXPECT_EQ(FMain->UserLine(), QStringLiteral("Angemeldet: Erika Muster"));
  EXPECT_TRUE(FMain->NavigationPanel()->isHidden());
}

TEST_F(TSignOutTest, AUserDeletedOnAnotherWorkstationBooksNothingAndIsSignedOut) {
  LogInByKeys(QStringLiteral("Erika"), kErikaPassword);
  auto* page = dynamic_cast<TfrmBuchungen*>(FMain->Page(kPageBuchungen));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(LoggedIn());
  const int erika = AppGlobals.Benutzer.ID;

  TWorkstationProcess other(AppGlobals.Folders.DatenDir);
  ASSERT_TRUE(other.Ready());
  ASSERT_EQ(other.Ask("deleteuser " + std::to_string(erika)), "deleted");

  // Her page is still open: a new booking by selection and Einfg.
  page->PageControl1->setCurrentIndex(TfrmBuchungen::kDayTab);
  kp::TPlanner& planner = *page->DBPlannerMD;
  kelvor::platform::testing::Drag(planner, planner.CellRect(0, 20).center(), planner.CellRect(0, 21).center());
  FMessages.Texts.clear();
  QTest::keyClick(&planner, Qt::Key_Insert);
  ASSERT_EQ(FMessages.Texts.size(), 1u);
  EXPECT_EQ(FMessages.Texts[0], kOwnUserGone);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 0);
  EXPECT_FALSE(LoggedIn());
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  ExpectSignedOut();
  EXPECT_EQ(frmBuchungen, nullptr);
  Screenshot("signout-geloescht.png");
}

}  // namespace
}  // namespace signout_test
}  // namespace quib::testing

// A login's rights over its life, in the program's window on a first-run
// data folder: after "Abmelden" no page, key or right that reads or changes
// data is left until the next login; a user deleted by the administrator on
// another workstation (a second program process) books, moves, edits and
// deletes nothing more, by any road, is told so and is back at the login;
// an administrator made a standard user there is judged by that group at
// his next write: nothing written, the administrators' pages closed, still
// logged in.
#include <functional>
#include <string>

#include <QCommandLinkButton>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/controls/hllabel.h"
#include "app/common/picklist.h"
#include "app/data/tests/workstationprocess.h"
#include "app/pages/booking/buchungen.h"
#include "app/pages/login/login.h"
#include "app/pages/login/newpassword.h"
#include "app/pages/login/passwords.h"
#include "app/pages/options/optionen.h"
#include "app/pages/pages.h"
#include "app/pages/resources/resso.h"
#include "app/pages/users/user.h"
#include "app/shell/tests/windowtest.h"
#include "platform/data/core/exceptions.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbedit.h"
#include "platform/planner/tests/plannerdrag.h"

namespace quib::testing {
namespace signout_test {
namespace {

using kelvor::platform::testing::Drag;

class TSignOutTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    Sql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Besprechung 1', 'Raum')"));
    dm->tblResso.Refresh();
  }

  // A user who logs in with Password; the number the row got.
  int AddUser(const QString& Login, const QString& Password, const QString& Group) {
    auto insert = MainQuery(QStringLiteral("INSERT INTO Benutzer (Name, Hash, Nutzergruppe, LoginName, NoDelete) "
                                           "VALUES (:L, :H, :G, :L, FALSE)"));
    insert->ParamByName(QStringLiteral("L"))->SetAsString(Login);
    insert->ParamByName(QStringLiteral("H"))->SetAsString(PasswordDigest(Password));
    insert->ParamByName(QStringLiteral("G"))->SetAsString(Group);
    insert->ExecSQL();
    for (TMPVTable* users : {&dm->tblBenutzer, &dm->tblBenutzerLocate}) users->Refresh();
    auto number = MainQuery(QStringLiteral("SELECT BenutzerID FROM Benutzer WHERE LoginName = :L"));
    number->ParamByName(QStringLiteral("L"))->SetAsString(Login);
    number->Open();
    return number->Fields()[0]->AsInteger();
  }
  // Monday, 4 March 2024, at an hour.
  static double At(int Hour) { return 45355 + Hour / 24.0; }
  static void Book(const QString& Key, int Resource, int Owner, int FromHour, int ToHour) {
    auto insert = MainQuery(QStringLiteral("INSERT INTO Buchungen (Plannerkey, RessourceID, BenutzerID, Start, Ende, "
                                           "Titel) VALUES (:K, :R, :B, :S, :E, :K)"));
    insert->ParamByName(QStringLiteral("K"))->SetAsString(Key);
    insert->ParamByName(QStringLiteral("R"))->SetAsInteger(Resource);
    insert->ParamByName(QStringLiteral("B"))->SetAsInteger(Owner);
    insert->ParamByName(QStringLiteral("S"))->SetAsDateTime(At(FromHour));
    insert->ParamByName(QStringLiteral("E"))->SetAsDateTime(At(ToHour));
    insert->ExecSQL();
  }
  // A booking's stored span and title, as one text.
  static QString Stored(const QString& Key) {
    auto query = MainQuery(QStringLiteral("SELECT Start, Ende, Titel FROM Buchungen WHERE Plannerkey = :K"));
    query->ParamByName(QStringLiteral("K"))->SetAsString(Key);
    query->Open();
    if (query->IsEmpty()) return QString();
    return QString::number(query->Fields()[0]->AsDateTime(), 'f', 6) + u' ' +
           QString::number(query->Fields()[1]->AsDateTime(), 'f', 6) + u' ' + query->Fields()[2]->AsString();
  }
  // The booking page's day planner on the day of the bookings, on resource 1.
  static kp::TPlanner& DayPlanner() {
    EXPECT_NE(frmBuchungen, nullptr);
    TfrmBuchungen& page = *frmBuchungen;
    page.PageControl1->setCurrentIndex(TfrmBuchungen::kDayTab);
    EXPECT_TRUE(dm->tblRessoBuch.Locate(QStringLiteral("RessourceID"), kp::TVariant(1), {}));
    page.DBDaySourceMD.SetDay(At(0));
    page.UpdateHeadersMD();
    page.DBDaySourceMD.Reload();
    return *page.DBPlannerMD;
  }
  // Where a drag grabs a booking's item: the middle of its first cell.
  static QPoint Grab(kp::TPlanner& Planner, const QString& Key) {
    kp::TPlannerItem* item = Planner.FindItemByKey(Key);
    EXPECT_NE(item, nullptr) << Key.toStdString();
    if (item == nullptr) return QPoint();
    const QRect r = Planner.ItemRect(*item);
    return QPoint(r.center().x(), r.top() + Planner.DisplayScale() / 2);
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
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

// Every road by which a booking of hers is written or deleted, taken by a
// user whom the administrator deleted on the other workstation after the
// page showed her booking: the reason, and nothing written (another's
// booking beside hers stays as it is), and she is back at the login. Each
// road has a new user of that name.
TEST_F(TSignOutTest, ADeletedUsersEveryBookingRoadTellsHerAndEndsTheLogin) {
  Book(QStringLiteral("A1"), 1, 1, 12, 13);  // the administrator's
  const QString beside = Stored(QStringLiteral("A1"));
  const QString password = QStringLiteral("Sonnenblume");
  using TRoad = std::function<void(TfrmBuchungen& Page, kp::TPlanner& Planner, const QString& Key)>;
  const auto click = [](kp::TPlanner& Planner, const QString& Key, Qt::Key Key2) {
    QTest::mouseClick(Planner.viewport(), Qt::LeftButton, Qt::NoModifier, Grab(Planner, Key));
    QTest::keyClick(&Planner, Key2);
  };
  struct {
    const char* Name;
    TRoad Take;
  } const roads[] = {
      {"move",
       [](TfrmBuchungen&, kp::TPlanner& Planner, const QString& Key) {
         Drag(Planner, Grab(Planner, Key), Grab(Planner, Key) + QPoint(0, 4 * Planner.DisplayScale()));
       }},
      {"resize",
       [](TfrmBuchungen&, kp::TPlanner& Planner, const QString& Key) {
         const QRect r = Planner.ItemRect(*Planner.FindItemByKey(Key));
         Drag(Planner, QPoint(r.center().x(), r.bottom() - 1), QPoint(r.center().x(), r.bottom() + 60));
       }},
      {"in-place edit", [&](TfrmBuchungen&, kp::TPlanner& Planner, const QString& Key) { click(Planner, Key, Qt::Key_Return); }},
      {"F2", [&](TfrmBuchungen&, kp::TPlanner& Planner, const QString& Key) { click(Planner, Key, Qt::Key_F2); }},
      {"item editor",
       [](TfrmBuchungen&, kp::TPlanner& Planner, const QString& Key) {
         // An editor that opened anyway is closed unchanged.
         QObject scope;
         QTimer::singleShot(50, &scope, [] {
           if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
         });
         QTest::mouseDClick(Planner.viewport(), Qt::LeftButton, Qt::NoModifier, Grab(Planner, Key));
       }},
      {"Entf", [&](TfrmBuchungen&, kp::TPlanner& Planner, const QString& Key) { click(Planner, Key, Qt::Key_Delete); }},
      {"the list's delete button",
       [](TfrmBuchungen& Page, kp::TPlanner&, const QString&) {
         QTest::mouseClick(Page.DBNavigator1->Button(kp::TNavigateBtn::nbDelete), Qt::LeftButton);
       }},
  };
  TWorkstationProcess other(AppGlobals.Folders.DatenDir);
  ASSERT_TRUE(other.Ready());
  int round = 0;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    const int frieda = AddUser(QStringLiteral("Frieda"), password, QStringLiteral("Standardnutzer"));
    const QString key = QStringLiteral("F%1").arg(++round);
    Book(key, 1, frieda, 9, 10);
    LogInByKeys(QStringLiteral("Frieda"), password);
    ASSERT_TRUE(LoggedIn());
    ASSERT_NE(frmBuchungen, nullptr);
    TfrmBuchungen& page = *frmBuchungen;
    kp::TPlanner& planner = DayPlanner();
    ASSERT_NE(planner.FindItemByKey(key), nullptr);
    if (std::string(road.Name) == "the list's delete button") {
      page.PageControl1->setCurrentIndex(TfrmBuchungen::kListTab);
      Settle();
      ASSERT_TRUE(dm->qryBuchRessoUser.Locate(QStringLiteral("Plannerkey"), kp::TVariant(key), {}));
    }

    ASSERT_EQ(other.Ask("deleteuser " + std::to_string(frieda)), "deleted");
    FMessages.Texts.clear();
    FMessages.Answers = {kp::mrYes};
    road.Take(page, planner, key);
    EXPECT_EQ(FMessages.Texts, std::vector<QString>{kOwnUserGone});
    EXPECT_EQ(Stored(QStringLiteral("A1")), beside);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 1);
    Settle();
    ExpectSignedOut();
    EXPECT_EQ(frmBuchungen, nullptr);
  }
}

// The administrator "Chef" is made a standard user on the other workstation
// while his pages are open; each of his administrator's writes that follows,
// on whichever page, is refused with the reason and writes nothing: the new
// resource "Saal 3", "Saal 2" with its bookings, his group set back to
// "Administrator", Erika's booking moved, the clean-up. The resources,
// users and options pages close, the navigation hides, and he goes on as a
// standard user at the booking page.
TEST_F(TSignOutTest, ADemotedAdministratorIsJudgedByTheGroupStoredAtEachWrite) {
  const QString password = QStringLiteral("Chef-Geheim");
  const int chef = AddUser(QStringLiteral("Chef"), password, QStringLiteral("Administrator"));
  Sql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Saal 2', 'Raum')"));
  dm->tblResso.Refresh();
  Book(QStringLiteral("E1"), 1, 2, 9, 10);  // Erika's
  Book(QStringLiteral("E2"), 2, 2, 9, 10);  // Erika's, in "Saal 2"
  WritePickList(AppGlobals.Folders.CbxDir + kCategoryListFile, {QStringLiteral("Raum")});
  const QString e1 = Stored(QStringLiteral("E1"));
  const auto entry = [this](const char* Name) { ClickEntry(Name); };
  struct {
    const char* Name;
    const char* Entry;  // the navigation entry of the page the write is made on
    std::function<void()> Write;
    std::vector<QString> Texts;
  } const writes[] = {
      {"Saal 3 added", "hlRessourcen",
       [] {
         auto* page = dynamic_cast<TfrmResso*>(frmMain->Page(kPageResso));
         ASSERT_NE(page, nullptr);
         QTest::mouseClick(page->DBNavigator1->Button(kp::TNavigateBtn::nbInsert), Qt::LeftButton);
         QTest::keyClicks(page->edBezeichnung, QStringLiteral("Saal 3"));
         page->cbxKategorie->setFocus();
         QTest::keyClick(page->cbxKategorie, Qt::Key_Down);
         QTest::mouseClick(page->DBNavigator1->Button(kp::TNavigateBtn::nbPost), Qt::LeftButton);
       },
       {kAdminRightsGone}},
      {"Saal 2 deleted with its bookings", "hlRessourcen",
       [] {
         auto* page = dynamic_cast<TfrmResso*>(frmMain->Page(kPageResso));
         ASSERT_NE(page, nullptr);
         ASSERT_TRUE(dm->tblResso.Locate(QStringLiteral("Bezeichnung"), kp::TVariant(QStringLiteral("Saal 2")), {}));
         page->mnuRessorDel->trigger();
       },
       {QStringLiteral("Ressource löschen?"), kAdminRightsGone}},
      {"his group set back", "hlBenutzer",
       [chef] {
         auto* page = dynamic_cast<TfrmUser*>(frmMain->Page(kPageUser));
         ASSERT_NE(page, nullptr);
         ASSERT_TRUE(dm->tblBenutzer.Locate(QStringLiteral("BenutzerID"), kp::TVariant(chef), {}));
         // The list read again shows his group as stored now.
         QTest::mouseClick(page->DBNavigator1->Button(kp::TNavigateBtn::nbRefresh), Qt::LeftButton);
         ASSERT_EQ(page->cbxNutzergruppe->currentText(), QStringLiteral("Standardnutzer"));
         page->cbxNutzergruppe->setFocus();
         QTest::keyClick(page->cbxNutzergruppe, Qt::Key_Up);
         ASSERT_EQ(page->cbxNutzergruppe->currentText(), QStringLiteral("Administrator"));
         QTest::mouseClick(page->DBNavigator1->Button(kp::TNavigateBtn::nbPost), Qt::LeftButton);
       },
       {kAdminRightsGone}},
      {"Erika's booking moved", "hlBuchungen",
       [] {
         kp::TPlanner& planner = DayPlanner();
         Drag(planner, Grab(planner, QStringLiteral("E1")),
              Grab(planner, QStringLiteral("E1")) + QPoint(0, 4 * planner.DisplayScale()));
       },
       {kAdminRightsGone}},
      {"bookings cleaned up", "hlOptionen",
       [] {
         auto* page = dynamic_cast<TfrmOptionen*>(frmMain->Page(kPageOptionen));
         ASSERT_NE(page, nullptr);
         QTest::mouseClick(page->btnClean, Qt::LeftButton);
       },
       {QStringLiteral("Buchungen ermitteln und löschen?\r\nDer Vorgang kann nicht rückgängig gemacht werden!"),
        kAdminRightsGone}},
  };
  TWorkstationProcess other(AppGlobals.Folders.DatenDir);
  ASSERT_TRUE(other.Ready());
  const std::string setChef = "setgroup " + std::to_string(chef) + " ";
  bool shot = false;
  for (const auto& write : writes) {
    SCOPED_TRACE(write.Name);
    // An administrator again, logged in anew, with every page of his open.
    ASSERT_EQ(other.Ask(setChef + "Administrator"), "set");
    if (LoggedIn()) QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);
    dm->tblBenutzer.Refresh();
    LogInByKeys(QStringLiteral("Chef"), password);
    ASSERT_TRUE(AdminLoggedIn());
    for (const char* name : {"hlOptionen", "hlBuchungen", "hlRessourcen", "hlBenutzer", write.Entry}) entry(name);

    ASSERT_EQ(other.Ask(setChef + "Standardnutzer"), "set");
    FMessages.Texts.clear();
    FMessages.Answers = {kp::mrYes, kp::mrYes};
    write.Write();
    EXPECT_EQ(FMessages.Texts, write.Texts);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Ressourcen")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen")), 2);
    EXPECT_EQ(Stored(QStringLiteral("E1")), e1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE LoginName = 'Chef' AND "
                                   "Nutzergruppe = 'Standardnutzer'")),
              1);
    Settle();
    for (const QString& name : kAdminPages) EXPECT_TRUE(FMain->IsChildFormMissing(name)) << name.toStdString();
    EXPECT_TRUE(FMain->NavigationPanel()->isHidden());
    EXPECT_TRUE(LoggedIn());
    EXPECT_FALSE(AdminLoggedIn());
    EXPECT_EQ(Current(), kPageBuchungen);
    if (!shot) Screenshot("rechte-entzogen.png");
    shot = true;
  }
}

}  // namespace
}  // namespace signout_test
}  // namespace quib::testing

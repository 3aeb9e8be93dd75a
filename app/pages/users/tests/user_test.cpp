// The users page on real tables, driven with the mouse and keys: a user
// deleted with the bookings only after both questions, the built-in
// administrator kept, nothing deleted when the user's row is locked
// elsewhere, a one-time password given by an administrator and changed at
// that user's next login, the groups offered, new users and the
// administrator's row through the navigator, the finder left behind.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data/datafolder.h"
#include "app/pages/login/newpassword.h"
#include "app/controls/quickfinder.h"
#include "app/pages/resources/tests/adminpagetest.h"
#include "app/pages/users/onetimepassword.h"
#include "platform/dbcontrols/controls/dbcombobox.h"
#include "platform/dbcontrols/controls/dbedit.h"

namespace quib::testing {
namespace user_test {
namespace {

// Drives the users page inside the main form with mouse, keys and menu actions, then checks the
// outcome through SQL counts and the fields of the open tables. The expected numbers rest on three
// users, listed by name as Admin, Erika Muster and Neu, with one booking for user 1 and two for
// user 2. Answers to message boxes and handlers for modal dialogs are set up before the action
// that raises them, because that action returns only when the dialogs are done.
const QString kUserPageQuestion = QStringLiteral("Benutzer löschen?");
const QString kUserCascadeQuestion = QStringLiteral(
    "Wenn Sie den Benutzer löschen, werden auch alle verbundenen Buchungen gelöscht.\r\nSoll der Benutzer gelöscht "
    "werden ?");
const QString kProtected =
    QStringLiteral("Dieser Benutzer kann nicht gelöscht werden, da er als Administrator gebraucht wird.");

// Adds the shortcuts these tests repeat to the fixture of the admin pages. Users() counts in the
// database by SQL, while Field() reads the record the cursor of tblBenutzer stands on, so a test
// first brings the cursor to the right row with ClickRow or Locate.
class TUserPageTest : public TAdminPageTest {
 protected:
  TfrmUser* Open() {
    FMain->resize(1280, 860);
    FMain->ShowUserPage();
    EXPECT_NE(frmUser, nullptr);
    return frmUser;
  }
  int Users() { return Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer")); }
  QString Field(const char* Name) { return dm->tblBenutzer.FieldByName(QString::fromLatin1(Name))->AsString(); }
  // Every value the control table holds.
  QStringList ControlValues() {
    QStringList values;
    // The loop moves the cursor of tblSys and leaves it at the end. Values come in table order
    // with duplicates kept, so two results can be compared as whole lists.
    for (dm->tblSys.First(); !dm->tblSys.Eof(); dm->tblSys.Next())
      values << dm->tblSys.FieldByName(QStringLiteral("Wert"))->AsString();
    return values;
  }
};

TEST_F(TUserPageTest, UserGoesWithItsBookingsAndTheAdministratorStays) {
  TfrmUser* page = Open();
  struct TCase {
    int Row;  // Admin, Erika Muster, Neu by name
    std::deque<int> Answers;
    QStringList Texts;
    int UsersLeft;
  };
  // The cases run one after another on the same data, so the deletion that succeeds stands last. A
  // No to either question, or the administrator's row, leaves three users and Erika's two
  // bookings; Yes twice leaves two users and none of her bookings. The administrator's own booking
  // must survive all four.
  const TCase cases[] = {
      {1, {kp::mrNo}, {kUserPageQuestion}, 3},
      {1, {kp::mrYes, kp::mrNo}, {kUserPageQuestion, kUserCascadeQuestion}, 3},
      {0, {kp::mrYes}, {kUserPageQuestion, kProtected}, 3},
      {1, {kp::mrYes, kp::mrYes}, {kUserPageQuestion, kUserCascadeQuestion}, 2},
  };
  for (const TCase& c : cases) {
    ClickRow(page->gdUser, c.Row);
    // Texts collects across actions; emptied here, it holds just the boxes of this case, compared
    // below in their order.
    FDialogs.Texts.clear();
    FDialogs.Answers = c.Answers;
    page->mnuUserDel->trigger();
    EXPECT_EQ(QStringList(FDialogs.Texts.begin(), FDialogs.Texts.end()), c.Texts);
    // A transaction left open by a refused or finished deletion would swallow the next case's
    // work.
    EXPECT_FALSE(dm->KELVORDatabase1.InTransaction());
    EXPECT_EQ(Users(), c.UsersLeft);
    EXPECT_EQ(Bookings("BenutzerID = 2"), c.UsersLeft == 3 ? 2 : 0);
    EXPECT_EQ(Bookings("BenutzerID = 1"), 1);
  }
}

TEST_F(TUserPageTest, LockedUserRowDeletesNothing) {
  TfrmUser* page = Open();
  // A named object, not a temporary: it must live until the end of the test, so that the row is
  // still held when the deletion is tried.
  const TRowHolder holder(QStringLiteral("Benutzer"), QStringLiteral("LoginName"), QStringLiteral("Erika"));

  ClickRow(page->gdUser, 1);
  // Two Yes get past both questions to the deletion itself; the No answers the third box, the one
  // reporting the lock.
  FDialogs.Answers = {kp::mrYes, kp::mrYes, kp::mrNo};
  page->mnuUserDel->trigger();
  ASSERT_EQ(FDialogs.Texts.size(), 3u);
  EXPECT_TRUE(FDialogs.Texts[2].contains(QStringLiteral("gesperrt")));
  EXPECT_FALSE(dm->KELVORDatabase1.InTransaction());
  EXPECT_EQ(Users(), 3);
  // Her bookings must still be there as well: a deletion that fails at the user's row may not
  // leave the user without them.
  EXPECT_EQ(Bookings("BenutzerID = 2"), 2);
}

TEST_F(TUserPageTest, OneTimePasswordMustBeChangedAtTheUsersNextLogin) {
  TfrmUser* page = Open();
  ClickRow(page->gdUser, 2);  // Neu: no password yet, cannot log in
  ASSERT_EQ(Field("LoginName"), QStringLiteral("Neu"));
  QString shown;
  FDialogs.Answers = {kp::mrYes};
  // Set before the trigger, since the menu action blocks in exec() until this handler has clicked
  // OK. The text is copied out because the dialog is gone once the action returns.
  WhenModal<TfrmOneTimePassword>([&shown](TfrmOneTimePassword* Dialog) {
    shown = Dialog->txtPassword->text();
    EXPECT_EQ(Dialog->lblUser->text(), QStringLiteral("Einmal-Passwort für Neu:"));
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
  });
  page->mnuPasswordSet->trigger();
  ASSERT_EQ(shown.size(), 16);
  EXPECT_EQ(Field("Hash"), PasswordDigest(shown));
  // The digest in Hash looks the same for both kinds of password; what makes this one temporary is
  // the row in tblSys that carries the same digest.
  EXPECT_TRUE(IsOneTimePassword(dm->tblSys, Field("Hash")));
  EXPECT_FALSE(ControlValues().contains(shown));  // only its digest is kept
  EXPECT_TRUE(FDialogs.Texts.back().startsWith(QStringLiteral("Das Einmal-Passwort wurde vergeben.")));

  // Neu logs in with it and must choose an own password first.
  FMain->obLogin();
  // The login click below opens this dialog and waits for it, so the handler has to be in place
  // first.
  WhenModal<TfrmNewPassword>([](TfrmNewPassword* Dialog) {
    QTest::keyClicks(Dialog->txtNew, QStringLiteral("Eigenes-1"));
    QTest::keyClicks(Dialog->txtNewAgain, QStringLiteral("Eigenes-1"));
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
  });
  frmLogin->edLoginName->setText(QStringLiteral("Neu"));
  frmLogin->edPasswort->setText(shown);
  QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);
  EXPECT_TRUE(frmLogin->LoggedIn());
  EXPECT_TRUE(FTasks.Requests.empty());
  // The login may leave the cursor on another record, so Neu is looked up again before Field()
  // reads the Hash.
  dm->tblBenutzer.Locate(QStringLiteral("LoginName"), kp::TVariant(QStringLiteral("Neu")), {});
  EXPECT_EQ(Field("Hash"), PasswordDigest(QStringLiteral("Eigenes-1")));
  EXPECT_FALSE(IsOneTimePassword(dm->tblSys, Field("Hash")));
}

TEST_F(TUserPageTest, OneTimePasswordRefusedOrCancelledChangesNothing) {
  TfrmUser* page = Open();
  ClickRow(page->gdUser, 1);  // Erika keeps her own password
  const QString before = Field("Hash");
  const QStringList marks = ControlValues();

  // A No to the first question ends the action before the dialog is made, hence a single text and
  // no handler.
  FDialogs.Answers = {kp::mrNo};
  page->mnuPasswordSet->trigger();
  EXPECT_EQ(FDialogs.Texts.size(), 1u);
  FDialogs.Answers = {kp::mrYes};
  WhenModal<TfrmOneTimePassword>([](TfrmOneTimePassword* Dialog) {
    Dialog->txtPassword->setText(QStringLiteral("x"));
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);  // too short: refused, the dialog stays
    EXPECT_TRUE(Dialog->isVisible());
    Dialog->txtPassword->setText(QStringLiteral("Zeichen-\u20AC-\u4E2D"));  // not storable
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
    EXPECT_TRUE(Dialog->isVisible());
    QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton);
  });
  page->mnuPasswordSet->trigger();
  // Texts is not cleared between the two runs: the question answered No, the question answered
  // Yes, then the two refusals make four. The refusals are therefore at indexes 2 and 3.
  EXPECT_EQ(FDialogs.Texts.size(), 4u);
  EXPECT_EQ(FDialogs.Texts[2], QStringLiteral("Das Passwort muss min. 2 Zeichen lang sein!"));
  EXPECT_EQ(FDialogs.Texts[3], QStringLiteral("Das Passwort enthält Zeichen, die nicht gespeichert werden können."));
  dm->tblBenutzer.Locate(QStringLiteral("LoginName"), kp::TVariant(QStringLiteral("Erika")), {});
  EXPECT_EQ(Field("Hash"), before);
  // Comparing the whole control table shows that no mark was left behind for a password that was
  // never given.
  EXPECT_EQ(ControlValues(), marks);
}

TEST_F(TUserPageTest, GroupsOfferedAreTheBuiltInOnesThenTheListFile) {
  TfrmUser* page = Open();
  struct TCase {
    const char* File;  // nullptr: no list file
    QStringList Groups;
  };
  const QString admin = QStringLiteral("Administrator");
  const QString standard = QStringLiteral("Standardnutzer");
  // The first case expects Standardnutzer twice: the file's lines are appended to the built-in
  // groups without removing duplicates. The last case needs a file it can remove, because
  // QFile::remove returns false for a missing one, so it follows the cases that write it.
  const TCase cases[] = {
      {"G\xE4ste\r\nStandardnutzer\r\n", {admin, standard, QStringLiteral("Gäste"), standard}},
      {"", {admin, standard}},
      {nullptr, {admin, standard}},
  };
  for (const TCase& c : cases) {
    if (c.File != nullptr)
      WriteListFile(kGroupListFile, QString::fromLatin1(c.File));
    else
      ASSERT_TRUE(QFile::remove(AppGlobals.Folders.CbxDir + kGroupListFile));
    // Opening the popup emits dropDown, on which the page reads the list file again; without it
    // the box would keep the items of the previous case.
    page->cbxNutzergruppe->showPopup();
    page->cbxNutzergruppe->hidePopup();
    EXPECT_EQ(page->cbxNutzergruppe->Items(), c.Groups);
  }
}

TEST_F(TUserPageTest, NavigatorAddsAStandardUserAndTheAdministratorRowKeepsItsName) {
  TfrmUser* page = Open();
  page->mnuUserAdd->trigger();
  EXPECT_EQ(page->focusWidget(), page->edName);
  EXPECT_EQ(page->cbxNutzergruppe->currentText(), QStringLiteral("Standardnutzer"));
  QTest::keyClicks(page->edName, QStringLiteral("Otto Gast"));
  page->edLoginName->setFocus();
  QTest::keyClicks(page->edLoginName, QStringLiteral("otto"));
  Press(page->DBNavigator1, kp::TNavigateBtn::nbPost);
  // Group, NoDelete and the missing Hash were not typed: they show what a new record is given by
  // itself. Without a Hash the user cannot log in until a password is set.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE Name = 'Otto Gast' AND LoginName = 'otto' AND "
                                 "Nutzergruppe = 'Standardnutzer' AND NoDelete = FALSE AND Hash IS NULL")),
            1);

  ClickRow(page->gdUser, 0);
  ASSERT_EQ(Field("LoginName"), QStringLiteral("Admin"));
  page->edName->setFocus();
  page->edName->selectAll();
  QTest::keyClicks(page->edName, QStringLiteral("Chef"));
  Press(page->DBNavigator1, kp::TNavigateBtn::nbPost);
  // Chef was typed over the name and posted, yet the stored row must still be called Admin.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE Name = 'Admin' AND LoginName = 'Admin' AND "
                                 "Nutzergruppe = 'Administrator'")),
            1);

  ClickRow(page->gdUser, 1);
  page->edName->setFocus();
  QTest::keyClicks(page->edName, QStringLiteral("x"));
  Press(page->DBNavigator1, kp::TNavigateBtn::nbCancel);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE Name = 'Erika Muster'")), 1);
  EXPECT_EQ(page->edName->text(), QStringLiteral("Erika Muster"));
}

// The page made and shown reads the history of the current user once; back
// in front after another page, it reads it again, with what changed meanwhile.
TEST_F(TUserPageTest, TheHistoryIsReadOnceAsThePageComesAndAgainWhenItComesBack) {
  int runs = 0;
  // The handler holds a reference to the local counter, so it has to be taken off again before the
  // test returns.
  dm->qryUserBuchungen.AfterExecute = [&runs](QObject*) { ++runs; };
  TfrmUser* page = Open();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Field("Name"), QStringLiteral("Admin"));
  EXPECT_EQ(Rows(dm->qryUserBuchungen), 1);
  FMain->ShowResourcePage();
  // Booked while another page is in front: the count of runs may rise to 2 only by the return to
  // the users page, and the second row proves that this run fetched fresh data.
  Book(kBeamer, 1, 46002.375, QStringLiteral("Wartung"));
  FMain->ShowUserPage();
  EXPECT_EQ(frmUser, page);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Rows(dm->qryUserBuchungen), 2);
  dm->qryUserBuchungen.AfterExecute = nullptr;
}

// Erika's history outgrows the rows its first read makes; her bookings of
// both resources start together.
TEST_F(TUserPageTest, LastButtonOfTheHistoryShowsTheOldestBookingAndPriorWalksBack) {
  BookPairs(160, {kBeamer, kErika, "B "}, {kRaum, kErika, "R "});
  TfrmUser* page = Open();
  ClickRow(page->gdUser, 1);
  // Stops here if the click hit another row, as the walk below would then check the wrong user's
  // history.
  ASSERT_EQ(Field("Name"), QStringLiteral("Erika Muster"));
  ExpectLastWalksBackTheHistory(page, dm->qryUserBuchungen, "BenutzerID", kErika);
}

TEST_F(TUserPageTest, ClosingThePageLeavesNoFilterOnTheUsers) {
  TfrmUser* page = Open();
  ClickRow(page->gdUser, 1);
  Screenshot(page, "user_page.png");
  QTest::keyClicks(page->Quickfinder1, QStringLiteral("eri"));
  EXPECT_EQ(Rows(dm->tblBenutzer), 1);
  // The pages are closed with the finder's text still in place, so the filter has to be lifted by
  // the closing itself.
  FMain->CloseDataPages();
  EXPECT_FALSE(dm->tblBenutzer.Filtered());
  EXPECT_EQ(Rows(dm->tblBenutzer), 3);  // the login finds every user again
}

}  // namespace
}  // namespace user_test
}  // namespace quib::testing

// The login page on a first-run data folder: logins by exact name and digest,
// the failure dialog and its slowing, the one-time password changed at the
// first login, users without a password, the master password setting,
// administrators and other users, logout and the password dialog's checks.
#include <QCommandLinkButton>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include "app/pages/login/login.h"
#include "app/pages/login/newpassword.h"
#include "app/pages/login/passwords.h"
#include "app/shell/tests/shelltest.h"

namespace quib::testing {
namespace login_test {
namespace {

// Drives the login page inside the shell fixture and checks what it does to the main window, the
// user table and the recorded dialogs. Most tests go through Login(), which fills the fields and
// clicks the button, and then read the page, the shell and the lists of requests and messages.
// Waiting times are read from the fixture's clock. Tests that expect the password dialog register
// a handler for it first, since it opens during the click.
class TLoginTest : public TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    // The throttle is one static object for the whole process. Without this reset, failures
    // counted by an earlier test would add waits here and spoil the clock values.
    LoginThrottle().Succeeded();
    RegisterLoginPage();
    FMain->obLogin();
    // A fatal failure in SetUp keeps googletest from running the test body, which would use the
    // null pointer.
    ASSERT_NE(frmLogin, nullptr);
  }

  // Call it only while nobody is logged in: the same button logs the current user out.
  void Login(const QString& Name, const QString& Password) {
    frmLogin->edLoginName->setText(Name);
    frmLogin->edPasswort->setText(Password);
    QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);
  }
  QString StoredHash(const QString& Login) {
    // Moves the shared table to the user's row and reads the hash there. The result of Locate is
    // not looked at, so the name must be one that exists.
    dm->tblBenutzer.Locate(QStringLiteral("LoginName"), kp::TVariant(Login), {});
    return dm->tblBenutzer.FieldByName(QStringLiteral("Hash"))->AsString();
  }
  bool FailedOnce() const {
    // The count must be exactly 1, so a request left over from an earlier step makes this false.
    // Tests that fail more than once clear the list in between.
    return FTasks.Requests.size() == 1 && FTasks.Requests[0].Title == QStringLiteral("Login fehlgeschlagen") &&
           FTasks.Requests[0].Instruction == QStringLiteral("Benutzername oder Passwort falsch!");
  }
};

TEST_F(TLoginTest, WrongNamesAndPasswordsFailWithTheDialogAndChangeNothing) {
  struct TCase {
    const char* Name;
    QString Password;
  };
  const TCase cases[] = {
      {"Erika", QStringLiteral("falsch")},
      {"erika", kErikaPassword},  // login names compare with letter case
      {"Niemand", kErikaPassword},
      {"Neu", QString()},  // no password set: not even the empty one logs in
      {"Neu", QStringLiteral("x")},
  };
  for (const TCase& c : cases) {
    FTasks.Requests.clear();
    Login(QString::fromUtf8(c.Name), c.Password);
    EXPECT_TRUE(FailedOnce()) << c.Name;
    EXPECT_FALSE(frmLogin->LoggedIn());
    EXPECT_TRUE(frmLogin->edPasswort->isEnabled());
    // A failed login must not touch the shell either: no user is shown and the navigation stays
    // hidden.
    EXPECT_TRUE(FMain->UserLine().isEmpty());
    EXPECT_TRUE(FMain->NavigationPanel()->isHidden());
  }
}

TEST_F(TLoginTest, RepeatedFailuresAreSlowedAndASuccessEndsTheSlowing) {
  for (int i = 0; i < 3; ++i) Login(QStringLiteral("Erika"), QStringLiteral("falsch"));
  // The clock still shows its starting value of 7, so no wait was added.
  EXPECT_EQ(FClock.Now, 7u);  // the first three answer at once
  Login(QStringLiteral("Erika"), QStringLiteral("falsch"));
  // The fourth failure waits 1000 ms, which takes the clock past 1007, and the fifth waits 2000
  // ms. Both checks are lower bounds, so a little extra time on the clock does no harm.
  EXPECT_GT(FClock.Now, 7u + 1000);
  const uint32_t afterFourth = FClock.Now;
  Login(QStringLiteral("Erika"), QStringLiteral("falsch"));
  EXPECT_GT(FClock.Now - afterFourth, 2000u);
  // A wait delays the answer but does not replace it: each of the five failures has shown its
  // dialog.
  EXPECT_EQ(FTasks.Requests.size(), 5u);

  Login(QStringLiteral("Erika"), kErikaPassword);
  EXPECT_TRUE(frmLogin->LoggedIn());
  EXPECT_EQ(LoginThrottle().Failures(), 0u);
}

TEST_F(TLoginTest, StandardUserLandsOnTheBookingsWithoutNavigation) {
  Login(QStringLiteral("Erika"), kErikaPassword);
  EXPECT_TRUE(FTasks.Requests.empty());
  EXPECT_EQ(AppGlobals.Benutzer.Name, QStringLiteral("Erika Muster"));
  EXPECT_EQ(AppGlobals.Benutzer.Gruppe, QStringLiteral("Standardnutzer"));
  EXPECT_FALSE(AppGlobals.Benutzer.IsAdmin);
  EXPECT_EQ(FMain->UserLine(), QStringLiteral("Angemeldet: Erika Muster"));
  EXPECT_EQ(frmLogin->Label4->text(), QStringLiteral("Angemeldet: Erika Muster"));
  EXPECT_TRUE(FMain->NavigationPanel()->isHidden());
  EXPECT_EQ(FMain->ClientArea()->currentSubWindow()->widget()->objectName(), kPageBuchungen);
  EXPECT_EQ(frmLogin->btnLogIn->text(), QStringLiteral("Abmelden"));
  EXPECT_FALSE(frmLogin->edLoginName->isEnabled());
  // The name box is emptied and locked during the session; Label4 shows who is logged in.
  EXPECT_TRUE(frmLogin->edLoginName->text().isEmpty());
  EXPECT_TRUE(frmLogin->tiBuchungen->isEnabled());

  // Logging out empties the line and gives the fields back.
  QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);
  EXPECT_FALSE(frmLogin->LoggedIn());
  EXPECT_EQ(frmLogin->btnLogIn->text(), QStringLiteral("Anmelden"));
  // Before the first login the line is empty, but after a logout the bare caption remains, so a
  // check for an empty line would fail here.
  EXPECT_EQ(FMain->UserLine(), QStringLiteral("Angemeldet:"));
  EXPECT_TRUE(frmLogin->edLoginName->isEnabled());
  EXPECT_FALSE(frmLogin->tiBuchungen->isEnabled());
  EXPECT_FALSE(frmLogin->btnPasswort->isEnabled());
}

TEST_F(TLoginTest, OneTimePasswordMustBeChangedAtTheFirstLogin) {
  // Cancelling the change leaves the administrator logged out.
  WhenModal<TfrmNewPassword>([](TfrmNewPassword* Dialog) { QTest::mouseClick(Dialog->btnCancel, Qt::LeftButton); });
  Login(QStringLiteral("Admin"), kAdminOneTime);
  EXPECT_FALSE(frmLogin->LoggedIn());
  // The stored hash is untouched, so the next login is sent into the change again. No failure
  // dialog appears, because the typed password was right.
  EXPECT_TRUE(IsOneTimePassword(dm->tblSys, StoredHash(QStringLiteral("Admin"))));
  EXPECT_TRUE(FTasks.Requests.empty());

  // Filled by the handler below, which has to be registered before Login: the dialog is answered
  // while the click is still being processed.
  QString offeredOld;
  WhenModal<TfrmNewPassword>([&offeredOld](TfrmNewPassword* Dialog) {
    offeredOld = Dialog->txtOld->text();
    QTest::keyClicks(Dialog->txtNew, QStringLiteral("Neu-Geheim"));
    QTest::keyClicks(Dialog->txtNewAgain, QStringLiteral("Neu-Geheim"));
    QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
  });
  Login(QStringLiteral("Admin"), kAdminOneTime);
  // The page hands the typed one-time password to the old password's box, so the user only enters
  // the new one twice.
  EXPECT_EQ(offeredOld, kAdminOneTime);
  EXPECT_TRUE(frmLogin->LoggedIn());
  EXPECT_TRUE(AppGlobals.Benutzer.IsAdmin);
  EXPECT_FALSE(FMain->NavigationPanel()->isHidden());  // an administrator sees the navigation
  EXPECT_EQ(FMain->ClientArea()->currentSubWindow()->widget(), frmLogin);  // and stays here
  EXPECT_EQ(StoredHash(QStringLiteral("Admin")), PasswordDigest(QStringLiteral("Neu-Geheim")));
  EXPECT_FALSE(IsOneTimePassword(dm->tblSys, StoredHash(QStringLiteral("Admin"))));
  EXPECT_EQ(FMessages.Texts.back(), QStringLiteral("Das Passwort wurde geändert."));

  // The one-time password is gone; the new one works.
  QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);
  Login(QStringLiteral("Admin"), kAdminOneTime);
  // Holds without clearing the list, because nothing earlier in this test raised a request.
  EXPECT_TRUE(FailedOnce());
  Login(QStringLiteral("Admin"), QStringLiteral("Neu-Geheim"));
  EXPECT_TRUE(frmLogin->LoggedIn());
}

TEST_F(TLoginTest, LeavingTheNameOfAUserWithoutPasswordOffersNoPasswordOfHisOwn) {
  frmLogin->edLoginName->setText(QStringLiteral("Neu"));
  // Called directly, so the test does not depend on the keyboard focus really leaving the field.
  frmLogin->edLoginNameExit();
  ASSERT_EQ(FMessages.Texts.size(), 1u);
  EXPECT_TRUE(FMessages.Texts[0].contains(QStringLiteral("Einmal-Passwort")));
  EXPECT_FALSE(frmLogin->btnPasswort->isEnabled());
  // Leaving the field only informs; it must not store a password for the user.
  EXPECT_TRUE(StoredHash(QStringLiteral("Neu")).isEmpty());

  frmLogin->edLoginName->setText(QStringLiteral("Erika"));
  frmLogin->edLoginNameExit();
  EXPECT_TRUE(frmLogin->btnPasswort->isEnabled());
}

TEST_F(TLoginTest, MasterPasswordLogsInAnExistingUserAsAdministratorOnlyWhenSet) {
  // With no master password set, the text is just a wrong password for Erika.
  Login(QStringLiteral("Erika"), QStringLiteral("Generalschluessel"));
  EXPECT_TRUE(FailedOnce());
  SetMasterPassword(AppGlobals.IFiles.QuibIni, QStringLiteral("Generalschluessel"));
  FTasks.Requests.clear();
  Login(QStringLiteral("Niemand"), QStringLiteral("Generalschluessel"));
  EXPECT_TRUE(FailedOnce());  // the user is still checked
  Login(QStringLiteral("Erika"), QStringLiteral("Generalschluessel"));
  EXPECT_TRUE(frmLogin->LoggedIn());
  // Erika is in the group "Standardnutzer", so the administrator rights here can only come from
  // the master password.
  EXPECT_TRUE(AppGlobals.Benutzer.IsAdmin);
  EXPECT_EQ(AppGlobals.Benutzer.Name, QStringLiteral("Erika Muster"));
  EXPECT_FALSE(FMain->NavigationPanel()->isHidden());
}

TEST_F(TLoginTest, PasswordDialogChecksOldRepetitionAndLengthInOrder) {
  struct TCase {
    const char* Old;
    const char* New;
    const char* Again;
    const char* Message;  // nullptr: accepted
  };
  // Each refused row fails at one check and passes those before it. The second shows that an empty
  // old password does not match a stored digest; in the fourth, "a" is repeated correctly but has
  // 1 character where the message demands 2.
  const TCase cases[] = {
      {"falsch", "ab", "ab", "Das alte Passwort war nicht korrekt!"},
      {"", "ab", "ab", "Das alte Passwort war nicht korrekt!"},
      {"alt", "ab", "ac", "Das neue Passwort und die Wiederholung stimmten nicht \u00FCberein!"},
      {"alt", "a", "a", "Das Passwort muss min. 2 Zeichen lang sein!"},
      {"alt", "ab", "ab", nullptr},
  };
  for (const TCase& c : cases) {
    FMessages.Texts.clear();
    // A new dialog for each row, so that neither the result nor New is carried over from the row
    // before.
    TfrmNewPassword dialog(frmLogin);
    dialog.Old = PasswordDigest(QStringLiteral("alt"));
    dialog.txtOld->setText(QString::fromUtf8(c.Old));
    dialog.txtNew->setText(QString::fromUtf8(c.New));
    dialog.txtNewAgain->setText(QString::fromUtf8(c.Again));
    dialog.btnOkClick();
    if (c.Message) {
      ASSERT_EQ(FMessages.Texts.size(), 1u);
      EXPECT_EQ(FMessages.Texts[0], QString::fromUtf8(c.Message));
      // A refusal calls neither accept nor reject, so the result keeps its initial 0.
      EXPECT_EQ(dialog.result(), 0);
      EXPECT_TRUE(dialog.New.isEmpty());
    } else {
      EXPECT_TRUE(FMessages.Texts.empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.New, QStringLiteral("ab"));
    }
  }
}

}  // namespace
}  // namespace login_test
}  // namespace quib::testing

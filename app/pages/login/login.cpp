// The login page: its controls, the login and logout, the user lookup when
// the name is left, and the password change.
#include "app/pages/login/login.h"

#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/controls/gradpanel.h"
#include "app/data/datamodule.h"
#include "app/pages/login/newpassword.h"
#include "app/pages/login/passwords.h"
#include "app/shell/look.h"
#include "app/shell/mainform.h"
#include "app/shell/pagefactory.h"
#include "platform/base/controls.h"
#include "platform/base/inifile.h"
#include "platform/base/taskdialog.h"

namespace quib {

namespace kp = kelvor::platform;

// Runs the login page: it finds the user by name, checks the password, and switches the page and
// the main window between signed out and signed in. LocateUser moves tblBenutzer to the user's
// record, and the later steps read that current record through UserField, so it has to succeed
// first. LoginSucceeded copies the record into AppGlobals.Benutzer. Whether someone is signed in
// is kept in the "Tag" property of btnLogIn, 1 or 0, which also decides whether a click logs in or
// out. This pointer names the page built last, until that page is destroyed.
TfrmLogin* frmLogin = nullptr;

namespace {

const QString kLoggedIn = QStringLiteral("Angemeldet: ");
const QString kFormStorageSection = QStringLiteral("Login");
const QString kLoginPanelAlignKey = QStringLiteral("Panel1.Align");
// Stored values of the panel's alignment: 5 means it fills the page, and any other number read
// counts as not filling it.
constexpr int kLoginAlignNone = 0;
constexpr int kLoginAlignClient = 5;

const TMsgDlgButtons kInformOk{TMsgDlgBtn::mbOK};

void Inform(const QString& Text) {
  CenteredMessageDlg(Text, TMsgDlgType::mtInformation, kInformOk, TMsgDlgBtn::mbOK);
}

// Reads from whichever record the table stands on, so the result belongs to the typed user only
// after LocateUser has returned true.
kp::TField* UserField(const char* Name) { return dm->tblBenutzer.FieldByName(QString::fromLatin1(Name)); }

}  // namespace

TfrmLogin::TfrmLogin(QWidget* Parent) : QWidget(Parent) {
  setObjectName(kPageLogin);
  setWindowTitle(QStringLiteral("Login"));
  SetBackground(this, AppGlobals.Color5);

  const TPagePanel panel = PagePanel(this, QStringLiteral("Login"), QStyle::SP_DialogApplyButton);
  Panel1 = panel.Panel;
  QVBoxLayout* column = panel.Column;
  GradPanel1 = panel.Band.Band;
  Label1 = panel.Band.Caption;
  Image3 = new QLabel(GradPanel1);
  Image3->setObjectName(QStringLiteral("Image3"));
  kp::SetHint(Image3, QStringLiteral("Klick|Maximieren/Minimieren"));
  Image3->hide();
  panel.Band.Row->addStretch(1);
  panel.Band.Row->addWidget(Image3);

  auto* fields = new QGridLayout;
  fields->setContentsMargins(20, 6, 20, 0);
  fields->setHorizontalSpacing(12);
  edLoginName = new QLineEdit(Panel1);
  edLoginName->setObjectName(QStringLiteral("edLoginName"));
  edPasswort = new QLineEdit(Panel1);
  edPasswort->setObjectName(QStringLiteral("edPasswort"));
  edPasswort->setEchoMode(QLineEdit::Password);
  btnPasswort = new QPushButton(QStringLiteral("Passwort ändern"), Panel1);
  btnPasswort->setObjectName(QStringLiteral("btnPasswort"));
  // Stays off until edLoginNameExit finds a user who already has a password.
  btnPasswort->setEnabled(false);
  btnLogIn = new QPushButton(QStringLiteral("Anmelden"), Panel1);
  btnLogIn->setObjectName(QStringLiteral("btnLogIn"));
  // The signed-out state that LoggedIn tests; it has to change together with the button's text and
  // the fields.
  btnLogIn->setProperty("Tag", 0);
  btnLogIn->setDefault(true);
  fields->addWidget(new QLabel(QStringLiteral("Anmelde-Name"), Panel1), 0, 0);
  fields->addWidget(edLoginName, 0, 1, 1, 2);
  fields->addWidget(new QLabel(QStringLiteral("Passwort"), Panel1), 1, 0);
  fields->addWidget(edPasswort, 1, 1, 1, 2);
  fields->addWidget(btnPasswort, 2, 1);
  fields->addWidget(btnLogIn, 2, 2);
  column->addLayout(fields);

  Label4 = new QLabel(kLoggedIn, Panel1);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setContentsMargins(20, 0, 20, 0);
  column->addWidget(Label4);

  tiBuchungen = TaskItem(Panel1, QStringLiteral("tiBuchungen"), QStringLiteral("Buchungen"),
                         QStringLiteral("Zu den Buchungen"), QStyle::SP_FileDialogDetailedView);
  tiBuchungen->setEnabled(false);
  tiClose = TaskItem(Panel1, QStringLiteral("tiClose"), QStringLiteral("Beenden"), QStringLiteral("Programm beenden"),
                     QStyle::SP_DialogCloseButton);
  auto* items = new QVBoxLayout;
  items->setContentsMargins(14, 0, 14, 0);
  items->setSpacing(0);
  items->addWidget(tiBuchungen);
  items->addWidget(tiClose);
  column->addLayout(items);
  // The natural height is known only once all rows are in the column.
  Panel1->setFixedSize(400, Panel1->sizeHint().height());

  setTabOrder(edLoginName, edPasswort);
  setTabOrder(edPasswort, btnLogIn);
  connect(btnLogIn, &QPushButton::clicked, this, [this] { btnLogInClick(); });
  connect(btnPasswort, &QPushButton::clicked, this, [this] { btnPasswortClick(); });
  // Return in either field acts like the button, so it takes the same path with the same checks.
  connect(edLoginName, &QLineEdit::returnPressed, this, [this] { btnLogInClick(); });
  connect(edPasswort, &QLineEdit::returnPressed, this, [this] { btnLogInClick(); });
  connect(tiBuchungen, &QCommandLinkButton::clicked, this, [] { frmMain->obBuchungen(); });
  connect(tiClose, &QCommandLinkButton::clicked, this, [] { frmMain->close(); });
  // Leaving the name field is noticed through this page's eventFilter, which starts the user
  // lookup.
  edLoginName->installEventFilter(this);

  // The form storage: whether Panel1 fills the page.
  if (!AppGlobals.IFiles.QuibIni.isEmpty())
    FPanelFillsPage =
        kp::TIniFile(AppGlobals.IFiles.QuibIni)
            .ReadInteger(kFormStorageSection, kLoginPanelAlignKey, kLoginAlignNone) == kLoginAlignClient;
  frmLogin = this;
}

TfrmLogin::~TfrmLogin() {
  // Cleared only while it still points here, so destroying an older page does not wipe out a newer
  // page's pointer.
  if (frmLogin == this) frmLogin = nullptr;
}

bool TfrmLogin::LoggedIn() const { return btnLogIn->property("Tag").toInt() == 1; }

void TfrmLogin::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  CenterMainPanel();
  // While signed in the name field is disabled, and the focus is left where it is.
  if (edLoginName->isEnabled()) edLoginName->setFocus();
}

void TfrmLogin::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  CenterMainPanel();
}

// The alignment is written back under the key the constructor reads, so the next page starts with
// the same layout.
void TfrmLogin::closeEvent(QCloseEvent* Event) {
  if (!AppGlobals.IFiles.QuibIni.isEmpty())
    kp::TIniFile(AppGlobals.IFiles.QuibIni)
        .WriteInteger(kFormStorageSection, kLoginPanelAlignKey,
                      FPanelFillsPage ? kLoginAlignClient : kLoginAlignNone);
  Event->accept();
}

bool TfrmLogin::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edLoginName && Event->type() == QEvent::FocusOut && edLoginName->isEnabled()) edLoginNameExit();
  // The event is passed on, so the field still handles its own loss of focus.
  return QWidget::eventFilter(Watched, Event);
}

void TfrmLogin::CenterMainPanel() {
  // Painting is held back while size and position change, so no half-finished layout shows.
  Panel1->setUpdatesEnabled(false);
  if (FPanelFillsPage) {
    // The fixed size set earlier is a minimum and maximum of equal value. Both limits must be
    // lifted first, or setGeometry could not make the panel wider than 400.
    Panel1->setMinimumSize(0, 0);
    Panel1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Panel1->setGeometry(rect());
  } else {
    Panel1->setFixedSize(400, Panel1->sizeHint().height());
    Panel1->move((width() - Panel1->width()) / 2, (height() - Panel1->height()) / 2);
  }
  Panel1->setUpdatesEnabled(true);
}

void TfrmLogin::Image3Click() {
  // The new state is only kept in memory here; closeEvent writes it to the parameter file.
  FPanelFillsPage = !FPanelFillsPage;
  CenterMainPanel();
}

// Succeeds only for a non-empty name that equals the stored one character for character, whatever
// looser match Locate may accept. On success the table is left on that user's record, which the
// callers rely on. If only the final comparison fails, the table has moved all the same.
bool TfrmLogin::LocateUser() {
  const QString name = edLoginName->text();
  if (name.isEmpty() || !dm->tblBenutzer.Locate(QStringLiteral("LoginName"), kp::TVariant(name), {})) return false;
  return UserField("LoginName")->AsString() == name;
}

void TfrmLogin::edLoginNameExit() {
  // An unknown name gets no message at this point; it is reported when a login is tried.
  if (!LocateUser()) return;
  if (UserField("Hash")->AsString().isEmpty()) {
    // Nobody may claim an account that has no password yet: an administrator
    // sets a one-time password first.
    btnPasswort->setEnabled(false);
    Inform(QStringLiteral("Für diesen Benutzer ist noch kein Passwort vergeben. "
                          "Ein Administrator muss zuerst ein Einmal-Passwort setzen."));
    return;
  }
  btnPasswort->setEnabled(true);
}

// Works on the current record, so the caller must have located the user. It returns true only
// after the new password has been stored; a user without a password or a cancelled dialog gives
// false and stores nothing.
bool TfrmLogin::ChangePassword(const QString& OldPassword) {
  const QString hash = UserField("Hash")->AsString();
  if (hash.isEmpty()) return false;
  TfrmNewPassword dialog(this);
  // Old receives the stored hash, not a readable password, while New comes back as the text typed,
  // which is turned into a digest before it is stored.
  dialog.Old = hash;
  dialog.New.clear();
  dialog.txtOld->setText(OldPassword);
  // After a one-time login the old password is already filled in, so typing starts at the new one.
  // From the button it is empty and has to be entered.
  if (!OldPassword.isEmpty()) dialog.txtNew->setFocus();
  if (dialog.exec() != QDialog::Accepted) return false;
  dm->StorePassword(PasswordDigest(dialog.New));
  Inform(QStringLiteral("Das Passwort wurde geändert."));
  return true;
}

void TfrmLogin::btnPasswortClick() {
  // The user is looked up again because the name may have changed since the button was enabled.
  if (LocateUser()) ChangePassword(QString());
}

void TfrmLogin::btnLogInClick() {
  if (LoggedIn()) {
    // The main window ends the login with every page that reads or changes
    // data, and has this page show it.
    frmMain->SignOut();
    return;
  }
  const QString password = edPasswort->text();
  // An unknown name ends in the same failure as a wrong password, with the same text and the same
  // counting. This check comes first because each later step needs the user's record, the master
  // password included.
  if (!LocateUser()) {
    LoginFailed();
    return;
  }
  // A match signs in as the user named, with administrator rights whatever that user's group is,
  // and skips the one-time password step.
  if (MasterPasswordMatches(AppGlobals.IFiles.QuibIni, password)) {
    LoginSucceeded(true, true);
    return;
  }
  const QString hash = UserField("Hash")->AsString();
  if (!PasswordMatches(hash, password)) {
    LoginFailed();
    return;
  }
  // The check needs the system table, so it is skipped while that table is not open.
  if (dm->tblSys.Active() && IsOneTimePassword(dm->tblSys, hash)) {
    // The password was right: it is not counted as a failure, but nobody
    // gets in on a one-time password without choosing an own one.
    LoginThrottle().Succeeded();
    Inform(QStringLiteral("Sie haben ein Einmal-Passwort erhalten. Bitte vergeben Sie jetzt ein eigenes Passwort."));
    // Cancelling leaves the user signed out with the name still in its field. A successful change
    // falls through to the normal login below.
    if (!ChangePassword(password)) {
      edPasswort->clear();
      edPasswort->setFocus();
      return;
    }
  }
  // Rights come from an exact match of the group's name in the user's record.
  LoginSucceeded(UserField("Nutzergruppe")->AsString() == QStringLiteral("Administrator"));
}

// Resets this page's controls only; the user data in AppGlobals is not touched here.
void TfrmLogin::ShowSignedOut() {
  btnLogIn->setProperty("Tag", 0);
  edLoginName->clear();
  edPasswort->clear();
  edLoginName->setEnabled(true);
  edPasswort->setEnabled(true);
  btnPasswort->setEnabled(false);
  btnLogIn->setText(QStringLiteral("Anmelden"));
  Label4->setText(QStringLiteral("Angemeldet:"));
  tiBuchungen->setEnabled(false);
  // Comes after the field is enabled again, as a disabled widget cannot take the focus.
  edLoginName->setFocus();
}

void TfrmLogin::LoginFailed() {
  const uint32_t wait = LoginThrottle().Failed();
  // A result of 0 means no delay. Otherwise the whole page is disabled for that many milliseconds,
  // so its fields and buttons take no input until the wait is over.
  if (wait > 0) {
    setEnabled(false);
    DelayMs(static_cast<int32_t>(wait));
    setEnabled(true);
  }
  kp::TTaskDialogRequest failure;
  failure.Title = QStringLiteral("Login fehlgeschlagen");
  failure.Instruction = QStringLiteral("Benutzername oder Passwort falsch!");
  failure.Icon = kp::TMsgDlgType::mtError;
  failure.Over = frmMain;
  kp::TaskDialogs().Execute(failure);
  // The name is kept, so only the password needs to be typed again once the message is closed.
  edPasswort->setFocus();
}

// IsAdmin is passed in rather than derived from the group, because a master login grants it to
// users of other groups too; Gruppe still holds the group from the record.
void TfrmLogin::LoginSucceeded(bool IsAdmin, bool MasterLogin) {
  LoginThrottle().Succeeded();
  TBenutzer& user = AppGlobals.Benutzer;
  // Copied out of the record, so the signed-in user stays known when the table moves on. This is
  // done before the main window is told.
  user.ID = UserField("BenutzerID")->AsInteger();
  user.Name = UserField("Name")->AsString();
  user.Gruppe = UserField("Nutzergruppe")->AsString();
  user.IsAdmin = IsAdmin;
  user.MasterLogin = MasterLogin;
  user.LoggedIn = true;
  Label4->setText(kLoggedIn + user.Name);
  frmMain->SetUserLine(kLoggedIn + user.Name);
  btnLogIn->setProperty("Tag", 1);
  btnLogIn->setText(QStringLiteral("Abmelden"));
  btnPasswort->setEnabled(false);
  // Emptied before it is disabled: should the focus leave it now, the lookup meets an empty name
  // and stops.
  edLoginName->clear();
  edPasswort->clear();
  edLoginName->setEnabled(false);
  edPasswort->setEnabled(false);
  frmMain->NavigationPanel()->setVisible(user.IsAdmin);
  tiBuchungen->setEnabled(true);
  // Last, because the bookings open only after the user data and this page are set. Administrators
  // stay here with the navigation panel visible.
  if (!user.IsAdmin) frmMain->obBuchungen();
}

void RegisterLoginPage() {
  // Only the recipe is registered; a page is built when the function is called, and without a
  // parent.
  RegisterPage(kPageLogin, [] { return new TfrmLogin; });
}

}  // namespace quib

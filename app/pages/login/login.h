// TfrmLogin: the login page. It identifies the user by login name and
// password against the table "Benutzer", sets the program-wide logged-in
// user, shows the navigation to administrators and leads everybody else to
// the bookings; it also logs out and changes a password. A one-time password
// set by an administrator must be changed at the first login; failed logins
// are slowed.
#pragma once

#include <QString>
#include <QWidget>

class QCommandLinkButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quib {

class TGradPanel;

class TfrmLogin : public QWidget {
 public:
  explicit TfrmLogin(QWidget* Parent = nullptr);
  ~TfrmLogin() override;

  void btnLogInClick();
  void btnPasswortClick();
  void edLoginNameExit();
  void Image3Click();
  bool LoggedIn() const;
  // Shows nobody logged in: the fields empty and open for the next login.
  void ShowSignedOut();

  QWidget* Panel1;
  TGradPanel* GradPanel1;
  QLabel* Label1;
  QLabel* Image3;
  QLineEdit* edLoginName;
  QLineEdit* edPasswort;
  QPushButton* btnPasswort;
  QPushButton* btnLogIn;
  QLabel* Label4;
  QCommandLinkButton* tiBuchungen;
  QCommandLinkButton* tiClose;

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CenterMainPanel();
  // Locates the typed login name in "Benutzer": true when a row has exactly
  // that name (letter case included); it is then the current row.
  bool LocateUser();
  // Lets the user of the current row choose a new password; true when the
  // new digest was stored. `OldPassword` fills the old password's box.
  bool ChangePassword(const QString& OldPassword);
  void LoginFailed();
  // The current row logged in, as an administrator or not; MasterLogin: by
  // the master password, whose rights do not rest on the user's group.
  void LoginSucceeded(bool IsAdmin, bool MasterLogin = false);

  bool FPanelFillsPage = false;  // Panel1 aligned to the whole page
};

// The login page while it exists.
extern TfrmLogin* frmLogin;

// Makes the page for the main window.
void RegisterLoginPage();

}  // namespace quib

// TfrmOneTimePassword: the dialog in which an administrator gives a user a
// one-time password. It offers a freshly made one, shown in plain text this
// once so it can be passed on, or takes one the administrator types; it
// accepts only a password long enough and made of characters the program
// can store. The password itself is never stored: the caller keeps its
// digest, marked as one the user must change at the next login.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quib {

class TfrmOneTimePassword : public QDialog {
 public:
  // UserName: whose password it is, for the dialog's text.
  explicit TfrmOneTimePassword(const QString& UserName, QWidget* Parent = nullptr);

  // The accepted password in plain text, for the caller only.
  QString Password;

  QLabel* lblUser;
  QLineEdit* txtPassword;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  // Checks the length and the characters, each failure shown as an error
  // with the dialog staying open; accepts with Password set.
  void btnOkClick();
};

}  // namespace quib

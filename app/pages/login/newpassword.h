// TfrmNewPassword: the dialog "Neues Passwort" that asks for the old password
// and the new one twice, and accepts only a new password that is repeated
// exactly and long enough.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace quib {

class TfrmNewPassword : public QDialog {
 public:
  explicit TfrmNewPassword(QWidget* Parent = nullptr);

  // The stored digest of the user whose password changes (empty: none set).
  QString Old;
  // The accepted new password in plain text, for the caller only.
  QString New;

  QLineEdit* txtOld;
  QLineEdit* txtNew;
  QLineEdit* txtNewAgain;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  // Checks the input in order (old password, repetition, length, characters
  // the digest would take as '?'), each failure shown as an error with the
  // dialog staying open; accepts with New set.
  void btnOkClick();
};

}  // namespace quib

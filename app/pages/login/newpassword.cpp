// The password dialog's controls and its checks.
#include "app/pages/login/newpassword.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/pages/login/passwords.h"

namespace quib {

namespace {

// Builds the form in which a user replaces a password and decides whether the input is accepted.
// The caller sets Old to the stored digest before OK is pressed. The OK handler digests the typed
// old password, compares it with Old, then examines the new one, and only when nothing is refused
// leaves the plain text in New and closes with Accepted. Each refusal shows an error and returns,
// so the dialog stays open with its fields unchanged.
QLineEdit* SecretEdit(QWidget* Parent, const QString& Name) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(Name);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMinimumWidth(180);
  return edit;
}

void Refuse(const QString& Message) {
  CenteredMessageDlg(Message, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

}  // namespace

TfrmNewPassword::TfrmNewPassword(QWidget* Parent)
    : QDialog(Parent),
      txtOld(SecretEdit(this, QStringLiteral("txtOld"))),
      txtNew(SecretEdit(this, QStringLiteral("txtNew"))),
      txtNewAgain(SecretEdit(this, QStringLiteral("txtNewAgain"))),
      btnOk(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Abbruch"), this)) {
  setObjectName(QStringLiteral("frmNewPassword"));
  setWindowTitle(QStringLiteral("Neues Passwort"));
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnOk->setDefault(true);
  auto* fields = new QFormLayout;
  fields->addRow(new QLabel(QStringLiteral("Altes Passwort"), this), txtOld);
  fields->addRow(new QLabel(QStringLiteral("Neues Passwort"), this), txtNew);
  fields->addRow(new QLabel(QStringLiteral("Wiederholung Passwort"), this), txtNewAgain);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmNewPassword::btnOkClick() {
  // An empty box means no password and is compared as an empty string, not as the digest of one.
  // So a user with an empty Old passes by leaving the box empty, while an empty box against a
  // stored digest is refused.
  const QString old = txtOld->text().isEmpty() ? QString() : PasswordDigest(txtOld->text());
  if (old != Old) {
    Refuse(QStringLiteral("Das alte Passwort war nicht korrekt!"));
    return;
  }
  if (txtNew->text() != txtNewAgain->text()) {
    Refuse(QStringLiteral("Das neue Passwort und die Wiederholung stimmten nicht überein!"));
    return;
  }
  if (const QString refusal = NewPasswordRefusal(txtNew->text(), AppGlobals.MinPasswordLength); !refusal.isEmpty()) {
    Refuse(refusal);
    return;
  }
  // Set after the last check, so a refused or cancelled fresh dialog leaves New empty.
  New = txtNew->text();
  accept();
}

}  // namespace quib

// The one-time password dialog's controls and its checks.
#include "app/pages/users/onetimepassword.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/data/datafolder.h"

namespace quib {

namespace {

// Offers a password made by NewOneTimePassword as soon as the dialog is built, and lets a text out
// through a single check. OK hands the current text to that check: a refusal appears as an error
// box and the dialog stays open, while a text that passes is put in Password and the dialog ends
// as accepted. Cancelling leaves Password empty, so a caller reads it after exec() has returned
// Accepted.
void RefuseOneTimePassword(const QString& Message) {
  CenteredMessageDlg(Message, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

}  // namespace

TfrmOneTimePassword::TfrmOneTimePassword(const QString& UserName, QWidget* Parent)
    : QDialog(Parent),
      lblUser(new QLabel(QStringLiteral("Einmal-Passwort für %1:").arg(UserName), this)),
      txtPassword(new QLineEdit(NewOneTimePassword(), this)),
      btnOk(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Abbruch"), this)) {
  setObjectName(QStringLiteral("frmOneTimePassword"));
  setWindowTitle(QStringLiteral("Einmal-Passwort"));
  lblUser->setObjectName(QStringLiteral("lblUser"));
  txtPassword->setObjectName(QStringLiteral("txtPassword"));
  txtPassword->setMinimumWidth(260);
  QFont fixed(QStringLiteral("Monospace"));
  // The hint lets Qt pick another typewriter face where no font named Monospace is installed.
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPointSize(txtPassword->font().pointSize() + 2);
  txtPassword->setFont(fixed);
  txtPassword->selectAll();
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnOk->setDefault(true);
  auto* note = new QLabel(QStringLiteral("Bitte geben Sie dieses Passwort an den Benutzer weiter. Es wird nur jetzt "
                                         "angezeigt; bei der nächsten Anmeldung muss der Benutzer ein eigenes "
                                         "Passwort vergeben."),
                          this);
  note->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblUser);
  layout->addWidget(txtPassword);
  layout->addWidget(note);
  layout->addLayout(buttons);
  setFixedWidth(380);
  // Enter arrives here too, as btnOk is the default button. The click is not wired to accept(),
  // which would close the dialog with an unchecked text.
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOneTimePassword::btnOkClick() {
  const QString password = txtPassword->text();
  // An empty refusal means the password passes.
  if (const QString refusal = NewPasswordRefusal(password, AppGlobals.MinPasswordLength); !refusal.isEmpty()) {
    RefuseOneTimePassword(refusal);
    return;
  }
  Password = password;
  accept();
}

}  // namespace quib

// The program's window with every page registered and the login page open,
// and what a person does there: typing (umlauts too), logging in by keys,
// the administrator's first login with its one-time password, clicking an
// entry of the navigation; which page is in front, and screenshots into the
// build folder.
#pragma once

#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include "app/controls/hllabel.h"
#include "app/pages/login/login.h"
#include "app/pages/login/newpassword.h"
#include "app/pages/login/passwords.h"
#include "app/pages/pages.h"
#include "app/shell/tests/shelltest.h"

namespace quib::testing {

inline const QString kNewAdminPassword = QStringLiteral("Neu-Geheim");

class TWindowTest : public TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    LoginThrottle().Succeeded();
    RegisterPages();
    FMain->resize(1100, 700);
    FMain->obLogin();
    ASSERT_NE(frmLogin, nullptr);
  }

  // Each character a key of its own (umlauts too, which QTest::keyClicks
  // cannot map to a key).
  static void Type(QWidget* Widget, const QString& Text) {
    for (const QChar c : Text) QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  // The name and password typed over what the fields held, then Enter.
  static void LogInByKeys(const QString& Name, const QString& Password) {
    frmLogin->edLoginName->clear();
    frmLogin->edPasswort->clear();
    Type(frmLogin->edLoginName, Name);
    Type(frmLogin->edPasswort, Password);
    QTest::keyClick(frmLogin->edPasswort, Qt::Key_Return);
  }
  // A login with a one-time password: NewPassword chosen in the password
  // dialog the login opens for it.
  static void LogInOneTime(const QString& Name, const QString& OneTime, const QString& NewPassword) {
    WhenModal<TfrmNewPassword>([NewPassword](TfrmNewPassword* Dialog) {
      QTest::keyClicks(Dialog->txtNew, NewPassword);
      QTest::keyClicks(Dialog->txtNewAgain, NewPassword);
      QTest::mouseClick(Dialog->btnOk, Qt::LeftButton);
    });
    LogInByKeys(Name, OneTime);
  }
  // The administrator's first login: the one-time password, then an own one.
  static void LogInAdministrator() {
    LogInOneTime(QStringLiteral("Admin"), kAdminOneTime, kNewAdminPassword);
  }
  void ClickEntry(const char* Name) {
    auto* link = FMain->findChild<THLLabel*>(QString::fromLatin1(Name));
    ASSERT_NE(link, nullptr) << Name;
    QTest::mouseClick(link, Qt::LeftButton);
  }
  QString Current() const {
    const QMdiSubWindow* window = FMain->ClientArea()->currentSubWindow();
    return window && window->widget() ? window->widget()->objectName() : QString();
  }
  int PageCount() const { return static_cast<int>(FMain->ClientArea()->subWindowList().size()); }
  void Screenshot(const char* Name) {
    QTest::qWait(20);
    EXPECT_TRUE(FMain->grab().save(QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QString::fromLatin1(Name))));
  }
};

}  // namespace quib::testing

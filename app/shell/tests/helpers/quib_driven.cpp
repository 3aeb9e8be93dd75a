// The booking program in a process of its own with a scripted person at the
// keyboard: the real start-up, windows and dialogs, driven by QTest keys and
// mouse clicks one step after another. Each step waits for what the person
// would wait for (a question on the screen, a page), acts, and says so on
// standard output; a step that waits too long ends the process with code 3.
//
//   quib_driven end     answers the control-file question with "Programm beenden"
//   quib_driven full    searches (cancels the file dialog once), chooses the
//                       control table, fails a login, logs the administrator
//                       in with the one-time password and changes it, walks
//                       the navigation and ends through "Beenden"
//   quib_driven term    the same up to the resources page, then waits for
//                       SIGTERM to end it
//   quib_driven refuse  the same up to the resources page, then types a place
//                       the tables cannot hold into a new resource and posts:
//                       the one message box, the booking page opened and left
//                       while the text waits, the new resource cancelled,
//                       "Beenden"
// QUIB_SCREENSHOTS names a folder for pictures of the main window and the
// login page; QUIB_CONTROL_FILE the control table the file dialog chooses;
// QUIB_PASSWORD and QUIB_NEW_PASSWORD the one-time and the new password.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/controls/hllabel.h"
#include "app/pages/login/login.h"
#include "app/pages/login/newpassword.h"
#include "app/pages/pages.h"
#include "app/pages/resources/resso.h"
#include "app/shell/mainform.h"
#include "app/shell/mainprogram.h"
#include "platform/dbcontrols/controls/dbedit.h"
#include "platform/dbcontrols/controls/dbnavigator.h"

namespace {

using namespace quib;

struct TStep {
  const char* What;
  std::function<bool()> Ready;
  std::function<void()> Act;
};

// The steps in order, one a tick.
class TDriver {
 public:
  explicit TDriver(std::vector<TStep> Steps) : FSteps(std::move(Steps)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start(20);
    FWaiting.start();
  }
  bool Done() const { return FNext == FSteps.size(); }

 private:
  void Tick() {
    if (Done()) return;
    TStep& step = FSteps[FNext];
    if (!step.Ready()) {
      if (FWaiting.elapsed() > 60000) {
        std::printf("stuck: %s\n", step.What);
        std::fflush(stdout);
        std::_Exit(3);
      }
      return;
    }
    std::printf("step: %s\n", step.What);
    std::fflush(stdout);
    ++FNext;
    FWaiting.restart();
    // An action may open a modal dialog, and the next steps run inside its
    // loop: this timer does not fire while its own handler runs, so the
    // action runs from a timer of its own.
    QTimer::singleShot(0, step.Act);
  }

  std::vector<TStep> FSteps;
  size_t FNext = 0;
  QTimer FTimer;
  QElapsedTimer FWaiting;
};

QString Plain(QString Text) { return Text.remove(u'&'); }

QMessageBox* Question(const QString& Title) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  return box && box->isVisible() && box->windowTitle() == Title ? box : nullptr;
}

QMessageBox* MessageWith(const QString& Part) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  return box && box->isVisible() && box->text().contains(Part) ? box : nullptr;
}

void Click(QMessageBox* Box, const QString& Caption) {
  for (QAbstractButton* button : Box->buttons())
    if (Plain(button->text()) == Caption) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  std::printf("no button %s\n", qPrintable(Caption));
  std::_Exit(4);
}

QFileDialog* FileDialog() {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

// The login page, ready for typing: shown, current, no dialog over it.
bool LoginReady() {
  return frmMain && frmLogin && frmLogin->isVisible() && !QApplication::activeModalWidget() &&
         frmMain->ClientArea()->currentSubWindow() &&
         frmMain->ClientArea()->currentSubWindow()->widget() == frmLogin && !frmLogin->LoggedIn() &&
         frmLogin->isEnabled();
}

void TypeLogin(const QString& Name, const QString& Password) {
  frmLogin->edLoginName->clear();
  frmLogin->edPasswort->clear();
  QTest::keyClicks(frmLogin->edLoginName, Name);
  QTest::keyClicks(frmLogin->edPasswort, Password);
  QTest::mouseClick(frmLogin->btnLogIn, Qt::LeftButton);
}

void Shot(QWidget* Widget, const char* Name) {
  const QString folder = qEnvironmentVariable("QUIB_SCREENSHOTS");
  if (folder.isEmpty()) return;
  Widget->grab().save(QDir(folder).filePath(QString::fromLatin1(Name)));
}

void ClickEntry(const char* Name) {
  auto* link = frmMain->NavigationPanel()->findChild<THLLabel*>(QString::fromLatin1(Name));
  QTest::mouseClick(link, Qt::LeftButton);
}

QString CurrentPage() {
  const QMdiSubWindow* window = frmMain ? frmMain->ClientArea()->currentSubWindow() : nullptr;
  return window && window->widget() ? window->widget()->objectName() : QString();
}

std::vector<TStep> EndSteps() {
  return {
      {"question: Programm beenden", [] { return Question(QStringLiteral("Steuerdatei nicht gefunden")) != nullptr; },
       [] { Click(Question(QStringLiteral("Steuerdatei nicht gefunden")), QStringLiteral("Programm beenden")); }},
  };
}

std::vector<TStep> FullSteps() {
  const QString controlFile = qEnvironmentVariable("QUIB_CONTROL_FILE");
  const QString oneTime = qEnvironmentVariable("QUIB_PASSWORD");
  const QString chosen = qEnvironmentVariable("QUIB_NEW_PASSWORD");
  const auto question = [] { return Question(QStringLiteral("Steuerdatei nicht gefunden")) != nullptr; };
  const auto search = [] { Click(Question(QStringLiteral("Steuerdatei nicht gefunden")), QStringLiteral("Steuerdatei suchen")); };
  return {
      {"splash shown",
       [] {
         for (QWidget* top : QApplication::topLevelWidgets())
           if (top->objectName() == QStringLiteral("SplashForm") && top->isVisible()) return true;
         return false;
       },
       [] {}},
      {"question: Steuerdatei suchen", question, search},
      {"file dialog: cancel", [] { return FileDialog() != nullptr; },
       [] { QTest::keyClick(FileDialog(), Qt::Key_Escape); }},
      {"question again: Steuerdatei suchen", question, search},
      {"file dialog: choose the control table", [] { return FileDialog() != nullptr; },
       [controlFile] {
         // Qt's own texts in German.
         QStringList texts;
         for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
           if (auto* found = FileDialog()->findChild<QLabel*>(QString::fromLatin1(label)))
             texts << Plain(found->text());
         for (QPushButton* button : FileDialog()->findChildren<QPushButton*>()) texts << Plain(button->text());
         std::printf("file dialog texts: %s\n", qPrintable(texts.join(QStringLiteral(" | "))));
         Shot(FileDialog(), "quib-file-dialog.png");
         auto* name = FileDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
         name->clear();
         QTest::keyClicks(name, controlFile);
         QTest::keyClick(name, Qt::Key_Return);
       }},
      {"login page: wrong password", LoginReady, [] { TypeLogin(QStringLiteral("Admin"), QStringLiteral("falsch")); }},
      {"failure dialog: OK", [] { return Question(QStringLiteral("Login fehlgeschlagen")) != nullptr; },
       [] { Click(Question(QStringLiteral("Login fehlgeschlagen")), QStringLiteral("OK")); }},
      {"login page: one-time password", LoginReady, [oneTime] { TypeLogin(QStringLiteral("Admin"), oneTime); }},
      {"first login: told to choose a password",
       [] { return MessageWith(QStringLiteral("Einmal-Passwort")) != nullptr; },
       [] { Click(MessageWith(QStringLiteral("Einmal-Passwort")), QStringLiteral("OK")); }},
      {"password dialog: new password",
       [] { return dynamic_cast<TfrmNewPassword*>(QApplication::activeModalWidget()) != nullptr; },
       [chosen] {
         auto* dialog = dynamic_cast<TfrmNewPassword*>(QApplication::activeModalWidget());
         QTest::keyClicks(dialog->txtNew, chosen);
         QTest::keyClicks(dialog->txtNewAgain, chosen);
         QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
       }},
      {"password changed: OK", [] { return MessageWith(QStringLiteral("Das Passwort wurde")) != nullptr; },
       [] { Click(MessageWith(QStringLiteral("Das Passwort wurde")), QStringLiteral("OK")); }},
      {"administrator: navigation shown",
       [] {
         return frmLogin && frmLogin->LoggedIn() && frmMain->NavigationPanel()->isVisible() &&
                !QApplication::activeModalWidget();
       },
       [] {
         std::printf("user line: %s\n", qPrintable(frmMain->UserLine()));
         Shot(frmMain, "quib-main-login.png");
         Shot(frmLogin, "quib-login-page.png");
         ClickEntry("hlRessourcen");
       }},
      {"resources page", [] { return CurrentPage() == kPageResso; },
       [] {
         Shot(frmMain, "quib-main-resources.png");
         auto* exit = frmMain->NavigationPanel()->findChild<THLLabel*>(QStringLiteral("hlExit"));
         QTest::mouseMove(exit);
       }},
      {"TERM", [] { return true; }, [] {}},
      {"hint in the status bar", [] { return frmMain->HintLine() == QStringLiteral("Programm verlassen"); },
       [] { ClickEntry("hlLogin"); }},
      {"login page again", [] { return CurrentPage() == kPageLogin; }, [] { ClickEntry("hlExit"); }},
  };
}

// The moment the previous step acted, for a step that waits a while after it.
QElapsedTimer gSinceStep;

QRect PageFrame(const QString& Name) {
  QWidget* page = frmMain->Page(Name);
  return page ? page->parentWidget()->geometry() : QRect();
}

void Print(const char* What, const QRect& Rect) {
  std::printf("%s: %d,%d %dx%d\n", What, Rect.x(), Rect.y(), Rect.width(), Rect.height());
}

std::vector<TStep> RefuseSteps() {
  const QString refused = QStringLiteral("nicht gespeichert werden");
  static QRect placed;
  return {
      {"resources page: a new resource in \"Etage \u010C2\", posted",
       [] { return CurrentPage() == kPageResso && !QApplication::activeModalWidget(); },
       [] {
         using kelvor::platform::TNavigateBtn;
         placed = PageFrame(kPageResso);
         QTest::mouseClick(frmResso->DBNavigator1->Button(TNavigateBtn::nbInsert), Qt::LeftButton);
         frmResso->edOrt->setFocus();
         QTest::keyClicks(frmResso->edOrt, QStringLiteral("Etage "));
         QTest::sendKeyEvent(QTest::Click, frmResso->edOrt, Qt::Key_unknown, QStringLiteral("\u010C"),
                             Qt::NoModifier);
         QTest::keyClicks(frmResso->edOrt, QStringLiteral("2"));
         QTest::mouseClick(frmResso->DBNavigator1->Button(TNavigateBtn::nbPost), Qt::LeftButton);
       }},
      {"message: OK", [refused] { return MessageWith(refused) != nullptr; },
       [refused] {
         QMessageBox* box = MessageWith(refused);
         std::printf("message: %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
         Shot(box, "quib-refused-message.png");
         Click(box, QStringLiteral("OK"));
         gSinceStep.start();
       }},
      // A second box would keep this step waiting until the driver gives up.
      {"no second message; Buchungen while the text waits",
       [] { return gSinceStep.elapsed() > 300 && !QApplication::activeModalWidget(); },
       [] {
         std::printf("edit: %s, focus in Ort: %s\n", qPrintable(frmResso->edOrt->text()),
                     QApplication::focusWidget() == frmResso->edOrt ? "yes" : "no");
         Shot(frmMain, "quib-refused-resources.png");
         ClickEntry("hlBuchungen");
       }},
      {"booking page", [] { return CurrentPage() == kPageBuchungen && !QApplication::activeModalWidget(); },
       [] {
         Print("booking page", PageFrame(kPageBuchungen));
         Print("page area", frmMain->ClientArea()->viewport()->rect());
         Shot(frmMain, "quib-refused-booking.png");
         ClickEntry("hlRessourcen");
       }},
      {"resources page again, cancelled",
       [] { return CurrentPage() == kPageResso && !QApplication::activeModalWidget(); },
       [] {
         Print("resources page", PageFrame(kPageResso));
         std::printf("in place: %s, edit: %s\n", PageFrame(kPageResso) == placed ? "yes" : "no",
                     qPrintable(frmResso->edOrt->text()));
         QTest::mouseClick(frmResso->DBNavigator1->Button(kelvor::platform::TNavigateBtn::nbCancel),
                           Qt::LeftButton);
         gSinceStep.start();
       }},
      {"Beenden", [] { return gSinceStep.elapsed() > 100 && !QApplication::activeModalWidget(); },
       [] { ClickEntry("hlExit"); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  RegisterPages();
  const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  std::vector<TStep> steps = scenario == QStringLiteral("end") ? EndSteps() : FullSteps();
  // "term": the walk up to the resources page, then the program waits for
  // SIGTERM; "refuse": the walk, then the refused place; "full" goes on to
  // "Beenden".
  for (size_t i = 0; i < steps.size(); ++i)
    if (std::strcmp(steps[i].What, "TERM") == 0) {
      if (scenario == QStringLiteral("term")) {
        steps.resize(i);
        steps.push_back({"waiting for SIGTERM", [] { return CurrentPage() == kPageResso; }, [] {}});
      } else if (scenario == QStringLiteral("refuse")) {
        steps.resize(i);
        for (TStep& step : RefuseSteps()) steps.push_back(std::move(step));
      } else {
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    }
  TDriver driver(std::move(steps));
  const int code = MainProgram();
  std::printf("exit: %d, all steps: %s\n", code, driver.Done() ? "yes" : "no");
  return code == 0 && driver.Done() ? 0 : 2;
}

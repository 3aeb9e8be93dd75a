// What the tests of data-aware controls share: the messages the application's
// exception handler was handed (recorded, or shown in real message boxes that
// close themselves), a stand-in for message dialogs that records
// each question and answers it, windows shown and active on the headless
// screen, and screenshots written into the build folder.
#pragma once

#include <exception>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::platform::testing {

// Collects what reaches the application's exception handler while it lives.
class TShownErrors {
 public:
  TShownErrors()
      : FPrevious(SetApplicationExceptionHandler(
            [this](const std::exception& E) { Messages.append(ExceptionMessage(E)); })) {}
  ~TShownErrors() { SetApplicationExceptionHandler(FPrevious); }
  TShownErrors(const TShownErrors&) = delete;
  TShownErrors& operator=(const TShownErrors&) = delete;

  QStringList Messages;

 private:
  TExceptionHandler FPrevious;
};

// Shows what reaches the application's exception handler as the program
// does, in a real modal message box over the active window, and closes the
// box with OK once it is the active window (or after a second), giving the
// activation back as a window manager does; keeps each message. A box opening takes the focus from the window behind it, so a
// control that answers that by writing its value again shows up here as a
// second message.
class TModalErrors {
 public:
  TModalErrors()
      : FPrevious(
            SetApplicationExceptionHandler([this](const std::exception& E) { Show(ExceptionMessage(E)); })) {}
  ~TModalErrors() { SetApplicationExceptionHandler(FPrevious); }
  TModalErrors(const TModalErrors&) = delete;
  TModalErrors& operator=(const TModalErrors&) = delete;

  QStringList Messages;

 private:
  void Show(const QString& Message) {
    Messages.append(Message);
    QWidget* const behind = QApplication::activeWindow();
    const std::unique_ptr<QMessageBox> box = CreateMessageDialog({.Text = Message,
                                                                  .Type = TMsgDlgType::mtError,
                                                                  .Buttons = TMsgDlgButtons{TMsgDlgBtn::mbOK},
                                                                  .DefaultButton = TMsgDlgBtn::mbOK,
                                                                  .Over = QApplication::activeWindow()});
    QElapsedTimer shown;
    shown.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (box->isVisible() && (QApplication::activeWindow() == box.get() || shown.elapsed() > 1000))
        box->accept();
    });
    poll.start(5);
    box->exec();
    if (behind != nullptr) behind->activateWindow();
  }

  TExceptionHandler FPrevious;
};

// Answers message dialogs in order from Answers (cancel when none are left)
// and keeps each question.
class TAnsweringDialogs final : public TMessageDialogs {
 public:
  int Show(const TMessageDialogRequest& Request) override {
    Asked.push_back(Request);
    if (Answers.empty()) return mrCancel;
    const int answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }

  std::vector<int> Answers;
  std::vector<TMessageDialogRequest> Asked;
};

// Shows a window and waits until it is the active one, so it takes the
// keyboard as a person's window does.
inline void ShowActive(QWidget& Window) {
  Window.show();
  Window.activateWindow();
  (void)QTest::qWaitForWindowActive(&Window);
}

// The window's picture as the build folder's screenshots/<Name>.png; the path.
inline QString SaveScreenshot(QWidget& Widget, const QString& Name) {
  const QString folder = QStringLiteral(KELVOR_TEST_BIN_DIR "/screenshots");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + Name + QStringLiteral(".png");
  Widget.grab().save(path);
  return path;
}

}  // namespace kelvor::platform::testing

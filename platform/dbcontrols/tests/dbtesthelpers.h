// What the tests of data-aware controls share: the messages the application's
// exception handler was handed, a stand-in for message dialogs that records
// each question and answers it, windows shown and active on the headless
// screen, and screenshots written into the build folder.
#pragma once

#include <exception>
#include <vector>

#include <QDir>
#include <QStringList>
#include <QTest>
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

// Centred message dialogs and the responsive wait.
#include "app/common/dialogs.h"

#include <cstdio>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "platform/base/application.h"
#include "platform/base/clock.h"
#include "platform/data/core/exceptions.h"

namespace quib {

namespace kp = kelvor::platform;

// Finds the form the user is working in and shows messages over it, and provides a wait that keeps
// handling events. Both dialog functions take their parent from GetActiveForm at the moment of the
// call. An active MDI page wins over the active window, so a message raised from a page is centred
// on that page and not on the main window.
QWidget* GetActiveForm() {
  QWidget* main = kp::MainForm();
  if (main) {
    if (const auto* pages = main->findChild<QMdiArea*>())
      if (const QMdiSubWindow* page = pages->activeSubWindow())
        if (page->widget()) return page->widget();
  }
  if (QWidget* active = QApplication::activeWindow()) return active;
  return main;
}

int CenteredMessageDlg(const QString& Message, TMsgDlgType Type, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) {
  QWidget* over = GetActiveForm();
  if (!over) return kp::mrCancel;
  return kp::MessageDialogs().Show(
      {.Text = Message, .Type = Type, .Buttons = Buttons, .DefaultButton = DefaultButton, .Over = over});
}

void ShowException(const std::exception& E) {
  if (dynamic_cast<const kp::EAbort*>(&E) != nullptr) return;
  const QString message = kp::ExceptionMessage(E);
  // Written before the dialog opens, so the text is in the log even while the message still waits
  // for its OK.
  std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  kp::MessageDialogs().Show({.Text = message,
                             .Type = TMsgDlgType::mtError,
                             .Buttons = TMsgDlgButtons{TMsgDlgBtn::mbOK},
                             .DefaultButton = TMsgDlgBtn::mbOK,
                             .Over = GetActiveForm()});
}

void DelayMs(int32_t Milliseconds) {
  kp::TClock& clock = kp::Clock();
  // A negative wait counts as 0; cast directly, -1 would become a span of 4294967295 ms.
  const uint32_t span = Milliseconds > 0 ? static_cast<uint32_t>(Milliseconds) : 0;
  const uint32_t start = clock.TickCount();
  // The body runs before the test, so pending events are processed at least once even for a wait
  // of 0. The comparison is <=, so a wait of 100 ends once 101 ticks have passed.
  do {
    QCoreApplication::processEvents();
    clock.Sleep(0);
  } while (kp::TicksBetween(start, clock.TickCount()) <= span);
}

}  // namespace quib

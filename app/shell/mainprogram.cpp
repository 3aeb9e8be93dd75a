// Start-up and the message loop.
#include "app/shell/mainprogram.h"

#include <cstdio>
#include <memory>

#include "app/common/dialogs.h"
#include "app/common/german.h"
#include "app/data/datamodule.h"
#include "app/pages/booking/buchungen.h"
#include "app/pages/popups/popplanner.h"
#include "app/pages/popups/popplannermr.h"
#include "app/shell/mainform.h"
#include "app/shell/splash.h"
#include "foundation/os/signals.h"
#include "platform/base/application.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace quib {

namespace kp = kelvor::platform;

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  // German throughout, also on a system set to another language.
  if (!InstallGermanTexts(*this)) std::fprintf(stderr, "Qt's German translations are not installed\n");
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException();
    return false;
  }
}

void HandleException() {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(kp::Exception(QString::fromUtf8(kp::SUnknownException)));
  }
}

int MainProgram() {
  auto splash = std::make_unique<TSplashForm>();
  splash->show();
  splash->repaint();
  QApplication::processEvents();
  DelayMs(1000);

  std::unique_ptr<Tdm> module;
  std::unique_ptr<TfrmMain> main;
  std::unique_ptr<TfrmPopPlannerMR> popMR;
  std::unique_ptr<TfrmPopPlanner> popMD;
  bool started = false;
  bool failed = false;
  try {
    QApplication::setApplicationDisplayName(QStringLiteral("vintera:Quib"));
    module = std::make_unique<Tdm>(nullptr);
    main = std::make_unique<TfrmMain>();
    kp::SetMainForm(main.get());
    main->show();
    started = main->FormShow();
    // The booking page's planner settings pop-ups, made after the main
    // window: a booking page opened by the start-up's login gets them now.
    popMR = std::make_unique<TfrmPopPlannerMR>(nullptr);
    frmPopPlannerMR = popMR.get();
    popMD = std::make_unique<TfrmPopPlanner>(nullptr);
    frmPopPlanner = popMD.get();
    if (frmBuchungen != nullptr) frmBuchungen->ConnectPopups();
  } catch (...) {
    failed = true;
    splash.reset();
    HandleException();
  }
  splash.reset();
  int code = failed ? 1 : 0;
  if (started) {
    // SIGTERM (or Ctrl-C) ends the program as "Beenden" does: every event
    // loop, modal ones too, is left, then the main window closes in order
    // (pages closed, database closed, parameter file written).
    kelvor::TStopSignalWatcher stopWatcher([](int) {
      QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    code = QApplication::exec();
    if (main->isVisible()) main->close();
  } else if (main) {
    main->close();  // ended at the control-file question, or the start-up failed: nothing to save
  }
  kp::SetMainForm(nullptr);
  main.reset();
  frmPopPlanner = nullptr;
  frmPopPlannerMR = nullptr;
  popMD.reset();
  popMR.reset();
  module.reset();
  return code;
}

}  // namespace quib

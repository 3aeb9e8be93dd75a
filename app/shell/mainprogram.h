// The program's entry: the splash, the data module and the main window made
// in their order, the start-up of the data, and the message loop until the
// main window closes.
#pragma once

#include <QApplication>

namespace quib {

// The application object: an exception that leaves an event handler is shown
// as an error message (a silent abort is not) and the program goes on, as the
// form library's application does.
class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows the message of the exception in flight as an error; EAbort shows nothing.
void HandleException();

// Runs the program on the application object that exists; returns the exit
// code: 0 also when the user ended the program at the control-file question,
// 1 when the start-up failed (the error was shown).
int MainProgram();

}  // namespace quib

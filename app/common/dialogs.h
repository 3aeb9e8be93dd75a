// The program's questions and messages, centred over the form the user works
// in, and a wait that keeps the program responsive.
#pragma once

#include <cstdint>
#include <exception>

#include <QString>

#include "platform/base/messagedialog.h"

class QWidget;

namespace quib {

using kelvor::platform::TMsgDlgBtn;
using kelvor::platform::TMsgDlgButtons;
using kelvor::platform::TMsgDlgType;

// The main window's active page when the main window holds pages and one is
// active; else the active window; else the main window (may be none).
QWidget* GetActiveForm();

// Shows a message dialog centred over GetActiveForm() and returns its modal
// result; with no form to centre over nothing is shown and the result is
// cancel (2).
int CenteredMessageDlg(const QString& Message, TMsgDlgType Type, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton);

// Shows the message of an exception that reached the application (no caller
// handled it: a value a field refused, a post that failed) as an error with
// OK over GetActiveForm(), over no form while there is none, and writes it
// to standard error for the log. A silent abort shows nothing.
void ShowException(const std::exception& E);

// Waits until more than `Milliseconds` have passed by the clock's tick count
// (wrapping 32-bit difference), processing pending events meanwhile, so other
// handlers may run during the wait.
void DelayMs(int32_t Milliseconds);

}  // namespace quib

// The program's questions and messages, centred over the form the user works
// in, and a wait that keeps the program responsive.
#pragma once

#include <cstdint>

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

// Waits until more than `Milliseconds` have passed by the clock's tick count
// (wrapping 32-bit difference), processing pending events meanwhile, so other
// handlers may run during the wait.
void DelayMs(int32_t Milliseconds);

}  // namespace quib

// Runs the data work of a Qt event handler and hands any exception it raises
// to the application's exception handler, as the form library's message loop
// does: a refused post shows its message, a silent abort shows nothing, and no
// exception crosses Qt's event dispatch.
#pragma once

#include "platform/data/core/exceptions.h"

namespace kelvor::platform {

// True when Action ran to its end.
template <class TAction>
bool RunGuarded(TAction&& Action) {
  try {
    Action();
    return true;
  } catch (...) {
    ApplicationHandleCurrentException();
    return false;
  }
}

}  // namespace kelvor::platform

// The installed session dialogs.
#include "platform/data/db/session.h"

#include <utility>

namespace kelvor::platform {

namespace {

// Each installed dialog lives in a function-local static, built on first use, so one can be
// installed even while other globals are still being constructed. The setters swap the slot's
// content, and the askers call whatever it holds at that moment.
TPasswordDialog& PasswordSlot() {
  static TPasswordDialog dialog;
  return dialog;
}

TRemoteLoginDialog& LoginSlot() {
  static TRemoteLoginDialog dialog;
  return dialog;
}

}  // namespace

TPasswordDialog SetPasswordDialog(TPasswordDialog Dialog) { return std::exchange(PasswordSlot(), std::move(Dialog)); }
TRemoteLoginDialog SetRemoteLoginDialog(TRemoteLoginDialog Dialog) { return std::exchange(LoginSlot(), std::move(Dialog)); }
bool HasPasswordDialog() { return static_cast<bool>(PasswordSlot()); }
bool HasRemoteLoginDialog() { return static_cast<bool>(LoginSlot()); }

// The test comes first because calling an empty std::function throws std::bad_function_call.
bool PasswordDialog(IDBSession& Session) { return PasswordSlot() ? PasswordSlot()(Session) : false; }

bool RemoteLoginDialog(QString& UserName, QString& Password) {
  return LoginSlot() ? LoginSlot()(UserName, Password) : false;
}

}  // namespace kelvor::platform

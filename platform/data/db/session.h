// The session interface through which the form library's password dialog
// reaches a database session, and the two dialogs a program may install: the
// table-password dialog and the remote-login dialog. Either may be absent (a
// program without screens, a server); asking an absent dialog answers "no".
#pragma once

#include <functional>

#include <QString>

namespace kelvor::platform {

class IDBSession {
 public:
  virtual ~IDBSession() = default;
  virtual void AddPassword(const QString& Password) = 0;
  virtual void RemovePassword(const QString& Password) = 0;
  virtual void RemoveAllPasswords() = 0;
};

// Asks the user for a table password and adds it to the session; true when
// one was given.
using TPasswordDialog = std::function<bool(IDBSession& Session)>;
// Asks for a user name and password (both in and out); true to go on.
using TRemoteLoginDialog = std::function<bool(QString& UserName, QString& Password)>;

// Installs a dialog (an empty one removes it) and returns the one it replaces.
TPasswordDialog SetPasswordDialog(TPasswordDialog Dialog);
TRemoteLoginDialog SetRemoteLoginDialog(TRemoteLoginDialog Dialog);
bool HasPasswordDialog();
bool HasRemoteLoginDialog();
// The dialog's answer; false when none is installed.
bool PasswordDialog(IDBSession& Session);
bool RemoteLoginDialog(QString& UserName, QString& Password);

}  // namespace kelvor::platform

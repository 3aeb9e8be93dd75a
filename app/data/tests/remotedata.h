// The data module through a database server. The program itself works on
// local sessions only; the tests run the same data module as a client of
// the server program on loopback, which publishes a data folder, to show
// that its queries, lists and booking rules hold there too.
#pragma once

#include <QString>

#include "app/data/datamodule.h"
#include "clientserver/link/sessionlink.h"
#include "components/engine/engineinstance.h"

namespace quib::testing {

// The server's database of the data folder and its one user.
inline const QString kServerDatabase = QStringLiteral("Quib");
inline const QString kServerUser = QStringLiteral("planer");
inline const QString kServerPassword = QStringLiteral("Zugang7");

// Quarter-hour Quarter of the day the workstations book on.
inline double RaceTime(int Quarter) { return 46000.0 + Quarter / 96.0; }

// Opens Module's database through the server on Port as kServerUser, in
// place of the data folder: its session becomes a remote one.
inline void OpenThroughServer(Tdm& Module, int Port) {
  kelvor::InstallRemoteSessions(kelvor::components::GetEngineInstance()->Handle());
  kelvor::components::TKELVORSession& session = Module.KELVORSession1;
  session.SetActive(false);
  session.SetSessionType(kelvor::components::TSessionType::stRemote);
  session.SetRemoteAddress(QStringLiteral("127.0.0.1"));
  session.SetRemotePort(Port);
  session.SetRemoteUser(kServerUser);
  session.SetRemotePassword(kServerPassword);
  Module.KELVORDatabase1.SetRemoteDatabase(kServerDatabase);
  Module.DataBaseOpen();
}

}  // namespace quib::testing

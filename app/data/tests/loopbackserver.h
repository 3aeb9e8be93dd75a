// The database server program on loopback for the data module's tests: its
// configuration written for one data folder, the program started on a port
// of the system's choosing and stopped again.
#pragma once

#include <string>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include "app/data/tests/remotedata.h"
#include "clientserver/config/configuration.h"
#include "components/engine/engineinstance.h"

namespace quib::testing {

// The server program on 127.0.0.1 with its configuration and log in
// ServerFolder, publishing DataFolder as kServerDatabase to kServerUser
// with the rights the booking program needs (read, insert, update,
// delete). Stopped when it goes.
class TLoopbackServer {
 public:
  TLoopbackServer(const QString& ServerFolder, const QString& DataFolder) {
    const QByteArray key = QByteArrayLiteral("Konfigurationsschluessel");
    const std::string config = (ServerFolder + QStringLiteral("/quibserver")).toStdString();
    {
      kelvor::TConfiguration configuration(kelvor::components::GetEngineInstance()->Handle(), {});
      configuration.SetFileName(config + ".scf");
      configuration.SetPassword(key.toStdString());
      bool directoryError = false;
      configuration.AddUser(kServerUser.toStdString(), kServerPassword.toStdString(), "", false, 8);
      configuration.AddDatabase(kServerDatabase.toStdString(), "", DataFolder.toStdString(), directoryError);
      configuration.AddDatabaseUser(kServerDatabase.toStdString(), kServerUser.toStdString(), 0x0F);
      kelvor::TServerSettings settings = configuration.GetServer();
      settings.AuthorizedAddresses = {"127.0.0.1"};
      configuration.ModifyServer(settings);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVSERVER_CONFIG_PASSWORD"), QString::fromLatin1(key));
    FProcess.setProcessEnvironment(environment);
    FProcess.start(QStringLiteral(KELVOR_SERVER_PROGRAM),
                   {QStringLiteral("--config"), QString::fromStdString(config), QStringLiteral("--address"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"),
                    ServerFolder + QStringLiteral("/quibserver.log")});
    const QByteArray prefix = QByteArrayLiteral("kvserver listening on port ");
    while (!FProcess.canReadLine() && FProcess.waitForReadyRead(30000)) {
    }
    const QByteArray line = FProcess.readLine().trimmed();
    if (line.startsWith(prefix)) FPort = line.mid(prefix.size()).toInt();
  }
  ~TLoopbackServer() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000)) FProcess.kill();
    FProcess.waitForFinished(10000);
  }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  // The port it listens on; 0 when it did not start.
  int Port() const { return FPort; }

 private:
  QProcess FProcess;
  int FPort = 0;
};

}  // namespace quib::testing

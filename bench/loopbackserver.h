// A database server on loopback inside a benchmark's own process, serving a
// folder as the database "Planung" to the user "meyer", and a remote session
// of the same engine logged in to it: the client/server benchmarks measure
// the protocol's own cost beside the local road, without a network.
#pragma once

#include <memory>
#include <string>

#include "clientserver/link/sessionlink.h"
#include "clientserver/server/dataserver.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"

namespace kelvor::bench {

class TLoopbackServer {
 public:
  // Serves Folder as "Planung" with Rights for "meyer"; the configuration
  // file goes into the folder too.
  TLoopbackServer(TDataEngine& Engine, const std::string& Folder, int32_t Rights) {
    TServerOptions options;
    options.MainAddress = "127.0.0.1";
    options.MainPort = 0;
    options.ConfigFileName = Folder + "srv";
    FServer = std::make_unique<TDataServer>(Engine, options, TServerHooks{});
    TConfiguration& config = FServer->Configuration();
    bool directoryError = false;
    config.AddUser("meyer", "Geheim1", "Planung", false, 4);
    config.AddDatabase("Planung", "", Folder, directoryError);
    config.AddDatabaseUser("Planung", "meyer", Rights);
    TServerSettings settings = config.GetServer();
    settings.AuthorizedAddresses = {"127.0.0.*"};
    config.ModifyServer(settings);
    FServer->StartMainServer();
    InstallRemoteSessions(Engine);
    TDataSession& remote = StartDataSession(Engine);
    remote.SetIsRemote(true);
    remote.SetAddress("127.0.0.1");
    remote.SetPort(FServer->MainServerPort());
    remote.SetUserName("meyer");
    remote.SetPassword("Geheim1");
    remote.Connect();
    FDatabase = &remote.OpenDataDirectory("Planung", "", {.CompareNames = true});
  }

  // "Planung" as the remote session has it open.
  TDataDirectory& RemoteDatabase() { return *FDatabase; }

 private:
  std::unique_ptr<TDataServer> FServer;
  TDataDirectory* FDatabase = nullptr;
};

}  // namespace kelvor::bench

// The server an engine makes: its options and its hooks to the engine.
#include "clientserver/server/engineserver.h"

#include <memory>

#include "foundation/database/datasession.h"
#include "foundation/engine/serverinterface.h"
#include "clientserver/server/dataserver.h"

namespace kelvor {

// Connects an engine to the server it makes for itself: settings are copied into server options,
// and each hook forwards a server report to the engine's server interface. InstallDatabaseServer
// only registers a factory that joins the two; the server is built when the engine calls it, and
// its listeners wait for a separate start.
TServerOptions EngineServerOptions(const TEngineServerSettings& Settings) {
  // Fields not assigned below, such as the connection and stranger limits, keep the defaults of
  // TServerOptions.
  TServerOptions options;
  options.Name = Settings.ServerName;
  options.Description = Settings.ServerDescription;
  options.MainAddress = Settings.MainAddress;
  options.MainPort = Settings.MainPort;
  options.MainThreadCacheSize = Settings.MainThreadCacheSize;
  options.AdminAddress = Settings.AdminAddress;
  options.AdminPort = Settings.AdminPort;
  options.AdminThreadCacheSize = Settings.AdminThreadCacheSize;
  options.EncryptedOnly = Settings.EncryptedOnly;
  options.EncryptionPassword = Settings.EncryptionPassword;
  options.ConfigFileName = Settings.ConfigFileName;
  options.ConfigPassword = Settings.ConfigPassword;
  return options;
}

TServerHooks EngineServerHooks(TDataEngine& Engine) {
  // The hooks capture this interface by reference, so they must not be used after the engine is
  // gone.
  TServerInterface& server = ServerInterface(Engine);
  TServerHooks hooks;
  hooks.LogEvent = [&server](const TDataLogRecord& Record) { server.LogServerEvent(Record); };
  hooks.LogCount = [&server] { return server.GetServerLogCount(); };
  hooks.LogRecord = [&server](int32_t Number, TDataLogRecord& Record) { Record = server.GetServerLogRecord(Number); };
  // The result goes back to the server; the later hooks pass a UserData pointer the other way.
  hooks.Connect = [&server](bool IsEncrypted, const AnsiString& Address) {
    return server.ServerConnect(IsEncrypted, Address);
  };
  hooks.Reconnect = [&server](bool IsEncrypted, const AnsiString& Address, void* UserData) {
    server.ServerReconnect(IsEncrypted, Address, UserData);
  };
  hooks.Login = [&server](const AnsiString& UserName, void* UserData) { server.ServerLogin(UserName, UserData); };
  // UserData is a reference here, unlike in the other hooks, so the engine's side can change the
  // server's pointer at logout.
  hooks.Logout = [&server](void*& UserData) { server.ServerLogout(UserData); };
  hooks.Disconnect = [&server](void* UserData, const AnsiString& LastAddress) {
    server.ServerDisconnect(UserData, LastAddress);
  };
  hooks.Start = [&server] { server.ServerStart(); };
  hooks.Stop = [&server] { server.ServerStop(); };
  // Completed goes through by reference: what is set there decides whether TScheduledEvents
  // records the run as completed.
  hooks.ScheduledEvent = [&server](const AnsiString& EventName, bool& Completed) {
    server.ServerScheduledEvent(EventName, Completed);
  };
  hooks.Procedure = [&server](TDataSession& Session, const AnsiString& ProcedureName, const TWireParamList& Params,
                              TWireParamList& Result) { server.ServerProcedure(Session, ProcedureName, Params, Result); };
  return hooks;
}

void InstallDatabaseServer(TDataEngine& Engine) {
  // The factory captures nothing and works on the Owner it is handed, so no reference to Engine is
  // stored in it.
  ServerInterface(Engine).SetMake(
      [](TDataEngine& Owner, const TEngineServerSettings& Settings) -> std::unique_ptr<TEngineServerObject> {
        return std::make_unique<TDataServer>(Owner, EngineServerOptions(Settings), EngineServerHooks(Owner));
      });
}

}  // namespace kelvor

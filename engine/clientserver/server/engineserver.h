// The database server of a server engine made by the engine itself:
// InstallDatabaseServer registers on an engine how Initialize of a server
// engine makes its one server, from the engine's server settings and with
// hooks that hand everything the server reports to the engine's
// notifications (and so to the host's callbacks).
#pragma once

#include "foundation/engine/dataengine.h"
#include "clientserver/sessions/servercore.h"

namespace kelvor {

// The server options an engine's server settings give.
TServerOptions EngineServerOptions(const TEngineServerSettings& Settings);
// The hooks that hand what a server reports to Engine's notifications.
TServerHooks EngineServerHooks(TDataEngine& Engine);
// From now on Initialize of a server engine made on Engine makes its server.
void InstallDatabaseServer(TDataEngine& Engine);

}  // namespace kelvor

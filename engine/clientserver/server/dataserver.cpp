// The server object: its listener and its dead-session sweep.
#include "clientserver/server/dataserver.h"

#include <string>

#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"
#include "foundation/text/calendar.h"
#include "clientserver/requests/serverconnection.h"
#include "clientserver/server/adminconnection.h"

namespace kelvor {

namespace {

// Runs the two listeners over one shared core, with a timer that sweeps dead sessions of both
// ports and the check of scheduled events. Each listener makes its connection objects through a
// factory given at construction, and each start or stop is logged before it is tried, with a
// failure logged and thrown on. The main server also has a stopped flag, a start time and host
// hooks, while the administration server relies on its listener's own state.
AnsiString ListenerText(const AnsiString& Address, int32_t Port) {
  return Address.empty() ? "all addresses and port " + std::to_string(Port)
                         : "address " + Address + " and port " + std::to_string(Port);
}

}  // namespace

// The comma expression marks the engine as a server's before FCore is built on it. FCore is
// declared ahead of the listeners and session lists because they refer to it.
TDataServer::TDataServer(TDataEngine& Engine, const TServerOptions& Options, TServerHooks Hooks)
    : FCore((Engine.SetIsServer(true), Engine), Options, std::move(Hooks)),
      FMainServer([this] { return std::make_unique<TServerConnection>(FCore); }),
      FAdminServer([this] { return std::make_unique<TAdminConnection>(*this); }) {
  // The handler is in place before the interval set below can enable the timer.
  FDeadSessionTimer.SetOnTimer([this](TThreadTimer&) {
    FCore.Sessions().RemoveDeadSessions();
    FAdminSessions.RemoveDeadSessions();
  });
  SetDeadSessionInterval(FCore.Configuration().DeadSessionInterval());
  FScheduledEvents.SetCheckInterval(TScheduledEvents::kCheckInterval);
  ServerInterface(Engine).Attach(FAdministration);
}

TDataServer::~TDataServer() {
  // Detached first, so the engine no longer reaches an administration whose server is being taken
  // down.
  ServerInterface(FCore.Engine()).Detach(FAdministration);
  FDeadSessionTimer.SetEnabled(false);
  // Both stops throw on failure, and an exception leaving a destructor would end the program;
  // separate blocks let the administration listener stop even when the main one fails.
  try {
    StopMainServer();
  } catch (...) {
    // Logged by the stop; the server goes anyway.
  }
  try {
    StopAdminServer();
  } catch (...) {
    // Logged by the stop.
  }
  // Written after the listeners have been told to stop, so changes made by requests up to then are
  // included.
  FCore.Configuration().WriteToFile();
}

void TDataServer::SetDeadSessionInterval(uint16_t Seconds) {
  // The largest setting, 65535 seconds, gives 65,535,000 milliseconds and fits in 32 bits.
  FDeadSessionTimer.SetInterval(uint32_t{Seconds} * 1000);
  FDeadSessionTimer.SetEnabled(Seconds != 0);
}

void TDataServer::StartMainServer() {
  if (!FStopped) return;
  const TServerOptions& options = FCore.Options();
  FCore.LogEvent(lcInformation, leServerStart,
                 "Starting server on " + ListenerText(options.MainAddress, options.MainPort));
  try {
    FMainServer.Start(options.MainAddress, options.MainPort, options.MainThreadCacheSize,
                      options.MaxConnectionThreads,
                      {.Total = options.MaxStrangers, .PerAddress = options.MaxStrangersPerAddress});
    FStartTime = FCore.Now();
    // Cleared only once the listener has started: if that throws, the server still counts as
    // stopped and a later start tries again.
    FStopped = false;
    FCore.SetMainActive(true);
    if (FCore.Hooks().Start) FCore.Hooks().Start();
  } catch (const std::exception& e) {
    FCore.LogEvent(lcError, leServerStart, AnsiString("Internal error starting server [") + e.what() + "]");
    throw;
  }
}

void TDataServer::StopMainServer() {
  if (FStopped) return;
  const TServerOptions& options = FCore.Options();
  FCore.LogEvent(lcInformation, leServerStop,
                 "Stopping server on " + ListenerText(options.MainAddress, options.MainPort));
  try {
    // Set before the listener stops, so GetUpTime already answers -1 while connections are ending.
    FStopped = true;
    FCore.SetMainActive(false);
    FMainServer.Stop();
    if (FCore.Hooks().Stop) FCore.Hooks().Stop();
  } catch (const std::exception& e) {
    FCore.LogEvent(lcError, leServerStop, AnsiString("Internal error stopping server [") + e.what() + "]");
    throw;
  }
}

void TDataServer::StartAdminServer() {
  // No flag of its own is kept here: the listener says whether it runs, and the host's Start and
  // Stop hooks are not called for this port.
  if (FAdminServer.Active()) return;
  const TServerOptions& options = FCore.Options();
  FCore.LogEvent(lcInformation, leServerStart,
                 "Starting admin server on " + ListenerText(options.AdminAddress, options.AdminPort));
  try {
    FAdminServer.Start(options.AdminAddress, options.AdminPort, options.AdminThreadCacheSize,
                       options.MaxAdminConnections,
                       {.Total = options.MaxAdminStrangers, .PerAddress = options.MaxAdminStrangersPerAddress});
  } catch (const std::exception& e) {
    FCore.LogEvent(lcError, leServerStart, AnsiString("Internal error starting admin server [") + e.what() + "]");
    throw;
  }
}

void TDataServer::StopAdminServer() {
  if (!FAdminServer.Active()) return;
  const TServerOptions& options = FCore.Options();
  FCore.LogEvent(lcInformation, leServerStop,
                 "Stopping admin server on " + ListenerText(options.AdminAddress, options.AdminPort));
  try {
    FAdminServer.Stop();
  } catch (const std::exception& e) {
    FCore.LogEvent(lcError, leServerStop, AnsiString("Internal error stopping admin server [") + e.what() + "]");
    throw;
  }
}

int32_t TDataServer::MainPort() const {
  return FMainServer.Active() ? FMainServer.BoundPort() : FCore.Options().MainPort;
}

int32_t TDataServer::AdminPort() const {
  return FAdminServer.Active() ? FAdminServer.BoundPort() : FCore.Options().AdminPort;
}

int64_t TDataServer::GetUpTime() const {
  // FStartTime keeps its old value after a stop, so the flag decides, not the time.
  return FStopped ? -1 : DateTimeDiffSeconds(FCore.Now(), FStartTime);
}

double TDataServer::GetUTCDateTime() const { return UTCNow(); }

}  // namespace kelvor

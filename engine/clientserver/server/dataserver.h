// The database server object: the server's shared parts (configuration, log,
// sessions: TServerCore), the main listener for remote engine sessions, and
// the timer that sweeps dead sessions. The host makes it with its settings
// and hooks, starts and stops the listener, and asks it about its sessions.
//
// Made: the configuration is read (or defaulted) and the sweep runs every
// DeadSessionInterval seconds from then on, and the scheduled events are
// checked every minute, whether the listener runs or not.
// Freed: the timer stops, the listener stops (its connections end, their
// sessions stay until freed here), the configuration is written when
// changed, the sessions are freed.
//
// For its lifetime its administration is the engine's server (the engine's
// server interface reaches it); an engine that runs as a server makes its
// own at Initialize when InstallDatabaseServer was called on it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/base/codepage.h"
#include "foundation/engine/serverinterface.h"
#include "foundation/os/threadtimer.h"
#include "clientserver/connections/listener.h"
#include "clientserver/server/adminsessions.h"
#include "clientserver/server/serveradmin.h"
#include "clientserver/server/servercontrol.h"
#include "clientserver/server/scheduledevents.h"
#include "clientserver/sessions/servercore.h"

namespace kelvor {

class TDataEngine;

class TDataServer final : public TEngineServerObject, public TServerControl {
 public:
  // Marks the engine as a server's.
  TDataServer(TDataEngine& Engine, const TServerOptions& Options, TServerHooks Hooks = {});
  ~TDataServer() override;
  TDataServer(const TDataServer&) = delete;
  TDataServer& operator=(const TDataServer&) = delete;

  TServerCore& Core() override { return FCore; }
  const TServerCore& Core() const override { return FCore; }

  // The main listener. Starting a running one, or stopping a stopped one,
  // does nothing. Failures are logged and raised again.
  void StartMainServer() override;
  void StopMainServer() override;
  bool MainServerActive() const { return !FStopped; }
  // The port the main listener is bound to (the system's choice for port 0);
  // 0 while stopped.
  int32_t MainServerPort() const { return FMainServer.BoundPort(); }
  // The administration listener, alike; its port is 0 while stopped.
  void StartAdminServer() override;
  void StopAdminServer() override;
  bool AdminServerActive() const { return FAdminServer.Active(); }
  int32_t AdminServerPort() const { return FAdminServer.BoundPort(); }
  TAdminSessionList& AdminSessions() override { return FAdminSessions; }
  // The listeners' ports: the bound one while running, else the configured one.
  int32_t MainPort() const override;
  int32_t AdminPort() const override;

  // Connection threads of the main listener: alive, and idle among them.
  int32_t MainThreadCount() const { return FMainServer.ThreadCount(); }
  int32_t MainIdleThreadCount() const { return FMainServer.IdleThreadCount(); }
  // Connections that have not logged in, on each port.
  int32_t MainStrangerCount() const { return FMainServer.StrangerCount(); }
  int32_t AdminStrangerCount() const { return FAdminServer.StrangerCount(); }
  // Connections the main port has handed to a thread since it started.
  uint64_t MainArrivalCount() const { return FMainServer.ArrivalCount(); }

  // Whole seconds since the main listener started; -1 while it is stopped.
  int64_t GetUpTime() const override;
  double GetUTCDateTime() const override;

  // The sweep's interval in seconds (0: no sweep); the administration's
  // change of the setting lands here.
  void SetDeadSessionInterval(uint16_t Seconds) override;

  // The scheduled events: checked every minute from the server's creation on.
  TScheduledEvents& ScheduledEvents() { return FScheduledEvents; }

  // Users, databases, procedures, events and settings under the shared rules.
  TServerAdministration& Administration() { return FAdministration; }

 private:
  TServerCore FCore;
  TListener FMainServer;
  TAdminSessionList FAdminSessions{FCore};
  TListener FAdminServer;
  TThreadTimer FDeadSessionTimer;
  TScheduledEvents FScheduledEvents{FCore};
  TServerAdministration FAdministration{*this};
  double FStartTime = 0;
  bool FStopped = true;
};

}  // namespace kelvor

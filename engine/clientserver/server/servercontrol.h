// What the server's administration needs of the server object: its shared
// parts, the administration sessions, the two listeners, its clock figures
// and the dead-session sweep. The server object (TDataServer) answers it; the
// administration (TServerAdministration) and the connections of the
// administration port (TAdminConnection) reach the server through it alone.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "clientserver/sessions/servercore.h"

namespace kelvor {

class TAdminSessionList;

class TServerControl {
 public:
  // The server's shared parts, and what the administration reads of them.
  virtual TServerCore& Core() = 0;
  virtual const TServerCore& Core() const = 0;
  TConfiguration& Configuration() { return Core().Configuration(); }
  TServerSessionList& Sessions() { return Core().Sessions(); }
  const TServerOptions& Options() const { return Core().Options(); }
  const AnsiString& Name() const { return Options().Name; }
  const AnsiString& Description() const { return Options().Description; }
  int32_t GetLogCount() { return Core().GetLogCount(); }
  TDataLogRecord GetLogRecord(int32_t Number) { return Core().GetLogRecord(Number); }

  // The sessions of the administration port.
  virtual TAdminSessionList& AdminSessions() = 0;

  // The main and the administration listener, started and stopped; their
  // ports (the bound one while running, else the configured one).
  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;
  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  virtual int32_t MainPort() const = 0;
  virtual int32_t AdminPort() const = 0;

  // Whole seconds since the main listener started; -1 while it is stopped.
  virtual int64_t GetUpTime() const = 0;
  virtual double GetUTCDateTime() const = 0;
  // Always 0: the server reports no memory figure.
  double GetMemoryUsage() const { return 0; }

  // The sweep's interval in seconds (0: no sweep).
  virtual void SetDeadSessionInterval(uint16_t Seconds) = 0;

 protected:
  TServerControl() = default;
  ~TServerControl() = default;
};

}  // namespace kelvor

// What every part of the database server shares: the engine, the settings the
// host made the server with, the configuration, the log, the host's hooks,
// the server's cipher (TServerServices), and the list of server sessions. The
// server object (TDataServer) owns one and adds the listeners and timers; each
// connection reaches the rest of the server through it alone.
#pragma once

#include "clientserver/sessions/serverservices.h"
#include "clientserver/sessions/sessionlist.h"

namespace kelvor {

class TServerCore : public TServerServices {
 public:
  using TServerServices::TServerServices;

  TServerSessionList& Sessions() { return FSessions; }

 private:
  // Freed before the configuration and the log the sessions use.
  TServerSessionList FSessions{*this};
};

}  // namespace kelvor

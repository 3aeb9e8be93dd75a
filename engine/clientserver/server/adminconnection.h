// A connection of the administration server: an administrator's client on
// the administration port. Connections are always enciphered; only a user
// the configuration marks as administrator logs in, and every request after
// the login checks again that the session's user still is one (a user
// demoted or deleted meanwhile is refused at his next request). The requests
// maintain the configuration (users, databases, procedures and their user
// rights, scheduled events, server settings), read the server log, start
// and stop the main server and inspect, disconnect and remove its sessions.
//
// Requests run one at a time on the connection's thread, without a session
// lock: the configuration and the session lists guard themselves. A user's
// password is never sent back (the reply carries an empty text in its
// place).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "clientserver/connections/connection.h"
#include "clientserver/server/serveradmin.h"

namespace kelvor {

class TServerControl;

class TAdminConnection final : public TConnection {
 public:
  explicit TAdminConnection(TServerControl& Server);

  void BindEngineSession(TDataSession&) override {}

 protected:
  void Initialize() override;
  void Reset() override;
  void HandleReceive(uint16_t Code, bool Callback) override;

 private:
  bool Connect();
  bool Reconnect();
  void Login();
  void Logout();
  // The session of this connection, still listed, with an administrator
  // logged in; false (the reply built) otherwise.
  bool CheckForLogin();
  // Runs the handler of a request; false for a code without one.
  bool RunHandler(uint16_t Code);
  void Refuse(uint16_t Code, TLogEventType EventType, const char* Text, int32_t SessionID = 0);
  void ReleaseUserCount();

  void Users(uint16_t Code);
  void Databases(uint16_t Code);
  void Procedures(uint16_t Code);
  void Events(uint16_t Code);
  void Settings(uint16_t Code);
  void Sessions(uint16_t Code);
  void ServerValues(uint16_t Code);

  void PackNames(const std::vector<AnsiString>& Names);
  // A parameter of exactly Size bytes.
  void FixedParam(void* Buffer, int32_t Size);
  void EmptyReply();

  TServerControl& FServer;
  TServerAdministration FAdmin;
  bool FCountsUser = false;
  AnsiString FCountedUser;
};

}  // namespace kelvor

// The sessions of the administration server: what it keeps of one
// administrator's connection. A session is made by a connect, logged in by
// an administrator's login, detached when its connection ends (a logged-in
// one stays as a dead session that a reconnect with the same process text
// and tag takes up again) and removed by a logout. Dead sessions older than
// the configured expiry, or beyond the configured number, go with the
// server's dead-session sweep.
//
// Every field of a session is read and changed under the list lock only: the
// connection serving a session asks the list for its user name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "clientserver/sessions/serversession.h"

namespace kelvor {

class TServerCore;

class TAdminSession final : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
};

class TAdminSessionList {
 public:
  explicit TAdminSessionList(TServerCore& Core);
  ~TAdminSessionList();
  TAdminSessionList(const TAdminSessionList&) = delete;
  TAdminSessionList& operator=(const TAdminSessionList&) = delete;

  // A new session attached to the connection. The connection keeps it for
  // its identity only: the session's fields are the list's.
  std::shared_ptr<TAdminSession> ConnectAdminSession(TSessionConnection& Connection, const TClientIdentity& Client);
  // Attaches the session of that identity when the client's process text
  // (case ignored) and tag are its own, ending the connection it still has;
  // its user name (empty when it never logged in). nullptr: no such session.
  std::shared_ptr<TAdminSession> ReconnectAdminSession(TSessionConnection& Connection, int32_t SessionID,
                                                       const TClientIdentity& Client, AnsiString& UserName);
  // Names the user of the connection's session; false when the session is
  // gone or attached elsewhere.
  bool LoginAdminSession(TSessionConnection& Connection, int32_t SessionID, const AnsiString& UserName);
  // Whether the session is still listed and attached to the connection, and
  // its user (empty before a login).
  bool CheckForSession(TSessionConnection& Connection, int32_t SessionID, AnsiString& UserName);
  // The end of a connection: a session still attached to it is detached (a
  // logged-in one stays dead, any other is freed).
  void DisconnectAdminSession(TSessionConnection& Connection, int32_t SessionID);
  // Removes the session, closing its connection.
  void RemoveAdminSession(int32_t SessionID);
  void RemoveDeadSessions();
  int32_t SessionCount();

 private:
  using TSessionPtr = std::shared_ptr<TAdminSession>;
  std::vector<TSessionPtr>::iterator Find(int32_t SessionID);

  TServerCore& FCore;
  // Guards FSessions and the sessions' connections and user names.
  std::mutex FSection;
  std::vector<TSessionPtr> FSessions;
};

}  // namespace kelvor

// The server's list of server sessions, in creation order, with the counts of
// sessions and of connected sessions. Every operation holds the list lock;
// one that needs a session's lock takes it after the list lock, and never
// waits for it: a session busy with a request makes the operation leave the
// list lock, sleep 200 ms and start again.
//
// Session identities are random 32-bit values, unique among the living
// sessions: a client cannot guess another's.
//
// The list owns its sessions with the connections serving them: a
// connection keeps the session it was handed (its memory stays valid), but
// uses it only after AcquireSession found it still listed and attached to
// that connection, under its lock. Removing a session closes its engine
// session at once, whoever still holds the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/serverinterface.h"
#include "clientserver/sessions/serversession.h"

namespace kelvor {

class TServerServices;

class TServerSessionList {
 public:
  explicit TServerSessionList(TServerServices& Services);
  // Frees every session, the last first, ignoring errors.
  ~TServerSessionList();
  TServerSessionList(const TServerSessionList&) = delete;
  TServerSessionList& operator=(const TServerSessionList&) = delete;

  // The wait between tries on a busy session (tests shorten it).
  void SetRetryWait(uint32_t Milliseconds) { FRetryWait = Milliseconds; }

  int32_t SessionCount();
  int32_t ConnectedSessionCount();
  // True while the connected sessions that have logged in are fewer than the
  // configured maximum.
  bool CheckMaxConnections();

  // A new session attached to the connection, its engine session's callbacks
  // bound to it, the host told. A failure frees the session and is raised.
  std::shared_ptr<TServerSession> ConnectServerSession(TSessionConnection& Connection,
                                                       const TClientIdentity& Client);
  // Names the session's user and its engine session; tells the host. The
  // caller holds the session's lock.
  void LoginServerSession(TServerSession& Session, const AnsiString& User);
  // Attaches the session of that identity to the connection when the client's
  // process text (exactly, letter case included) and tag are the session's; a session still
  // attached to another connection has that connection closed first. The
  // session and its user name (read under the lock), or nullptr.
  std::shared_ptr<TServerSession> ReconnectServerSession(TSessionConnection& Connection, int32_t SessionID,
                                                         const TClientIdentity& Client, AnsiString& UserName);
  // The end of a connection: detaches its session, when still listed and
  // still attached to that connection (a logged-in session stays as a dead
  // session, any other is freed).
  void DetachServerSession(const TBaseSession& Session, TSessionConnection& Connection);
  // Takes the lock of a connection's session for a request: false when the
  // session is no longer listed (removed meanwhile) or no longer attached to
  // that connection (disconnected by the administration, or taken over by
  // a reconnect). Waits, without holding the list lock, while another
  // thread holds the session.
  bool AcquireSession(const TBaseSession& Session, TSessionConnection& Connection);
  // Detaches the session of that identity, whatever connection it has.
  bool DisconnectServerSession(int32_t SessionID);
  // Removes and frees the session; the host is told of a logout.
  bool RemoveServerSession(int32_t SessionID);
  // Session number SessionNum (from 1, in list order).
  bool GetServerSessionInfo(int32_t SessionNum, TSessionInfo& Info);
  // Removes dead sessions beyond the configured number or older than the
  // configured age; with no session at all, deletes every in-memory table.
  void RemoveDeadSessions();

 private:
  using TSessionPtr = std::shared_ptr<TServerSession>;
  // Runs Step under the list lock until it settles: Step returns true when
  // done, false to be run again after the retry wait.
  void Settle(const std::function<bool()>& Step);
  std::vector<TSessionPtr>::iterator Find(int32_t SessionID);
  std::vector<TSessionPtr>::iterator Find(const TBaseSession& Session);
  int32_t NewIdentity();
  // Takes the session off the list and closes it; errors are logged. The
  // object goes with its last holder.
  void Free(std::vector<TSessionPtr>::iterator Session, const char* ErrorText, uint8_t EventType);
  // Detaches a session whose lock this thread has just taken (and gives the
  // lock back), under the list lock; a session never logged in is freed.
  void DetachLocked(std::vector<TSessionPtr>::iterator Session);

  TServerServices& FServices;
  // The list lock: guards FSessions and the counts. Recursive: the host's
  // session hooks run under it (connect, login, logout, ...), and a host's
  // handler may ask the server for its session counts or a session's
  // information on the same thread.
  std::recursive_mutex FSection;
  std::vector<TSessionPtr> FSessions;
  int32_t FTotalSessions = 0;
  int32_t FTotalConnectedSessions = 0;
  uint32_t FRetryWait = 200;
};

}  // namespace kelvor

// The server session list: its lock order, counts and the dead-session sweep.
#include "clientserver/sessions/sessionlist.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/os/os.h"
#include "foundation/os/random.h"
#include "foundation/text/calendar.h"
#include "foundation/text/textlib.h"
#include "clientserver/sessions/serverservices.h"

namespace kelvor {

// Keeps the server's sessions in one vector and takes them through connecting, login, detaching,
// reconnecting and removal. Work that may meet a busy session runs as a step inside Settle, and a
// step that searches the list does so afresh on each pass, because what it saw before a sleep may
// no longer hold. DetachLocked and Free are the shared end of that path: the first ends the
// attachment, the second erases and closes. The two counters are adjusted by hand beside the
// changes they reflect, so a new path must do the same under FSection.
TServerSessionList::TServerSessionList(TServerServices& Services) : FServices(Services) {}

TServerSessionList::~TServerSessionList() {
  std::lock_guard lock(FSection);
  while (!FSessions.empty()) {
    try {
      // Closing comes before the pop, which drops only the list's own reference. An exception must
      // not leave here, since one escaping a destructor ends the process.
      FSessions.back()->Close();
    } catch (...) {
      // Freeing goes on with the next session.
    }
    FSessions.pop_back();
  }
}

void TServerSessionList::Settle(const std::function<bool()>& Step) {
  for (;;) {
    {
      // The guard's block ends before the sleep, so other threads can use the list meanwhile. As
      // FSection is recursive, a caller already holding it would keep it locked through the sleep.
      std::lock_guard lock(FSection);
      if (Step()) return;
    }
    SleepMilliseconds(FRetryWait);
  }
}

std::vector<TServerSessionList::TSessionPtr>::iterator TServerSessionList::Find(int32_t SessionID) {
  // Gives end() for an unknown identity. The iterator holds only while FSection is held and the
  // vector is unchanged.
  return std::find_if(FSessions.begin(), FSessions.end(),
                      [&](const TSessionPtr& Session) { return Session->Identity() == SessionID; });
}

int32_t TServerSessionList::NewIdentity() {
  for (;;) {
    // The cast makes about half the identities negative: 0xFFFFFFFF becomes -1. The caller holds
    // FSection, so an identity found free here is still free when its session is added.
    const auto identity = static_cast<int32_t>(SecureRandom32());
    if (identity != 0 && Find(identity) == FSessions.end()) return identity;
  }
}

// Dead sessions are included: detaching a logged-in session lowers only the connected count.
int32_t TServerSessionList::SessionCount() {
  std::lock_guard lock(FSection);
  return FTotalSessions;
}

int32_t TServerSessionList::ConnectedSessionCount() {
  if (!FServices.MainActive()) return 0;
  std::lock_guard lock(FSection);
  return FTotalConnectedSessions;
}

// The comparison is strict: with a maximum of 10, nine logged-in connections give true and ten
// give false. A maximum of 0 always gives false.
bool TServerSessionList::CheckMaxConnections() {
  const uint16_t maximum = FServices.Configuration().MaxConnections();
  std::lock_guard lock(FSection);
  // Connections that have not logged in are bounded by the listener and do
  // not count here: strangers cannot fill the server (the login checks again).
  const auto loggedIn = std::count_if(FSessions.begin(), FSessions.end(),
                                      [](const TSessionPtr& S) { return S->Connected() && S->LoggedIn(); });
  return loggedIn < maximum;
}

std::vector<TServerSessionList::TSessionPtr>::iterator TServerSessionList::Find(const TBaseSession& Session) {
  // Compares addresses only, so the object passed in is not read.
  return std::find_if(FSessions.begin(), FSessions.end(), [&](const TSessionPtr& S) { return S.get() == &Session; });
}

bool TServerSessionList::AcquireSession(const TBaseSession& Session, TSessionConnection& Connection) {
  bool locked = false;
  Settle([&] {
    const auto found = Find(Session);
    if (found == FSessions.end() || (*found)->Connection() != &Connection) return true;
    // No TSessionLockHold takes over here: on true the caller owns the session's lock and must
    // give it back. The attachment is checked again after each wait, as the previous holder may
    // have changed it.
    locked = (*found)->TryLock();
    return locked;
  });
  return locked;
}

std::shared_ptr<TServerSession> TServerSessionList::ConnectServerSession(TSessionConnection& Connection,
                                                                         const TClientIdentity& Client) {
  std::lock_guard lock(FSection);
  FSessions.push_back(std::make_shared<TServerSession>(FServices, NewIdentity()));
  const TSessionPtr made = FSessions.back();
  TServerSession& session = *made;
  ++FTotalSessions;
  bool attached = false;
  // The session goes again, and with it its counts.
  TUndoOnError drop([&] {
    if (attached) --FTotalConnectedSessions;
    --FTotalSessions;
    FSessions.pop_back();
  });
  // Nobody else knows the new session: its lock is free.
  if (!session.TryLock()) throw std::logic_error("a new session is locked");
  TSessionLockHold taken(session);
  Connection.BindEngineSession(session.DataSession());
  session.Connect(Connection, Client, FServices.Now());
  attached = true;
  ++FTotalConnectedSessions;
  session.DisplayConnect();
  // Comes after the host was told, so an exception from DisplayConnect still takes the session and
  // its counts back.
  drop.Done();
  return made;
}

void TServerSessionList::LoginServerSession(TServerSession& Session, const AnsiString& User) {
  // The login's own connection holds the session: its lock is taken again.
  Settle([&] {
    if (!Session.TryLock()) return false;
    TSessionLockHold taken(Session);
    Session.SetUserName(User);
    // User meyer with identity 17 gives meyer_17, which keeps the engine names of one user's
    // sessions apart.
    Session.DataSession().SetName(User + "_" + std::to_string(Session.Identity()));
    Session.DataSession().SetUserName(User);
    Session.DisplayLogin();
    return true;
  });
}


std::shared_ptr<TServerSession> TServerSessionList::ReconnectServerSession(TSessionConnection& Connection,
                                                                           int32_t SessionID,
                                                                           const TClientIdentity& Client,
                                                                           AnsiString& UserName) {
  TSessionPtr result;
  Settle([&] {
    const auto found = Find(SessionID);
    if (found == FSessions.end()) return true;
    TServerSession& session = **found;
    // Tested before the lock and before any connection is closed: a client that does not match
    // neither waits nor cuts off the owner, and gets the same nullptr as for an unknown identity.
    if (!session.MadeBy(Client)) return true;
    if (!session.TryLock()) return false;
    TSessionLockHold taken(session);
    if (session.Connected()) {
      // Still attached to a connection that may be gone without its thread
      // having noticed: end it, and let its thread detach the session.
      session.Connection()->CloseConnection();
      return false;
    }
    Connection.BindEngineSession(session.DataSession());
    session.Connect(Connection, Client, FServices.Now());
    // Only the connected count rises, since the total still includes a detached session.
    ++FTotalConnectedSessions;
    session.DisplayReconnect();
    UserName = session.UserName();
    result = *found;
    return true;
  });
  return result;
}

void TServerSessionList::DetachLocked(std::vector<TSessionPtr>::iterator Session) {
  TServerSession& session = **Session;
  TSessionLockHold taken(session);
  // Must precede Disconnect, while the session still shows whether it was connected; a session
  // already dead leaves the count alone.
  if (session.Connected()) --FTotalConnectedSessions;
  session.Disconnect(FServices.Now());
  if (session.LoggedIn()) return;
  // Never logged in: nothing to come back to.
  --FTotalSessions;
  // The lock goes back before Free, which may drop the last reference and destroy the session that
  // holds the lock.
  taken.Release();
  Free(Session, "Internal error removing session [", leDisconnect);
}

void TServerSessionList::Free(std::vector<TSessionPtr>::iterator Session, const char* ErrorText, uint8_t EventType) {
  // Moving the pointer out keeps the session alive past the erase, so Close runs on a session no
  // longer listed. The counts are the caller's business.
  const TSessionPtr owned = std::move(*Session);
  FSessions.erase(Session);
  try {
    owned->Close();
  } catch (const std::exception& e) {
    FServices.LogEvent(lcError, static_cast<TLogEventType>(EventType), AnsiString(ErrorText) + e.what() + "]");
  }
}

void TServerSessionList::DetachServerSession(const TBaseSession& Session, TSessionConnection& Connection) {
  Settle([&] {
    const auto found = Find(Session);
    // A connection whose session was taken over by a reconnect arrives here late, finds another
    // connection attached and leaves the session alone.
    if (found == FSessions.end() || (*found)->Connection() != &Connection) return true;
    if (!(*found)->TryLock()) return false;
    DetachLocked(found);
    return true;
  });
}

bool TServerSessionList::DisconnectServerSession(int32_t SessionID) {
  bool result = false;
  Settle([&] {
    const auto found = Find(SessionID);
    if (found == FSessions.end()) return true;
    if (!(*found)->TryLock()) return false;
    DetachLocked(found);
    // Also true for a session that was already dead: being found is enough.
    result = true;
    return true;
  });
  return result;
}

bool TServerSessionList::RemoveServerSession(int32_t SessionID) {
  bool result = false;
  Settle([&] {
    const auto found = Find(SessionID);
    if (found == FSessions.end()) return true;
    TServerSession& session = **found;
    if (!session.TryLock()) return false;
    {
      TSessionLockHold taken(session);
      // Without a user the host hears of a logout, not of a disconnection.
      session.SetUserName("");
      if (session.Connected()) --FTotalConnectedSessions;
      --FTotalSessions;
      session.Disconnect(FServices.Now());
    }
    Free(found, "Internal error removing session [", leDisconnect);
    result = true;
    return true;
  });
  return result;
}

bool TServerSessionList::GetServerSessionInfo(int32_t SessionNum, TSessionInfo& Info) {
  std::lock_guard lock(FSection);
  if (SessionNum < 1 || SessionNum > static_cast<int32_t>(FSessions.size())) return false;
  // Number 1 is element 0. Numbers shift down when an earlier session goes, so they are no lasting
  // names.
  const TServerSession& session = *FSessions[static_cast<size_t>(SessionNum - 1)];
  Info.SessionID = session.Identity();
  Info.CreatedOn = session.Created();
  Info.LastConnectedOn = session.LastConnected();
  Info.UserName = session.UserName();
  Info.UserAddress = session.UserAddress();
  Info.IsEncrypted = session.IsEncrypted();
  Info.LastAddress = session.LastAddress();
  return true;
}

void TServerSessionList::RemoveDeadSessions() {
  std::lock_guard lock(FSection);
  if (FSessions.empty()) {
    FServices.DeleteAllMemoryTables();
    return;
  }
  const uint16_t maxDead = FServices.Configuration().MaxDeadSessions();
  const uint16_t expires = FServices.Configuration().DeadSessionExpires();
  // One session goes per pass and the scan starts over, because erasing invalidates the iterators.
  // With a limit of 2 and unexpired dead sessions A, B, C and D in list order, C goes first and
  // then D. An expiry of 0 switches the age test off.
  for (;;) {
    const double now = FServices.Now();
    int32_t dead = 0;
    auto victim = FSessions.end();
    for (auto at = FSessions.begin(); at != FSessions.end(); ++at) {
      if ((*at)->Connected()) continue;
      ++dead;
      if (dead > maxDead || (expires != 0 && DateTimeDiffSeconds(now, (*at)->LastConnected()) > expires)) {
        victim = at;
        break;
      }
    }
    if (victim == FSessions.end()) return;
    TServerSession& session = **victim;
    // A dead session is busy only for a moment (a reconnect checks it under
    // this list lock); the next sweep takes it then.
    if (!session.TryLock()) return;
    // Copied out before Free, after which the session may no longer exist for the log line.
    TLogClient client;
    client.Session = session.Identity();
    client.User = session.UserName();
    client.Address = session.LastAddress();
    {
      TSessionLockHold taken(session);
      --FTotalSessions;
      session.DisplayLogout();
    }
    Free(victim, "Internal error removing dead session [", leDeadSession);
    FServices.LogEvent(lcWarning, leDeadSession, "Dead session removed", client);
  }
}

}  // namespace kelvor

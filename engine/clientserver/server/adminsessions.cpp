// The administration server's session list.
#include "clientserver/server/adminsessions.h"

#include <algorithm>

#include "foundation/os/random.h"
#include "foundation/text/calendar.h"
#include "foundation/text/stringroutines.h"
#include "clientserver/sessions/servercore.h"

namespace kelvor {

// Keeps the administration sessions in one vector, looked up by identity under one lock. A connect
// adds a session under a fresh random identity; login, check and disconnect then pass that
// identity with the calling connection and act only while the session is attached to it, so a
// connection whose session a reconnect took over can no longer touch it. A logged-in session
// outlives its connection until it is reconnected, removed or swept.
TAdminSessionList::TAdminSessionList(TServerCore& Core) : FCore(Core) {}

TAdminSessionList::~TAdminSessionList() = default;

// The caller holds FSection: the mutex is not recursive, so no lock is taken here, and the
// iterator is good only until the lock is released or the vector changes.
std::vector<TAdminSessionList::TSessionPtr>::iterator TAdminSessionList::Find(int32_t SessionID) {
  return std::find_if(FSessions.begin(), FSessions.end(),
                      [&](const TSessionPtr& Session) { return Session->Identity() == SessionID; });
}

std::shared_ptr<TAdminSession> TAdminSessionList::ConnectAdminSession(TSessionConnection& Connection,
                                                                     const TClientIdentity& Client) {
  std::lock_guard lock(FSection);
  // Zero is never given out, and a value already listed is drawn again, so an identity names one
  // listed session.
  int32_t identity = 0;
  while (identity == 0 || Find(identity) != FSessions.end()) identity = static_cast<int32_t>(SecureRandom32());
  auto& session = FSessions.emplace_back(std::make_shared<TAdminSession>(identity, FCore.Now()));
  session->Connect(Connection, Client, FCore.Now());
  return session;
}

std::shared_ptr<TAdminSession> TAdminSessionList::ReconnectAdminSession(TSessionConnection& Connection,
                                                                       int32_t SessionID,
                                                                       const TClientIdentity& Client,
                                                                       AnsiString& UserName) {
  std::lock_guard lock(FSection);
  const auto found = Find(SessionID);
  if (found == FSessions.end()) return nullptr;
  TAdminSession& session = **found;
  // A client that does not match gets the same nullptr as an unknown identity.
  if (!session.MadeBy(Client)) return nullptr;
  // Still attached to a connection that may be gone without its thread having
  // noticed: that connection ends, and its end finds the session taken.
  if (session.Connected()) session.Disconnect(FCore.Now());
  session.Connect(Connection, Client, FCore.Now());
  UserName = session.UserName();
  return *found;
}

bool TAdminSessionList::LoginAdminSession(TSessionConnection& Connection, int32_t SessionID,
                                          const AnsiString& UserName) {
  std::lock_guard lock(FSection);
  const auto found = Find(SessionID);
  if (found == FSessions.end() || (*found)->Connection() != &Connection) return false;
  (*found)->SetUserName(UserName);
  return true;
}

bool TAdminSessionList::CheckForSession(TSessionConnection& Connection, int32_t SessionID, AnsiString& UserName) {
  std::lock_guard lock(FSection);
  const auto found = Find(SessionID);
  if (found == FSessions.end() || (*found)->Connection() != &Connection) return false;
  UserName = (*found)->UserName();
  return true;
}

void TAdminSessionList::DisconnectAdminSession(TSessionConnection& Connection, int32_t SessionID) {
  std::lock_guard lock(FSection);
  const auto found = Find(SessionID);
  if (found == FSessions.end() || (*found)->Connection() != &Connection) return;
  (*found)->Disconnect(FCore.Now());
  // Erasing drops the list's reference only; a connection still holding the shared pointer keeps
  // the object alive.
  if (!(*found)->LoggedIn()) FSessions.erase(found);
}

void TAdminSessionList::RemoveAdminSession(int32_t SessionID) {
  std::lock_guard lock(FSection);
  const auto found = Find(SessionID);
  if (found == FSessions.end()) return;
  (*found)->Disconnect(FCore.Now());
  FSessions.erase(found);
}

void TAdminSessionList::RemoveDeadSessions() {
  const uint16_t expires = FCore.Configuration().DeadSessionExpires();
  const uint16_t maxDead = FCore.Configuration().MaxDeadSessions();
  std::lock_guard lock(FSection);
  const double now = FCore.Now();
  size_t dead = 0;
  // Newest first: the oldest dead sessions beyond the number kept go.
  for (auto session = FSessions.rbegin(); session != FSessions.rend();) {
    const bool isDead = !(*session)->Connected();
    // A session that goes by age is not counted in dead, because || skips the increment. With
    // expires 300 and maxDead 1, dead sessions met at 10, 400 and 20 seconds: the first is kept
    // (dead 1), the second goes by age, the third goes by number (dead 2).
    const bool expired = isDead && (DateTimeDiffSeconds(now, (*session)->LastConnected()) >= expires ||
                                    ++dead > maxDead);
    // std::next(session).base() is the forward iterator to the same element. In A, B, C with
    // session at B, the erase returns C, and the reverse iterator made from it stands on A, the
    // next to look at.
    if (expired)
      session = decltype(session)(FSessions.erase(std::next(session).base()));
    else
      ++session;
  }
}

int32_t TAdminSessionList::SessionCount() {
  std::lock_guard lock(FSection);
  return static_cast<int32_t>(FSessions.size());
}

}  // namespace kelvor

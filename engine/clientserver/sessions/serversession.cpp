// Server sessions and their handles.
#include "clientserver/sessions/serversession.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <exception>
#include <utility>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/folders.h"
#include "clientserver/sessions/serverservices.h"

namespace kelvor {

// ---- Handles ----------------------------------------------------------------------------

int32_t TSessionHandles::HandleOf(THandleKind Kind, void* Object) {
  // The table is keyed by handle, so finding an object walks all entries. The kind counts too: one
  // object asked for under two kinds gets two handles.
  for (const auto& [handle, entry] : FObjects)
    if (entry.Kind == Kind && entry.Object == Object) return handle;
  // Added without an owner, so FreeOwned passes it by and Forget removes only the handle.
  return Add(Kind, Object, nullptr, TOwned(nullptr, nullptr));
}

int32_t TSessionHandles::Add(THandleKind Kind, void* Object, const void* Database, TOwned Owned) {
  // The counter never goes back: after handle 3 is forgotten the next is still 4, and a late
  // request naming 3 finds nothing.
  const int32_t handle = FNext++;
  FObjects.emplace(handle, TEntry{Kind, Object, Database, std::move(Owned)});
  return handle;
}

template <class TPick>
std::vector<TSessionHandles::TOwned> TSessionHandles::Take(TPick Pick) {
  std::vector<TOwned> taken;
  for (auto entry = FObjects.begin(); entry != FObjects.end();) {
    if (!Pick(entry->second)) {
      ++entry;
      continue;
    }
    // An entry without an owned object is just erased; an owned one moves to the result, so its
    // destructor runs when the table is no longer being walked.
    if (entry->second.Owned) taken.push_back(std::move(entry->second.Owned));
    entry = FObjects.erase(entry);
  }
  return taken;
}

void* TSessionHandles::Find(THandleKind Kind, int32_t Handle) const {
  const auto found = FObjects.find(Handle);
  // A handle of the wrong kind counts as unknown, which keeps callers from casting the pointer to
  // the wrong type.
  return found != FObjects.end() && found->second.Kind == Kind ? found->second.Object : nullptr;
}

void TSessionHandles::Forget(THandleKind Kind, void* Object) {
  // The result is dropped at once, which frees an owned object before Forget returns. An object
  // without a handle changes nothing.
  Take([&](const TEntry& Entry) { return Entry.Kind == Kind && Entry.Object == Object; });
}

void TSessionHandles::FreeOwned(const void* Database) {
  const auto owned = [&](const TEntry& Entry, THandleKind Kind) {
    return Entry.Owned && Entry.Kind == Kind && (Database == nullptr || Entry.Database == Database);
  };
  // A statement's query holds cursors of its own: statements go first.
  Take([&](const TEntry& Entry) { return owned(Entry, THandleKind::Statement); });
  // The statements taken above were freed at the end of that call, so none is left when the
  // cursors go.
  Take([&](const TEntry& Entry) { return owned(Entry, THandleKind::Cursor); });
}

bool TSessionHandles::Contains(THandleKind Kind, const void* Object) const {
  return std::any_of(FObjects.begin(), FObjects.end(),
                     [&](const auto& Entry) { return Entry.second.Kind == Kind && Entry.second.Object == Object; });
}

// ---- TBaseSession -----------------------------------------------------------------------

TBaseSession::TBaseSession(int32_t Identity, double Created) : FIdentity(Identity), FCreated(Created) {}

TBaseSession::~TBaseSession() = default;

void TBaseSession::Lock() {
  FLockSection.lock();
  // Only the outermost hold changes the flag: two Locks take the depth from 0 to 2 and set it
  // once, and the second Unlock clears it. The depth needs no atomic because it is touched only
  // while the mutex is held; the flag is read without it.
  if (FLockDepth++ == 0) FLocked.store(true);
}

bool TBaseSession::TryLock() {
  // The mutex is recursive, so this also succeeds for a thread that already holds it, and each
  // success needs its own Unlock.
  if (!FLockSection.try_lock()) return false;
  if (FLockDepth++ == 0) FLocked.store(true);
  return true;
}

void TBaseSession::Unlock() {
  assert(FLockDepth > 0);
  // The depth must drop before the mutex is released, since another thread may count on it right
  // after.
  if (--FLockDepth == 0) FLocked.store(false);
  FLockSection.unlock();
}

void TBaseSession::Connect(TSessionConnection& Connection, const TClientIdentity& Client, double Now) {
  FConnection = &Connection;
  FUserAddress = Client.Address;
  // Kept when Disconnect clears the current address, so a detached session still shows where its
  // client was.
  FLastAddress = Client.Address;
  FUserProcess = Client.Process;
  FUserTag = Client.Tag;
  FIsEncrypted = Client.Encrypted;
  FLastConnected = Now;
}

void TBaseSession::Disconnect(double Now) {
  // The host is told before the link is cleared, while the address is still set. A logged-in
  // session that is already detached tells nobody and returns below.
  if (!LoggedIn())
    DisplayLogout();
  else if (FConnection != nullptr)
    DisplayDisconnect();
  if (FConnection == nullptr) return;
  FConnection->CloseConnection();
  // For a detached session this is the time its connection ended.
  FLastConnected = Now;
  FConnection = nullptr;
  FUserAddress.clear();
  FIsEncrypted = false;
}

// ---- TServerSession ---------------------------------------------------------------------

TServerSession::TServerSession(TServerServices& Services, int32_t Identity)
    : TBaseSession(Identity, Services.Now()), FServices(Services), FDataSession(&StartDataSession(Services.Engine())) {
  FDataSession->SetPrivateDirectory(AbsolutePath(Services.Configuration().TemporaryDirectory()));
}

TServerSession::~TServerSession() {
  // An exception must not leave a destructor, so a failed close ends as a log entry.
  try {
    Close();
  } catch (const std::exception& e) {
    FServices.LogEvent(lcError, leDisconnect, AnsiString("Internal error removing session [") + e.what() + "]");
  }
}

void TServerSession::Close() {
  if (FDataSession == nullptr) return;
  // Cleared before any work, so a second Close, even after one that threw, returns at once and the
  // engine session is not closed twice.
  TDataSession* session = std::exchange(FDataSession, nullptr);
  // What the client made goes before the databases it lives in; the engine
  // session goes even when that fails.
  TScopedRelease close([&] { CloseDataSession(FServices.Engine(), session); });
  FHandles.FreeOwned(nullptr);
  close.Release();
  // The mask covers this session's folder only; other sessions' in-memory tables stay.
  FServices.DeleteMemoryFiles(MemoryFolder() + "*");
}

AnsiString TServerSession::MemoryFolder() const {
  char folder[32];
  // Eight hex digits at a fixed width keep folders apart: identity 10 gives "session-0000000a/",
  // 17 characters, well within the buffer.
  std::snprintf(folder, sizeof folder, "session-%08x/", static_cast<uint32_t>(Identity()));
  return folder;
}

void TServerSession::Connect(TSessionConnection& Connection, const TClientIdentity& Client, double Now) {
  TBaseSession::Connect(Connection, Client, Now);
  FDataSession->SetAddress(Client.Address);
}

void TServerSession::Disconnect(double Now) {
  // Must come before Close, as the engine session is used below. The base goes first, so the host
  // hears of it while the connection is still linked.
  TBaseSession::Disconnect(Now);
  FDataSession->SetAddress("");
  // Nothing may call back into a connection the session has left.
  FDataSession->SetPasswordCallback(nullptr, nullptr);
  FDataSession->SetGetPathCallback(nullptr, nullptr);
  FDataSession->SetGetRightsCallback(nullptr, nullptr);
  FDataSession->SetCheckRightsCallback(nullptr, nullptr);
}

void TServerSession::DisplayConnect() {
  // What the host returns is handed back to it in the later notifications; without a hook it stays
  // null.
  if (FServices.Hooks().Connect) FUserData = FServices.Hooks().Connect(IsEncrypted(), UserAddress());
}

void TServerSession::DisplayReconnect() {
  if (FServices.Hooks().Reconnect) FServices.Hooks().Reconnect(IsEncrypted(), UserAddress(), FUserData);
}

void TServerSession::DisplayLogin() {
  if (FServices.Hooks().Login) FServices.Hooks().Login(UserName(), FUserData);
}

void TServerSession::DisplayLogout() {
  // Passed by reference, so the host can free its data and clear the pointer.
  if (FServices.Hooks().Logout) FServices.Hooks().Logout(FUserData);
}

void TServerSession::DisplayDisconnect() {
  if (FServices.Hooks().Disconnect) FServices.Hooks().Disconnect(FUserData, LastAddress());
}

}  // namespace kelvor

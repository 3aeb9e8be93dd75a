// Server sessions: what the server keeps of one remote engine session of a
// client across its connections. A session is made by a connect request,
// logged in by a login, detached when its connection ends (a logged-in one
// stays as a dead session that a reconnect takes up again), and removed by a
// logout, by an administrator or by the dead-session sweep.
//
// TBaseSession holds the client's identity and the session lock, which the
// connection serving the session holds for each request; TServerSession adds
// the engine session that runs the client's work, the host's user data and
// the session's own table of handles. Every handle a client sends is looked
// up in its session's table only: a handle of another session, or of an
// object already gone, names nothing.
//
// The fields are changed under the server's session list lock and the
// session lock (list lock first); the connection reads them under the session
// lock. The list and the connection serving a session share its ownership:
// a session removed while a connecting or reconnecting thread still holds it
// has its engine session closed at once, and its object goes with the last
// holder.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataSession;
class TServerServices;

// What a session needs of the connection serving it.
class TSessionConnection {
 public:
  // Ends the connection from any thread: its own thread sees the socket
  // closed and finishes. The session is detached by that thread.
  virtual void CloseConnection() = 0;
  // The system id of the connection's thread.
  virtual uint32_t ConnectionThreadID() const = 0;
  // Points the engine session's callbacks (table passwords, database folders
  // and rights) and those of its cursors and statements at this connection.
  virtual void BindEngineSession(TDataSession& Session) = 0;

 protected:
  ~TSessionConnection() = default;
};

// The client as its connect or reconnect request describes it.
struct TClientIdentity {
  AnsiString Address;
  AnsiString Process;  // computer name and process id
  uint32_t Tag = 0;    // the client's secret tag, the same on every reconnect
  bool Encrypted = false;
  int64_t Version = 0;
};

// Kinds of server objects a client names by handle.
enum class THandleKind : uint8_t { Database, Cursor, Statement, Blob, Filter };

// One session's handles: numbers from 1, never reused within the session.
// The cursors and statements the client makes are the session's own
// (Adopt): each is freed when its handle is forgotten, before its database
// closes (FreeOwned) or with the session. Other handles name objects that
// belong to someone else (a database the engine session keeps, a
// statement's result cursor).
class TSessionHandles {
 public:
  TSessionHandles() = default;
  ~TSessionHandles() { FreeOwned(nullptr); }
  TSessionHandles(const TSessionHandles&) = delete;
  TSessionHandles& operator=(const TSessionHandles&) = delete;

  // The handle of Object, made on first use.
  int32_t HandleOf(THandleKind Kind, void* Object);
  // The handle of an object of Database that the session owns from now on.
  template <class T>
  int32_t Adopt(THandleKind Kind, std::unique_ptr<T> Object, const void* Database) {
    T* object = Object.get();
    TOwned owned(Object.release(), [](void* Owned) { delete static_cast<T*>(Owned); });
    return Add(Kind, object, Database, std::move(owned));
  }
  // The object a handle names, when it names one of that kind; else nullptr.
  void* Find(THandleKind Kind, int32_t Handle) const;
  // Forgets the object's handle, freeing the object when the session owns it.
  void Forget(THandleKind Kind, void* Object);
  // Frees the objects of Database the session owns (every one for nullptr),
  // statements before cursors, and forgets their handles.
  void FreeOwned(const void* Database);
  // Whether the object has a handle of that kind.
  bool Contains(THandleKind Kind, const void* Object) const;
  size_t Count() const { return FObjects.size(); }

 private:
  using TOwned = std::unique_ptr<void, void (*)(void*)>;
  struct TEntry {
    THandleKind Kind;
    void* Object;
    const void* Database = nullptr;
    TOwned Owned{nullptr, nullptr};
  };
  int32_t Add(THandleKind Kind, void* Object, const void* Database, TOwned Owned);
  // Takes the entries Pick chooses out of the table; their owned objects are
  // freed when the result goes, after the table no longer names them.
  template <class TPick>
  std::vector<TOwned> Take(TPick Pick);

  int32_t FNext = 1;
  std::map<int32_t, TEntry> FObjects;
};

class TBaseSession {
 public:
  TBaseSession(int32_t Identity, double Created);
  virtual ~TBaseSession();
  TBaseSession(const TBaseSession&) = delete;
  TBaseSession& operator=(const TBaseSession&) = delete;

  int32_t Identity() const { return FIdentity; }

  // The session lock, held while a request of the session runs.
  void Lock();
  void Unlock();
  // Takes the lock when no other thread holds it (the server's list
  // operations never wait for a session).
  bool TryLock();
  bool Locked() const { return FLocked.load(); }

  // Links the connection (and takes the client's identity from it) / unlinks
  // it, closing it. Disconnect tells the host first: a session without a user
  // is logged out, a logged-in one disconnected.
  virtual void Connect(TSessionConnection& Connection, const TClientIdentity& Client, double Now);
  virtual void Disconnect(double Now);
  bool Connected() const { return FConnection != nullptr; }
  TSessionConnection* Connection() const { return FConnection; }

  const AnsiString& UserName() const { return FUserName; }
  void SetUserName(const AnsiString& Value) { FUserName = Value; }
  bool LoggedIn() const { return !FUserName.empty(); }
  const AnsiString& UserAddress() const { return FUserAddress; }
  const AnsiString& LastAddress() const { return FLastAddress; }
  const AnsiString& UserProcess() const { return FUserProcess; }
  uint32_t UserTag() const { return FUserTag; }
  // The client a reconnect must be to take the session over: the process
  // text the session was made with, exactly (a text that matches only
  // without regard to case is another client's), and its tag.
  bool MadeBy(const TClientIdentity& Client) const {
    return FUserProcess == Client.Process && FUserTag == Client.Tag;
  }
  bool IsEncrypted() const { return FIsEncrypted; }
  double Created() const { return FCreated; }
  double LastConnected() const { return FLastConnected; }

  // Host notifications; the base class tells nobody.
  virtual void DisplayConnect() {}
  virtual void DisplayReconnect() {}
  virtual void DisplayLogin() {}
  virtual void DisplayLogout() {}
  virtual void DisplayDisconnect() {}

 private:
  const int32_t FIdentity;
  // The session's lock: held while a request runs on the session. The list
  // changes the session's connection and user only under both its own lock
  // and this one, so either keeps them still. Recursive: the login's own
  // connection holds it when the list takes it again to name the session
  // (LoginServerSession).
  std::recursive_mutex FLockSection;
  std::atomic<bool> FLocked{false};
  int32_t FLockDepth = 0;
  const double FCreated;
  double FLastConnected = 0;
  TSessionConnection* FConnection = nullptr;
  AnsiString FUserName;
  AnsiString FUserAddress;
  AnsiString FLastAddress;
  AnsiString FUserProcess;
  uint32_t FUserTag = 0;
  bool FIsEncrypted = false;
};

// A session lock this thread has taken (Lock or a successful TryLock),
// given back when the hold goes unless released before.
class TSessionLockHold {
 public:
  TSessionLockHold() = default;
  explicit TSessionLockHold(TBaseSession& Session) : FSession(&Session) {}
  ~TSessionLockHold() { Release(); }
  TSessionLockHold(TSessionLockHold&& Other) noexcept : FSession(std::exchange(Other.FSession, nullptr)) {}
  TSessionLockHold& operator=(TSessionLockHold&& Other) noexcept {
    if (this != &Other) {
      Release();
      FSession = std::exchange(Other.FSession, nullptr);
    }
    return *this;
  }
  void Release() {
    if (FSession != nullptr) std::exchange(FSession, nullptr)->Unlock();
  }

 private:
  TBaseSession* FSession = nullptr;
};

class TServerSession final : public TBaseSession {
 public:
  // Starts the engine session, its private folder the configured temporary
  // folder.
  TServerSession(TServerServices& Services, int32_t Identity);
  // Closes what Close has not closed yet (errors are logged).
  ~TServerSession() override;

  // Closes the engine session (its databases and tables) and deletes the
  // session's in-memory tables, once: the object may outlive it while a
  // thread still holds it, but nothing uses it then.
  void Close();
  bool Closed() const { return FDataSession == nullptr; }

  void Connect(TSessionConnection& Connection, const TClientIdentity& Client, double Now) override;
  void Disconnect(double Now) override;

  TDataSession& DataSession() const {
    assert(FDataSession != nullptr);
    return *FDataSession;
  }
  TSessionHandles& Handles() { return FHandles; }
  // The folder of the session's in-memory database: its own, apart from every
  // other session's.
  AnsiString MemoryFolder() const;

  void* UserData() const { return FUserData; }

  void DisplayConnect() override;
  void DisplayReconnect() override;
  void DisplayLogin() override;
  void DisplayLogout() override;
  void DisplayDisconnect() override;

 private:
  TServerServices& FServices;
  TDataSession* FDataSession;
  void* FUserData = nullptr;
  TSessionHandles FHandles;
};

}  // namespace kelvor

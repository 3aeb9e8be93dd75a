// What a session does one way when it opens database folders itself and
// another way when every operation goes to a database server. The session
// holds the one implementation of its kind, chosen when its kind is set
// (TDataSession::SetIsRemote, only while not connected); its databases are
// made of the same kind (databaseroad.h). TLocalSession keeps the table
// passwords and opens folders here; TRemoteSession sends one request to the
// server for each, and alone makes the session's link to it.
#pragma once

#include <memory>

#include "foundation/base/codepage.h"

namespace kelvor {

class TDatabaseRoad;
class TDataDirectory;
class TDataSession;
class TRemoteSessionLink;
struct TOpenDirectoryOptions;

class TSessionRoad {
 public:
  virtual ~TSessionRoad() = default;

  // The session is remote: for those that make their own objects by it, once.
  virtual bool Remote() const = 0;
  // The server's host name, else its address; empty for a local session.
  virtual AnsiString RemoteLocation() const = 0;
  // What a database made in this session does its own way.
  virtual std::unique_ptr<TDatabaseRoad> MakeDatabaseRoad(TDataDirectory& Database) const = 0;
  // The session's link to its server (KELVOR_REMOTECONNECT where there is none).
  virtual std::unique_ptr<TRemoteSessionLink> MakeLink() const = 0;

  // A lock or progress setting changed.
  virtual void SessionParamsChanged() = 0;
  // As TDataSession documents these.
  virtual void AddPassword(const AnsiString& Value) = 0;
  virtual void DeletePassword(const AnsiString& Value) = 0;
  virtual void DeleteAllPasswords() = 0;
  virtual TDataDirectory& OpenDataDirectory(const AnsiString& DataDirectoryName,
                                            const AnsiString& DataDirectoryPath,
                                            const TOpenDirectoryOptions& Options) = 0;
};

// A session that opens database folders itself.
class TLocalSession final : public TSessionRoad {
 public:
  explicit TLocalSession(TDataSession& Session) : FSession(Session) {}

  bool Remote() const override { return false; }
  AnsiString RemoteLocation() const override { return {}; }
  std::unique_ptr<TDatabaseRoad> MakeDatabaseRoad(TDataDirectory& Database) const override;
  // Refused: only a remote session has a link.
  std::unique_ptr<TRemoteSessionLink> MakeLink() const override;

  // Nothing: the settings are read where they are used.
  void SessionParamsChanged() override {}
  void AddPassword(const AnsiString& Value) override;
  void DeletePassword(const AnsiString& Value) override;
  void DeleteAllPasswords() override;
  TDataDirectory& OpenDataDirectory(const AnsiString& DataDirectoryName, const AnsiString& DataDirectoryPath,
                                    const TOpenDirectoryOptions& Options) override;

 private:
  TDataSession& FSession;
};

// A session whose every operation goes to a database server: the server
// keeps its passwords, settings and open databases.
class TRemoteSession final : public TSessionRoad {
 public:
  explicit TRemoteSession(TDataSession& Session) : FSession(Session) {}

  bool Remote() const override { return true; }
  AnsiString RemoteLocation() const override;
  std::unique_ptr<TDatabaseRoad> MakeDatabaseRoad(TDataDirectory& Database) const override;
  // Through the engine's link factory (none in a process without the
  // client/server layer).
  std::unique_ptr<TRemoteSessionLink> MakeLink() const override;

  // Sent only while logged in: the server starts each login with its own
  // defaults, and the session sends its settings then.
  void SessionParamsChanged() override;
  void AddPassword(const AnsiString& Value) override;
  void DeletePassword(const AnsiString& Value) override;
  void DeleteAllPasswords() override;
  // The server opens the database; here only its object is kept, shared by
  // name.
  TDataDirectory& OpenDataDirectory(const AnsiString& DataDirectoryName, const AnsiString& DataDirectoryPath,
                                    const TOpenDirectoryOptions& Options) override;

 private:
  // The session's database of that name with one more use; nullptr when none.
  TDataDirectory* Shared(const AnsiString& DataDirectoryName) const;

  TDataSession& FSession;
};

}  // namespace kelvor

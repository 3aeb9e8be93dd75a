// The database component TKELVORDatabase: names a database for a session
// and, while connected, holds the engine's open database (TDataDirectory).
// A local database is a folder of tables (Directory) or the in-memory
// database "Memory"; a remote one is a name the server maps to a folder
// (RemoteDatabase). Datasets reach the engine database through it by the
// pair (session name, database name) and register as its clients while they
// hold it open; closing the database closes them first.
//
// It runs the connection base's sequence (BeforeConnect, connect,
// AfterConnect; likewise for disconnect) and offers transactions over the
// whole database or a list of tables, backup and restore of chosen tables
// with progress and log events, and a one-call SQL execution.
//
// Paths use "/": a "\" given in a name or folder becomes "/". A database made
// on the fly by a session's OpenDatabase is temporary: the session frees it
// when it is no longer used.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "foundation/base/codepage.h"
#include "platform/data/db/connection.h"

namespace kelvor {
class TDataDirectory;
}

namespace kelvor::platform {
class TStrings;
}

namespace kelvor::components {

class TKELVORParams;
class TKELVORQuery;
class TKELVORSession;

// A step of a long operation (a file being copied) and its percentage.
using TSteppedProgressEvent = std::function<void(QObject* Sender, const QString& Step, uint16_t PercentDone)>;
using TLogEvent = std::function<void(QObject* Sender, const QString& LogMessage)>;

class TKELVORDatabase : public platform::TCustomConnection {
 public:
  // Bound to the auto-session of its owner, else to its owner when that is a
  // session, else to the default session.
  explicit TKELVORDatabase(platform::TComponent* AOwner);
  ~TKELVORDatabase() override;

  // Every "\" of a path as "/".
  static QString NormalPath(const QString& Path);

  // ---- Binding and names ------------------------------------------------------------------
  // Each setter but KeepConnection needs the database closed ("Cannot perform
  // this operation on an open database").

  TDataDirectory* Handle() const { return FHandle; }
  TKELVORSession* Session() const { return FSession; }
  const QString& SessionName() const { return FSessionName; }
  // Binds the session of that name when it exists (else when connecting).
  void SetSessionName(const QString& Value);
  const QString& DatabaseName() const { return FDatabaseName; }
  // A path is not a valid name (but for a temporary database); a name
  // another database of the session has is refused, unless that one is an
  // unused temporary database, which goes.
  void SetDatabaseName(const QString& Value);
  // Kept without a trailing "/".
  const QString& Directory() const { return FDirectory; }
  void SetDirectory(const QString& Value);
  // Kept without leading and trailing "/".
  const QString& RemoteDatabase() const { return FRemoteDatabase; }
  void SetRemoteDatabase(const QString& Value);
  bool KeepConnection() const { return FKeepConnection; }
  // Off: an unused database closes.
  void SetKeepConnection(bool Value);
  // Whether the engine database keeps its tables open when nobody uses them.
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  // Made on the fly by a session's OpenDatabase.
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  QString EngineVersion() const;
  void SetEngineVersion(const QString&) {}
  // Nothing for an empty name or without session; else the name another
  // database of the session has is refused ("Database name '%s' already
  // exists"), but for an unused temporary one, which is freed.
  void ValidateName(const QString& Name);
  // Wraps an engine database someone else owns (a server's, in an engine
  // callback); disconnecting lets it go without closing it.
  void AttachHandle(TDataDirectory& AHandle);
  // A closed database bound to another session than the one SessionName
  // names (which did not exist when it was bound) moves to that session.
  void RebindSession();

  // ---- Datasets -----------------------------------------------------------------------------

  // Closes every registered dataset, the last first.
  void CloseDataSets();

  // ---- Transactions (a connected database) ----------------------------------------------------

  // Over the whole database (Tables nullptr or empty) or restricted to the
  // listed tables; OnStartTransaction runs first.
  virtual void StartTransaction(const platform::TStrings* Tables = nullptr);
  // Writes the transaction's changes (ForceFlush: the system flushes every
  // written file) and ends it; OnCommit runs after.
  virtual void Commit(bool ForceFlush);
  virtual void Rollback();
  bool InTransaction() const;
  // Commit or Rollback without their events.
  void EndTransaction(bool Commit, bool ForceFlush);

  // ---- Backup and restore (a connected database) ----------------------------------------------

  // Copies the listed tables into one backup file (Compression 0: plain; 1
  // to 9: compressed copies). Progress and log go to OnBackupProgress and
  // OnBackupLog. False when the backup failed (the log says why).
  bool Backup(const QString& BackupName, const QString& BackupDescription, uint8_t Compression,
              const platform::TStrings& BackupTables);
  // The description, date and table list of a backup file; false when it is
  // none of this engine.
  bool BackupInfo(const QString& BackupName, QString& BackupDescription, double& BackupDateTime,
                  platform::TStrings& BackupTables);
  // Restores the listed tables from a backup file (names it lacks are
  // ignored), with OnRestoreProgress and OnRestoreLog.
  bool Restore(const QString& BackupName, const platform::TStrings& BackupTables);

  // ---- SQL ----------------------------------------------------------------------------------

  // Runs one SQL statement through a query component (Query, else a
  // temporary one) with Params, and answers the rows it affected. The query
  // component is not part of this build yet: the database connects, then
  // the call fails with a database error that says so.
  int32_t Execute(const QString& SQL, TKELVORParams* Params = nullptr, TKELVORQuery* Query = nullptr);

  // ---- Events (Sender: this database) -------------------------------------------------------

  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;
  platform::TNotifyEvent OnStartTransaction, OnCommit, OnRollback;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }
  void Loaded() override;
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override;

 private:
  friend class TKELVORSession;  // counts the uses of OpenDatabase and CloseDatabase

  enum class TCopyRun : uint8_t { None, Backup, Restore };
  static void CopyProgress(void* ClientData, const AnsiString& StatusText, uint16_t PercentDone);
  static void CopyLog(void* ClientData, const AnsiString& LogText);
  // Runs a backup or restore with this database's progress and log callbacks.
  template <class TWork>
  bool RunCopy(TCopyRun Run, TWork Work);

  // Finds the session by SessionName (with Activate: GetSession, which
  // raises for an unknown name, then activates it) and moves the
  // registration there.
  void BindSession(bool Activate);
  void Bind(TKELVORSession* Session);
  void Unbind();
  void CheckConnected() const;
  void CheckDisconnected() const;

  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  bool FAcquiredHandle = false;
  TDataDirectory* FHandle = nullptr;
  TKELVORSession* FSession = nullptr;
  bool FSessionIsDefault = false;
  QString FSessionName;
  QString FDatabaseName;
  QString FDirectory;
  QString FRemoteDatabase;
  TCopyRun FCopyRun = TCopyRun::None;
};

}  // namespace kelvor::components

// Database components: names and binding to a session, connecting and
// disconnecting, transactions, backup and restore.
#include "components/session/database.h"

#include <exception>
#include <utility>
#include <vector>

#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "components/session/databasedataset.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "foundation/database/datadirectory.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/text/stringroutines.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/dataset.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// Trimmed, without trailing "/" (and with Leading also without leading
// ones); a path of delimiters only (the root folder) keeps one.
QString StripDelimiters(const QString& Path, bool Leading) {
  // With Leading, " //sales/2024/ " is trimmed to "//sales/2024/", end stops at 12 and start at 2,
  // so "sales/2024" comes back. Without Leading the two slashes in front stay.
  QString path = Path.trimmed();
  qsizetype end = path.size();
  while (end > 0 && path[end - 1] == QLatin1Char('/')) --end;
  qsizetype start = 0;
  if (Leading)
    while (start < end && path[start] == QLatin1Char('/')) ++start;
  // Only a path that had slashes and lost them all gets the single "/". Blank input gives an empty
  // result, and so does "//" with Leading, since a remote name has no root to keep.
  if (end == 0 && !path.isEmpty() && !Leading) return QStringLiteral("/");
  return path.mid(start, end - start);
}

// A null list and an empty one give the same empty vector, so callers may pass an optional list
// straight on.
std::vector<AnsiString> AnsiList(const platform::TStrings* List) {
  std::vector<AnsiString> names;
  if (List == nullptr) return names;
  names.reserve(static_cast<size_t>(List->Count()));
  for (int i = 0; i < List->Count(); ++i) names.push_back(ToAnsi(List->Get(i)));
  return names;
}

}  // namespace

QString TKELVORDatabase::NormalPath(const QString& Path) {
  QString path = Path;
  return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

TKELVORDatabase::TKELVORDatabase(platform::TComponent* AOwner) : TCustomConnection(AOwner) {
  // The name is stored directly rather than through SetSessionName, because the session is already
  // at hand and needs no lookup. If none of the three steps finds a session, the database stays
  // unbound until a later BindSession.
  TKELVORSession* session = TKELVORSession::FindAutoSession(AOwner);
  if (session == nullptr) session = dynamic_cast<TKELVORSession*>(AOwner);
  if (session == nullptr) session = GetDefaultSession();
  if (session != nullptr) {
    FSessionName = session->SessionName();
    Bind(session);
  }
}

// The close has to happen here and not in the base destructor: once this body is done, virtual
// calls no longer reach this class's DoDisconnect. An exception leaving a destructor would end the
// program, so a failed close is only reported and Unbind still runs.
TKELVORDatabase::~TKELVORDatabase() {
  Destroying();
  try {
    Close();
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
  Unbind();
}

// ---- Binding ----------------------------------------------------------------------------------

void TKELVORDatabase::Bind(TKELVORSession* Session) {
  // Expects no session to be bound, since the old one is not unregistered here; BindSession calls
  // Unbind first. Whether the session is the default one is noted now because Notification needs
  // it when the session can no longer be asked.
  FSession = Session;
  FSessionIsDefault = Session->IsDefault();
  // Requests the opRemove notification through which this database learns that its session is
  // being freed and drops the pointer.
  FreeNotification(Session);
  Session->AddDatabase(this);
}

void TKELVORDatabase::Unbind() {
  if (FSession == nullptr) return;
  FSession->RemoveDatabase(this);
  RemoveFreeNotification(FSession);
  FSession = nullptr;
}

// Looks up the session by name and moves the registration if it is a different one. When the
// lookup finds nothing, the present binding stays.
void TKELVORDatabase::BindSession(bool Activate) {
  if (IsDestroying()) return;
  TRegisteredSession* found = nullptr;
  // Without Activate, a missing engine instance just means no session is found.
  if (Activate) found = EngineInstance().GetSession(FSessionName);
  else if (TKELVOREngineInstance* instance = GetEngineInstance()) found = instance->FindSession(FSessionName);
  auto* session = dynamic_cast<TKELVORSession*>(found);
  if (session != nullptr && session != FSession) {
    Unbind();
    Bind(session);
  }
  // The name may have been stored while loading, or checked against another session, so it can
  // clash in this one. If ValidateName raises, the name is cleared, so that two databases of one
  // session do not share it; Done() keeps a name that passed.
  TUndoOnError forget([&] { FDatabaseName.clear(); });
  ValidateName(FDatabaseName);
  forget.Done();
  // Activation comes after the name check, so a clash raises before the session is started.
  if (Activate && FSession != nullptr) FSession->SetActive(true);
}

void TKELVORDatabase::ValidateName(const QString& Name) {
  if (Name.isEmpty() || FSession == nullptr) return;
  TKELVORDatabase* other = FSession->FindDatabase(Name);
  if (other == nullptr || other == this) return;
  // Only a temporary database without counted uses may be replaced. Deleting it runs its
  // destructor, which closes it and takes it off the session's list, so pointers to it are dead
  // after this call.
  if (!other->FTemporary || other->FRefCount > 0)
    platform::DatabaseErrorFmt(QString::fromUtf8(SDuplicateDatabaseName), {Name});
  // An unused temporary database gives way to the named component.
  delete other;
}

void TKELVORDatabase::RebindSession() {
  if (!Connected()) BindSession(false);
}

void TKELVORDatabase::Notification(platform::TComponent* AComponent, platform::TOperation Operation) {
  TCustomConnection::Notification(AComponent, Operation);
  if (Operation != platform::TOperation::opRemove || AComponent != FSession || AComponent == nullptr) return;
  // The session is going: only its address may be used now, and its list of
  // databases is not this database's to change.
  const bool wasDefault = FSessionIsDefault;
  // With the pointer cleared first, Close() lets the engine handle go without calling into the
  // session, and a later Unbind does nothing.
  FSession = nullptr;
  try {
    Close();
    // The name of a session other than the default is dropped along with it. The default session's
    // name is kept, so a later BindSession can look it up again.
    if (!wasDefault) SetSessionName(QString());
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
}

void TKELVORDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (Connected()) return;
  try {
    // While the properties were being read, the setters only stored their values. The session
    // lookup and the check for a duplicate name are made up for here, when all of them are known.
    BindSession(false);
  } catch (...) {
    // In the designer the error is shown and loading goes on; at run time it reaches whoever loads
    // the component.
    if (!IsDesigning()) throw;
    platform::ApplicationHandleCurrentException();
  }
}

void TKELVORDatabase::AttachHandle(TDataDirectory& AHandle) {
  // From here on Connected() is true, so DoConnect returns at once and the setters refuse changes.
  // That is why the name and folder below are written to the fields directly.
  FHandle = &AHandle;
  FAcquiredHandle = true;
  FDatabaseName = FromAnsi(AHandle.Name());
  FDirectory = FromAnsi(AHandle.Directory());
}

// ---- Properties -------------------------------------------------------------------------------

void TKELVORDatabase::CheckConnected() const {
  if (!Connected()) platform::DatabaseError(QString::fromUtf8(SDatabaseClosed));
}

void TKELVORDatabase::CheckDisconnected() const {
  if (Connected()) platform::DatabaseError(QString::fromUtf8(SDatabaseOpen));
}

void TKELVORDatabase::SetSessionName(const QString& Value) {
  if (IsReading()) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckDisconnected();
  FSessionName = Value;
  BindSession(false);
}

void TKELVORDatabase::SetDatabaseName(const QString& Value) {
  const QString name = NormalPath(Value);
  if (IsReading()) {
    FDatabaseName = name;
    return;
  }
  // The comparison comes before CheckDisconnected, so assigning the present name to an open
  // database is harmless. As it uses the normalized form, "a\b" equals a stored "a/b".
  if (name == FDatabaseName) return;
  CheckDisconnected();
  if (!name.isEmpty() && !FTemporary && IsPathName(ToAnsi(name)))
    platform::DatabaseErrorFmt(QString::fromUtf8(SInvalidDatabaseName), {name});
  // Checked before the assignment, so a refused name leaves the old one in place, unlike in
  // BindSession, which clears it.
  ValidateName(name);
  FDatabaseName = name;
}

void TKELVORDatabase::SetDirectory(const QString& Value) {
  if (IsReading()) {
    FDirectory = NormalPath(Value);
    return;
  }
  // "\data\shop\" becomes "/data/shop/" and then "/data/shop"; the leading slash stays because it
  // makes the path absolute.
  const QString directory = StripDelimiters(NormalPath(Value), false);
  if (directory == FDirectory) return;
  CheckDisconnected();
  FDirectory = directory;
}

void TKELVORDatabase::SetRemoteDatabase(const QString& Value) {
  const QString name = StripDelimiters(NormalPath(Value), true);
  if (IsReading()) {
    FRemoteDatabase = name;
    return;
  }
  if (name == FRemoteDatabase) return;
  CheckDisconnected();
  FRemoteDatabase = name;
}

void TKELVORDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // FRefCount holds the uses counted by the session's OpenDatabase and CloseDatabase. A database
  // opened directly has a count of 0 and therefore closes here too.
  if (!Value && !IsReading() && FRefCount == 0) Close();
}

void TKELVORDatabase::SetKeepTablesOpen(bool Value) {
  // The flag is handed to the engine only when DoConnect opens the database, so a change on an
  // open one would have no effect.
  if (!IsReading()) CheckDisconnected();
  FKeepTablesOpen = Value;
}

QString TKELVORDatabase::EngineVersion() const { return TKELVOREngineInstance::EngineVersion(); }

// ---- Connecting -------------------------------------------------------------------------------

void TKELVORDatabase::DoConnect() {
  if (FHandle != nullptr) return;
  if (FDatabaseName.isEmpty() && !FTemporary) platform::DatabaseError(QString::fromUtf8(SDatabaseNameMissing));
  // Must precede the use of FSession below: it raises for an unknown session name, and it
  // activates the session whose engine handle is needed next.
  BindSession(true);
  TDataSession& session = FSession->Handle();
  TDataDirectory* handle = nullptr;
  // In a remote session only RemoteDatabase selects what is opened; Directory is not used, and
  // DatabaseName serves as the name within the session.
  if (session.IsRemote()) {
    handle = &session.OpenDataDirectory(ToAnsi(FRemoteDatabase), AnsiString(),
                                        {.KeepSharedTablesOpen = FKeepTablesOpen});
  } else {
    const AnsiString name = StripBackslashes(ToAnsi(FDatabaseName));
    AnsiString path;
    // The in-memory database has the folder its session's host gives it, if any.
    if (IsMemoryDatabaseName(name)) session.DoGetPath(name, path);
    else path = ToAnsi(FDirectory);
    handle = &session.OpenDataDirectory(name, path, {.KeepSharedTablesOpen = FKeepTablesOpen});
  }
  // Set only after the open succeeded. If it raises, FHandle stays null and the database still
  // counts as closed.
  FHandle = handle;
  FAcquiredHandle = false;
}

void TKELVORDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  // A dataset that cannot close keeps the database open: its cursor lives
  // in the engine database.
  CloseDataSets();
  // The field is cleared before the engine closes the database, so an exception from that close
  // leaves this component disconnected rather than holding a stale handle.
  TDataDirectory* handle = std::exchange(FHandle, nullptr);
  FRefCount = 0;
  // A handle from AttachHandle belongs to someone else and is only forgotten. The exchange also
  // resets the mark for the next connection.
  if (std::exchange(FAcquiredHandle, false)) return;
  if (FSession != nullptr) {
    if (TDataSession* session = FSession->HandleOrNull()) session->CloseDataDirectory(handle, false);
  }
}

void TKELVORDatabase::CloseDataSets() {
  // The count is read anew on each pass, because closing a dataset may unregister it and possibly
  // others.
  while (DataSetCount() > 0) {
    platform::TDataSet* last = DataSets(DataSetCount() - 1);
    if (auto* bound = dynamic_cast<IDatabaseDataSet*>(last)) bound->CloseForDatabase();
    else last->Close();
    // One that stayed registered after its close would hold this loop forever.
    if (DataSetCount() > 0 && DataSets(DataSetCount() - 1) == last) UnRegisterClient(last);
  }
}

// ---- Transactions -----------------------------------------------------------------------------

bool TKELVORDatabase::InTransaction() const { return FHandle != nullptr && FHandle->InTransaction(); }

void TKELVORDatabase::StartTransaction(const platform::TStrings* Tables) {
  CheckConnected();
  if (FHandle->InTransaction()) platform::DatabaseErrorFmt(QString::fromUtf8(STransactionActive), {FDatabaseName});
  // Runs after the checks but before the engine starts, so a handler that raises prevents the
  // transaction.
  if (OnStartTransaction) OnStartTransaction(this);
  FHandle->StartTransaction(false, AnsiList(Tables));
}

void TKELVORDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  // If this raises, OnCommit does not run; the event reports only a commit that succeeded.
  EndTransaction(true, ForceFlush);
  if (OnCommit) OnCommit(this);
}

void TKELVORDatabase::Rollback() {
  CheckConnected();
  EndTransaction(false, false);
  if (OnRollback) OnRollback(this);
}

void TKELVORDatabase::EndTransaction(bool Commit, bool ForceFlush) {
  // A closed database gets the same error as an open one without a transaction, so this can be
  // called without CheckConnected.
  if (FHandle == nullptr || !FHandle->InTransaction())
    platform::DatabaseErrorFmt(QString::fromUtf8(SNoTransaction), {FDatabaseName});
  if (Commit)
    FHandle->CommitTransaction({.ForceFlush = ForceFlush});
  else FHandle->RollbackTransaction(false);
}

// ---- Backup and restore -----------------------------------------------------------------------

void TKELVORDatabase::CopyProgress(void* ClientData, const AnsiString& StatusText, uint16_t PercentDone) {
  // ClientData is the database that RunCopy registered. Backup and restore share this callback,
  // and FCopyRun tells whose event to raise.
  auto* database = static_cast<TKELVORDatabase*>(ClientData);
  const TSteppedProgressEvent& event =
      database->FCopyRun == TCopyRun::Backup ? database->OnBackupProgress : database->OnRestoreProgress;
  if (event) event(database, FromAnsi(StatusText), PercentDone);
}

void TKELVORDatabase::CopyLog(void* ClientData, const AnsiString& LogText) {
  auto* database = static_cast<TKELVORDatabase*>(ClientData);
  const TLogEvent& event = database->FCopyRun == TCopyRun::Backup ? database->OnBackupLog : database->OnRestoreLog;
  if (event) event(database, FromAnsi(LogText));
}

template <class TWork>
bool TKELVORDatabase::RunCopy(TCopyRun Run, TWork Work) {
  CheckConnected();
  // The callbacks serve this one call and go in every case.
  FCopyRun = Run;
  // FCopyRun is set before the callbacks are registered because they choose their event by it. It
  // holds one value, so a database can serve only one run at a time.
  FHandle->SetSteppedProgressCallback(this, CopyProgress);
  FHandle->SetLogCallback(this, CopyLog);
  TScopedRelease callbacks([this] {
    FCopyRun = TCopyRun::None;
    FHandle->SetSteppedProgressCallback(nullptr, nullptr);
    FHandle->SetLogCallback(nullptr, nullptr);
  });
  const bool done = Work(*FHandle);
  callbacks.Release();
  return done;
}

bool TKELVORDatabase::Backup(const QString& BackupName, const QString& BackupDescription, uint8_t Compression,
                             const platform::TStrings& BackupTables) {
  return RunCopy(TCopyRun::Backup, [&](TDataDirectory& Handle) {
    // Whether handlers exist is determined once, as the run starts, and passed to the engine.
    return Handle.Backup(ToAnsi(BackupName), ToAnsi(BackupDescription), Compression, AnsiList(&BackupTables),
                         static_cast<bool>(OnBackupProgress), static_cast<bool>(OnBackupLog));
  });
}

bool TKELVORDatabase::Restore(const QString& BackupName, const platform::TStrings& BackupTables) {
  return RunCopy(TCopyRun::Restore, [&](TDataDirectory& Handle) {
    return Handle.Restore(ToAnsi(BackupName), AnsiList(&BackupTables), static_cast<bool>(OnRestoreProgress),
                          static_cast<bool>(OnRestoreLog));
  });
}

bool TKELVORDatabase::BackupInfo(const QString& BackupName, QString& BackupDescription, double& BackupDateTime,
                                 platform::TStrings& BackupTables) {
  CheckConnected();
  AnsiString description;
  std::vector<AnsiString> tables;
  const bool found = FHandle->BackupInfo(ToAnsi(BackupName), description, BackupDateTime, tables);
  // The description and the table list are overwritten even when the result is false, so callers
  // must not count on their old contents.
  BackupDescription = FromAnsi(description);
  platform::TStringList names;
  for (const AnsiString& table : tables) names.Add(FromAnsi(table));
  BackupTables.Assign(names);
  return found;
}

}  // namespace kelvor::components

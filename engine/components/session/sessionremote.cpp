// Session components: remote procedures, server administration and the
// answers to the remote link's callbacks. Every administration call needs an
// active session; on a local session it sends nothing and gives the empty
// answer, on a remote one it raises what a remote request raises in this
// engine (no remote link: KELVOR_REMOTECONNECT naming the server).

#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "components/params/kelvorparams.h"
#include "components/session/session.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/valuetext.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/db/session.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

void TKELVORSession::RemoteRequest(std::initializer_list<platform::TStrings*> Lists) {
  CheckActive();
  for (platform::TStrings* list : Lists) list->Clear();
  if (FHandle->IsRemote()) FHandle->RaiseRemoteUnavailable();
}

// The answer of a request a local session does not send: empty, 0 or false.
template <class T>
T TKELVORSession::RemoteAnswer() {
  RemoteRequest();
  return T{};
}

// ---- Remote procedures ------------------------------------------------------------------------

TKELVORParam* TKELVORSession::RemoteParamByName(const QString& Value) const { return FRemoteParams->ParamByName(Value); }

void TKELVORSession::CallRemoteProcedure(const QString& ProcedureName) {
  (void)ProcedureName;
  RemoteRequest();
  // A local session runs no procedure: the results, which replace the
  // parameters, are none.
  FRemoteParams->Clear();
}

void TKELVORSession::SendProcedureProgress(const QString& Status, uint16_t PercentDone, bool& Abort) {
  (void)Status, (void)PercentDone, (void)Abort;
  // Only a server procedure has a client to report to, over the remote link.
  if (FAcquiredHandle && FHandle != nullptr && EngineInstance().Settings().EngineType == TEngineType::etServer)
    FHandle->RaiseRemoteUnavailable();
}

void TKELVORSession::RemoveAllRemoteMemoryTables() { RemoteRequest(); }

// ---- Users, databases, procedures and their rights ----------------------------------------------

void TKELVORSession::GetRemoteUserNames(platform::TStrings& List) { RemoteRequest({&List}); }
void TKELVORSession::GetRemoteUser(const QString&, QString&, bool&, uint16_t&) { RemoteRequest(); }
void TKELVORSession::AddRemoteUser(const QString&, const QString&, const QString&, bool, uint16_t) { RemoteRequest(); }
void TKELVORSession::ModifyRemoteUser(const QString&, const QString&, const QString&, bool, uint16_t) {
  RemoteRequest();
}
void TKELVORSession::ModifyRemoteUserPassword(const QString&, const QString&) { RemoteRequest(); }
void TKELVORSession::DeleteRemoteUser(const QString&) { RemoteRequest(); }

void TKELVORSession::GetRemoteDatabaseNames(platform::TStrings& List) { RemoteRequest({&List}); }
void TKELVORSession::GetRemoteDatabase(const QString&, QString&, QString&) { RemoteRequest(); }
void TKELVORSession::AddRemoteDatabase(const QString&, const QString&, const QString&) { RemoteRequest(); }
void TKELVORSession::ModifyRemoteDatabase(const QString&, const QString&, const QString&) { RemoteRequest(); }
void TKELVORSession::DeleteRemoteDatabase(const QString&) { RemoteRequest(); }
void TKELVORSession::GetRemoteDatabaseUserNames(const QString&, platform::TStrings& List) { RemoteRequest({&List}); }
void TKELVORSession::GetRemoteDatabaseUser(const QString&, const QString&, TDatabaseRights&) { RemoteRequest(); }
void TKELVORSession::AddRemoteDatabaseUser(const QString&, const QString&, TDatabaseRights) { RemoteRequest(); }
void TKELVORSession::ModifyRemoteDatabaseUser(const QString&, const QString&, TDatabaseRights) { RemoteRequest(); }
void TKELVORSession::DeleteRemoteDatabaseUser(const QString&, const QString&) { RemoteRequest(); }

void TKELVORSession::GetRemoteProcedureNames(platform::TStrings& List) { RemoteRequest({&List}); }
void TKELVORSession::GetRemoteProcedure(const QString&, QString&) { RemoteRequest(); }
void TKELVORSession::AddRemoteProcedure(const QString&, const QString&) { RemoteRequest(); }
void TKELVORSession::ModifyRemoteProcedure(const QString&, const QString&) { RemoteRequest(); }
void TKELVORSession::DeleteRemoteProcedure(const QString&) { RemoteRequest(); }
void TKELVORSession::GetRemoteProcedureUserNames(const QString&, platform::TStrings& List) { RemoteRequest({&List}); }
void TKELVORSession::GetRemoteProcedureUser(const QString&, const QString&, TProcedureRights&) { RemoteRequest(); }
void TKELVORSession::AddRemoteProcedureUser(const QString&, const QString&, TProcedureRights) { RemoteRequest(); }
void TKELVORSession::ModifyRemoteProcedureUser(const QString&, const QString&, TProcedureRights) { RemoteRequest(); }
void TKELVORSession::DeleteRemoteProcedureUser(const QString&, const QString&) { RemoteRequest(); }

// ---- Scheduled events -------------------------------------------------------------------------

void TKELVORSession::GetRemoteEventNames(platform::TStrings& List) { RemoteRequest({&List}); }
void TKELVORSession::GetRemoteEvent(const QString&, TServerEventSchedule&, double&) { RemoteRequest(); }
void TKELVORSession::AddRemoteEvent(const QString&, const TServerEventSchedule&) { RemoteRequest(); }
void TKELVORSession::ModifyRemoteEvent(const QString&, const TServerEventSchedule&) { RemoteRequest(); }
void TKELVORSession::DeleteRemoteEvent(const QString&) { RemoteRequest(); }

// ---- The server -------------------------------------------------------------------------------

void TKELVORSession::GetRemoteConfig(TServerConfigValues&, platform::TStrings& AuthorizedAddresses,
                                     platform::TStrings& BlockedAddresses) {
  RemoteRequest({&AuthorizedAddresses, &BlockedAddresses});
}
void TKELVORSession::ModifyRemoteConfig(const TServerConfigValues&, const platform::TStrings&,
                                        const platform::TStrings&) {
  RemoteRequest();
}

int32_t TKELVORSession::GetRemoteLogCount() { return RemoteAnswer<int32_t>(); }

TLogRecord TKELVORSession::GetRemoteLogRecord(int32_t) { return RemoteAnswer<TLogRecord>(); }

void TKELVORSession::StartRemoteServer() { RemoteRequest(); }
void TKELVORSession::StopRemoteServer() { RemoteRequest(); }

QString TKELVORSession::GetRemoteEngineVersion() {
  CheckActive();
  return FromAnsi(PadRight(CurrencyToEngineText(FHandle->RemoteEngineVersion()), 4, '0')) +
         QStringLiteral(" Build ") + QString::number(FHandle->RemoteEngineBuildNumber());
}

double TKELVORSession::GetRemoteDateTime() { return RemoteAnswer<double>(); }
double TKELVORSession::GetRemoteUTCDateTime() { return RemoteAnswer<double>(); }
int64_t TKELVORSession::GetRemoteUpTime() { return RemoteAnswer<int64_t>(); }
double TKELVORSession::GetRemoteMemoryUsage() { return RemoteAnswer<double>(); }
QString TKELVORSession::GetRemoteServerName() { return RemoteAnswer<QString>(); }
QString TKELVORSession::GetRemoteServerDescription() { return RemoteAnswer<QString>(); }
QString TKELVORSession::GetRemoteMainAddress() { return RemoteAnswer<QString>(); }
QString TKELVORSession::GetRemoteAdminAddress() { return RemoteAnswer<QString>(); }
int32_t TKELVORSession::GetRemoteMainPort() { return RemoteAnswer<int32_t>(); }
int32_t TKELVORSession::GetRemoteMainThreadCacheSize() { return RemoteAnswer<int32_t>(); }
int32_t TKELVORSession::GetRemoteAdminPort() { return RemoteAnswer<int32_t>(); }
int32_t TKELVORSession::GetRemoteAdminThreadCacheSize() { return RemoteAnswer<int32_t>(); }
int32_t TKELVORSession::GetRemoteSessionCount() { return RemoteAnswer<int32_t>(); }
int32_t TKELVORSession::GetRemoteConnectedSessionCount() { return RemoteAnswer<int32_t>(); }

bool TKELVORSession::GetRemoteSessionInfo(int32_t, TServerSessionInfo&) { return RemoteAnswer<bool>(); }
bool TKELVORSession::DisconnectRemoteSession(int32_t) { return RemoteAnswer<bool>(); }
bool TKELVORSession::RemoveRemoteSession(int32_t) { return RemoteAnswer<bool>(); }

// ---- The remote link's callbacks ----------------------------------------------------------------

void TKELVORSession::InstallRemoteCallbacks(TDataSession& Handle) {
  static constexpr auto self = [](void* ClientData) -> TKELVORSession& {
    return *static_cast<TKELVORSession*>(ClientData);
  };
  Handle.SetLoginCallback(this, [](void* ClientData, AnsiString& User, AnsiString& Pass) {
    TKELVORSession& session = self(ClientData);
    const bool proceed = session.RemoteLogin();
    User = session.FHandle->UserName();
    Pass = session.FHandle->Password();
    return proceed;
  });
  Handle.SetTimeoutCallback(this, [](void* ClientData, bool& StayConnected) {
    self(ClientData).RemoteTimeout(StayConnected);
  });
  Handle.SetSendCallback(this, [](void* ClientData, int32_t Bytes, uint16_t PercentDone) {
    self(ClientData).RemoteSendProgress(Bytes, PercentDone);
  });
  Handle.SetReceiveCallback(this, [](void* ClientData, int32_t Bytes, uint16_t PercentDone) {
    self(ClientData).RemoteReceiveProgress(Bytes, PercentDone);
  });
  Handle.SetTraceCallback(this, [](void* ClientData, const TDataTraceRecord& Record) {
    self(ClientData).RemoteTraceEntry(Record);
  });
  Handle.SetReconnectCallback(this, [](void* ClientData, bool& Continue, bool& StopAsking) {
    self(ClientData).RemoteReconnect(Continue, StopAsking);
  });
  Handle.SetProcedureProgressCallback(
      this, [](void* ClientData, const AnsiString& Status, uint16_t PercentDone, bool& Abort) {
        self(ClientData).RemoteProcedureProgress(Status, PercentDone, Abort);
      });
}

bool TKELVORSession::RemoteLogin() {
  Q_ASSERT(FHandle != nullptr);
  bool Continue = true;
  QString userName = FromAnsi(FHandle->UserName());
  QString password = FromAnsi(FHandle->Password());
  // What the handler or the dialog typed reaches the engine session whatever
  // happens next.
  struct TWriteBack {
    TDataSession& Session;
    const QString &UserName, &Password;
    ~TWriteBack() {
      Session.SetUserName(ToAnsi(UserName));
      Session.SetPassword(ToAnsi(Password));
    }
  } writeBack{*FHandle, userName, password};
  if (OnRemoteLogin) OnRemoteLogin(this, userName, password, Continue);
  else Continue = platform::RemoteLoginDialog(userName, password);
  return Continue;
}

bool TKELVORSession::RemoteTimeout(bool& StayConnected) {
  if (OnRemoteTimeout) OnRemoteTimeout(this, StayConnected);
  return true;
}

bool TKELVORSession::RemoteSendProgress(int32_t NumBytes, uint16_t PercentDone) {
  if (OnRemoteSendProgress) OnRemoteSendProgress(this, NumBytes, PercentDone);
  return true;
}

bool TKELVORSession::RemoteReceiveProgress(int32_t NumBytes, uint16_t PercentDone) {
  if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, NumBytes, PercentDone);
  return true;
}

bool TKELVORSession::RemoteTraceEntry(const TDataTraceRecord& Record) {
  if (OnRemoteTrace) OnRemoteTrace(this, Record);
  return true;
}

bool TKELVORSession::RemoteReconnect(bool& Continue, bool& StopAsking) {
  if (OnRemoteReconnect) OnRemoteReconnect(this, Continue, StopAsking);
  return true;
}

bool TKELVORSession::RemoteProcedureProgress(const AnsiString& Status, uint16_t PercentDone, bool& Abort) {
  if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(this, FromAnsi(Status), PercentDone, Abort);
  return true;
}

}  // namespace kelvor::components

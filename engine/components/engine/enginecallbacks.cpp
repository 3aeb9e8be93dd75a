// The engine's hook routines and the server callbacks, each forwarding to the
// engine instance's event.
#include "components/engine/enginecallbacks.h"

#include <atomic>
#include <utility>

#include <QObject>
#include <QtGlobal>

#include "components/engine/engineinstance.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/serverinterface.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// The server registrations below pass the instance's address as ClientData, which is what makes
// this cast valid. Q_ASSERT checks the pointer only in builds with Qt's assertions enabled.
TKELVOREngineInstance& InstanceOf(void* ClientData) {
  Q_ASSERT(ClientData != nullptr);
  return *static_cast<TKELVOREngineInstance*>(ClientData);
}

// Calls the event when it is assigned. Like the engine's hook pairs, events
// are set before the engine is used and read here without a lock.
template <class TEvent, class... TArgs>
void Fire(TKELVOREngineInstance& Instance, const TEvent& Event, TArgs&&... Args) {
  // Forwarding keeps references as references, so a handler that sets Count or Completed writes
  // into the server's own variable. With no event assigned, such values stay as the server passed
  // them.
  if (Event) Event(&Instance, std::forward<TArgs>(Args)...);
}

// ---- The server's reports ----------------------------------------------------------------

void ServerStart(void* ClientData) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnServerStart());
}

void ServerStop(void* ClientData) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnServerStop());
}

void ServerLogEvent(void* ClientData, TDataLogRecord& LogRecord) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // The record goes on by reference, so changes the handler makes to it are seen by the server.
  Fire(instance, instance.OnServerLogEvent(), LogRecord);
}

void ServerLogCount(void* ClientData, int32_t& Count) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnServerLogCount(), Count);
}

void ServerLogRecord(void* ClientData, int32_t Number, TDataLogRecord& Record) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // Number is handed on unchecked; the handler has to know which records it reported through the
  // log count event, and fills Record in place.
  Fire(instance, instance.OnServerLogRecord(), Number, Record);
}

void ServerConnect(void* ClientData, bool IsEncrypted, const AnsiString& ConnectAddress, void*& UserData) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // The event takes a reference to a QObject pointer, which cannot bind to a void pointer. A local
  // carries the value in, and the assignment after the call carries it back; without a handler the
  // same pointer is written back.
  QObject* data = static_cast<QObject*>(UserData);
  Fire(instance, instance.OnServerConnect(), IsEncrypted, FromAnsi(ConnectAddress), data);
  UserData = data;
}

void ServerReconnect(void* ClientData, bool IsEncrypted, const AnsiString& ConnectAddress, void* UserData) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // The pointer is passed by value here, so a handler can use the attached object but not replace
  // it. The cast back is valid because the pointer was stored as a QObject pointer, not as one to
  // a derived class.
  Fire(instance, instance.OnServerReconnect(), IsEncrypted, FromAnsi(ConnectAddress), static_cast<QObject*>(UserData));
}

void ServerLogin(void* ClientData, const AnsiString& UserName, void* UserData) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnServerLogin(), FromAnsi(UserName), static_cast<QObject*>(UserData));
}

void ServerLogout(void* ClientData, void*& UserData) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // As on connecting, the handler may replace or clear the attached object, so the pointer makes
  // the same round trip through a typed local.
  QObject* data = static_cast<QObject*>(UserData);
  Fire(instance, instance.OnServerLogout(), data);
  UserData = data;
}

void ServerDisconnect(void* ClientData, void* UserData, const AnsiString& LastConnectAddress) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // The user data comes before the address here, the reverse of the connect and reconnect events.
  Fire(instance, instance.OnServerDisconnect(), static_cast<QObject*>(UserData), FromAnsi(LastConnectAddress));
}

void ServerScheduledEvent(void* ClientData, const AnsiString& EventName, bool& Completed) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // Completed is the handler's answer to the server; the event name is only a converted copy.
  Fire(instance, instance.OnServerScheduledEvent(), FromAnsi(EventName), Completed);
}

}  // namespace

void CryptoInitCallback(void* ClientData, const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutDataBytes) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // OutData and OutDataBytes go through as references for the handler to set. This routine neither
  // allocates nor frees the memory behind them.
  Fire(instance, instance.OnCryptoInit(), Key, KeyLen, OutData, OutDataBytes);
}

void EncryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // The hook returns nothing, so a handler's work reaches the engine through the memory behind the
  // two pointers.
  Fire(instance, instance.OnEncryptBlock(), Data, BlockBuffer);
}

void DecryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnDecryptBlock(), Data, BlockBuffer);
}

void CryptoResetCallback(void* ClientData, void* Data) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnCryptoReset(), Data);
}

void CompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes, uint8_t Level, void*& OutBuffer,
                      int32_t& OutBytes) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // Level is passed only when compressing; the decompress event has to manage with the data alone.
  // The handler supplies the output buffer and its length through the two references.
  Fire(instance, instance.OnCompress(), InBuffer, InBytes, Level, OutBuffer, OutBytes);
}

void DecompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes, void*& OutBuffer,
                        int32_t& OutBytes) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnDecompress(), InBuffer, InBytes, OutBuffer, OutBytes);
}

void TextIndexFilterCallback(void* ClientData, const AnsiString& TableName, const AnsiString& FieldName,
                             AnsiString& TextToIndex) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  const TTextIndexFilterEvent& handler = instance.OnTextIndexFilter();
  // Returning early leaves the text byte for byte as it was and saves a conversion to Unicode and
  // back. Fire is not used because the edited text must be converted back after the handler has
  // run.
  if (!handler) return;
  QString text = FromAnsi(TextToIndex);
  handler(&instance, FromAnsi(TableName), FromAnsi(FieldName), text);
  TextToIndex = ToAnsi(text);
}

void TextIndexTokenFilterCallback(void* ClientData, const AnsiString& TableName, const AnsiString& FieldName,
                                  const AnsiString& TextIndexToken, bool& Include) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  // The token itself is read-only here; the handler can only decide through Include whether it is
  // kept.
  Fire(instance, instance.OnTextIndexTokenFilter(), FromAnsi(TableName), FromAnsi(FieldName),
       FromAnsi(TextIndexToken), Include);
}

namespace {

// Installed once before main runs and read by every record change and
// server procedure call.
std::atomic<pTriggerCallback> gTriggerRoutine{nullptr};
// Null until installed, so each caller tests the value it loaded before calling it.
std::atomic<pErrorCallback> gErrorRoutine{nullptr};
std::atomic<pServerProcedureCallback> gProcedureRoutine{nullptr};

void ServerProcedure(void* ClientData, TInsideEngineSession* Session, const AnsiString& ProcedureName,
                     const TWireParamList& Params, TWireParamList& Result) {
  // The pointer is loaded once into a local, so the test and the call use the same routine.
  // Without a routine, Result stays as it was passed in.
  if (const pServerProcedureCallback routine = gProcedureRoutine.load(std::memory_order_acquire))
    routine(ClientData, Session, ProcedureName, Params, Result);
}

}  // namespace

void SetRecordEventRoutines(pTriggerCallback Trigger, pErrorCallback Error) {
  // The release stores pair with the acquire loads in the callbacks: a thread that sees a routine
  // also sees what was written before it was installed. The two pointers are not exchanged as one
  // step, so they belong in place before the engine is used.
  gTriggerRoutine.store(Trigger, std::memory_order_release);
  gErrorRoutine.store(Error, std::memory_order_release);
}

// ServerProcedure reads the pointer on each call, so a routine set here also serves servers whose
// callbacks are already registered.
void SetServerProcedureRoutine(pServerProcedureCallback Procedure) {
  gProcedureRoutine.store(Procedure, std::memory_order_release);
}

void TriggerCallback(void* ClientData, uint8_t TriggerType, TInsideEngineSession* DataSession,
                     TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                     uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
  // RecordBuffer is writable, so the routine can change the record, while the old record is const.
  // An exception from the routine passes through to the engine.
  if (const pTriggerCallback routine = gTriggerRoutine.load(std::memory_order_acquire))
    routine(ClientData, TriggerType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer,
            OldRecordBuffer);
}

void ErrorCallback(void* ClientData, uint8_t ErrorType, TInsideEngineSession* DataSession,
                   TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                   uint8_t* RecordBuffer, const std::exception& E, uint8_t& Response) {
  // Set before the routine is called, so failing is the answer both when no routine is installed
  // and when the routine leaves Response alone.
  Response = erFail;
  if (const pErrorCallback routine = gErrorRoutine.load(std::memory_order_acquire))
    routine(ClientData, ErrorType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer, E, Response);
}

void RethrowAsTriggerError(TDataEngine& Engine, const AnsiString& TableName) {
  AnsiString message;
  try {
    // Rethrows the exception being handled so that the handlers below can sort it by type. The
    // function must therefore be called from inside a catch block; with no exception in flight,
    // this statement ends the program through std::terminate.
    throw;
  } catch (const kelvor::EKELVOREngineError&) {
    // Engine errors and aborts pass through unchanged, so an engine error keeps its own code.
    // Handlers are tried in order, so these two must stay ahead of the general ones, which would
    // reduce the exception to its text.
    throw;
  } catch (const kelvor::EKELVORAbort&) {
    throw;
  } catch (const platform::Exception& E) {
    // Only the message survives from here on; the error raised after the try block carries it
    // together with the table name.
    message = ToAnsi(E.Message());
  } catch (const std::exception& E) {
    message = ToAnsi(QString::fromUtf8(E.what()));
  }
  // Anything else is no exception object and went on above.
  Engine.RaiseError(KELVOR_TRIGGERERROR, TErrorContext().WithTable(TableName).WithMessage(message));
}

// ---- Server callbacks ---------------------------------------------------------------------

void RegisterServerCallbacks(TKELVOREngineInstance& Instance, TDataEngine& Engine) {
  // The server keeps the address of Instance, so the instance must stay in place until
  // UnregisterServerCallbacks has run. Routines are registered whether or not an event is
  // assigned; as Fire tests the event on each call, one assigned later needs no new registration.
  TServerInterface& server = ServerInterface(Engine);
  server.SetServerStartCallback(&Instance, ServerStart);
  server.SetServerStopCallback(&Instance, ServerStop);
  server.SetServerLogEventCallback(&Instance, ServerLogEvent);
  server.SetServerLogCountCallback(&Instance, ServerLogCount);
  server.SetServerLogRecordCallback(&Instance, ServerLogRecord);
  server.SetServerConnectCallback(&Instance, ServerConnect);
  server.SetServerReconnectCallback(&Instance, ServerReconnect);
  server.SetServerLoginCallback(&Instance, ServerLogin);
  server.SetServerLogoutCallback(&Instance, ServerLogout);
  server.SetServerDisconnectCallback(&Instance, ServerDisconnect);
  server.SetServerScheduledEventCallback(&Instance, ServerScheduledEvent);
  // Unlike the others, this routine fires no event of the instance but calls the one installed by
  // SetServerProcedureRoutine.
  server.SetServerProcedureCallback(&Instance, ServerProcedure);
}

// Mirrors RegisterServerCallbacks setter by setter. A callback added there needs its line here
// too, or the server would go on calling with the address of an instance that may be gone. The
// encryption, compression and text index hooks are not touched.
void UnregisterServerCallbacks(TDataEngine& Engine) {
  TServerInterface& server = ServerInterface(Engine);
  server.SetServerStartCallback(nullptr, nullptr);
  server.SetServerStopCallback(nullptr, nullptr);
  server.SetServerLogEventCallback(nullptr, nullptr);
  server.SetServerLogCountCallback(nullptr, nullptr);
  server.SetServerLogRecordCallback(nullptr, nullptr);
  server.SetServerConnectCallback(nullptr, nullptr);
  server.SetServerReconnectCallback(nullptr, nullptr);
  server.SetServerLoginCallback(nullptr, nullptr);
  server.SetServerLogoutCallback(nullptr, nullptr);
  server.SetServerDisconnectCallback(nullptr, nullptr);
  server.SetServerScheduledEventCallback(nullptr, nullptr);
  server.SetServerProcedureCallback(nullptr, nullptr);
}

}  // namespace kelvor::components

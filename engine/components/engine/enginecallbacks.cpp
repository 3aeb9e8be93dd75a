// The engine's hook routines, each forwarding to the engine instance's event.
#include "components/engine/enginecallbacks.h"

#include <atomic>
#include <utility>

#include <QtGlobal>

#include "components/engine/engineinstance.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

TKELVOREngineInstance& InstanceOf(void* ClientData) {
  Q_ASSERT(ClientData != nullptr);
  return *static_cast<TKELVOREngineInstance*>(ClientData);
}

// Calls the event when it is assigned. Like the engine's hook pairs, events
// are set before the engine is used and read here without a lock.
template <class TEvent, class... TArgs>
void Fire(TKELVOREngineInstance& Instance, const TEvent& Event, TArgs&&... Args) {
  if (Event) Event(&Instance, std::forward<TArgs>(Args)...);
}

}  // namespace

void CryptoInitCallback(void* ClientData, const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutDataBytes) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnCryptoInit(), Key, KeyLen, OutData, OutDataBytes);
}

void EncryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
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
  if (!handler) return;
  QString text = FromAnsi(TextToIndex);
  handler(&instance, FromAnsi(TableName), FromAnsi(FieldName), text);
  TextToIndex = ToAnsi(text);
}

void TextIndexTokenFilterCallback(void* ClientData, const AnsiString& TableName, const AnsiString& FieldName,
                                  const AnsiString& TextIndexToken, bool& Include) {
  TKELVOREngineInstance& instance = InstanceOf(ClientData);
  Fire(instance, instance.OnTextIndexTokenFilter(), FromAnsi(TableName), FromAnsi(FieldName),
       FromAnsi(TextIndexToken), Include);
}

namespace {

// Installed once before main runs and read by every record change.
std::atomic<pTriggerCallback> gTriggerRoutine{nullptr};
std::atomic<pErrorCallback> gErrorRoutine{nullptr};

}  // namespace

void SetRecordEventRoutines(pTriggerCallback Trigger, pErrorCallback Error) {
  gTriggerRoutine.store(Trigger, std::memory_order_release);
  gErrorRoutine.store(Error, std::memory_order_release);
}

void TriggerCallback(void* ClientData, uint8_t TriggerType, TInsideEngineSession* DataSession,
                     TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                     uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
  if (const pTriggerCallback routine = gTriggerRoutine.load(std::memory_order_acquire))
    routine(ClientData, TriggerType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer,
            OldRecordBuffer);
}

void ErrorCallback(void* ClientData, uint8_t ErrorType, TInsideEngineSession* DataSession,
                   TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                   uint8_t* RecordBuffer, const std::exception& E, uint8_t& Response) {
  Response = erFail;
  if (const pErrorCallback routine = gErrorRoutine.load(std::memory_order_acquire))
    routine(ClientData, ErrorType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer, E, Response);
}

void RethrowAsTriggerError(TDataEngine& Engine, const AnsiString& TableName) {
  AnsiString message;
  try {
    throw;
  } catch (const kelvor::EKELVOREngineError&) {
    throw;
  } catch (const kelvor::EKELVORAbort&) {
    throw;
  } catch (const platform::Exception& E) {
    message = ToAnsi(E.Message());
  } catch (const std::exception& E) {
    message = ToAnsi(QString::fromUtf8(E.what()));
  }
  // Anything else is no exception object and went on above.
  Engine.RaiseError(KELVOR_TRIGGERERROR, TErrorContext().WithTable(TableName).WithMessage(message));
}

}  // namespace kelvor::components

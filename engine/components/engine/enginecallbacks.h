// The engine's hook routines that turn its callbacks into the engine
// instance's events: cipher, compression and full-text filters (installed
// while their event is assigned), and the triggers and the error
// notification of record changes and the database server's reports
// (registered for the instance's whole life). ClientData is always the
// engine instance.
#pragma once

#include <cstdint>
#include <exception>

#include "foundation/base/codepage.h"
#include "foundation/engine/hooks.h"
#include "foundation/engine/serverinterface.h"

namespace kelvor {
class TDataEngine;
}

namespace kelvor::components {

class TKELVOREngineInstance;

// Pass-through: the event gets the engine's arguments unchanged.
void CryptoInitCallback(void* ClientData, const void* Key, int32_t KeyLen, void*& OutData, int32_t& OutDataBytes);
void EncryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer);
void DecryptBlockCallback(void* ClientData, void* Data, void* BlockBuffer);
void CryptoResetCallback(void* ClientData, void* Data);
void CompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes, uint8_t Level, void*& OutBuffer,
                      int32_t& OutBytes);
void DecompressCallback(void* ClientData, const void* InBuffer, int32_t InBytes, void*& OutBuffer,
                        int32_t& OutBytes);

// The names and texts cross to UTF-16 and the filtered text back to
// Windows-1252.
void TextIndexFilterCallback(void* ClientData, const AnsiString& TableName, const AnsiString& FieldName,
                             AnsiString& TextToIndex);
void TextIndexTokenFilterCallback(void* ClientData, const AnsiString& TableName, const AnsiString& FieldName,
                                  const AnsiString& TextIndexToken, bool& Include);

// The triggers and the error notification hand the events component
// objects for the engine's session, database and record, which the layers
// above this one make: the dataset layer answers both notifications and
// installs its routines here when the program starts. Without them a
// trigger does nothing and an error is answered "fail".
void SetRecordEventRoutines(pTriggerCallback Trigger, pErrorCallback Error);
void TriggerCallback(void* ClientData, uint8_t TriggerType, TInsideEngineSession* DataSession,
                     TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                     uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer);
void ErrorCallback(void* ClientData, uint8_t ErrorType, TInsideEngineSession* DataSession,
                   TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                   uint8_t* RecordBuffer, const std::exception& E, uint8_t& Response);

// For the trigger events, inside the handler that caught what one raised:
// the engine's errors and its silent abort, and anything that is not an
// exception object, go on unchanged; any other exception becomes
// KELVOR_TRIGGERERROR naming TableName (the cursor's table name for errors)
// with the exception's message, so a handler refuses a change by raising
// whatever it likes.
[[noreturn]] void RethrowAsTriggerError(TDataEngine& Engine, const AnsiString& TableName);

// The server procedure hands its event the session component that stands
// for the server's session, which the dataset layer makes: it installs its
// routine here when the program starts. Without it, or without the event, a
// procedure answers no results.
void SetServerProcedureRoutine(pServerProcedureCallback Procedure);

// The server callbacks, registered by the engine instance for its whole life
// with the instance as client data: what the database server of a server
// engine reports reaches the instance's server events, the texts in UTF-16
// and the host's data for a session as the object it gave at connect.
// Without its event a callback does nothing (a log count stays 0, a log
// record zero-filled, a scheduled event's Completed as it was).
// Unregistered before the instance goes: the engine may outlive it.
void RegisterServerCallbacks(TKELVOREngineInstance& Instance, TDataEngine& Engine);
void UnregisterServerCallbacks(TDataEngine& Engine);

}  // namespace kelvor::components

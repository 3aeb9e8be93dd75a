// The engine component's events beyond start-up and shut-down: what the
// engine calls out of itself (cipher, compression, full-text filters, the
// triggers around record changes and the error notification of a failed
// one) and what a database server reports to its host. Every event receives
// the engine instance as Sender.
//
// Memory an event hands back to the engine (a cipher state, compressed or
// decompressed output) is allocated with std::malloc; the engine takes it
// over and frees it with std::free.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include <QObject>
#include <QString>

#include "components/base/remotetypes.h"
#include "platform/data/core/object.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::components {

class TKELVORDatabase;
class TKELVORRecord;
class TKELVORSession;

// ---- Cipher: installed as the engine's cipher while assigned ---------------------------

// A cipher state for the key (the engine passes a 16-byte digest).
using TCryptoInitEvent = std::function<void(QObject* Sender, const void* Key, int32_t KeyLen, void*& OutData,
                                            int32_t& OutDataBytes)>;
// One 8-byte block in place, with the state CryptoInit made.
using TEncryptBlockEvent = std::function<void(QObject* Sender, void* Data, void* BlockBuffer)>;
using TDecryptBlockEvent = std::function<void(QObject* Sender, void* Data, void* BlockBuffer)>;
// Restarts the state's chain: the engine enciphers every buffer on its own.
using TCryptoResetEvent = std::function<void(QObject* Sender, void* Data)>;

// ---- Compression: installed as the engine's compression while assigned ---------------

using TCompressEvent = std::function<void(QObject* Sender, const void* InBuffer, int32_t InBytes, uint8_t Level,
                                          void*& OutBuffer, int32_t& OutBytes)>;
using TDecompressEvent = std::function<void(QObject* Sender, const void* InBuffer, int32_t InBytes,
                                            void*& OutBuffer, int32_t& OutBytes)>;

// ---- Full-text index: installed while assigned -----------------------------------------

// May replace the text of a field before it is split into words; when the
// handler raises, the engine indexes the text as it was.
using TTextIndexFilterEvent = std::function<void(QObject* Sender, const QString& TableName,
                                                 const QString& FieldName, QString& TextToIndex)>;
// May leave one word out of the index (Include false); when the handler
// raises, the engine keeps the word.
using TTextIndexTokenFilterEvent =
    std::function<void(QObject* Sender, const QString& TableName, const QString& FieldName,
                       const QString& TextIndexToken, bool& Include)>;

// ---- Record changes --------------------------------------------------------------------
//
// TriggerSession (ErrorSession), TriggerDatabase (ErrorDatabase) and
// CurrentRecord are component objects that stand for the engine's session,
// database and record: made on the first event that needs them, kept with
// the engine object and reused by every later event on it, freed with it.

// Before or after a record is inserted, updated or deleted. A before
// trigger's CurrentRecord is in edit state: what the handler writes into its
// fields is part of the record the engine then writes. A handler refuses the
// change by raising: an engine error goes on as it is, any other exception
// becomes the trigger error naming the table with the exception's message.
using TTriggerEvent = std::function<void(QObject* Sender, TKELVORSession* TriggerSession,
                                         TKELVORDatabase* TriggerDatabase, const QString& TableName,
                                         TKELVORRecord* CurrentRecord)>;

// An insert, update or delete failed with E. Action starts as daFail (the
// error goes on to the caller); daAbort ends the operation silently; daRetry
// makes the engine repeat it with CurrentRecord as the handler left it.
using TErrorEvent = std::function<void(QObject* Sender, TKELVORSession* ErrorSession,
                                       TKELVORDatabase* ErrorDatabase, const QString& TableName,
                                       TKELVORRecord* CurrentRecord, const std::exception& E,
                                       platform::TDataAction& Action)>;

// ---- A database server's reports to its host ------------------------------------------

using TServerLogEvent = std::function<void(QObject* Sender, TLogRecord& LogRecord)>;
using TServerLogCountEvent = std::function<void(QObject* Sender, int32_t& LogCount)>;
using TServerLogRecordEvent = std::function<void(QObject* Sender, int32_t Number, TLogRecord& LogRecord)>;
using TServerConnectEvent =
    std::function<void(QObject* Sender, bool IsEncrypted, const QString& ConnectAddress, QObject*& UserData)>;
using TServerReconnectEvent =
    std::function<void(QObject* Sender, bool IsEncrypted, const QString& ConnectAddress, QObject* UserData)>;
using TServerLoginEvent = std::function<void(QObject* Sender, const QString& UserName, QObject* UserData)>;
using TServerLogoutEvent = std::function<void(QObject* Sender, QObject*& UserData)>;
using TServerDisconnectEvent =
    std::function<void(QObject* Sender, QObject* UserData, const QString& LastConnectAddress)>;
using TServerScheduledEvent = std::function<void(QObject* Sender, const QString& EventName, bool& Completed)>;
using TServerProcedureEvent =
    std::function<void(QObject* Sender, TKELVORSession* ServerSession, const QString& ProcedureName)>;

// The events as lists of (type, name) for the instance and the component:
// those installed as engine hooks while assigned, and those only stored.
#define KELVOR_ENGINE_HOOK_EVENTS(X)                 \
  X(TCryptoInitEvent, OnCryptoInit)                 \
  X(TEncryptBlockEvent, OnEncryptBlock)             \
  X(TDecryptBlockEvent, OnDecryptBlock)             \
  X(TCryptoResetEvent, OnCryptoReset)               \
  X(TCompressEvent, OnCompress)                     \
  X(TDecompressEvent, OnDecompress)                 \
  X(TTextIndexFilterEvent, OnTextIndexFilter)       \
  X(TTextIndexTokenFilterEvent, OnTextIndexTokenFilter)
#define KELVOR_ENGINE_STORED_EVENTS(X)               \
  X(TTriggerEvent, BeforeInsertTrigger)             \
  X(TTriggerEvent, AfterInsertTrigger)              \
  X(TTriggerEvent, BeforeUpdateTrigger)             \
  X(TTriggerEvent, AfterUpdateTrigger)              \
  X(TTriggerEvent, BeforeDeleteTrigger)             \
  X(TTriggerEvent, AfterDeleteTrigger)              \
  X(TErrorEvent, OnInsertError)                     \
  X(TErrorEvent, OnUpdateError)                     \
  X(TErrorEvent, OnDeleteError)                     \
  X(platform::TNotifyEvent, OnServerStart)          \
  X(platform::TNotifyEvent, OnServerStop)           \
  X(TServerLogEvent, OnServerLogEvent)              \
  X(TServerLogCountEvent, OnServerLogCount)         \
  X(TServerLogRecordEvent, OnServerLogRecord)       \
  X(TServerConnectEvent, OnServerConnect)           \
  X(TServerReconnectEvent, OnServerReconnect)       \
  X(TServerLoginEvent, OnServerLogin)               \
  X(TServerLogoutEvent, OnServerLogout)             \
  X(TServerDisconnectEvent, OnServerDisconnect)     \
  X(TServerScheduledEvent, OnServerScheduledEvent)  \
  X(TServerProcedureEvent, OnServerProcedure)

}  // namespace kelvor::components

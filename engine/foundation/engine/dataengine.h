// The engine object: the one TDataEngine of the process, reached through
// GetDataEngine. It holds the engine-wide settings (signature, file extensions,
// buffer limits, lock waits and retries, large-file limits and the byte-range
// lock layout), the process's current format settings, the hooks, the locale
// list and the last-error record behind the engine's one raise routine.
//
// The layers above keep their engine-wide parts on it (the file registry, the
// session list) as TEnginePart objects that they register on first use: the
// engine object knows them only through that interface, and the server of a
// server engine through TEngineServerPart.
//
// Settings are changed between construction and Initialize and read without a
// lock afterwards; the large-file choice and the lock file name take effect at
// Initialize.
#pragma once

#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/hooks.h"
#include "foundation/os/os.h"
#include "foundation/text/locales.h"
#include "foundation/text/localesettings.h"

namespace kelvor {

class TDataEngine;

// A part of the engine object that a higher layer keeps on it, one of each
// kind per engine: the file registry (files layer), the session list
// (database layer). The layer registers its part on first use
// (TDataEngine::Part). The engine's Reset calls ResetPart of every part, the
// last registered first; destroying the engine frees the parts, the last
// registered first, before anything else of the engine goes.
class TEnginePart {
 public:
  virtual ~TEnginePart() = default;
  // The engine stops: give up what belongs to its run (the session list frees
  // its sessions). The part itself stays.
  virtual void ResetPart() noexcept {}
};

// The default signature text, the same throughout the system. Files and
// packets that carry its digest are accepted whatever signature the engine
// was given.
inline constexpr std::string_view KELVOR_DEFAULT_SIGNATURE = "ZRZBVO_FBV";
static_assert(KELVOR_DEFAULT_SIGNATURE.size() == 10);

// The engine's default password: the default of a session's traffic password
// and of the server's encryption and configuration passwords. A secret: never
// written to a log or trace.
inline constexpr std::string_view KELVOR_DEFAULT_PASSWORD = "quartzmingo";

// The database server's settings, handed to the engine when it starts: the
// server object of a server engine is made from them. The two passwords are
// secrets: never written to a log or trace, nor returned to a peer.
struct TEngineServerSettings {
  AnsiString ServerName = "KVSRVR";
  AnsiString ServerDescription = "KELVOR Database Server";
  AnsiString MainAddress;  // empty: every address
  int32_t MainPort = 12005;
  int32_t MainThreadCacheSize = 10;
  AnsiString AdminAddress;
  int32_t AdminPort = 12006;
  int32_t AdminThreadCacheSize = 1;
  bool EncryptedOnly = false;
  AnsiString EncryptionPassword{KELVOR_DEFAULT_PASSWORD};
  AnsiString ConfigFileName = "kvsrvr.scf";
  AnsiString ConfigPassword{KELVOR_DEFAULT_PASSWORD};
};

// The part that holds the server of a server engine (the server interface,
// serverinterface.h). Initialize of a server engine makes the server from the
// engine's server settings; Reset frees it before any part is reset, as its
// sessions belong to the session list.
class TEngineServerPart : public TEnginePart {
 public:
  // Makes the server unless one is there (nothing when no way to make one is
  // registered).
  virtual void MakeServer(const TEngineServerSettings& Settings) = 0;
  // Frees the server the engine made.
  virtual void FreeServer() noexcept = 0;
};

class TDataEngine {
 public:
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- Lifecycle ------------------------------------------------------------

  // Starts the engine: takes the lock file name, computes the file-size and
  // record limits and the byte-range lock layout from LargeFileSupport.
  // May be called again after Reset.
  void Initialize(const AnsiString& LockFile);
  // The same, with the server settings a server engine's server takes.
  void Initialize(const AnsiString& LockFile, const TEngineServerSettings& Server);
  // Stops the engine; the settings keep their values.
  void Reset();
  bool Initialized() const { return FInitialized; }

  // ---- Parts of the layers above -------------------------------------------------

  // The engine's part of kind TPart, made as TPart(*this) and registered on
  // the first call. TPart derives from TEnginePart. Safe from any thread.
  template <class TPart>
  TPart& Part() {
    static_assert(std::is_base_of_v<TEnginePart, TPart>);
    std::lock_guard guard(FPartSection);
    if (TEnginePart* found = FindPart(&PartKey<TPart>)) return static_cast<TPart&>(*found);
    auto& part = static_cast<TPart&>(AddPart(&PartKey<TPart>, std::make_unique<TPart>(*this)));
    if constexpr (std::is_base_of_v<TEngineServerPart, TPart>) {
      assert(FServerPart == nullptr);
      FServerPart = &part;
    }
    return part;
  }
  // The part of kind TPart when it is registered, else nullptr.
  template <class TPart>
  TPart* FoundPart() const {
    std::lock_guard guard(FPartSection);
    return static_cast<TPart*>(FindPart(&PartKey<TPart>));
  }

  // ---- Locales -------------------------------------------------------------------

  // The locales the engine offers, filled by Initialize and emptied by Reset.
  const TLocaleList& LocaleList() const { return FLocaleList; }

  // ---- Errors ---------------------------------------------------------------

  // The one way an engine failure leaves the engine. Replaces the last-error
  // record (under the error section) with the code, the calling thread's
  // pending operating-system and socket error numbers and the context, clears
  // the pending numbers, and throws EKELVOREngineError built from that record:
  //   RaiseError(KELVOR_TABLEFULL, TErrorContext().WithTable(name));
  [[noreturn]] void RaiseError(uint16_t ErrorCode, const TErrorContext& Context = {}) {
    FErrors.Raise(ErrorCode, Context);
  }

  // Notes the calling thread's last operating-system error for its next raise
  // and returns the engine code for it (KELVOR_OSENOENT file not found, ... KELVOR_OSUNKNOWN other).
  int32_t OSError() { return NoteOSError(); }
  // Notes a socket error number for the calling thread's next raise.
  void NoteSocketError(int32_t ErrorNumber) { kelvor::NoteSocketError(ErrorNumber); }

  // The message of a code filled from the last-error record, at most 254
  // characters; "An unknown error occurred" for a code without a message.
  AnsiString GetErrorString(uint16_t ErrorCode) const;
  // The code of an engine exception; KELVOR_OSUNKNOWN for any other exception.
  static uint16_t ConvertExceptionToCode(const std::exception& E) noexcept;
  static uint16_t ConvertExceptionToCode(const std::exception_ptr& E) noexcept;

  // The last-error record, read under its section: as one consistent copy,
  // or one value at a time.
  TLastError LastError() const;
  uint16_t LastErrorNumber() const;
  int32_t LastOSErrorNumber() const;
  int32_t LastSocketErrorNumber() const;
  AnsiString LastErrorRemoteName() const;
  AnsiString LastErrorUserName() const;
  AnsiString LastErrorDatabaseName() const;
  AnsiString LastErrorTableName() const;
  AnsiString LastErrorFieldName() const;
  AnsiString LastErrorIndexName() const;
  AnsiString LastErrorMessage() const;
  AnsiString LastErrorProcedureName() const;
  AnsiString LastErrorEventName() const;
  int32_t LastErrorLine() const;
  int32_t LastErrorColumn() const;

  // ---- Hooks ----------------------------------------------------------------------

  // The host's hooks and the custom function definitions they announce; the
  // definitions are loaded by Initialize and freed by Reset.
  TEngineHooks& Hooks() { return FHooks; }
  const TEngineHooks& Hooks() const { return FHooks; }

  // ---- Process format settings ------------------------------------------------

  // Held by a caller that switches the format settings for a while (save,
  // install others, work, restore). Recursive.
  void LockLocaleSettings();
  void UnlockLocaleSettings();
  // Copy out and install the process's current format settings (the byte-order
  // locale's until changed). SetLocaleSettings keeps only the low byte of
  // CurrencyFormat and NegCurrFormat, as the process settings hold bytes.
  void GetLocaleSettings(TLocaleSettings& LocaleSettings) const;
  void SetLocaleSettings(const TLocaleSettings& NewLocaleSettings);

  // ---- Table format versions -------------------------------------------------

  // True for the table format versions 0 to 6.
  static bool ValidVersion(uint8_t VersionByte);
  // "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00" for 0 to 6; else empty.
  static AnsiString VersionToStr(uint8_t VersionByte);

  // ---- Settings ----------------------------------------------------------------

  bool IsServer() const { return FIsServer; }
  void SetIsServer(bool Value) { FIsServer = Value; }
  bool IsWindows95() const { return FIsWindows95; }
  void SetIsWindows95(bool Value) { FIsWindows95 = Value; }

  // The signature text and its MD5 digest, which heads table files, backups,
  // streams and packets. Setting the text recomputes the digest at once.
  const AnsiString& Signature() const { return FSignature; }
  void SetSignature(const AnsiString& Value);
  const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }
  // The digest of KELVOR_DEFAULT_SIGNATURE.
  static const TMD5Digest& DefaultSignatureDigest();
  // True for this engine's signature digest and for the default signature's.
  bool AcceptsSignature(const TMD5Digest& Digest) const;

  // Default of the traffic and server passwords (see KELVOR_DEFAULT_PASSWORD).
  const AnsiString& DefaultPassword() const { return FDefaultPassword; }
  void SetDefaultPassword(const AnsiString& Value) { FDefaultPassword = Value; }

  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value) { FLargeFileSupport = Value; }
  // Set by Initialize (0 before).
  int64_t MaximumFileSize() const { return FMaximumFileSize; }
  int32_t MaximumNumRecords() const { return FMaximumNumRecords; }
  // Set by Initialize from its argument.
  const AnsiString& LockFileName() const { return FLockFileName; }
  // The server settings of the last Initialize that gave them.
  const TEngineServerSettings& ServerSettings() const { return FServerSettings; }

  // The byte-range lock layout, set by Initialize (0 before).
  int64_t FileLockByte() const { return FFileLockByte; }
  int64_t RecordLockByte() const { return FRecordLockByte; }
  int64_t FileLockRange() const { return FFileLockRange; }
  int64_t TransLockRange() const { return FTransLockRange; }
  int64_t ReadLockRange() const { return FReadLockRange; }
  int64_t WriteLockRange() const { return FWriteLockRange; }
  int64_t TransWriteLockRange() const { return FTransWriteLockRange; }
  int64_t RecordLockRange() const { return FRecordLockRange; }
  int64_t TransLockByte() const { return FTransLockByte; }
  int64_t ReadLockByte() const { return FReadLockByte; }
  int64_t WriteLockByte() const { return FWriteLockByte; }
  int64_t TransWriteLockByte() const { return FTransWriteLockByte; }
  int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
  int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

  // Table file extensions: live files, backup copies made by repair and
  // alteration, copies made by the upgrade, and temporary tables.
  const AnsiString& DataExtension() const { return FDataExtension; }
  void SetDataExtension(const AnsiString& Value) { FDataExtension = Value; }
  const AnsiString& IndexExtension() const { return FIndexExtension; }
  void SetIndexExtension(const AnsiString& Value) { FIndexExtension = Value; }
  const AnsiString& BlobExtension() const { return FBlobExtension; }
  void SetBlobExtension(const AnsiString& Value) { FBlobExtension = Value; }
  const AnsiString& DataBackupExtension() const { return FDataBackupExtension; }
  void SetDataBackupExtension(const AnsiString& Value) { FDataBackupExtension = Value; }
  const AnsiString& IndexBackupExtension() const { return FIndexBackupExtension; }
  void SetIndexBackupExtension(const AnsiString& Value) { FIndexBackupExtension = Value; }
  const AnsiString& BlobBackupExtension() const { return FBlobBackupExtension; }
  void SetBlobBackupExtension(const AnsiString& Value) { FBlobBackupExtension = Value; }
  const AnsiString& DataUpgradeExtension() const { return FDataUpgradeExtension; }
  void SetDataUpgradeExtension(const AnsiString& Value) { FDataUpgradeExtension = Value; }
  const AnsiString& IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
  void SetIndexUpgradeExtension(const AnsiString& Value) { FIndexUpgradeExtension = Value; }
  const AnsiString& BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
  void SetBlobUpgradeExtension(const AnsiString& Value) { FBlobUpgradeExtension = Value; }
  const AnsiString& DataTempExtension() const { return FDataTempExtension; }
  void SetDataTempExtension(const AnsiString& Value) { FDataTempExtension = Value; }
  const AnsiString& IndexTempExtension() const { return FIndexTempExtension; }
  void SetIndexTempExtension(const AnsiString& Value) { FIndexTempExtension = Value; }
  const AnsiString& BlobTempExtension() const { return FBlobTempExtension; }
  void SetBlobTempExtension(const AnsiString& Value) { FBlobTempExtension = Value; }

  // Temporary tables go to the database folder instead of the session's
  // private folder.
  bool TempTablesInDataDirectory() const { return FTempTablesInDataDirectory; }
  void SetTempTablesInDataDirectory(bool Value) { FTempTablesInDataDirectory = Value; }

  // Block cache limits per file kind: buffer size in bytes and buffer count.
  int32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
  void SetMaxDataBufferSize(int32_t Value) { FMaxDataBufferSize = Value; }
  int32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
  void SetMaxDataBufferCount(int32_t Value) { FMaxDataBufferCount = Value; }
  int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(int32_t Value) { FMaxIndexBufferSize = Value; }
  int32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
  void SetMaxIndexBufferCount(int32_t Value) { FMaxIndexBufferCount = Value; }
  int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(int32_t Value) { FMaxBlobBufferSize = Value; }
  int32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
  void SetMaxBlobBufferCount(int32_t Value) { FMaxBlobBufferCount = Value; }

  // Largest share of visible records, in percent, for which a filtered cursor
  // builds its sorted key list.
  uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
  void SetFilterIndexThreshhold(uint8_t Value) { FFilterIndexThreshhold = Value; }

  // Lock-file read and write locks and transaction locks: milliseconds between
  // tries, and tries.
  uint16_t ReadLockWaitTime() const { return FReadLockWaitTime; }
  void SetReadLockWaitTime(uint16_t Value) { FReadLockWaitTime = Value; }
  uint16_t ReadLockRetries() const { return FReadLockRetries; }
  void SetReadLockRetries(uint16_t Value) { FReadLockRetries = Value; }
  uint16_t WriteLockWaitTime() const { return FWriteLockWaitTime; }
  void SetWriteLockWaitTime(uint16_t Value) { FWriteLockWaitTime = Value; }
  uint16_t WriteLockRetries() const { return FWriteLockRetries; }
  void SetWriteLockRetries(uint16_t Value) { FWriteLockRetries = Value; }
  uint16_t TransLockWaitTime() const { return FTransLockWaitTime; }
  void SetTransLockWaitTime(uint16_t Value) { FTransLockWaitTime = Value; }
  uint16_t TransLockRetries() const { return FTransLockRetries; }
  void SetTransLockRetries(uint16_t Value) { FTransLockRetries = Value; }

  // About how many times a record-by-record filter pass releases the table
  // read lock.
  uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
  void SetMaxReadLockCount(uint16_t Value) { FMaxReadLockCount = Value; }

 private:
  // One address per part kind: the key it is registered under.
  template <class TPart>
  static constexpr char PartKey = 0;

  void ComputeLimitsAndLockLayout();
  // Under FPartSection.
  TEnginePart* FindPart(const void* Key) const;
  TEnginePart& AddPart(const void* Key, std::unique_ptr<TEnginePart> Part);
  // Frees the parts, the last registered first.
  void FreeParts() noexcept;
  // The server part when it is registered, else nullptr.
  TEngineServerPart* ServerPart() const;

  // First, so that it goes last: the process's temporary folder is removed
  // once every engine object is gone and their files with them.
  TTempFolderHold FTempFolder;
  bool FInitialized = false;
  TLocaleList FLocaleList;
  bool FIsServer = false;
  bool FIsWindows95 = false;

  // Guards FLocaleSettings. Recursive: a holder of TLocaleSettingsLock reads
  // and installs the settings under it (save, install others, restore).
  mutable std::recursive_mutex FLocaleSection;
  TLocaleSettings FLocaleSettings;

  TErrorRecord FErrors;

  TEngineHooks FHooks{FErrors};

  bool FLargeFileSupport = false;
  int64_t FMaximumFileSize = 0;
  int32_t FMaximumNumRecords = 0;
  AnsiString FLockFileName = "kelvor.lck";
  TEngineServerSettings FServerSettings;

  int64_t FFileLockByte = 0;
  int64_t FRecordLockByte = 0;
  int64_t FFileLockRange = 0;
  int64_t FTransLockRange = 0;
  int64_t FReadLockRange = 0;
  int64_t FWriteLockRange = 0;
  int64_t FTransWriteLockRange = 0;
  int64_t FRecordLockRange = 0;
  int64_t FTransLockByte = 0;
  int64_t FReadLockByte = 0;
  int64_t FWriteLockByte = 0;
  int64_t FTransWriteLockByte = 0;
  int64_t FSemaphoreLockByte = 0;
  int64_t FSemaphoreLockRange = 0;

  AnsiString FSignature{KELVOR_DEFAULT_SIGNATURE};
  TMD5Digest FSignatureDigest{};
  AnsiString FDefaultPassword{KELVOR_DEFAULT_PASSWORD};

  AnsiString FDataExtension = ".dat";
  AnsiString FIndexExtension = ".idx";
  AnsiString FBlobExtension = ".blb";
  AnsiString FDataBackupExtension = ".dbk";
  AnsiString FIndexBackupExtension = ".ibk";
  AnsiString FBlobBackupExtension = ".bbk";
  AnsiString FDataUpgradeExtension = ".dup";
  AnsiString FIndexUpgradeExtension = ".iup";
  AnsiString FBlobUpgradeExtension = ".bup";
  AnsiString FDataTempExtension = ".dat";
  AnsiString FIndexTempExtension = ".idx";
  AnsiString FBlobTempExtension = ".blb";
  bool FTempTablesInDataDirectory = false;

  int32_t FMaxDataBufferSize = 32768;
  int32_t FMaxDataBufferCount = 8192;
  int32_t FMaxIndexBufferSize = 65536;
  int32_t FMaxIndexBufferCount = 8192;
  int32_t FMaxBlobBufferSize = 32768;
  int32_t FMaxBlobBufferCount = 8192;
  uint8_t FFilterIndexThreshhold = 1;

  uint16_t FReadLockWaitTime = 3;
  uint16_t FReadLockRetries = 32768;
  uint16_t FWriteLockWaitTime = 3;
  uint16_t FWriteLockRetries = 32768;
  uint16_t FTransLockWaitTime = 3;
  uint16_t FTransLockRetries = 32768;
  uint16_t FMaxReadLockCount = 100;

  // Guards FParts and FServerPart. Recursive: a part's constructor may ask
  // for another part, and a part reset under it (the session list freeing
  // its sessions) reaches the other parts.
  mutable std::recursive_mutex FPartSection;
  // The parts in registration order, with their keys.
  std::vector<std::pair<const void*, std::unique_ptr<TEnginePart>>> FParts;
  // The one part among them that holds the server, once registered.
  TEngineServerPart* FServerPart = nullptr;
};

// Holds the locale-settings section for its lifetime.
class TLocaleSettingsLock {
 public:
  explicit TLocaleSettingsLock(TDataEngine& Engine) : FEngine(Engine) { FEngine.LockLocaleSettings(); }
  ~TLocaleSettingsLock() { FEngine.UnlockLocaleSettings(); }
  TLocaleSettingsLock(const TLocaleSettingsLock&) = delete;
  TLocaleSettingsLock& operator=(const TLocaleSettingsLock&) = delete;

 private:
  TDataEngine& FEngine;
};

// The process's engine: the one held by the engine instance (engineinstance.h).
// Throws std::logic_error when no engine instance exists, a programming error:
// the instance is acquired before any engine routine runs.
TDataEngine& GetDataEngine();

// Throws the engine exception for `ErrorCode` from the last-error record of
// the process's engine (GetDataEngine), as that record stands.
[[noreturn]] void RaiseEngineError(uint16_t ErrorCode);

}  // namespace kelvor

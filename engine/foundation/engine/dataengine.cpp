// The engine object: defaults, start and stop, the parts of the layers above,
// the byte-range lock layout, the process format settings and the last-error
// record.
#include "foundation/engine/dataengine.h"

#include <array>

#include "foundation/engine/engineerror.h"

namespace kelvor {

TDataEngine::TDataEngine() : FLocaleSettings(AnsiStandardLocaleSettings()) {
  MD5String(FSignature, FSignatureDigest);
}

TDataEngine::~TDataEngine() {
  Reset();
  // The parts go before the rest: the file registry closes its files while
  // the hooks and settings still stand.
  FreeParts();
}

// ---- Lifecycle ----------------------------------------------------------------

void TDataEngine::Initialize(const AnsiString& LockFile) {
  // The operating-system layer stands in for an NT-family system throughout.
  FIsWindows95 = false;
  FLockFileName = LockFile;
  ComputeLimitsAndLockLayout();
  FLocaleList.PopulateLocales();
  FHooks.LoadFunctionDefinitions();
  FInitialized = true;
}

void TDataEngine::Initialize(const AnsiString& LockFile, const TEngineServerSettings& Server) {
  FServerSettings = Server;
  Initialize(LockFile);
  if (!FIsServer) return;
  // A server engine makes its one server; a failure leaves the engine stopped.
  try {
    if (TEngineServerPart* server = ServerPart()) server->MakeServer(FServerSettings);
  } catch (...) {
    Reset();
    throw;
  }
}

void TDataEngine::Reset() {
  // The server first: its sessions are the session list's.
  if (TEngineServerPart* server = ServerPart()) server->FreeServer();
  // The parts first (the session list frees its sessions): their databases
  // hold files of the registries and use the hooks and settings below.
  {
    std::lock_guard guard(FPartSection);
    for (size_t i = FParts.size(); i-- > 0;) FParts[i].second->ResetPart();
  }
  FHooks.FreeFunctionDefinitions();
  FLocaleList.Clear();
  FInitialized = false;
}

// ---- Parts of the layers above -------------------------------------------------

TEnginePart* TDataEngine::FindPart(const void* Key) const {
  for (const auto& [key, part] : FParts)
    if (key == Key) return part.get();
  return nullptr;
}

TEnginePart& TDataEngine::AddPart(const void* Key, std::unique_ptr<TEnginePart> Part) {
  FParts.emplace_back(Key, std::move(Part));
  return *FParts.back().second;
}

TEngineServerPart* TDataEngine::ServerPart() const {
  std::lock_guard guard(FPartSection);
  return FServerPart;
}

void TDataEngine::FreeParts() noexcept {
  std::lock_guard guard(FPartSection);
  FServerPart = nullptr;
  while (!FParts.empty()) {
    std::unique_ptr<TEnginePart> last = std::move(FParts.back().second);
    FParts.pop_back();
    last.reset();
  }
}

void TDataEngine::ComputeLimitsAndLockLayout() {
  // H is the top lock byte; every range is laid out downwards from it.
  int64_t top;
  if (FLargeFileSupport) {
    FMaximumFileSize = 128'000'000'000;
    FMaximumNumRecords = 1'000'000'000;
    top = INT64_MAX;
  } else {
    FMaximumFileSize = 4'000'000'000;
    FMaximumNumRecords = 200'000'000;
    top = UINT32_MAX;
  }
  FFileLockByte = top;
  FRecordLockByte = top;
  FFileLockRange = 65535;
  FTransLockRange = 4096;
  FReadLockRange = 65535;
  FWriteLockRange = 65535;
  FTransWriteLockRange = int64_t{4096} * 65535;
  FRecordLockRange = FMaximumNumRecords;
  FTransLockByte = FFileLockByte - FFileLockRange;
  FReadLockByte = FTransLockByte - FTransLockRange;
  FWriteLockByte = FReadLockByte;
  FTransWriteLockByte = FReadLockByte;
  FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
  FSemaphoreLockRange = 1024;
}

// ---- Errors -------------------------------------------------------------------

AnsiString TDataEngine::GetErrorString(uint16_t ErrorCode) const {
  return FormatErrorMessage(ErrorCode, LastError());
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception& E) noexcept {
  if (const auto* engineError = dynamic_cast<const EKELVOREngineError*>(&E))
    return engineError->ErrorCode();
  return KELVOR_OSUNKNOWN;
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception_ptr& E) noexcept {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const std::exception& error) {
    return ConvertExceptionToCode(error);
  } catch (...) {
  }
  return KELVOR_OSUNKNOWN;
}

TLastError TDataEngine::LastError() const { return FErrors.Snapshot(); }

#define KELVOR_LAST_ERROR_GETTER(Type, Name, Member) \
  Type TDataEngine::Name() const { return FErrors.Snapshot().Member; }
KELVOR_LAST_ERROR_GETTER(uint16_t, LastErrorNumber, ErrorNumber)
KELVOR_LAST_ERROR_GETTER(int32_t, LastOSErrorNumber, OSErrorNumber)
KELVOR_LAST_ERROR_GETTER(int32_t, LastSocketErrorNumber, SocketErrorNumber)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorRemoteName, Context.RemoteName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorUserName, Context.UserName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorDatabaseName, Context.DatabaseName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorTableName, Context.TableName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorFieldName, Context.FieldName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorIndexName, Context.IndexName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorMessage, Context.Message)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorProcedureName, Context.ProcedureName)
KELVOR_LAST_ERROR_GETTER(AnsiString, LastErrorEventName, Context.EventName)
KELVOR_LAST_ERROR_GETTER(int32_t, LastErrorLine, Context.Line)
KELVOR_LAST_ERROR_GETTER(int32_t, LastErrorColumn, Context.Column)
#undef KELVOR_LAST_ERROR_GETTER

// ---- Process format settings --------------------------------------------------

void TDataEngine::LockLocaleSettings() { FLocaleSection.lock(); }

void TDataEngine::UnlockLocaleSettings() { FLocaleSection.unlock(); }

void TDataEngine::GetLocaleSettings(TLocaleSettings& LocaleSettings) const {
  std::lock_guard<std::recursive_mutex> section(FLocaleSection);
  LocaleSettings = FLocaleSettings;
}

void TDataEngine::SetLocaleSettings(const TLocaleSettings& NewLocaleSettings) {
  std::lock_guard<std::recursive_mutex> section(FLocaleSection);
  FLocaleSettings = NewLocaleSettings;
  FLocaleSettings.CurrencyFormat &= 0xFF;
  FLocaleSettings.NegCurrFormat &= 0xFF;
}

// ---- Table format versions ----------------------------------------------------

namespace {
constexpr std::array<std::string_view, 7> kVersionTexts = {"1.00", "1.02", "1.04", "1.08",
                                                           "2.00", "3.00", "4.00"};
}  // namespace

bool TDataEngine::ValidVersion(uint8_t VersionByte) { return VersionByte < kVersionTexts.size(); }

AnsiString TDataEngine::VersionToStr(uint8_t VersionByte) {
  return ValidVersion(VersionByte) ? AnsiString(kVersionTexts[VersionByte]) : AnsiString();
}

// ---- Settings -----------------------------------------------------------------

void TDataEngine::SetSignature(const AnsiString& Value) {
  FSignature = Value;
  MD5String(FSignature, FSignatureDigest);
}

const TMD5Digest& TDataEngine::DefaultSignatureDigest() {
  static const TMD5Digest digest = [] {
    TMD5Digest d;
    MD5String(KELVOR_DEFAULT_SIGNATURE, d);
    return d;
  }();
  return digest;
}

bool TDataEngine::AcceptsSignature(const TMD5Digest& Digest) const {
  return MD5DigestEqual(Digest, FSignatureDigest) || MD5DigestEqual(Digest, DefaultSignatureDigest());
}

// ---- The process's engine ---------------------------------------------------

void RaiseEngineError(uint16_t ErrorCode) { ThrowEngineError(ErrorCode, GetDataEngine().LastError()); }

}  // namespace kelvor

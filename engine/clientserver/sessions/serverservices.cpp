// The server's services: made in the order the server needs them.
#include "clientserver/sessions/serverservices.h"

#include <cstring>

#include "foundation/base/blowfish.h"
#include "foundation/engine/dataengine.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/os.h"
#include "foundation/text/stringroutines.h"
#include "clientserver/config/configfile.h"

namespace kelvor {

// Turns the host's options into running services, and is the one way to the log, the clock, the
// connection ciphers and the in-memory files. Construction fills in empty passwords, derives the
// cipher key digest, then gives the configuration its file name and passwords before it is read.
// Configuration events come back through LogEvent, which works that early because the members are
// initialised before the body runs. Log calls go to the host one at a time, and the clock has a
// lock of its own, taken inside the log's.
TServerServices::TServerServices(TDataEngine& Engine, const TServerOptions& Options, TServerHooks Hooks)
    : FEngine(Engine),
      FOptions(Options),
      FHooks(std::move(Hooks)),
      FRequestBudget(Options.RequestMemory, Options.RequestMemoryWait, Options.RequestMemoryPerUser),
      FLoginGuard(Options.LoginDelays),
      FStrangerLog(Options.StrangerLog) {
  // An empty password becomes the default here, so the comparison at the end warns alike about one
  // left out and one set to the default.
  if (FOptions.EncryptionPassword.empty()) FOptions.EncryptionPassword = Engine.DefaultPassword();
  MD5String(FOptions.EncryptionPassword, FEncryptionDigest);

  FConfiguration = std::make_unique<TConfiguration>(
      Engine, [this](TLogCategory Category, TLogEventType EventType, const AnsiString& Text,
                     const TLogClient& Client) { LogEvent(Category, EventType, Text, Client); });
  FOptions.ConfigFileName =
      FOptions.ConfigFileName.empty()
          ? AnsiString("kvsrvr") + AnsiString(KELVOR_CONFIG_EXTENSION)
          : ForceFileExtension(FOptions.ConfigFileName, KELVOR_CONFIG_EXTENSION, KELVOR_CONFIG_EXTENSION);
  FConfiguration->SetFileName(FOptions.ConfigFileName);
  FConfiguration->SetPassword(FOptions.ConfigPassword.empty() ? Engine.DefaultPassword() : FOptions.ConfigPassword);
  FConfiguration->SetInitialAdminPassword(FOptions.InitialAdminPassword);
  FConfiguration->ReadFromFile();
  FConfiguration->CheckTemporaryDirectory();

  // The default key is public: anyone can read such a server's traffic.
  if (FOptions.EncryptionPassword == Engine.DefaultPassword())
    LogEvent(lcWarning, leNone,
             "Server uses the default encryption password; encrypted connections and logins are not private");
}

TServerServices::~TServerServices() {
  // The digest keys each connection's cipher, so it is overwritten before its memory is given
  // back.
  WipeBytes(&FEncryptionDigest, sizeof FEncryptionDigest);
}

void TServerServices::LogEvent(TLogCategory Category, TLogEventType EventType, const AnsiString& Text,
                               const TLogClient& Client) {
  // The hook runs under this lock, which is not recursive: a hook that logs or reads the log
  // through the server on the same thread would block itself.
  std::lock_guard lock(FLogSection);
  if (!FHooks.LogEvent) return;
  const TDataLogRecord record = MakeLogRecord(Now(), Category, EventType, Text, Client);
  try {
    FHooks.LogEvent(record);
  } catch (...) {
    // A failing host log never stops the server.
  }
}

int32_t TServerServices::GetLogCount() {
  std::lock_guard lock(FLogSection);
  // Without a hook the log counts as empty; an exception from the hook reaches the caller, unlike
  // in LogEvent.
  return FHooks.LogCount ? FHooks.LogCount() : 0;
}

TDataLogRecord TServerServices::GetLogRecord(int32_t Number) {
  std::lock_guard lock(FLogSection);
  TDataLogRecord record;
  std::memset(&record, 0, sizeof record);
  if (FHooks.LogRecord) FHooks.LogRecord(Number, record);
  return record;
}

TCipherState TServerServices::NewConnectionCipher() const {
  return FEngine.Hooks().CryptoInit(&FEncryptionDigest, sizeof FEncryptionDigest);
}

double TServerServices::Now() const {
  // The clock runs under its lock, so it must not call Now or SetClock itself. An empty function
  // brings back the local time.
  std::lock_guard lock(FClockSection);
  return FClock ? FClock() : LocalNow();
}

void TServerServices::SetClock(std::function<double()> Clock) {
  std::lock_guard lock(FClockSection);
  FClock = std::move(Clock);
}

void TServerServices::DeleteMemoryFiles(const AnsiString& Mask) {
  TFileRegistry& registry = FEngine.Part<TFileRegistry>();
  std::vector<AnsiString> names;
  registry.GetFileNames(Mask, names, {.IsMemory = true, .IncludePath = true, .IncludeExtensions = true});
  // The names were gathered beforehand, so deleting does not disturb the search.
  for (const AnsiString& name : names) registry.DeleteFile(name, true);
}

void TServerServices::DeleteMemoryTables(const AnsiString& FolderMask) {
  const TDataEngine& e = FEngine;
  for (const AnsiString* extension :
       {&e.DataExtension(), &e.IndexExtension(), &e.BlobExtension(), &e.DataTempExtension(),
        &e.IndexTempExtension(), &e.BlobTempExtension(), &e.DataUpgradeExtension(), &e.IndexUpgradeExtension(),
        &e.BlobUpgradeExtension(), &e.DataBackupExtension(), &e.IndexBackupExtension(), &e.BlobBackupExtension()})
    DeleteMemoryFiles(FolderMask + "*" + *extension);
}

}  // namespace kelvor

// Database backup and restore: chosen tables of a database copied into one
// backup file, read back from it, and the backup file's description.
//
// Backup file layout (integers little-endian; a short string is one length
// byte, at most 255, then that many 8-bit characters):
//   size       field
//   16         signature: the engine's SignatureDigest (MD5 of its signature text)
//   8          format version, int64 fixed point scaled by 10000: 43100 (4.31)
//   8          date and time the header was written: a double day count, local time
//   1 + n      description, short string
//   4          table count C, int32
//   C x (1+n)  the table names as passed, without folder and data extension
//   ...        C table entries in the same order, each:
//     1 + n    the data file's name without folder, with its extension
//     4        int32 number of BLOB fields of the table
//     8        int64 size of the data file in bytes
//     ...      the data file: its bytes unchanged, or a compressed copy
//              (layout in filecopy.h: a reader knows it by its 16-byte marker)
//     1 + n    the index file's name, then its int64 size and contents alike
//     ...      only with BLOB fields: the BLOB file's name, size and contents
//
// Everything read from a backup file is outside input: the stored file names
// only pick entries (compared with the requested names) and never name a file
// that is written; counts and sizes are bounded by what the file holds.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "foundation/base/md5.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/databaseroad.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/fileplace.h"
#include "foundation/files/stagingjournal.h"
#include "foundation/os/os.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/tables/lockfile.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "foundation/text/valuetext.h"

namespace kelvor {
namespace {

// The server's stepped progress and log lines of a remote backup or restore,
// handed to the database's own callbacks.
class TBackupReports final : public TRemoteCallbackHandler {
 public:
  explicit TBackupReports(TDataDirectory& Database) : FDatabase(Database) {}
  TRemoteCallbackAnswer ServeCallback(const TRemoteCallback& Callback) override {
    if (Callback.Type == kSteppedProgressCallback) FDatabase.DoSteppedProgress(Callback.Text, Callback.PercentDone);
    if (Callback.Type == kLogCallback) FDatabase.DoLog(Callback.Text);
    return {};
  }

 private:
  static constexpr uint16_t kSteppedProgressCallback = 4;
  static constexpr uint16_t kLogCallback = 5;
  TDataDirectory& FDatabase;
};

constexpr int64_t BackupFormatVersion = 43100;
constexpr int32_t BackupSignatureSize = 16;
constexpr int32_t BackupVersionSize = 8;
constexpr int32_t BackupDateTimeSize = 8;
static_assert(sizeof(TMD5Digest) == BackupSignatureSize);
static_assert(sizeof(int64_t) == BackupVersionSize && sizeof(double) == BackupDateTimeSize);

// ---- Little-endian fields -----------------------------------------------------------------

template <class TValue>
void WriteLE(TEngineFile& File, TValue Value) {
  const auto bits = std::bit_cast<std::conditional_t<sizeof(TValue) == 8, uint64_t, uint32_t>>(Value);
  uint8_t bytes[sizeof(TValue)];
  for (size_t i = 0; i < sizeof(TValue); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  File.Write(bytes, sizeof(bytes));
}

template <class TValue>
TValue FromLE(const uint8_t* Bytes) {
  using TBits = std::conditional_t<sizeof(TValue) == 8, uint64_t, uint32_t>;
  TBits bits = 0;
  for (size_t i = 0; i < sizeof(TValue); ++i) bits |= static_cast<TBits>(Bytes[i]) << (8 * i);
  return std::bit_cast<TValue>(bits);
}

template <class TValue>
TValue ReadLE(TEngineFile& File) {
  uint8_t bytes[sizeof(TValue)];
  File.Read(bytes, sizeof(bytes), false);
  return FromLE<TValue>(bytes);
}

// ---- Header -------------------------------------------------------------------------------

struct TBackupHeader {
  AnsiString Description;
  double DateTime = 0;
  std::vector<AnsiString> TableNames;
};

void WriteBackupHeader(TEngineFile& File, const TMD5Digest& Signature, const TBackupHeader& Header) {
  File.Write(&Signature, BackupSignatureSize);
  WriteLE<int64_t>(File, BackupFormatVersion);
  WriteLE<double>(File, Header.DateTime);
  File.WriteString(Header.Description);
  WriteLE<int32_t>(File, static_cast<int32_t>(Header.TableNames.size()));
  for (const AnsiString& name : Header.TableNames) File.WriteString(name);
}

// Reads fields 1-6 from the file's start; KELVOR_BADSIGNATURE naming the file for a foreign
// signature or a negative table count, KELVOR_READERR for a file that ends early.
TBackupHeader ReadBackupHeader(TEngineFile& File, TDataEngine& Engine) {
  const auto refuse = [&] {
    Engine.RaiseError(KELVOR_BADSIGNATURE, TErrorContext().WithTable(File.FileName()));
  };
  TMD5Digest signature{};
  if (File.Seek(0, SeekFromStart) != 0) File.RaiseFileError(KELVOR_READERR);
  File.Read(&signature, BackupSignatureSize, false);
  if (!Engine.AcceptsSignature(signature)) refuse();
  TBackupHeader header;
  ReadLE<int64_t>(File);  // the version changes nothing that is read
  header.DateTime = ReadLE<double>(File);
  File.ReadString(header.Description, false);
  const int32_t count = ReadLE<int32_t>(File);
  if (count < 0) refuse();
  for (int32_t i = 0; i < count; ++i) {
    AnsiString name;
    File.ReadString(name, false);
    header.TableNames.push_back(std::move(name));
  }
  return header;
}

// The restored data header's stamp (its first 4 bytes, plain in every table)
// moves past the live table's, so that a cache keyed on the stamp never takes
// the restored table for the one it replaces. Nothing changes without a
// readable live stamp (a damaged live table is what a restore mends).
void MoveStampPastLive(TEngineFile& Restored, const AnsiString& LiveName) {
  if (Restored.GetSize() < 4) return;
  TEngineFile live(Restored.DataEngine());
  live.SetFileName(LiveName);
  live.SetInMemory(Restored.InMemory());
  live.SetReadOnly(true);
  if (!live.Exists()) return;
  live.OpenFile();
  uint8_t bytes[4] = {};
  const bool read = live.Read(bytes, 4, true) == 4;
  live.CloseFile();
  if (!read) return;
  if (Restored.Seek(0, SeekFromStart) != 0) Restored.RaiseFileError(KELVOR_WRITEERR);
  WriteLE<int32_t>(Restored, NextUpdateStamp(FromLE<int32_t>(bytes)));
}

// ---- Table files ---------------------------------------------------------------------------

// The three files of a table in entry order, with their log labels.
struct TFileKind {
  const AnsiString& Extension;
  const char* BackupLabel;
  const char* RestoreLabel;
};

std::vector<TFileKind> FileKinds(const TDataEngine& Engine, bool WithBlobs) {
  std::vector<TFileKind> kinds = {{Engine.DataExtension(), " (data) ", " (data) "},
                                  {Engine.IndexExtension(), " (index) ", " (indexes) "}};
  if (WithBlobs) kinds.push_back({Engine.BlobExtension(), " (BLOBs) ", " (BLOBs) "});
  return kinds;
}

// A file copy's progress reported under the live table file's name, whatever
// file is being written.
struct TProgressRelay {
  TDataDirectory* Directory;
  AnsiString FileName;
};

void RelayProgress(void* ClientData, const AnsiString& /*FileName*/, uint16_t PercentDone) {
  auto* relay = static_cast<TProgressRelay*>(ClientData);
  relay->Directory->DoSteppedProgress(relay->FileName, PercentDone);
}

AnsiString NowText(TDataEngine& Engine) {
  TLocaleSettings locale;
  Engine.GetLocaleSettings(locale);
  return FormatDateTimeText("c", LocalNow(), locale);
}

// A file that is deleted when it goes unless kept (closed first).
class TDiscardedFile {
 public:
  explicit TDiscardedFile(TEngineFile& File) : FFile(File) {}
  ~TDiscardedFile() {
    if (!FKeep) Discard();
  }
  TDiscardedFile(const TDiscardedFile&) = delete;
  TDiscardedFile& operator=(const TDiscardedFile&) = delete;
  void Keep() { FKeep = true; }
  void Discard() noexcept {
    FKeep = true;
    try {
      FFile.CloseFile();
      if (FFile.Exists()) FFile.DeleteFile();
    } catch (...) {
      // The error that got here is the one reported.
    }
  }

 private:
  TEngineFile& FFile;
  bool FKeep = false;
};

// A backup written beside its place under a free temporary name: closed and
// removed through the place's folder when it goes, unless kept.
class TTemporaryBeside {
 public:
  TTemporaryBeside(const TFilePlace& Place, TEngineFile& File)
      : FPlace(Place), FFile(File), FEntry(Place.CreateBeside(File, ".tmp")) {}
  ~TTemporaryBeside() {
    if (FKeep) return;
    FFile.CloseFile();
    FPlace.Remove(FEntry);
  }
  TTemporaryBeside(const TTemporaryBeside&) = delete;
  TTemporaryBeside& operator=(const TTemporaryBeside&) = delete;
  const AnsiString& Entry() const { return FEntry; }
  void Keep() { FKeep = true; }

 private:
  const TFilePlace& FPlace;
  TEngineFile& FFile;
  const AnsiString FEntry;
  bool FKeep = false;
};

// The whole-database transaction lock, and with Write the write lock too.
class TDatabaseLockHolder {
 public:
  explicit TDatabaseLockHolder(TDataDirectoryLocks& Locks) : FLocks(Locks) {
    FLocks.TransLockDataDirectory();
    FTransHeld = true;
  }
  ~TDatabaseLockHolder() {
    try {
      ReleaseWrite();
      if (FTransHeld) FLocks.TransUnlockDataDirectory();
    } catch (...) {
      // A failure that got here is the one reported.
    }
  }
  TDatabaseLockHolder(const TDatabaseLockHolder&) = delete;
  TDatabaseLockHolder& operator=(const TDatabaseLockHolder&) = delete;
  void TakeWrite() {
    FLocks.TransWriteLockDataDirectory();
    FWriteHeld = true;
  }
  void ReleaseWrite() {
    if (!FWriteHeld) return;
    FWriteHeld = false;
    FLocks.TransWriteUnlockDataDirectory();
  }
  void Release() {
    ReleaseWrite();
    FTransHeld = false;
    FLocks.TransUnlockDataDirectory();
  }

 private:
  TDataDirectoryLocks& FLocks;
  bool FTransHeld = false;
  bool FWriteHeld = false;
};

}  // namespace

// ---- The database's side -------------------------------------------------------------------

bool TDataDirectory::Backup(const AnsiString& BackupName, const AnsiString& BackupDescription, uint8_t Compression,
                            const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) {
  return FRoad->Backup(BackupName, BackupDescription, Compression, BackupTables, SendProgress, SendLog);
}

bool TDataDirectory::BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription,
                                double& BackupDateTime, std::vector<AnsiString>& BackupTables) {
  BackupTables.clear();
  return FRoad->BackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TDataDirectory::Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables,
                             bool SendProgress, bool SendLog) {
  return FRoad->Restore(BackupName, BackupTables, SendProgress, SendLog);
}

bool TDataDirectory::Backup(const TFilePlace& Place, const AnsiString& BackupDescription, uint8_t Compression,
                            const std::vector<AnsiString>& BackupTables, bool SendProgress, bool SendLog) {
  return FRoad->Backup(Place, BackupDescription, Compression, BackupTables, SendProgress, SendLog);
}

bool TDataDirectory::BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription,
                                double& BackupDateTime, std::vector<AnsiString>& BackupTables) {
  BackupTables.clear();
  return FRoad->BackupInfo(Place, BackupDescription, BackupDateTime, BackupTables);
}

bool TDataDirectory::Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables,
                             bool SendProgress, bool SendLog) {
  return FRoad->Restore(Place, BackupTables, SendProgress, SendLog);
}

// ---- Backup of a database here ---------------------------------------------------------------

bool TLocalDatabase::Backup(const AnsiString& BackupName, const AnsiString& BackupDescription,
                            uint8_t Compression, const std::vector<AnsiString>& BackupTables,
                            bool SendProgress, bool SendLog) {
  return Backup(TFilePlace::OfPath(BackupName), BackupDescription, Compression, BackupTables, SendProgress,
                SendLog);
}

bool TLocalDatabase::Backup(const TFilePlace& Place, const AnsiString& BackupDescription, uint8_t Compression,
                            const std::vector<AnsiString>& BackupTables, bool /*SendProgress*/,
                            bool /*SendLog*/) {
  const AnsiString& BackupName = Place.Name();
  TDataDirectory& database = FDatabase;
  TDataEngine& engine = database.DataEngine();
  const AnsiString databaseName = database.ProperDataDirectoryName();
  try {
    database.CheckTransaction();
    database.DoLog("Backup of database " + databaseName + " started at " + NowText(engine));
    // The backup replaces its target whole: a table's file, a journal or the
    // lock file named as the target would be destroyed.
    if (database.IsEngineFile(BackupName))
      engine.RaiseError(KELVOR_WRITEERR, TErrorContext().WithTable(BackupName).WithMessage(
                                             "The file " + BackupName + " is one of the database engine's own files"));
    TBackupHeader header;
    header.Description = BackupDescription;
    for (const AnsiString& table : BackupTables) header.TableNames.push_back(database.ValidTableName(table));

    TDatabaseLockHolder locks(*database.FLocks);
    // Written beside the target under a free name; it replaces the target
    // only once complete.
    TEngineFile target(engine);
    TTemporaryBeside temporary(Place, target);
    database.DoLog("Backup file " + BackupName + " created");
    header.DateTime = LocalNow();
    WriteBackupHeader(target, engine.SignatureDigest(), header);

    for (const AnsiString& name : header.TableNames) {
      database.DoLog("Starting backup of table " + name);
      TDirectoryTable& opened = database.OpenDataTable(name, AnsiString());
      TScopedRelease close([&] { database.CloseDataTable(&opened); });
      auto* table = dynamic_cast<TDataTable*>(&opened);
      if (table == nullptr) database.RaiseTableError(KELVOR_READERR, name);
      TEngineFile* files[] = {&table->DataFile(), &table->IndexFile(), &table->BlobFile()};
      const int32_t blobFields = table->DataFile().BlobFieldCount();
      const std::vector<TFileKind> kinds = FileKinds(engine, blobFields > 0);
      for (size_t k = 0; k < kinds.size(); ++k) {
        TEngineFile& file = *files[k];
        const int64_t size = file.GetSize();
        target.WriteString(name + kinds[k].Extension);
        if (k == 0) WriteLE<int32_t>(target, blobFields);
        WriteLE<int64_t>(target, size);
        database.DoLog("Backing up table " + name + kinds[k].BackupLabel + std::to_string(size) + " bytes");
        TProgressRelay relay{&database, database.TableFileName(name, kinds[k].Extension)};
        file.CopyTo(target, Compression, &relay, RelayProgress, database.ProgressPercent());
      }
      database.DoLog("Backup of table " + name + " completed");
      close.Release();
    }

    target.Flush();
    target.CloseFile();
    Place.ReplaceWith(engine, temporary.Entry());
    temporary.Keep();
    locks.Release();
  } catch (const EKELVOREngineError& error) {
    database.DoLog("Error during backup of database " + databaseName + " - " + error.Message());
    return false;
  }
  database.DoLog("Backup of database " + databaseName + " completed at " + NowText(engine));
  return true;
}

// ---- Backup information ------------------------------------------------------------------------

bool TLocalDatabase::BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription,
                                double& BackupDateTime, std::vector<AnsiString>& BackupTables) {
  return BackupInfo(TFilePlace::OfPath(BackupName), BackupDescription, BackupDateTime, BackupTables);
}

bool TLocalDatabase::BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription,
                                double& BackupDateTime, std::vector<AnsiString>& BackupTables) {
  try {
    TEngineFile source(FDatabase.DataEngine());
    Place.OpenForReading(source);
    TBackupHeader header = ReadBackupHeader(source, FDatabase.DataEngine());
    source.CloseFile();
    BackupDescription = header.Description;
    BackupDateTime = header.DateTime;
    BackupTables = std::move(header.TableNames);
  } catch (const EKELVOREngineError&) {
    BackupTables.clear();
    return false;
  }
  return true;
}

// ---- Restore ------------------------------------------------------------------------------

bool TLocalDatabase::Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables,
                             bool SendProgress, bool SendLog) {
  return Restore(TFilePlace::OfPath(BackupName), BackupTables, SendProgress, SendLog);
}

bool TLocalDatabase::Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables,
                             bool /*SendProgress*/, bool /*SendLog*/) {
  const AnsiString& BackupName = Place.Name();
  TDataDirectory& database = FDatabase;
  TDataEngine& engine = database.DataEngine();
  const AnsiString databaseName = database.ProperDataDirectoryName();
  try {
    database.CheckTransaction();
    database.DoLog("Restore of database " + databaseName + " started at " + NowText(engine));
    // Every file written is named from these, never from the backup.
    std::vector<AnsiString> wanted;
    for (const AnsiString& table : BackupTables) {
      wanted.push_back(database.ValidTableName(table));
      database.CheckNotReadOnly(wanted.back());
    }

    TDatabaseLockHolder locks(*database.FLocks);
    // Read held exclusively, so no backup can be written over it meanwhile.
    TEngineFile source(engine);
    Place.OpenForReading(source);
    database.DoLog("Backup file " + BackupName + " read");
    locks.TakeWrite();
    const TBackupHeader header = ReadBackupHeader(source, engine);

    for (size_t entry = 0; entry < header.TableNames.size(); ++entry) {
      AnsiString storedName;
      source.ReadString(storedName, false);
      const int32_t blobFields = ReadLE<int32_t>(source);
      const AnsiString stored = RemoveFileExtension(storedName, std::string_view(engine.DataExtension()));
      const auto match = std::find_if(wanted.begin(), wanted.end(),
                                      [&](const AnsiString& AName) { return CompareTextAnsi(AName, stored) == 0; });
      const std::vector<TFileKind> kinds = FileKinds(engine, blobFields > 0);
      if (match == wanted.end()) {
        for (size_t k = 0; k < kinds.size(); ++k) {
          if (k > 0) source.ReadString(storedName, false);
          source.SkipFrom(source, ReadLE<int64_t>(source));
        }
        continue;
      }

      const AnsiString& name = *match;
      database.DoLog("Starting restore of table " + name);
      // The restored files are complete, checked and then swapped in; until
      // then they live beside the table under a free temporary name, named
      // in the table's staging journal before the first file is made: a
      // restore killed on the way leaves them to the table's next open,
      // which removes them (as it removes what a dead run left before).
      database.RemoveLeftStagedTable(name);
      const AnsiString staged = database.ValidTableName(database.GetTempDataTableName());
      TStagingJournal journal;
      database.HoldStagingJournal(journal, name, staged);
      // A restore that fails deletes its staged files (the discards below go
      // first) and then the journal; a swap left for the next open to
      // finish, or a staged file that would not go, keeps it.
      TUndoOnError forget([&] {
        if (!database.TableFileMovesPending(name) && !database.DataTableExists(staged, false, false))
          journal.Dismiss();
      });
      std::vector<std::unique_ptr<TEngineFile>> written;
      std::vector<std::unique_ptr<TDiscardedFile>> discards;
      for (size_t k = 0; k < kinds.size(); ++k) {
        if (k > 0) source.ReadString(storedName, false);
        const int64_t size = ReadLE<int64_t>(source);
        database.DoLog("Restoring table " + name + kinds[k].RestoreLabel + std::to_string(size) + " bytes");
        auto& file = written.emplace_back(std::make_unique<TEngineFile>(engine));
        file->SetFileName(database.TableFileName(staged, kinds[k].Extension));
        file->SetInMemory(database.InMemory());
        discards.push_back(std::make_unique<TDiscardedFile>(*file));
        file->CreateFile();
        TProgressRelay relay{&database, database.TableFileName(name, kinds[k].Extension)};
        file->CopyFrom(source, size, &relay, RelayProgress, database.ProgressPercent());
        if (k == 0) MoveStampPastLive(*file, database.TableFileName(name, engine.DataExtension()));
        file->Flush();
        file->CloseFile();
      }
      // Only files that open as a table with sound headers replace one; an
      // index file too short for its header would be made again, empty, by
      // that open: the backup's index is then damaged.
      TDirectoryTable& check = database.OpenDataTable(staged, name, {.IsExclusive = true});
      const auto* checked = dynamic_cast<const TDataTable*>(&check);
      const bool indexLost = checked != nullptr && checked->MissingIndex();
      database.CloseDataTable(&check);
      if (indexLost) database.RaiseTableError(KELVOR_READERR, name);
      // A swap left for the next open to finish still needs its staged files.
      TUndoOnError undo([&] {
        if (database.TableFileMovesPending(name))
          for (auto& discard : discards) discard->Keep();
      });
      database.ReplaceTableFiles(staged, name);
      undo.Done();
      for (auto& discard : discards) discard->Keep();
      journal.Dismiss();
      forget.Done();
      database.DoLog("Restore of table " + name + " completed");
    }
    locks.ReleaseWrite();
    source.CloseFile();
    locks.Release();
  } catch (const EKELVOREngineError& error) {
    database.DoLog("Error during restore of database " + databaseName + " - " + error.Message());
    return false;
  }
  database.DoLog("Restore of database " + databaseName + " completed at " + NowText(engine));
  return true;
}

// ---- A database on a server: the server does the work, reporting through callback messages -----

bool TRemoteDatabase::Backup(const AnsiString& BackupName, const AnsiString& BackupDescription,
                             uint8_t Compression, const std::vector<AnsiString>& BackupTables,
                             bool SendProgress, bool SendLog) {
  TBackupReports reports(FDatabase);
  TRemoteRequest request(FDatabase.DataSession(), REQUEST_BACKUP);
  request.Put(FDatabase.RemoteID());
  TWireBackup{.FileName = BackupName,
              .Description = BackupDescription,
              .Compression = Compression,
              .Tables = BackupTables,
              .SendProgress = SendProgress,
              .SendLog = SendLog}
      .Pack(request, REQUEST_BACKUP);
  request.Exchange(&reports);
  return request.Get<uint8_t>() != 0;
}

bool TRemoteDatabase::BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription,
                                 double& BackupDateTime, std::vector<AnsiString>& BackupTables) {
  TRemoteRequest request(FDatabase.DataSession(), REQUEST_BACKUPINFO);
  request.Put(FDatabase.RemoteID()).PutString(BackupName).Exchange();
  TWireBackupInfo info = TWireBackupInfo::Read(request);
  BackupDescription = std::move(info.Description);
  BackupDateTime = info.BackupTime;
  BackupTables = std::move(info.Tables);
  return info.Done;
}

bool TRemoteDatabase::Backup(const TFilePlace& Place, const AnsiString& BackupDescription,
                             uint8_t Compression, const std::vector<AnsiString>& BackupTables,
                             bool SendProgress, bool SendLog) {
  return Backup(Place.Name(), BackupDescription, Compression, BackupTables, SendProgress, SendLog);
}

bool TRemoteDatabase::BackupInfo(const TFilePlace& Place, AnsiString& BackupDescription,
                                 double& BackupDateTime, std::vector<AnsiString>& BackupTables) {
  return BackupInfo(Place.Name(), BackupDescription, BackupDateTime, BackupTables);
}

bool TRemoteDatabase::Restore(const TFilePlace& Place, const std::vector<AnsiString>& BackupTables,
                              bool SendProgress, bool SendLog) {
  return Restore(Place.Name(), BackupTables, SendProgress, SendLog);
}

bool TRemoteDatabase::Restore(const AnsiString& BackupName, const std::vector<AnsiString>& BackupTables,
                              bool SendProgress, bool SendLog) {
  TBackupReports reports(FDatabase);
  TRemoteRequest request(FDatabase.DataSession(), REQUEST_RESTORE);
  request.Put(FDatabase.RemoteID());
  TWireBackup{.FileName = BackupName, .Tables = BackupTables, .SendProgress = SendProgress, .SendLog = SendLog}.Pack(
      request, REQUEST_RESTORE);
  request.Exchange(&reports);
  return request.Get<uint8_t>() != 0;
}

}  // namespace kelvor

// The shared table: lifecycle of its three files, lock-file entry, headers
// and password.
#include "foundation/database/datatable.h"

#include <atomic>
#include <cassert>
#include <exception>

#include "foundation/base/scopedrelease.h"
#include "foundation/database/journalrecovery.h"
#include "foundation/database/tablesession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/files/filemoves.h"
#include "foundation/files/fileregistry.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// ---- The file kinds' views of the table ---------------------------------------------

// What every file kind's cache asks of its table, forwarded to the table.
#define KELVOR_CACHE_TABLE_FORWARDERS                                                                \
  AnsiString ProperTableName() const override { return FTable.ProperTableName(); }                  \
  AnsiString ProperDataDirectoryName() const override {                                             \
    return FTable.FDataDirectory.ProperDataDirectoryName();                                          \
  }                                                                                                  \
  bool InTransaction() const override { return FTable.InTransaction(); }                            \
  bool WrittenTo() const override { return FTable.FWrittenTo; }                                     \
  void SetWrittenTo(bool Value) override { FTable.FWrittenTo = Value; }                             \
  bool ForceBufferFlush() const override { return FTable.SessionForceBufferFlush(); }

class TDataTable::TDataSide final : public TDataFileTable {
 public:
  explicit TDataSide(TDataTable& Table) : FTable(Table) {}
  KELVOR_CACHE_TABLE_FORWARDERS
  void VerifyDigest(const TMD5Digest& Digest) override {
    FTable.FPassword.VerifyDigest(Digest, FTable.TableErrorContext());
  }
  TCipherState* DataCipher() override { return FTable.FPassword.DataPassword().Data(); }
  TDataRepairLog* RepairLog(TDataCursor*) override { return nullptr; }

 private:
  TDataTable& FTable;
};

class TDataTable::TIndexSide final : public TIndexFileTable {
 public:
  explicit TIndexSide(TDataTable& Table) : FTable(Table) {}
  KELVOR_CACHE_TABLE_FORWARDERS
  int32_t IndexPageSize() const override { return FTable.FDataFile.IndexPageSize(); }
  const TFieldDefinition* FieldByNumber(uint16_t FieldNum) const override {
    if (FieldNum == 0 || FieldNum > FTable.FDataFile.FieldCount()) return nullptr;
    return FTable.FDataFile.GetFieldDefinitionByNumber(FieldNum);
  }
  bool Encrypted() const override { return FTable.Encrypted(); }
  void EncryptBuffer(void* Buffer, size_t Size) override {
    FTable.FPassword.Encrypt(Buffer, Size, FTable.TableErrorContext());
  }
  void DecryptBuffer(void* Buffer, size_t Size) override {
    FTable.FPassword.Decrypt(Buffer, Size, FTable.TableErrorContext());
  }
  TIndexRepairLog* RepairLog(TDataCursor*) override { return nullptr; }

 private:
  TDataTable& FTable;
};

class TDataTable::TBlobSide final : public TBlobFileTable {
 public:
  explicit TBlobSide(TDataTable& Table) : FTable(Table) {}
  KELVOR_CACHE_TABLE_FORWARDERS
  int32_t BlobBlockSize() const override { return FTable.FDataFile.BlobBlockSize(); }
  bool Encrypted() const override { return FTable.Encrypted(); }
  TCipherState& PasswordCipher() override { return FTable.FPassword.Cipher(FTable.TableErrorContext()); }
  TRepairLog* RepairLog(TDataCursor*) override { return nullptr; }

 private:
  TDataTable& FTable;
};

#undef KELVOR_CACHE_TABLE_FORWARDERS

// ---- Where the files are --------------------------------------------------------------------

class TDataTable::TTableRoad {
 public:
  virtual ~TTableRoad() = default;
  // As TDataTable's OpenFiles, CreateFiles and CloseUnused.
  virtual void OpenFiles(bool DoHeaderChecks) = 0;
  virtual void CreateFiles(const TTableCreateParams& Params) = 0;
  virtual void CloseUnused(bool FreeIfTemporary, bool SystemOpen) = 0;
  virtual TTableByteLocks* ByteLocks() = 0;
};

// A table whose files are in the database's folder here.
class TDataTable::TLocalTable final : public TTableRoad {
 public:
  explicit TLocalTable(TDataTable& Table) : FTable(Table) {}
  void OpenFiles(bool DoHeaderChecks) override { FTable.OpenFiles(DoHeaderChecks); }
  void CreateFiles(const TTableCreateParams& Params) override { FTable.CreateFiles(Params); }
  void CloseUnused(bool FreeIfTemporary, bool SystemOpen) override {
    FTable.CloseUnused(FreeIfTemporary, SystemOpen);
  }
  TTableByteLocks* ByteLocks() override { return FTable.FDataFileLocks.get(); }

 private:
  TDataTable& FTable;
};

namespace {

// The byte locks of a server's table: the server took them before it
// granted the request, so the record and table locks noted here are given
// at once. Semaphores are asked of the server and never noted here.
class TServerGrantedLocks final : public TTableByteLocks {
 public:
  bool LockRecord(int64_t /*RecordNumber*/) override { return true; }
  bool UnlockRecord(int64_t /*RecordNumber*/) override { return true; }
  bool LockRecords(int64_t /*First*/, int64_t /*Count*/) override { return true; }
  bool UnlockRecords(int64_t /*First*/, int64_t /*Count*/) override { return true; }
  bool LockTable() override { return true; }
  bool UnlockTable() override { return true; }
  bool LockSemaphore(int32_t /*SemaphoreNumber*/) override { return false; }
  bool UnlockSemaphore(int32_t /*SemaphoreNumber*/) override { return false; }
};

}  // namespace

// A table of a remote database: the server holds it open, and its headers and
// definitions come with the cursor's replies. No file of it is opened here
// and it has no lock-file entry, so its flushes, transactions and commits
// find nothing to write (TTableCore).
class TDataTable::TRemoteTable final : public TTableRoad {
 public:
  explicit TRemoteTable(TDataTable& Table) : FTable(Table) {}
  void OpenFiles(bool /*DoHeaderChecks*/) override { AssertNothingHere(); }
  void CreateFiles(const TTableCreateParams& /*Params*/) override { AssertNothingHere(); }
  void CloseUnused(bool /*FreeIfTemporary*/, bool /*SystemOpen*/) override {
    AssertNothingHere();
    FTable.Locks().UnlockAll(false);
    FTable.FIsOpen = false;
  }
  TTableByteLocks* ByteLocks() override {
    AssertNothingHere();
    return &FGranted;
  }

 private:
  void AssertNothingHere() const {
    assert(!FTable.FDataFile.IsOpen() && !FTable.FIndexFile.IsOpen() && !FTable.FBlobFile.IsOpen() &&
           FTable.FDataTableLocks == nullptr && "a server's table has a file or lock entry here");
  }

  TDataTable& FTable;
  TServerGrantedLocks FGranted;
};

// ---- Lifecycle ----------------------------------------------------------------------------

namespace {

// Serials of table objects, counted across the process's sessions.
uint64_t NextTableSerial() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TDataTable::TDataTable(TTableSite& Owner, const TDataTableSpec& Opening)
    : FDataDirectory(Owner),
      FSerial(NextTableSerial()),
      FTableName(Opening.TableName),
      FErrorTableName(Opening.ErrorTableName),
      FExclusive(Opening.Exclusive),
      FReadOnly(Opening.ReadOnly),
      FRequestedReadOnly(Opening.ReadOnly),
      FTemporary(Opening.Temporary),
      FPassword(Owner.TableSession()),
      FDataSide(std::make_unique<TDataSide>(*this)),
      FIndexSide(std::make_unique<TIndexSide>(*this)),
      FBlobSide(std::make_unique<TBlobSide>(*this)),
      FDataFile(Owner.DataEngine(), *FDataSide),
      FIndexFile(Owner.DataEngine(), *FIndexSide),
      FBlobFile(Owner.DataEngine(), *FBlobSide) {
  // The database's kind, chosen as it was made, is the table's.
  if (Owner.IsRemote())
    FRoad = std::make_unique<TRemoteTable>(*this);
  else
    FRoad = std::make_unique<TLocalTable>(*this);
}

TDataTable::~TDataTable() {
  try {
    // A transaction still running is rolled back: its changes never reach
    // the disk through the close's flush.
    if (InTransaction()) RollbackTransaction();
  } catch (...) {
  }
  try {
    // However many uses are left, the files go with the object.
    FUseCount = 0;
    SetInTransaction(false);
    CloseTable(true, true);
  } catch (...) {
  }
  CloseFiles();
}

std::unique_ptr<TDirectoryTable> TDataTable::Make(TTableSite& Owner, const TDataTableSpec& Opening) {
  return std::make_unique<TDataTable>(Owner, Opening);
}

TDataSession& TDataTable::DataSession() const { return FDataDirectory.DataSession(); }
TDataEngine& TDataTable::LockEngine() const { return FDataDirectory.DataEngine(); }
TTableByteLocks* TDataTable::ByteLocks() { return FRoad->ByteLocks(); }
bool TDataTable::SessionForceBufferFlush() const { return FDataDirectory.TableSession().ForceBufferFlush(); }
uint8_t TDataTable::LockRetries() const { return FDataDirectory.TableSession().LockRetries(); }
uint16_t TDataTable::LockWait() const { return FDataDirectory.TableSession().LockWait(); }
bool TDataTable::StrictChangeDetection() const { return FDataDirectory.TableSession().StrictChangeDetection(); }

TJournalSite TDataTable::JournalSite() {
  if (!FIsOpen || FReadOnly || FTemporary || FDataDirectory.InMemory() || !FDataFile.IsOpen() ||
      !FIndexFile.IsOpen())
    return {};
  return {&FDataFile, &FIndexFile, FBlobFile.IsOpen() ? &FBlobFile : nullptr, FDataDirectory.Directory(),
          FTableName, &FDataDirectory.KeptJournal()};
}

void TDataTable::ResolveJournal() {
  ResolveJournalMark({.Database = FDataDirectory,
                      .Table = *this,
                      .DataFile = FDataFile,
                      .LocksEntry = FDataTableLocks,
                      .ReadOnly = FReadOnly});
}

TEngineFile* TDataTable::OpenFileNamed(const AnsiString& FileName) {
  if (!FIsOpen) return nullptr;
  for (TEngineFile* file : {static_cast<TEngineFile*>(&FDataFile), static_cast<TEngineFile*>(&FIndexFile),
                            static_cast<TEngineFile*>(&FBlobFile)})
    if (file->IsOpen() && CompareTextAnsi(file->FileName(), FileName) == 0) return file;
  return nullptr;
}

bool TDataTable::JoinCommit(TJournaledCommit& Commit, bool AdjustBuffers) {
  if (FReadOnly || !InTransaction() || JournalSite().Data == nullptr) return false;
  TTableCore::JoinCommit(Commit, AdjustBuffers);
  return true;
}

TErrorContext TDataTable::TableErrorContext() const {
  return TErrorContext().WithTable(ProperTableName()).WithDatabase(FDataDirectory.ProperDataDirectoryName());
}

void TDataTable::AssignTableParams(bool UseTemporaryFlag, bool IsResultSet) {
  const TDataEngine& engine = FDataDirectory.DataEngine();
  const AnsiString& dataExtension = engine.DataExtension();
  struct TKind {
    TEngineFile& File;
    const AnsiString& Extension;
  };
  const TKind kinds[] = {
      {FDataFile, FTemporary ? engine.DataTempExtension() : engine.DataExtension()},
      {FIndexFile, FTemporary ? engine.IndexTempExtension() : engine.IndexExtension()},
      {FBlobFile, FTemporary ? engine.BlobTempExtension() : engine.BlobExtension()},
  };
  for (const TKind& kind : kinds) {
    kind.File.SetFileName(FDataDirectory.Directory() + ForceFileExtension(FTableName, dataExtension, kind.Extension));
    kind.File.SetExclusive(FExclusive);
    kind.File.SetReadOnly(FRequestedReadOnly);
    kind.File.SetInMemory(FDataDirectory.InMemory());
    kind.File.SetTemporary(UseTemporaryFlag && FTemporary);
  }
  FIndexFile.SetBufferAll(IsResultSet && !FDataDirectory.InMemory());
}

void TDataTable::OpenIndexFile() {
  try {
    FIndexFile.OpenFile();
    return;
  } catch (const EKELVOREngineError& e) {
    // Only a missing file or one too short to hold its header is made again:
    // a damaged header is raised, so that a repair still finds the index
    // definitions. And only a table nobody else has open may lose its index:
    // under other users a short read may just be a writer caught half-way.
    const uint16_t code = e.ErrorCode();
    const bool missing = code == KELVOR_OSENOENT || code == KELVOR_READERR;
    if (!missing || !FExclusive || FReadOnly) throw;
  }
  FMissingIndex = true;
  FIndexFile.CloseFile();
  FIndexFile.CreateFile();
  TIndexDefinition text;
  MakeEmptyTextIndex(text);
  FIndexFile.SetIndexDefinition(kTextIndexSlot, text);
  FIndexFile.WriteHeader(true);
  FIndexFile.WriteIndexDefinitions(true);
  FIndexFile.CloseFile();
  FIndexFile.OpenFile();
}

void TDataTable::OpenTable(bool SystemOpen, bool DoHeaderChecks) {
  if (!SystemOpen) ++FUseCount;
  if (FIsOpen) return;
  TUndoOnError undo([&] {
    try {
      CloseTable(true, true);
    } catch (...) {
    }
    CloseFiles();
    // The failed open is no use.
    if (!SystemOpen && FUseCount > 0) --FUseCount;
  });
  FIsOpen = true;
  FRoad->OpenFiles(DoHeaderChecks);
  undo.Done();
}

void TDataTable::OpenFiles(bool DoHeaderChecks) {
  FMissingIndex = false;
  AssignTableParams(true, false);
  // A swap or rename a kill cut short is finished first. A mover that
  // starts after that cannot move the data file while it is open here; one
  // that started before it shows by its journal, and the table is in use.
  FDataDirectory.FinishTableFileMoves(FTableName);
  FDataFile.OpenFile();
  if (FDataDirectory.TableFileMovesPending(FTableName))
    LockEngine().RaiseError(KELVOR_OSEACCES, TableErrorContext());
  // What a rebuild of this table left when it died.
  FDataDirectory.RemoveLeftStagedTable(FTableName);
  OpenIndexFile();
  if (FDataFile.BlobFieldCount() > 0) FBlobFile.OpenFile();
  FReadOnly = FDataFile.ReadOnly() || FIndexFile.ReadOnly() || (FBlobFile.IsOpen() && FBlobFile.ReadOnly());
  FMarkedReadOnly = FDataFile.MarkedReadOnly() || FIndexFile.MarkedReadOnly() ||
                    (FBlobFile.IsOpen() && FBlobFile.MarkedReadOnly());
  if (FMarkedReadOnly) FReadOnly = true;
  FDataFileLocks = std::make_unique<TDataFileLocks>(FDataFile, TLockLayout(LockEngine()));
  TDataDirectoryLocks* locks = FDataDirectory.Locks();
  FDataTableLocks =
      (FExclusive || FMarkedReadOnly || locks == nullptr) ? nullptr : &locks->AddDataTable(FTableName);
  TDataTableLocks* entry = FDataTableLocks;
  TScopedRelease readLock([entry] { entry->ReadUnlock(); }, entry != nullptr && entry->ReadLock());
  ReadHeaders();
  if (FDataFile.JournalMarked()) {
    // A commit that did not end: the table goes back to its last commit
    // before anything of it is read.
    ResolveJournal();
    ReadHeaders();
  }
  if (DoHeaderChecks) CheckHeaders();
  readLock.Release();
}

void TDataTable::CloseFiles() {
  // A rebuild that never said how it ended is undone by the next open.
  FIndexBackup.reset();
  FIndexFile.CloseFile();
  FBlobFile.CloseFile();
  FDataFileLocks.reset();
  FDataFile.CloseFile();
  FDataTableLocks = nullptr;
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
  FKeptBlobValues.Clear();
  FReadMemo.reset();
}

void TDataTable::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
  if (!FIsOpen) return;
  if (!SystemOpen && FUseCount > 0) --FUseCount;
  if (InTransaction() || FUseCount > 0) return;
  FRoad->CloseUnused(FreeIfTemporary, SystemOpen);
}

void TDataTable::CloseUnused(bool FreeIfTemporary, bool SystemOpen) {
  if (FExclusive && !FReadOnly) {
    if (FTemporary && FreeIfTemporary)
      FreeBuffers({.AdjustBuffers = true});
    else
      FlushBuffers({.AdjustBuffers = true});
  }
  Locks().ReleaseAll();
  if (FDataDirectory.KeepTablesOpen() && !SystemOpen && !FExclusive) return;
  CloseFiles();
}

void TDataTable::CreateTable(const TTableCreateParams& Params) {
  ++FUseCount;
  FIsOpen = true;
  FRoad->CreateFiles(Params);
}

void TDataTable::CreateFiles(const TTableCreateParams& Params) {
  AssignTableParams(Params.UseTemporaryFlag, Params.IsResultSet);
  FKeptBlobValues.Clear();
  // Only files this call brings into being are removed again on failure.
  bool madeData = false, madeIndex = false, madeBlob = false;
  TUndoOnError undo([&] {
    for (auto [file, made] : {std::pair<TEngineFile*, bool>{&FIndexFile, madeIndex}, {&FBlobFile, madeBlob},
                              {&FDataFile, madeData}}) {
      try {
        file->CloseFile();
        if (made && file->Exists()) file->DeleteFile();
      } catch (...) {
      }
    }
    CloseFiles();
    if (FUseCount > 0) --FUseCount;
  });
  // A table a kill left half moved into this name is finished first, never
  // overwritten piecemeal.
  FDataDirectory.FinishTableFileMoves(FTableName);
  madeData = !FDataFile.Exists();
  FDataFile.CreateFile();
  TMD5Digest digest{};
  if (Params.Encrypted) {
    FDataDirectory.TableSession().AddPassword(Params.Password);
    digest = FPassword.GetDigestForPassword(Params.Password, TableErrorContext());
  }
  FDataFile.UpdateHeader(Params.LocaleID, Params.UserMajorVersion, Params.UserMinorVersion, Params.Encrypted,
                         digest, Params.Description, Params.IndexPageSize, Params.BlobBlockSize,
                         Params.LastAutoIncID == -1 ? 0 : Params.LastAutoIncID);
  FDataFile.SetFieldDefinitions(static_cast<int32_t>(Params.FieldDefinitions.size()),
                                Params.FieldDefinitions.data());
  FDataFile.WriteHeader(true);
  FDataFile.WriteFieldDefinitions();
  FDataFile.InitializeBuffers();

  madeIndex = !FIndexFile.Exists();
  FIndexFile.CreateFile();
  const auto& indexes = Params.IndexDefinitions;
  if (!indexes.empty()) FIndexFile.AddPrimaryIndex(indexes[0]);
  for (int32_t i = 1; i <= Params.IndexCount && i < static_cast<int32_t>(indexes.size()); ++i)
    FIndexFile.AddSecondaryIndex(indexes[static_cast<size_t>(i)]);
  // The caller's full-text slot as given (the cursor completes it before a
  // create); a list that stops before it has none.
  TIndexDefinition text;
  if (indexes.size() > kTextIndexSlot) {
    text = indexes[kTextIndexSlot];
  } else {
    MakeEmptyTextIndex(text);
  }
  FIndexFile.SetIndexDefinition(kTextIndexSlot, text);
  FIndexFile.WriteHeader(true);
  FIndexFile.WriteIndexDefinitions(true);
  FIndexFile.InitializeBuffers();

  if (FDataFile.BlobFieldCount() > 0) {
    madeBlob = !FBlobFile.Exists();
    FBlobFile.CreateFile();
    FBlobFile.WriteHeader(true);
    FBlobFile.InitializeBuffers();
  }
  FDataFileLocks = std::make_unique<TDataFileLocks>(FDataFile, TLockLayout(LockEngine()));
  undo.Done();
}

void TDataTable::DeleteTable() {
  AssignTableParams(true, false);
  FDataDirectory.DeleteTableFiles(FTableName);
}

void TDataTable::RenameTable(TDataDirectory& NewDataDirectory, const AnsiString& NewTableName, bool BackupExtensions) {
  AssignTableParams(true, false);
  FDataDirectory.RenameTableFiles(FTableName, NewDataDirectory, NewTableName, BackupExtensions);
}

void TDataTable::ClearHeaders() {
  for (TBufferedFile* file : {DataCache(), IndexCache(), BlobCache()})
    if (file != nullptr) file->ClearHeader();
  // The records naming them are gone.
  FKeptBlobValues.Clear();
}

void TDataTable::EmptyTable() {
  ClearHeaders();
  FreeBuffers({.AdjustBuffers = true});
}

void TDataTable::EmptyIndex() {
  FIndexFile.ClearHeader();
  FIndexFile.FreeBuffers();
}

// ---- Index backup ---------------------------------------------------------------------------

AnsiString TDataTable::IndexBackupName() const {
  return FDataDirectory.TableFileName(FTableName, FIndexCopyPlace == TIndexCopyPlace::Aside
                                                      ? AnsiString(kIndexCopyExtension)
                                                      : LockEngine().IndexBackupExtension());
}

void TDataTable::InternalBackupIndex(TDataDirectory& /*TempDataDirectory*/, TIndexCopyPlace Place) {
  FlushBuffers();
  // An earlier rebuild's journal is dropped. A copy as the backup replaces
  // the backups of an earlier swap or rebuild, so that backup files never mix
  // generations; a copy aside replaces only one a kill left there.
  if (FIndexBackup) FIndexBackup->Dismiss();
  FIndexBackup.reset();
  FIndexCopyPlace = Place;
  if (Place == TIndexCopyPlace::Backup)
    FDataDirectory.DeleteTableBackups(FTableName, TReplacedNames::Backup);
  else
    DeleteIndexBackup();
  const AnsiString backup = IndexBackupName();
  // A copy cut short (a full disk), or one no journal holds, is no backup:
  // it goes.
  TUndoOnError removeCopy([&] { DeleteIndexBackup(); });
  FIndexFile.CopyToFile(backup, 0, nullptr, nullptr, 0);
  // Until the rebuild says how it ended, a kill leaves the copy to be put back
  // by the next open.
  auto journal = std::make_unique<TFileMoves>(FileRegistryOf(LockEngine()), FDataDirectory.InMemory());
  journal->Add(FIndexFile.FileName(), AnsiString());
  journal->Add(backup, FIndexFile.FileName());
  FDataDirectory.HoldTableFileMoves(*journal, FTableName);
  removeCopy.Done();
  FIndexBackup = std::move(journal);
}

void TDataTable::InternalRestoreIndex(TDataDirectory& /*TempDataDirectory*/, bool RemoveOnly, bool RemoveBackup) {
  if (RemoveOnly) {
    // The rebuilt index is on disk whole before its backup can go.
    FlushBuffers();
  } else {
    FIndexFile.CopyFromFile(IndexBackupName(), nullptr, nullptr, 0);
    // The file changed under the cache: start again from what it holds now.
    FIndexFile.FreeBuffers();
    FIndexFile.ReadHeader();
    FIndexFile.ReadIndexDefinitions();
  }
  if (FIndexBackup) FIndexBackup->Dismiss();
  FIndexBackup.reset();
  if (RemoveBackup) DeleteIndexBackup();
}

void TDataTable::DeleteIndexBackup() {
  TEngineFile backup(LockEngine());
  backup.SetFileName(IndexBackupName());
  backup.SetInMemory(FDataDirectory.InMemory());
  if (backup.Exists()) backup.DeleteFile();
}

// ---- Headers ------------------------------------------------------------------------------

void TDataTable::RepairHeaders(TRepairLog* Log, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                               bool& BlobValid) {
  // A flush that never ended may have left index entries that do not match
  // their records: the indexes then count as invalid and are rebuilt.
  const bool unfinishedFlush = FDataFile.FlushMarked();
  DataValid = FDataFile.RepairHeader(Log, VerifyOnly);
  // A BLOB field count the header repair restored from the definitions
  // brings the BLOB file the open left closed.
  if (!VerifyOnly && FDataFile.BlobFieldCount() > 0 && !FBlobFile.IsOpen()) FBlobFile.OpenFile();
  IndexValid = FIndexFile.RepairHeader(Log, VerifyOnly) && !unfinishedFlush;
  BlobValid = BlobCache() == nullptr || FBlobFile.RepairHeader(Log, VerifyOnly);
}

std::unique_ptr<TRecord> TDataTable::CreateRecord() {
  auto record = std::make_unique<TRecord>(FDataFile);
  record->Initialize(0);
  return record;
}

std::unique_ptr<TPage> TDataTable::CreatePage(uint8_t IndexPos) {
  auto page = std::make_unique<TPage>(FIndexFile, TPage::TNoBytes{});
  page->Initialize(IndexPos);
  return page;
}

void TDataTable::CheckHeaders() {
  FDataFile.CheckHeader();
  if (!FMissingIndex) FIndexFile.CheckHeader();
  if (TBufferedFile* blob = BlobCache()) blob->CheckHeader();
}

void TDataTable::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                                  bool NewEncrypted, const AnsiString& NewPassword, const AnsiString& NewDescription,
                                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID) {
  TMD5Digest digest{};
  if (NewEncrypted) digest = FPassword.GetDigestForPassword(NewPassword, TableErrorContext());
  FDataFile.UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, digest,
                         NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID);
}

// ---- TTableCore ---------------------------------------------------------------------------

TBufferedFile* TDataTable::DataCache() { return FDataFile.IsOpen() ? &FDataFile : nullptr; }
TBufferedFile* TDataTable::IndexCache() { return FIndexFile.IsOpen() ? &FIndexFile : nullptr; }
TBufferedFile* TDataTable::BlobCache() { return FBlobFile.IsOpen() && HasBlobFields() ? &FBlobFile : nullptr; }

bool TDataTable::WriteFieldDefinitions(bool Force) {
  if (!Force && !FDataFile.FieldsAreDirty()) return false;
  return FDataFile.WriteFieldDefinitions();
}

bool TDataTable::WriteIndexDefinitions(bool Force) { return FIndexFile.WriteIndexDefinitions(Force); }
void TDataTable::ReadIndexDefinitions() { FIndexFile.ReadIndexDefinitions(); }

}  // namespace kelvor

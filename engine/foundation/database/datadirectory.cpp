// Databases: the registry of open tables with its counting rules, the lists
// of cursors and statements, and the table-level file operations.
#include "foundation/database/datadirectory.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <stdexcept>
#include <utility>

#include "foundation/base/restoreflag.h"
#include "foundation/base/sortedsearch.h"
#include "foundation/database/databaseroad.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/database/journalrecovery.h"
#include "foundation/database/keptresult.h"
#include "foundation/database/remotelink.h"
#include "foundation/database/sessionroad.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/files/filemoves.h"
#include "foundation/files/fileregistry.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/files/stagingjournal.h"
#include "foundation/os/folders.h"
#include "foundation/os/os.h"
#include "foundation/tables/lockfile.h"
#include "foundation/text/namelead.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace {

AnsiString TrimText(std::string_view Text) { return AnsiString(TrimBlanks(Text)); }

// A table file's live and backup extensions.
struct TTableFileKind {
  const AnsiString& Live;
  const AnsiString& Backup;
};

// The data, index and BLOB files, in that order.
std::array<TTableFileKind, 3> TableFileKinds(const TDataEngine& Engine,
                                             TReplacedNames Names = TReplacedNames::Backup) {
  if (Names == TReplacedNames::Upgrade) {
    return {TTableFileKind{Engine.DataExtension(), Engine.DataUpgradeExtension()},
            TTableFileKind{Engine.IndexExtension(), Engine.IndexUpgradeExtension()},
            TTableFileKind{Engine.BlobExtension(), Engine.BlobUpgradeExtension()}};
  }
  return {TTableFileKind{Engine.DataExtension(), Engine.DataBackupExtension()},
          TTableFileKind{Engine.IndexExtension(), Engine.IndexBackupExtension()},
          TTableFileKind{Engine.BlobExtension(), Engine.BlobBackupExtension()}};
}

// The journal of a table's file moves (see filemoves.h), beside its files.
constexpr const char* MoveJournalExtension = ".mvj";

// A result table is kept (Kept) under ValidName, a name as ValidTableName
// gives it.
bool KeptUnder(const std::unique_ptr<TDirectoryTable>& Kept, const AnsiString& ValidName) {
  return Kept != nullptr && SameTextAnsi(ValidName, Kept->TableName());
}

}  // namespace

// ---- Lifecycle -----------------------------------------------------------------------

TDataDirectory::TDataDirectory(TDataSession& Owner, const TSessionRoad& Kind, const AnsiString& NewName,
                               const AnsiString& NewDirectory)
    : FDataSession(Owner),
      FRoad(Kind.MakeDatabaseRoad(*this)),
      FName(NewName.substr(0, std::min(NewName.size(), MaxNameLength))),
      FInMemory(CompareTextAnsi(FName, "Memory") == 0),
      FDirectory(NewDirectory),
      FKeptJournal(std::make_unique<TKeptJournal>()) {
  FRoad->Open();
}

void TLocalDatabase::Open() {
  TDataDirectory& database = FDatabase;
  database.FLocks = std::make_unique<TDataDirectoryLocks>(
      database.DataEngine(), &database, database.FDirectory, database.InMemory(), ProperName());
  // A new lock file lists the tables already in the folder.
  database.FLocks->Open(
      [&database](std::vector<AnsiString>& TableNames) { database.ListTableNames(TableNames, false); });
  database.FReadOnly = database.FLocks->ReadOnly();
  // Commits that did not end, found before any table is opened.
  if (!database.FReadOnly && !database.InMemory()) ResolveJournalsAtOpen(database);
}

TDataDirectory::~TDataDirectory() {
  // A running transaction is rolled back by the transaction layer before this.
  FClosing = true;
  FStatementKeep.reset();
  DropKeptResultTable();
  try {
    Reset();
  } catch (...) {
    // Freeing goes on: every object below is still released.
  }
  // What is still listed belongs to its owners, who free it later: each is
  // told the database goes, statements first (as they are reset first). Each
  // leaves its list before it is told, as telling one may free others (a
  // statement's source tables), which take themselves off the list.
  while (!FQueryStatementList.empty()) {
    TDirectoryStatement* statement = FQueryStatementList.front();
    FQueryStatementList.erase(FQueryStatementList.begin());
    statement->DataDirectoryClosed();
  }
  while (!FDataCursorList.empty()) {
    TDirectoryCursor* cursor = FDataCursorList.front();
    FDataCursorList.erase(FDataCursorList.begin());
    cursor->DataDirectoryClosed();
  }
  FFreeing = true;
  FTransactionDataTableList.clear();
  FDataTableList.clear();
  // The lock file is closed, never deleted.
  FLocks.reset();
  FCallbackDatabaseObject.reset();
}

bool TDataDirectory::Reusable() const {
  return FInMemory && FLocks != nullptr && FUseCount == 0 && !FFreeing && !FReadOnly && FRemoteID == 0 &&
         FDataTableList.empty() && FTransactionDataTableList.empty() && FDataCursorList.empty() &&
         FQueryStatementList.empty() && !FInTransaction && FSteppedProgressCallback == nullptr &&
         FLogCallback == nullptr && FCallbackDatabaseObject == nullptr;
}

void TDataDirectory::PrepareReuse(bool KeepResultTable) {
  assert(Reusable());
  if (!KeepResultTable) DropKeptResultTable();
  FStatementKeep.reset();
  FNextTempCounter = 0;
  FServerRights = 0;
  FRestrictedTransaction = false;
  FKeepTablesOpen = false;
  FSteppedProgressClientData = nullptr;
  FLogClientData = nullptr;
}

// ---- State -------------------------------------------------------------------------------

TDataEngine& TDataDirectory::DataEngine() const { return FDataSession.DataEngine(); }
TTableSession& TDataDirectory::TableSession() const { return FDataSession; }

AnsiString TDataDirectory::ProperDataDirectoryName() const { return FRoad->ProperName(); }

AnsiString TLocalDatabase::ProperName() const {
  if (FDatabase.FDataSession.IsServer()) return FDatabase.FName;
  return DropTrailingBackslash(TrimText(FDatabase.FDirectory));
}

AnsiString TRemoteDatabase::ProperName() const { return FDatabase.FName; }

bool TDataDirectory::InMemory() const { return FInMemory; }
bool TDataDirectory::IsRemote() const { return FRoad->Remote(); }
bool TDataDirectory::IsEncrypted() const { return FDataSession.IsEncrypted(); }
bool TDataDirectory::Connected() const { return FDataSession.Connected(); }
int64_t TDataDirectory::RemoteEngineVersion() const { return FDataSession.RemoteEngineVersion(); }
int32_t TDataDirectory::RemoteEngineBuildNumber() const { return FDataSession.RemoteEngineBuildNumber(); }
uint16_t TDataDirectory::ProgressPercent() const { return FDataSession.ProgressPercent(); }

void TDataDirectory::SetCallbackDatabaseObject(std::unique_ptr<TCallbackObject> Value) {
  FCallbackDatabaseObject = std::move(Value);
}

// ---- Registries -----------------------------------------------------------------------------

void TDataDirectory::AddDataCursor(TDirectoryCursor* Cursor) { FDataCursorList.push_back(Cursor); }

void TDataDirectory::RemoveDataCursor(TDirectoryCursor* Cursor) {
  if (FFreeing) return;
  auto listed = std::find(FDataCursorList.begin(), FDataCursorList.end(), Cursor);
  if (listed != FDataCursorList.end()) FDataCursorList.erase(listed);
}

void TDataDirectory::AddQueryStatement(TDirectoryStatement* Statement) { FQueryStatementList.push_back(Statement); }

void TDataDirectory::RemoveQueryStatement(TDirectoryStatement* Statement) {
  if (FFreeing) return;
  auto listed = std::find(FQueryStatementList.begin(), FQueryStatementList.end(), Statement);
  if (listed != FQueryStatementList.end()) FQueryStatementList.erase(listed);
}

void TDataDirectory::LeaveSession(bool NoRemoteCall) noexcept { FRoad->LeaveSession(NoRemoteCall); }

void TRemoteDatabase::LeaveSession(bool NoRemoteCall) noexcept {
  if (NoRemoteCall) return;
  try {
    TRemoteRequest request(FDatabase.DataSession(), REQUEST_CLOSEDATADIR);
    request.Put(FDatabase.RemoteID()).Exchange();
  } catch (...) {
  }
}

void TDataDirectory::Reset() {
  for (TDirectoryStatement* statement : FQueryStatementList) statement->Reset();
  for (TDirectoryCursor* cursor : FDataCursorList) cursor->Reset();
  for (const auto& table : FDataTableList) table->Reset();
}

void TDataDirectory::CheckCallbacks(void* NewClientData) {
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  for (TDirectoryCursor* cursor : FDataCursorList) cursor->CheckCallbacks(NewClientData);
  for (TDirectoryStatement* statement : FQueryStatementList) statement->CheckCallbacks(NewClientData);
}

void TDataDirectory::SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Routine) {
  FSteppedProgressCallback = Routine;
  FSteppedProgressClientData = ClientData;
}

void TDataDirectory::SetLogCallback(void* ClientData, pLogCallback Routine) {
  FLogCallback = Routine;
  FLogClientData = ClientData;
}

void TDataDirectory::DoSteppedProgress(const AnsiString& StatusText, uint16_t PercentDone) {
  if (FSteppedProgressCallback == nullptr) return;
  if (const std::optional<AnsiString> text = FRoad->SteppedProgressText(StatusText))
    FSteppedProgressCallback(FSteppedProgressClientData, *text, PercentDone);
}

std::optional<AnsiString> TLocalDatabase::SteppedProgressText(const AnsiString& StatusText) const {
  const TDataEngine& engine = FDatabase.DataEngine();
  const AnsiString name = BackslashPath(StatusText);
  const size_t slash = name.rfind(PathDelimiter);
  const size_t dot = name.rfind('.');
  const AnsiString extension =
      (dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash)) ? name.substr(dot) : AnsiString();
  const AnsiString bare = ExtractBareFileName(name, std::string_view(extension));
  const char* kind = nullptr;
  if (CompareTextAnsi(extension, engine.DataExtension()) == 0) kind = " (data)";
  else if (CompareTextAnsi(extension, engine.IndexExtension()) == 0) kind = " (indexes)";
  else if (CompareTextAnsi(extension, engine.BlobExtension()) == 0) kind = " (BLOBs)";
  if (kind == nullptr) return std::nullopt;
  return bare + kind;
}

void TDataDirectory::DoLog(const AnsiString& LogText) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogText);
}

// ---- Tables --------------------------------------------------------------------------------------

void TDataDirectory::RaiseTableError(uint16_t ErrorCode, const AnsiString& TableName) const {
  DataEngine().RaiseError(ErrorCode,
                          TErrorContext().WithTable(TableName).WithDatabase(ProperDataDirectoryName()));
}

void TDataDirectory::CheckNotReadOnly(const AnsiString& TableName) const {
  if (FReadOnly) RaiseTableError(KELVOR_OSEACCES, TableName);
}

AnsiString TDataDirectory::ValidTableName(const AnsiString& TableName, bool IsTemporary) const {
  // A plain name (every statement's result and source tables give one): no
  // blank to trim, no extension to take off, nothing to refuse.
  const auto plain = [](char C) {
    const auto code = static_cast<unsigned char>(C);
    return code >= ' ' && code != 0x7F && C != '.' && C != '/' && C != '\\';
  };
  const auto plainName = [&plain](std::string_view Name) {
    return !Name.empty() && Name.size() <= MaxTableNameLength && Name.front() != ' ' && Name.back() != ' ' &&
           std::all_of(Name.begin(), Name.end(), plain);
  };
  if (plainName(TableName)) return TableName;
  // A plain name and the data extension (the names of result tables handed
  // out carry it): the name before it, as the steps below would give it.
  const std::string_view dataExtension = DataEngine().DataExtension();
  const auto plainExtension = [](std::string_view Extension) {
    return Extension.size() >= 2 && Extension.front() == '.' &&
           std::all_of(Extension.begin() + 1, Extension.end(),
                       [](char C) { return IsAsciiNameChar(static_cast<unsigned char>(C)); });
  };
  if (TableName.size() > dataExtension.size() && std::string_view(TableName).ends_with(dataExtension) &&
      plainExtension(dataExtension) &&
      plainName(std::string_view(TableName).substr(0, TableName.size() - dataExtension.size())))
    return TableName.substr(0, TableName.size() - dataExtension.size());
  const auto trimBlanks = [](std::string_view Text) {
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
    return Text;
  };
  const TDataEngine& engine = DataEngine();
  AnsiString name = RemoveFileExtension(trimBlanks(TableName), std::string_view(engine.DataExtension()));
  if (IsTemporary) name = RemoveFileExtension(name, std::string_view(engine.DataTempExtension()));
  name = AnsiString(trimBlanks(name));
  const bool control = std::any_of(name.begin(), name.end(), [](char C) {
    const auto code = static_cast<unsigned char>(C);
    return code < ' ' || code == 0x7F;
  });
  if (name.empty() || control || name.size() > MaxTableNameLength ||
      name.find_first_of("/\\") != AnsiString::npos || name.find("..") != AnsiString::npos)
    RaiseTableError(KELVOR_INVALIDTABLENAME, TableName);
  return name;
}

void TDataDirectory::ListTableNames(std::vector<AnsiString>& TableNameList, bool PartialDirectory) {
  TableNameList.clear();
  FRoad->ListTableNames(TableNameList, PartialDirectory);
}

void TLocalDatabase::ListTableNames(std::vector<AnsiString>& TableNameList, bool PartialDirectory) {
  const AnsiString& folder = FDatabase.FDirectory;
  const AnsiString& extension = FDatabase.DataEngine().DataExtension();
  AnsiString mask;
  if (PartialDirectory)
    mask = DropTrailingBackslash(folder) + "*" + PathDelimiter + "*" + extension;
  else
    mask = folder + "*" + extension;
  FileRegistryOf(FDatabase.DataEngine())
      .GetFileNames(mask, TableNameList, {.IsMemory = FDatabase.InMemory()});
}

void TRemoteDatabase::ListTableNames(std::vector<AnsiString>& TableNameList, bool /*PartialDirectory*/) {
  TRemoteRequest request(FDatabase.DataSession(), REQUEST_GETTABLENAMES);
  request.Put(FDatabase.RemoteID()).Exchange();
  TableNameList = request.GetNames();
}

bool TDataDirectory::SearchDataTable(const AnsiString& TableName, size_t& Position) const {
  // The names are compared in place, trimmed as views: a transaction's start
  // looks up each of its tables this way.
  const std::string_view key = TrimBlanks(TableName);
  return SortedSearch(
      0, FDataTableList.size(),
      [&](size_t I) { return CompareTextAnsi(TrimBlanks(FDataTableList[I]->TableName()), key); }, Position,
      false);
}

TEngineFile* TDataDirectory::OpenTableFile(const AnsiString& TableName, const AnsiString& FileName) {
  size_t position = 0;
  return SearchDataTable(TableName, position) ? FDataTableList[position]->OpenFileNamed(FileName) : nullptr;
}

bool TDataDirectory::FindRegistered(const TDirectoryTable* Table, size_t& Position) const {
  for (size_t i = 0; i < FDataTableList.size(); ++i) {
    if (FDataTableList[i].get() == Table) {
      Position = i;
      return true;
    }
  }
  return false;
}

void TDataDirectory::FreeTable(size_t Position) {
  TDirectoryTable* table = FDataTableList[Position].get();
  std::erase(FTransactionDataTableList, table);
  std::unique_ptr<TDirectoryTable> freed = std::move(FDataTableList[Position]);
  FDataTableList.erase(FDataTableList.begin() + static_cast<std::ptrdiff_t>(Position));
  freed.reset();
}

void TDataDirectory::CountClient(TDirectoryTable& Table, bool IsResultSet, bool IsSourceTable) {
  // Plain opens and result sets of source tables count; the other mixes are
  // the SQL engine's own uses.
  if (IsSourceTable == IsResultSet) Table.IncClientUseCount();
}

void TDataDirectory::UncountClient(TDirectoryTable& Table, bool IsResultSet, bool IsSourceTable) {
  if (IsSourceTable == IsResultSet) Table.DecClientUseCount();
}

static std::unique_ptr<TDirectoryTable> MakeTable(TDataDirectory& Owner, const TDataTableSpec& Opening) {
  // The session installs the shared table's factory unless a test put its own.
  const TDataTableFactory factory = Owner.DataSession().DataTableFactory();
  assert(factory != nullptr);
  return factory(Owner, Opening);
}

TDirectoryTable& TDataDirectory::CreateDataTable(const AnsiString& TableName, const TTableCreateParams& Params,
                                                 bool IsTemporary, const AnsiString& ErrorTableName) {
  const AnsiString name = ValidTableName(TableName, IsTemporary);
  CheckNotReadOnly(name);
  CheckTableFilesInside(name);
  // A result table kept for the next equal statement gives way to any table
  // made under its name (a temporary name counts as free while one is kept).
  if (KeptUnder(FKeptResultTable, name)) DropKeptResultTable();
  size_t position = 0;
  if (SearchDataTable(name, position)) {
    TDirectoryTable& table = *FDataTableList[position];
    if (table.UseCount() > 0 || table.InTransaction()) RaiseTableError(KELVOR_OSEACCES, table.ProperTableName());
    table.SetExclusive(true);
    table.SetTemporary(IsTemporary);
    table.CreateTable(Params);
    return table;
  }
  std::unique_ptr<TDirectoryTable> table =
      MakeTable(*this, TDataTableSpec{name, ErrorTableName, true, IsTemporary, FReadOnly});
  table->CreateTable(Params);
  FDataTableList.insert(FDataTableList.begin() + static_cast<std::ptrdiff_t>(position), std::move(table));
  return *FDataTableList[position];
}

TDirectoryTable& TDataDirectory::OpenDataTable(const AnsiString& ExistingTableName,
                                               const AnsiString& ExistingErrorTableName,
                                               const TOpenTableOptions& Options) {
  const AnsiString name = ValidTableName(ExistingTableName, Options.IsTemporary);
  const bool joinTransaction = FInTransaction && !FRestrictedTransaction && !Options.IsResultSet;
  size_t position = 0;
  if (SearchDataTable(name, position)) {
    TDirectoryTable& table = *FDataTableList[position];
    if (Options.IsSystemOpen) return table;
    if (table.UseCount() > 0 || table.InTransaction() || FKeepTablesOpen) {
      if ((table.Exclusive() || Options.IsExclusive) && (table.UseCount() > 0 || !table.InTransaction()))
        RaiseTableError(KELVOR_OSEACCES, table.ProperTableName());
      table.OpenTable(false, Options.DoHeaderChecks);
      CountClient(table, Options.IsResultSet, Options.IsSourceTable);
    } else {
      table.SetExclusive(Options.IsExclusive);
      table.SetTemporary(Options.IsTemporary);
      table.OpenTable(false, Options.DoHeaderChecks);
      CountClient(table, Options.IsResultSet, Options.IsSourceTable);
      if (joinTransaction) table.StartTransaction();
    }
    return table;
  }

  // A table registered here passed the check when its files were opened.
  CheckTableFilesInside(name);
  std::unique_ptr<TDirectoryTable> table = MakeTable(
      *this,
      TDataTableSpec{name, ExistingErrorTableName, Options.IsExclusive, Options.IsTemporary, FReadOnly});
  table->OpenTable(Options.IsSystemOpen, Options.DoHeaderChecks);
  if (!Options.IsSystemOpen) CountClient(*table, Options.IsResultSet, Options.IsSourceTable);
  if (joinTransaction) table->StartTransaction();
  FDataTableList.insert(FDataTableList.begin() + static_cast<std::ptrdiff_t>(position), std::move(table));
  return *FDataTableList[position];
}

void TDataDirectory::CloseDataTable(TDirectoryTable* ExistingDataTable, const TCloseTableOptions& Options) {
  size_t position = 0;
  if (ExistingDataTable == nullptr || !FindRegistered(ExistingDataTable, position)) {
    RaiseTableError(KELVOR_OSENOENT,
                    ExistingDataTable == nullptr ? AnsiString() : ExistingDataTable->ProperTableName());
  }
  TDirectoryTable& table = *ExistingDataTable;
  if (Options.IsSystemOpen) {
    table.CloseTable(Options.FreeIfTemporary, true);
    if (table.UseCount() == 0 && !table.InTransaction()) FreeTable(position);
    return;
  }
  if (table.UseCount() > 0) table.CloseTable(Options.FreeIfTemporary, false);
  if (table.UseCount() == 0 && !table.InTransaction() && (!FKeepTablesOpen || table.Exclusive()))
    FreeTable(position);
  else
    UncountClient(table, Options.IsResultSet, Options.IsSourceTable);
}

template <class TWork>
void TDataDirectory::WithKeptFilesClosed(TDirectoryTable& Table, TWork Work) {
  if (FKeepTablesOpen) {
    // The table's close keeps files open while the database keeps tables open.
    TRestoreFlag keep(FKeepTablesOpen, false);
    Table.CloseTable(false, true);
  }
  Work();
}

void TDataDirectory::RenameDataTable(const AnsiString& ExistingTableName, TDataDirectory& NewDataDirectory,
                                     const AnsiString& NewTableName, bool BackupExtensions) {
  const AnsiString name = ValidTableName(ExistingTableName);
  const AnsiString newName = NewDataDirectory.ValidTableName(NewTableName);
  CheckNotReadOnly(name);
  // The files land in the new database: a read-only one takes no new table.
  if (&NewDataDirectory != this) NewDataDirectory.CheckNotReadOnly(newName);
  CheckTableFilesInside(name);
  NewDataDirectory.CheckTableFilesInside(newName);
  size_t position = 0;
  if (!SearchDataTable(name, position)) {
    RenameTableFiles(name, NewDataDirectory, newName, BackupExtensions);
    return;
  }
  TDirectoryTable& table = *FDataTableList[position];
  if (table.UseCount() > 0) RaiseTableError(KELVOR_OSEACCES, table.ProperTableName());
  WithKeptFilesClosed(table, [&] { table.RenameTable(NewDataDirectory, newName, BackupExtensions); });
  // The object still carries the old name, and its files are closed: it leaves
  // the registry, so that the registry never holds a name without its files.
  FreeTable(position);
}

void TDataDirectory::DeleteDataTable(const AnsiString& ExistingTableName) {
  const AnsiString name = ValidTableName(ExistingTableName);
  CheckNotReadOnly(name);
  CheckTableFilesInside(name);
  size_t position = 0;
  if (!SearchDataTable(name, position)) {
    DeleteTableFiles(name);
    return;
  }
  TDirectoryTable& table = *FDataTableList[position];
  if (table.UseCount() > 0) RaiseTableError(KELVOR_OSEACCES, table.ProperTableName());
  WithKeptFilesClosed(table, [&] { table.DeleteTable(); });
  FreeTable(position);
}

bool TDataDirectory::DataTableExists(const AnsiString& SearchTableName, bool OpenOnly, bool IsTemporary) {
  const AnsiString name = ValidTableName(SearchTableName, IsTemporary);
  size_t position = 0;
  if (SearchDataTable(name, position)) return true;
  return !OpenOnly && FRoad->TableExists(name, IsTemporary);
}

bool TLocalDatabase::TableExists(const AnsiString& TableName, bool IsTemporary) {
  TDataEngine& engine = FDatabase.DataEngine();
  const AnsiString& extension = IsTemporary ? engine.DataTempExtension() : engine.DataExtension();
  // A table whose files are being moved into the name exists.
  return FileRegistryOf(engine).FileExists(
             FDatabase.FDirectory + ForceFileExtension(TableName, extension, extension), FDatabase.InMemory(),
             false) ||
         TableFileMovesPending(TableName);
}

bool TRemoteDatabase::TableExists(const AnsiString& TableName, bool /*IsTemporary*/) {
  TRemoteRequest request(FDatabase.DataSession(), REQUEST_TABLEEXISTS);
  request.Put(FDatabase.RemoteID()).PutString(TableName).Exchange();
  return request.Get<uint8_t>() != 0;
}

AnsiString TDataDirectory::GetTempDataTableName() {
  const AnsiString prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  const AnsiString& extension = DataEngine().DataExtension();
  // The search goes on from the last name handed out: a statement with many
  // partners makes as many result tables, and each need not try every name
  // before it again.
  for (uint32_t counter = FNextTempCounter;; ++counter) {
    AnsiString candidate = prefix + std::to_string(counter) + extension;
    // The kept result table's files stand where a freed one's would be gone.
    const bool kept =
        FKeptResultTable != nullptr && KeptUnder(FKeptResultTable, ValidTableName(candidate, true));
    if (kept || !DataTableExists(candidate, false, true)) {
      FNextTempCounter = counter + 1;
      return candidate;
    }
  }
}

// ---- The kept result table ----------------------------------------------------------------

bool TDataDirectory::CanKeepResultTable(const TDirectoryTable& Table) const {
  const auto* table = dynamic_cast<const TDataTable*>(&Table);
  size_t position = 0;
  return FInMemory && FRoad->KeepsResultTables() && !FClosing && !FFreeing && !FReadOnly && FUseCount == 1 &&
         !FInTransaction && table != nullptr && table->Temporary() && table->UseCount() == 1 &&
         !table->InTransaction() && table->Exclusive() && FindRegistered(&Table, position);
}

void TDataDirectory::KeepResultTable(TDirectoryTable& Table, std::unique_ptr<TResultTableShape> Shape,
                                     std::unique_ptr<TDirectoryCursor> Cursor) noexcept {
  size_t position = 0;
  if (!FindRegistered(&Table, position)) return;
  if (Cursor != nullptr) RemoveDataCursor(Cursor.get());
  std::erase(FTransactionDataTableList, &Table);
  std::unique_ptr<TDirectoryTable> kept = std::move(FDataTableList[position]);
  FDataTableList.erase(FDataTableList.begin() + static_cast<std::ptrdiff_t>(position));
  auto& table = static_cast<TDataTable&>(*kept);
  const auto free = [&]() noexcept {
    // The table goes as a freed statement's result always went.
    if (Cursor != nullptr) {
      Cursor->LetGoOfKeptTable();
      Cursor.reset();
    }
    try {
      kept.reset();
    } catch (...) {
    }
  };
  try {
    if (Shape == nullptr || !Shape->Keepable(table)) {
      free();
      return;
    }
    table.EmptyTable();
  } catch (...) {
    free();
    return;
  }
  DropKeptResultTable();
  FKeptResultTable = std::move(kept);
  FKeptResultShape = std::move(Shape);
  FKeptResultCursor = std::move(Cursor);
}

TDirectoryTable* TDataDirectory::TakeKeptResultTable(const AnsiString& TableName,
                                                     const TTableCreateParams& Request,
                                                     std::unique_ptr<TResultTableShape>& Shape,
                                                     std::unique_ptr<TDirectoryCursor>* Cursor) {
  if (FKeptResultTable == nullptr) return nullptr;
  const AnsiString name = ValidTableName(TableName, true);
  size_t position = 0;
  if (!KeptUnder(FKeptResultTable, name) || !FKeptResultShape->SameRequest(Request) ||
      SearchDataTable(name, position)) {
    DropKeptResultTable();
    return nullptr;
  }
  if (FKeptResultCursor != nullptr && Cursor == nullptr) {
    FKeptResultCursor->LetGoOfKeptTable();
    FKeptResultCursor.reset();
  }
  FDataTableList.insert(FDataTableList.begin() + static_cast<std::ptrdiff_t>(position),
                        std::move(FKeptResultTable));
  Shape = std::move(FKeptResultShape);
  if (FKeptResultCursor != nullptr) {
    AddDataCursor(FKeptResultCursor.get());
    *Cursor = std::move(FKeptResultCursor);
  }
  return FDataTableList[position].get();
}

void TDataDirectory::DropKeptResultTable() noexcept {
  if (FKeptResultCursor != nullptr) {
    FKeptResultCursor->LetGoOfKeptTable();
    FKeptResultCursor.reset();
  }
  FKeptResultShape.reset();
  // The table's close frees its buffers unwritten and its temporary files.
  try {
    FKeptResultTable.reset();
  } catch (...) {
  }
}

void TDataDirectory::CloseUnusedTables() {
  for (size_t i = FDataTableList.size(); i-- > 0;) {
    TDirectoryTable& table = *FDataTableList[i];
    if (table.UseCount() != 0) continue;
    table.CloseTable(false, true);
    if (!table.InTransaction()) FreeTable(i);
  }
}

// ---- Table files ------------------------------------------------------------------------------

AnsiString TDataDirectory::TableFileName(const AnsiString& TableName, const AnsiString& Extension) const {
  return FDirectory + ValidTableName(TableName) + Extension;
}

bool TDataDirectory::TableFilesStayInside(const AnsiString& TableName) const {
  if (InMemory()) return true;
  const TDataEngine& engine = DataEngine();
  for (const AnsiString* extension : {&engine.DataExtension(), &engine.IndexExtension(), &engine.BlobExtension()})
    if (!PathStaysInsideFolder(FDirectory, TableFileName(TableName, *extension))) return false;
  return true;
}

void TDataDirectory::CheckTableFilesInside(const AnsiString& TableName) const {
  FRoad->CheckTableFilesInside(TableName);
}

void TLocalDatabase::CheckTableFilesInside(const AnsiString& TableName) const {
  if (FDatabase.FDataSession.IsServer() && !FDatabase.TableFilesStayInside(TableName))
    FDatabase.FDataSession.RaiseNotAuthorized(FDatabase);
}

bool TDataDirectory::IsEngineFile(const AnsiString& FileName) const {
  // The file system sees the name up to its first zero byte.
  const AnsiString path = BackslashPath(std::string_view(FileName.c_str()));
  std::string_view name = path;
  if (const size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const TDataEngine& engine = DataEngine();
  if (SameTextAnsi(name, engine.LockFileName())) return true;
  const auto endsWith = [name](std::string_view Extension) {
    return !Extension.empty() && name.size() >= Extension.size() &&
           SameTextAnsi(name.substr(name.size() - Extension.size()), Extension);
  };
  for (const AnsiString* extension :
       {&engine.DataExtension(), &engine.IndexExtension(), &engine.BlobExtension(), &engine.DataBackupExtension(),
        &engine.IndexBackupExtension(), &engine.BlobBackupExtension(), &engine.DataUpgradeExtension(),
        &engine.IndexUpgradeExtension(), &engine.BlobUpgradeExtension(), &engine.DataTempExtension(),
        &engine.IndexTempExtension(), &engine.BlobTempExtension()})
    if (endsWith(*extension)) return true;
  return endsWith(MoveJournalExtension) || endsWith(kRollbackJournalExtension) || endsWith(kIndexCopyExtension) ||
         endsWith(kStagingJournalExtension);
}

AnsiString TDataDirectory::MoveJournalName(const AnsiString& TableName) const {
  return TableFileName(TableName, MoveJournalExtension);
}

void TDataDirectory::FinishTableFileMoves(const AnsiString& TableName) {
  FRoad->FinishTableFileMoves(TableName);
}

bool TDataDirectory::TableFileMovesPending(const AnsiString& TableName) const {
  return FRoad->TableFileMovesPending(TableName);
}

void TLocalDatabase::FinishTableFileMoves(const AnsiString& TableName) {
  if (FDatabase.InMemory()) return;
  const int32_t result =
      FinishFileMoves(FileRegistryOf(FDatabase.DataEngine()), FDatabase.MoveJournalName(TableName));
  if (result < 0) FDatabase.RaiseTableError(static_cast<uint16_t>(-result), TableName);
}

bool TLocalDatabase::TableFileMovesPending(const AnsiString& TableName) const {
  return !FDatabase.InMemory() && FileMovesPending(FDatabase.MoveJournalName(TableName));
}

void TDataDirectory::RunTableFileMoves(TFileMoves& Moves, const AnsiString& TableName,
                                       const AnsiString& ErrorTableName) {
  const int32_t result = Moves.Run(MoveJournalName(TableName));
  if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), ErrorTableName);
}

void TDataDirectory::HoldTableFileMoves(TFileMoves& Moves, const AnsiString& TableName) {
  const int32_t result = Moves.Hold(MoveJournalName(TableName));
  if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), TableName);
}

void TDataDirectory::DeleteTableBackups(const AnsiString& TableName, TReplacedNames Names) {
  TFileRegistry& registry = FileRegistryOf(DataEngine());
  const bool memory = InMemory();
  for (const TTableFileKind& kind : TableFileKinds(DataEngine(), Names)) {
    const AnsiString backup = TableFileName(TableName, kind.Backup);
    if (!registry.FileExists(backup, memory, false)) continue;
    const int32_t result = registry.DeleteFile(backup, memory);
    if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), TableName);
  }
}

// ---- Staged tables ------------------------------------------------------------------------

void TDataDirectory::HoldStagingJournal(TStagingJournal& Journal, const AnsiString& TableName,
                                       const AnsiString& StagedName) {
  FRoad->HoldStagingJournal(Journal, TableName, StagedName);
}

void TLocalDatabase::HoldStagingJournal(TStagingJournal& Journal, const AnsiString& TableName,
                                        const AnsiString& StagedName) {
  // A kill takes a memory database's files along.
  if (FDatabase.InMemory()) return;
  const AnsiString name = FDatabase.TableFileName(TableName, kStagingJournalExtension);
  if (FileIsPresent(name)) return;
  const int32_t result = Journal.Hold(name, FDatabase.ValidTableName(StagedName));
  // A journal another run made between the look above and this make: this
  // run goes without one, as when it was there before.
  if (result < 0 && !FileIsPresent(name)) FDatabase.RaiseTableError(static_cast<uint16_t>(-result), TableName);
}

void TDataDirectory::RemoveLeftStagedTable(const AnsiString& TableName) noexcept {
  FRoad->RemoveLeftStagedTable(TableName);
}

void TLocalDatabase::RemoveLeftStagedTable(const AnsiString& TableName) noexcept {
  if (FDatabase.InMemory()) return;
  try {
    FDatabase.RemoveLeftStagedTableHere(TableName, 0);
  } catch (...) {
    // What could not go stays with its journal for the next try.
  }
}

bool TDataDirectory::RemoveLeftStagedTableHere(const AnsiString& TableName, int Depth) {
  // A staged table's own staged table is the deepest nesting a run makes.
  constexpr int kMaxDepth = 4;
  if (Depth > kMaxDepth) return false;
  TStagingJournal journal;
  const AnsiString journalName = TableFileName(TableName, kStagingJournalExtension);
  // No journal left, or one a live run holds or nobody can read.
  if (!journal.TakeOver(journalName)) return !FileRegistryOf(DataEngine()).FileExists(journalName, false, false);
  // From here on a return without Dismiss lets go of the journal, which stays.
  AnsiString staged;
  try {
    staged = ValidTableName(journal.StagedName());
  } catch (const EKELVOREngineError&) {
  }
  // A journal naming no table of the folder, or the table itself, names no
  // staged table.
  if (staged != journal.StagedName() || SameTextAnsi(staged, ValidTableName(TableName))) {
    journal.Dismiss();
    return true;
  }
  // A swap into the table that a kill cut short moves the staged files in.
  size_t position = 0;
  if (TableFileMovesPending(TableName) || SearchDataTable(staged, position)) return false;
  TFileRegistry& registry = FileRegistryOf(DataEngine());
  // A repair runs with its staged copy of the table: an index copy of its
  // rebuild that no journal holds was cut short by the kill.
  const AnsiString indexCopy = TableFileName(TableName, kIndexCopyExtension);
  if (registry.FileExists(indexCopy, false, false) && registry.DeleteFile(indexCopy, false) < 0) return false;
  // The staged table's own leftovers first: while they stay, so does its
  // journal, and with it what leads the next try to them.
  if (!RemoveLeftStagedTableHere(staged, Depth + 1)) return false;
  FinishTableFileMoves(staged);
  const TDataEngine& engine = DataEngine();
  // Data file last: until it goes, the staged table stays recognisable.
  const AnsiString extensions[] = {engine.BlobBackupExtension(), engine.IndexBackupExtension(),
                                   engine.DataBackupExtension(), AnsiString(kIndexCopyExtension),
                                   engine.BlobExtension(),       engine.IndexExtension(),
                                   engine.DataExtension()};
  for (const AnsiString& extension : extensions) {
    const AnsiString name = TableFileName(staged, extension);
    if (registry.FileExists(name, false, false) && registry.DeleteFile(name, false) < 0) return false;
  }
  journal.Dismiss();
  return true;
}

void TDataDirectory::RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                                      const AnsiString& NewTableName, bool BackupExtensions) {
  FRoad->RenameTableFiles(TableName, NewDataDirectory, NewTableName, BackupExtensions);
}

void TLocalDatabase::RenameTableFiles(const AnsiString& TableName, TDataDirectory& NewDataDirectory,
                                      const AnsiString& NewTableName, bool BackupExtensions) {
  NewDataDirectory.FRoad->TakeTableFiles(FDatabase, TableName, NewTableName, BackupExtensions);
}

void TLocalDatabase::TakeTableFiles(TDataDirectory& Source, const AnsiString& TableName,
                                    const AnsiString& NewTableName, bool BackupExtensions) {
  TDataDirectory& target = FDatabase;
  TDataEngine& engine = Source.DataEngine();
  // Memory files and disk files live in separate spaces: a rename cannot move
  // a table between them.
  if (Source.InMemory() != target.InMemory()) Source.RaiseTableError(KELVOR_OSEACCES, TableName);
  TFileRegistry& registry = FileRegistryOf(engine);
  const bool memory = Source.InMemory();
  // Moves a kill left unfinished, into either name, end first.
  Source.FinishTableFileMoves(TableName);
  target.FinishTableFileMoves(NewTableName);
  // The files go under one journal kept with the new name, data file first:
  // from the first rename on the old name has no table, and the new one's
  // open finishes the moves when the mover died on the way.
  TFileMoves moves(registry, memory);
  for (const TTableFileKind& kind : TableFileKinds(engine)) {
    const AnsiString source = Source.TableFileName(TableName, kind.Live);
    const AnsiString moved = target.TableFileName(NewTableName, BackupExtensions ? kind.Backup : kind.Live);
    if (BackupExtensions && registry.FileExists(moved, memory, false)) {
      const int32_t result = registry.DeleteFile(moved, memory);
      if (result < 0) Source.RaiseTableError(static_cast<uint16_t>(-result), NewTableName);
    }
    if (registry.FileExists(source, memory, false)) moves.Add(source, moved);
  }
  target.RunTableFileMoves(moves, NewTableName, TableName);
}

void TDataDirectory::ReplaceTableFiles(const AnsiString& StagedName, const AnsiString& TableName,
                                       bool KeepBackups, TReplacedNames Names) {
  FRoad->ReplaceTableFiles(StagedName, TableName, KeepBackups, Names);
}

void TLocalDatabase::ReplaceTableFiles(const AnsiString& StagedName, const AnsiString& TableName,
                                       bool KeepBackups, TReplacedNames Names) {
  FDatabase.ReplaceTableFilesHere(StagedName, TableName, KeepBackups, Names);
}

void TDataDirectory::ReplaceTableFilesHere(const AnsiString& StagedName, const AnsiString& TableName,
                                           bool KeepBackups, TReplacedNames Names) {
  AnsiString name = ValidTableName(TableName);
  const AnsiString staged = ValidTableName(StagedName);
  CheckNotReadOnly(name);
  CheckTableFilesInside(name);
  // A table that exists keeps the spelling its files have.
  std::vector<AnsiString> existing;
  FileRegistryOf(DataEngine())
      .GetFileNames(FDirectory + name + DataEngine().DataExtension(), existing, {.IsMemory = InMemory()});
  if (existing.size() == 1 && CompareTextAnsi(existing.front(), name) == 0) name = existing.front();
  size_t position = 0;
  if (SearchDataTable(name, position)) {
    TDirectoryTable& table = *FDataTableList[position];
    if (table.UseCount() > 0 || table.InTransaction()) RaiseTableError(KELVOR_OSEACCES, table.ProperTableName());
    WithKeptFilesClosed(table, [] {});
    FreeTable(position);
  }
  TFileRegistry& registry = FileRegistryOf(DataEngine());
  const bool memory = InMemory();
  FinishTableFileMoves(name);
  const std::array<TTableFileKind, 3> kinds = TableFileKinds(DataEngine(), Names);
  // Backups of an earlier swap make way while the live files are all there.
  DeleteTableBackups(name, Names);
  // Live files out under the backup extensions, data file first; the staged
  // ones in, data file last. A data file under the live name therefore always
  // has its own index and BLOB files beside it; between the two, the table
  // has no data file and its journal finishes the swap.
  TFileMoves moves(registry, memory);
  for (const TTableFileKind& kind : kinds) {
    const AnsiString live = TableFileName(name, kind.Live);
    if (registry.FileExists(live, memory, false)) moves.Add(live, TableFileName(name, kind.Backup));
  }
  for (auto kind = kinds.rbegin(); kind != kinds.rend(); ++kind) {
    const AnsiString source = TableFileName(staged, kind->Live);
    if (registry.FileExists(source, memory, false)) moves.Add(source, TableFileName(name, kind->Live));
  }
  RunTableFileMoves(moves, name, name);
  if (KeepBackups) return;
  // The old files are no longer needed; one that cannot go now (a reader of
  // the old file still has it open) is replaced by the next swap.
  for (const TTableFileKind& kind : kinds) {
    const AnsiString backup = TableFileName(name, kind.Backup);
    if (registry.FileExists(backup, memory, false)) registry.DeleteFile(backup, memory);
  }
}

void TDataDirectory::DeleteTableFiles(const AnsiString& TableName) { FRoad->DeleteTableFiles(TableName); }

void TLocalDatabase::DeleteTableFiles(const AnsiString& TableName) {
  TDataDirectory& database = FDatabase;
  // A half-moved table goes whole.
  FinishTableFileMoves(TableName);
  TDataEngine& engine = database.DataEngine();
  TFileRegistry& registry = FileRegistryOf(engine);
  const bool memory = database.InMemory();
  int32_t result = registry.DeleteFile(database.TableFileName(TableName, engine.DataExtension()), memory);
  if (result < 0) database.RaiseTableError(static_cast<uint16_t>(-result), TableName);
  // A missing index file is rebuilt when a table opens, so it is no error here.
  result = registry.DeleteFile(database.TableFileName(TableName, engine.IndexExtension()), memory);
  if (result < 0 && result != -KELVOR_OSENOENT)
    database.RaiseTableError(static_cast<uint16_t>(-result), TableName);
  const AnsiString blob = database.TableFileName(TableName, engine.BlobExtension());
  if (registry.FileExists(blob, memory, false)) {
    result = registry.DeleteFile(blob, memory);
    if (result < 0) database.RaiseTableError(static_cast<uint16_t>(-result), TableName);
  }
}

// ---- The table files of a database on a server ---------------------------------------------

void TRemoteDatabase::RaiseServerFilesOnly() const {
  FDatabase.DataEngine().RaiseError(
      KELVOR_REMOTECONNECT, TErrorContext()
                                .WithRemote(FDatabase.FDataSession.GetRemoteLocation())
                                .WithDatabase(FDatabase.FName)
                                .WithMessage("The table files of a remote database are the server's"));
}

void TRemoteDatabase::RenameTableFiles(const AnsiString& /*TableName*/, TDataDirectory& /*NewDataDirectory*/,
                                       const AnsiString& /*NewTableName*/, bool /*BackupExtensions*/) {
  RaiseServerFilesOnly();
}

void TRemoteDatabase::TakeTableFiles(TDataDirectory& /*Source*/, const AnsiString& /*TableName*/,
                                     const AnsiString& /*NewTableName*/, bool /*BackupExtensions*/) {
  RaiseServerFilesOnly();
}

void TRemoteDatabase::DeleteTableFiles(const AnsiString& /*TableName*/) { RaiseServerFilesOnly(); }

void TRemoteDatabase::ReplaceTableFiles(const AnsiString& /*StagedName*/, const AnsiString& /*TableName*/,
                                        bool /*KeepBackups*/, TReplacedNames /*Names*/) {
  RaiseServerFilesOnly();
}

}  // namespace kelvor

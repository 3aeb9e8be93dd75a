// The split of a table name into database and table, and the opening of the
// database a table lives in.
#include "sql/model/tablelocation.h"

#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/folders.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"

namespace kelvor {

TTableLocation LocateTable(const TDataDirectory& StatementDatabase, const AnsiString& Name) {
  const AnsiString& dataExtension = StatementDatabase.DataEngine().DataExtension();
  const bool onServer = StatementDatabase.DataSession().IsServer();
  const AnsiString name = BackslashPath(Name);
  TTableLocation location;
  if (IsPathName(name)) {
    const size_t delimiter = name.find_last_of("/:");
    const AnsiString folder = name.substr(0, delimiter + 1);
    location.TableName = ExtractBareFileName(name, dataExtension);
    if (onServer) {
      location.DirectoryName = StripBackslashes(folder);
    } else if (IsMemoryDatabaseName(folder)) {
      location.DirectoryName = AnsiString("Memory");
    } else if (folder.front() == '/' || folder.find(':') != AnsiString::npos) {
      // From the root, or a drive form, which names no folder here.
      location.DirectoryName = StripTrailingBackslashes(folder);
      // The root folder keeps its delimiter.
      if (location.DirectoryName.empty()) location.DirectoryName = AnsiString("/");
    } else {
      // A folder named from where the statement's database lies, never from
      // the process's working folder. The in-memory database lies nowhere.
      if (StatementDatabase.InMemory() || StatementDatabase.Directory().empty()) {
        StatementDatabase.DataEngine().RaiseError(
            KELVOR_INVALIDTABLENAME,
            TErrorContext().WithTable(Name).WithDatabase(StatementDatabase.ProperDataDirectoryName()));
      }
      location.DirectoryName =
          StripTrailingBackslashes(AbsolutePath(AppendBackslash(StatementDatabase.Directory()) + folder));
      if (location.DirectoryName.empty()) location.DirectoryName = AnsiString("/");
    }
  } else {
    location.TableName = RemoveFileExtension(name, dataExtension);
    if (onServer) {
      location.DirectoryName = StatementDatabase.Name();
    } else if (StatementDatabase.InMemory()) {
      location.DirectoryName = AnsiString("Memory");
    } else {
      location.DirectoryName = StatementDatabase.Directory();
    }
  }
  return location;
}

bool TableMissingFromUnopenedFolder(const TDataDirectory& StatementDatabase, const TTableLocation& Location) {
  const TDataSession& session = StatementDatabase.DataSession();
  if (session.IsServer() || StatementDatabase.IsRemote() || IsMemoryDatabaseName(Location.DirectoryName)) return false;
  // A table of the statement's own folder (every plain table name): when that
  // folder is already in its normal form the statement's database, open in
  // the session, is the one the search below finds, without building it again.
  const AnsiString& own = StatementDatabase.Directory();
  if (Location.DirectoryName == own && !own.empty() && own.back() == kPathDelimiter &&
      own.find('\\') == AnsiString::npos && TrimBlanks(own).size() == own.size()) {
    for (const auto& database : session.DataDirectoryList()) {
      if (database.get() == &StatementDatabase) return false;
    }
  }
  const AnsiString folder = AppendBackslash(BackslashPath(Location.DirectoryName));
  for (const auto& database : session.DataDirectoryList()) {
    if (SameTextAnsi(database->Directory(), folder)) return false;
  }
  TDataEngine& engine = StatementDatabase.DataEngine();
  const AnsiString& extension = engine.DataExtension();
  return !FileRegistryOf(engine).FileExists(
      folder + ForceFileExtension(Location.TableName, extension, extension), false, false);
}

void CheckTableFolder(const TDataDirectory& StatementDatabase, const TTableLocation& Location) {
  if (!TableMissingFromUnopenedFolder(StatementDatabase, Location)) return;
  const AnsiString folder = AppendBackslash(BackslashPath(Location.DirectoryName));
  StatementDatabase.DataEngine().RaiseError(
      KELVOR_OSENOENT,
      TErrorContext().WithTable(Location.TableName).WithDatabase(StripTrailingBackslashes(folder)));
}

TDataDirectory& OpenTableDatabase(TDataDirectory& StatementDatabase, const TTableLocation& Location) {
  const AnsiString& DirectoryName = Location.DirectoryName;
  TDataSession& session = StatementDatabase.DataSession();
  const bool keepTablesOpen = StatementDatabase.KeepTablesOpen();
  if (session.IsServer()) {
    AnsiString path;
    session.DoGetPath(DirectoryName, path);
    TDataDirectory& database = session.OpenDataDirectory(
        DirectoryName, path, {.KeepSharedTablesOpen = keepTablesOpen, .CompareNames = true});
    TUndoOnError close([&] { session.CloseDataDirectory(&database, false); });
    int32_t rights = 0;
    session.DoGetRights(DirectoryName, rights);
    database.SetServerRights(rights);
    close.Done();
    return database;
  }
  if (IsMemoryDatabaseName(DirectoryName)) {
    AnsiString path;
    session.DoGetPath(DirectoryName, path);
    return session.OpenDataDirectory(DirectoryName, path, {.KeepSharedTablesOpen = keepTablesOpen, .Here = true});
  }
  // A folder that is not there holds no table and takes none: said at once,
  // where opening its database would wait for a lock file it cannot make.
  if (!FolderExists(DirectoryName)) {
    StatementDatabase.DataEngine().RaiseError(
        KELVOR_OSENOENT, TErrorContext()
                             .WithTable(AppendBackslash(BackslashPath(DirectoryName)) + Location.TableName)
                             .WithDatabase(DirectoryName));
  }
  return session.OpenDataDirectory(AnsiString(), DirectoryName,
                                   {.KeepSharedTablesOpen = keepTablesOpen, .Here = true});
}

}  // namespace kelvor

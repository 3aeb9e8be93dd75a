// Execution of the maintenance statements (EMPTY, OPTIMIZE, VERIFY, REPAIR,
// UPGRADE, RENAME) and the delimited-text transfers EXPORT and IMPORT, each
// one table operation of the target cursor. On a server the file of a
// transfer is taken inside the table's database folder; on every road the
// cursor's transfer refuses the engine's own files.
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/os/folders.h"
#include "foundation/text/stringroutines.h"
#include "sql/execute/executekinds.h"
#include "sql/prepare/targetcursor.h"

namespace kelvor {

namespace {

// A skipped statement: IF EXISTS and the table is missing.
bool SkippedAsMissing(const TDataQuery& Query, const TDataCursor& Cursor) {
  return Query.Parsed.OnlyIfExists && !TargetTableExists(Cursor);
}

// The file a transfer reads or writes. A server's client names a file inside
// the database folder of the table; any other name is refused, and so is a
// name that a symbolic link leads out of the folder.
AnsiString TransferFile(const TDataQuery& Query, const TDataCursor& Cursor) {
  if (!Cursor.DataSession().IsServer()) return Query.Parsed.ResultFile;
  const AnsiString& folder = Cursor.DataDirectory().Directory();
  const std::optional<AnsiString> path = PathInsideFolder(folder, Query.Parsed.ResultFile);
  if (!path || !PathStaysInsideFolder(folder, *path))
    Query.ExecuteError("The file " + Query.Parsed.ResultFile + " is not inside the database folder");
  return *path;
}

// The columns of a transfer, in file order: the named ones (looked up by
// name) or every column in position order.
std::vector<TFieldDefinition> TransferColumns(const TDataQuery& Query, const TDataCursor& Cursor) {
  std::vector<TFieldDefinition> columns;
  if (Query.Parsed.Fields.empty()) {
    for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
      columns.push_back(Cursor.GetFieldDefinitionByPos(position));
    }
  } else {
    for (const AnsiString& name : Query.Parsed.Fields) columns.push_back(Cursor.GetFieldDefinitionByName(name));
  }
  return columns;
}

// EXPORT and IMPORT: the table open (exclusive only when EXCLUSIVE was
// given) for one text transfer; rows affected are the records moved.
template <class TTransfer>
void ExecuteTransfer(TDataQuery& Query, TTransfer Transfer) {
  TDataCursor& cursor = TargetCursor(Query, Query.Parsed.ResultExclusive);
  if (SkippedAsMissing(Query, cursor)) return;
  const AnsiString file = TransferFile(Query, cursor);
  TTargetOpen open(cursor);
  const std::vector<TFieldDefinition> columns = TransferColumns(Query, cursor);
  ForwardProgress(Query, cursor);
  Query.Run.RowsAffected = Transfer(cursor, file, columns);
  open.Close();
}

}  // namespace

void ExecuteEmptyTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (SkippedAsMissing(Query, cursor)) return;
  TTargetOpen open(cursor);
  const int32_t count = cursor.RecordCount();
  cursor.EmptyTable();
  open.Close();
  Query.Run.RowsAffected = count;
}

void ExecuteOptimizeTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (SkippedAsMissing(Query, cursor)) return;
  ForwardProgress(Query, cursor);
  Query.Run.RowsAffected = cursor.OptimizeTable(Query.Parsed.ResultIndexName, Query.Parsed.NoBackups, false);
}

void ExecuteExportTable(TDataQuery& Query) {
  ExecuteTransfer(Query, [&Query](TDataCursor& Cursor, const AnsiString& File,
                                  const std::vector<TFieldDefinition>& Columns) {
    return Cursor.ExportTable(File, static_cast<uint8_t>(Query.Parsed.Delimiter), Columns, Query.Parsed.DateFormat,
                              Query.Parsed.TimeFormat, static_cast<uint8_t>(Query.Parsed.DecSeparator), Query.Parsed.Headers,
                              false);
  });
}

void ExecuteImportTable(TDataQuery& Query) {
  ExecuteTransfer(Query, [&Query](TDataCursor& Cursor, const AnsiString& File,
                                  const std::vector<TFieldDefinition>& Columns) {
    return Cursor.ImportTable(File, static_cast<uint8_t>(Query.Parsed.Delimiter), Columns, Query.Parsed.DateFormat,
                              Query.Parsed.TimeFormat, static_cast<uint8_t>(Query.Parsed.DecSeparator), Query.Parsed.Headers,
                              false);
  });
}

void ExecuteVerifyTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (SkippedAsMissing(Query, cursor)) return;
  ForwardSteppedProgressAndLog(Query, cursor);
  cursor.RepairTable();
}

void ExecuteRepairTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (SkippedAsMissing(Query, cursor)) return;
  ForwardSteppedProgressAndLog(Query, cursor);
  cursor.RepairTable({.VerifyOnly = false, .ForceIndexRebuild = Query.Parsed.ForceIndexRebuild});
}

void ExecuteUpgradeTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (SkippedAsMissing(Query, cursor)) return;
  ForwardSteppedProgressAndLog(Query, cursor);
  cursor.UpgradeTable(false, false);
}

void ExecuteRenameTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (SkippedAsMissing(Query, cursor)) return;
  // The table keeps its database, and its new name passes the cursor's own
  // name rule: a folder or ".." in it is refused (KELVOR_INVALIDTABLENAME), never taken as a move.
  cursor.RenameTable(Query.Parsed.NewResultTableName);
}

}  // namespace kelvor

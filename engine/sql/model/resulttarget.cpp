// The target cursor of a statement: the result table of a SELECT, or the
// table a definition or maintenance statement works on, in the database its
// name gives.
#include <memory>

#include "cursor/facade/localcursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/stringroutines.h"
#include "sql/model/dataquery.h"
#include "sql/model/resultcursor.h"
#include "sql/model/tablelocation.h"

namespace kelvor {

void TDataQuery::DefineResultTable() {
  const TResultTarget target = LocateResultTable();
  if (Run.TargetMissing) return;
  Run.SetResultTable(NewResultCursor(target));
}

std::unique_ptr<TDataCursor> TDataQuery::NewResultCursor(const TResultTarget& Target) const {
  auto cursor = std::make_unique<TResultCursor>(*Run.ResultDataDirectory);
  cursor->SetTableName(Target.TableName);
  if (!Target.ErrorTableName.empty()) cursor->SetErrorTableName(Target.ErrorTableName);
  return cursor;
}

TDataQuery::TResultTarget TDataQuery::LocateResultTable() {
  Run.ReleaseResultTable();
  Run.TargetMissing = false;
  TDataDirectory& statementDatabase = DataDirectory();
  TDataSession& session = statementDatabase.DataSession();
  const AnsiString& dataExtension = statementDatabase.DataEngine().DataExtension();
  AnsiString tableName;
  AnsiString errorTableName;
  if (Parsed.ResultTableName.empty()) {
    // A canned result of its own: a free name in the in-memory database. Its
    // files stay in memory until they grow large, then move to the system's
    // temporary folder (see TMemoryFile), so a small result costs no file
    // work to make, empty or drop.
    Run.ResultDataDirectory = &session.OpenDataDirectory(
        AnsiString("Memory"), AnsiString(),
        {.KeepSharedTablesOpen = statementDatabase.KeepTablesOpen(), .ForResultTable = true, .Here = true});
    tableName = RemoveFileExtension(Run.ResultDataDirectory->GetTempDataTableName(), dataExtension);
    errorTableName = "query (" + tableName + ")";
  } else {
    const TTableLocation location = LocateTable(statementDatabase, Parsed.ResultTableName);
    // The kinds that work on a table that exists look for it before its
    // folder's database is opened (see CheckTableFolder).
    if (Parsed.QueryType >= qtAlterTable && Parsed.QueryType <= qtDropIndex) {
      if (Parsed.OnlyIfExists && TableMissingFromUnopenedFolder(statementDatabase, location)) {
        Run.TargetMissing = true;
        return {};
      }
      CheckTableFolder(statementDatabase, location);
    }
    Run.ResultDataDirectory = &OpenTableDatabase(statementDatabase, location);
    tableName = location.TableName;
    if (session.IsServer()) {
      if (Parsed.QueryType == qtSelect) {
        // SELECT INTO makes a table, and replaces one that exists.
        session.DoCheckRights(*Run.ResultDataDirectory, drCreate);
        if (Run.ResultDataDirectory->DataTableExists(tableName, false, false)) {
          session.DoCheckRights(*Run.ResultDataDirectory, drDrop);
        }
      } else {
        CheckStatementRights(*Run.ResultDataDirectory);
      }
    }
  }
  return {std::move(tableName), std::move(errorTableName)};
}

}  // namespace kelvor

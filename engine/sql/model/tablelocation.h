// Where a table a statement names lives, and the opening of its database.
// Source tables and the target table of a statement (an INTO table, the
// table a definition or maintenance statement works on) share both: a name
// with a folder opens that folder (on a server a database of that name,
// through the server's hooks), a plain name lives in the statement's own
// database.
#pragma once

#include "foundation/base/codepage.h"

namespace kelvor {

class TDataDirectory;

struct TTableLocation {
  // The folder ("Memory" for the in-memory database), or on a server the
  // database name.
  AnsiString DirectoryName;
  // The bare table name: no folder, no data extension.
  AnsiString TableName;
};

// Splits a table name as a statement gives it. "\" counts as "/". A name
// holding a folder (a "/" or ":") gives its bare file name without the data
// extension and, as the database, "Memory" for the in-memory database, on a
// server the folder stripped of delimiters (a database name), else the folder
// without its trailing "/" (the root keeps it, a drive form stays as it is);
// a relative folder is taken
// from StatementDatabase's folder (".." parts taken back), and refused
// (KELVOR_INVALIDTABLENAME) when that database has none. A plain name (its
// data extension dropped) lives in StatementDatabase: on a server its name,
// else "Memory" or its folder.
TTableLocation LocateTable(const TDataDirectory& StatementDatabase, const AnsiString& Name);

// True when Location names a folder the session holds no database of and
// the folder holds no data file of that table: the table is missing, and
// opening the folder's database to find that out would leave its lock file
// there. False on a server, for a database on one and for the in-memory
// database, which are left to the open.
bool TableMissingFromUnopenedFolder(const TDataDirectory& StatementDatabase, const TTableLocation& Location);

// Looking for a table creates nothing: when Location names a folder the
// session holds no database of and the folder holds no data file of that
// table, the table's open error (KELVOR_OSENOENT) is raised here, before
// opening the folder's database would leave its lock file there. Server
// sessions and the in-memory database are left to the open.
void CheckTableFolder(const TDataDirectory& StatementDatabase, const TTableLocation& Location);

// Opens (one more use of) the database of a location, keeping shared tables
// open as StatementDatabase does: on a server session the database of that
// name with the folder from the session's path hook and the user's rights
// from its rights hook (the caller checks the right it needs); "Memory" the
// in-memory database; otherwise the folder, which must exist (else the
// table's KELVOR_OSENOENT, before any lock file is looked for). The caller
// gives the use back (CloseDataDirectory).
TDataDirectory& OpenTableDatabase(TDataDirectory& StatementDatabase, const TTableLocation& Location);

}  // namespace kelvor

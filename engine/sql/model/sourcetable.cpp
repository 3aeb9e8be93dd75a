// Source tables: the split of a table name into database and table, and the
// ordered alias lists.
#include "sql/model/sourcetable.h"

#include <algorithm>

#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/database/datasession.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"

namespace kelvor {

TSourceTable::TSourceTable(TDataQuery& Owner) : FDataQuery(&Owner) {}

TSourceTable::~TSourceTable() = default;

void TSourceTable::SetTableName(const AnsiString& Value) {
  if (Value == FTableName) return;
  TDataDirectory& database = FDataQuery->DataDirectory();
  const AnsiString& dataExtension = database.DataEngine().DataExtension();
  const bool onServer = database.DataSession().IsServer();
  const AnsiString name = BackslashPath(Value);
  if (IsPathName(name)) {
    const size_t delimiter = name.find_last_of("/:");
    const AnsiString folder = name.substr(0, delimiter + 1);
    FTableName = ExtractBareFileName(name, dataExtension);
    if (onServer) {
      FDirectoryName = StripBackslashes(folder);
    } else if (IsMemoryDatabaseName(folder)) {
      FDirectoryName = AnsiString("Memory");
    } else {
      FDirectoryName = StripTrailingBackslashes(folder);
      // The root folder keeps its delimiter.
      if (FDirectoryName.empty() && !folder.empty() && folder.front() == '/') FDirectoryName = AnsiString("/");
    }
  } else {
    FTableName = RemoveFileExtension(name, dataExtension);
    if (onServer) {
      FDirectoryName = database.Name();
    } else if (database.InMemory()) {
      FDirectoryName = AnsiString("Memory");
    } else {
      FDirectoryName = database.Directory();
    }
  }
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const AnsiString& Value) {
  if (Value == FAliasName) return;
  FAliasName = Value;
}

bool OutputOrderLess(const TSourceTable* A, const TSourceTable* B) { return A->OutputOrder < B->OutputOrder; }

bool JoinOrderLess(const TSourceTable* A, const TSourceTable* B) { return A->JoinOrder < B->JoinOrder; }

// ---- Alias lists ---------------------------------------------------------------------------

void TSourceAliasStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const AnsiString& A, const AnsiString& B) { return CompareTextAnsi(A, B) < 0; });
}

bool TSourceAliasStringList::Find(const AnsiString& Alias, size_t& Index) const {
  size_t low = 0;
  size_t high = FItems.size();
  bool found = false;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int comparison = CompareTextAnsi(FItems[middle], Alias);
    if (comparison < 0) {
      low = middle + 1;
    } else {
      high = middle;
      if (comparison == 0) found = true;
    }
  }
  // low is the first entry not below Alias: the first of the equal ones.
  Index = low;
  return found;
}

}  // namespace kelvor

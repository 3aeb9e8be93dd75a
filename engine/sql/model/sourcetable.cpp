// Source tables: the split of a table name into database and table, and the
// ordered alias lists.
#include "sql/model/sourcetable.h"

#include <algorithm>

#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/database/datasession.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"
#include "sql/model/join.h"

namespace kelvor {

TSourceTable::TSourceTable(TDataQuery& Owner) : FDataQuery(&Owner) {}

TSourceTable::~TSourceTable() {
  JoinScanTokens.reset();
  FreeJoins();
  FCurRecordBuffer.reset();
  FDataCursor.reset();
  if (FDataDirectory != nullptr) FDataDirectory->DataSession().CloseDataDirectory(FDataDirectory, false);
}

bool TSourceTable::IsOpen() const { return FDataCursor != nullptr && FDataCursor->IsOpen(); }

void TSourceTable::SetTableName(const AnsiString& Value) {
  if (Value == FTableName || IsOpen()) return;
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
  if (Value == FAliasName || IsOpen()) return;
  FAliasName = Value;
}

void TSourceTable::Open(bool WantLive) {
  TDataDirectory& statementDatabase = FDataQuery->DataDirectory();
  TDataSession& session = statementDatabase.DataSession();
  const bool keepTablesOpen = statementDatabase.KeepTablesOpen();
  if (FDataDirectory == nullptr) {
    if (session.IsServer()) {
      AnsiString path;
      session.DoGetPath(FDirectoryName, path);
      FDataDirectory = &session.OpenDataDirectory(FDirectoryName, path, keepTablesOpen, false, true);
      int32_t rights = 0;
      session.DoGetRights(FDirectoryName, rights);
      FDataDirectory->SetServerRights(rights);
      session.DoCheckRights(*FDataDirectory, drRead);
    } else if (IsMemoryDatabaseName(FDirectoryName)) {
      AnsiString path;
      session.DoGetPath(FDirectoryName, path);
      FDataDirectory = &session.OpenDataDirectory(FDirectoryName, path, keepTablesOpen, false, false);
    } else {
      FDataDirectory = &session.OpenDataDirectory(AnsiString(), FDirectoryName, keepTablesOpen, false, false);
    }
  }
  FDataCursor = std::make_unique<TDataCursor>(*FDataDirectory);
  FDataCursor->SetTableName(FTableName);
  FDataCursor->SetReadOnly(!WantLive);
  FDataCursor->SetExclusive(Exclusive);
  FDataCursor->SetSourceTable(true);
  FDataCursor->OpenCursor();
  FCurRecordBuffer.reset();
  FRecordSize = 0;
}

uint16_t TSourceTable::FindField(const AnsiString& SourceFieldName) const {
  if (!IsOpen()) return 0;
  const uint16_t count = FDataCursor->PhysicalFieldCount();
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition* field = FDataCursor->GetPhysicalFieldDefinition(number);
    if (field != nullptr && CompareTextAnsi(field->FieldName.View(), SourceFieldName) == 0) return number;
  }
  return 0;
}

AnsiString TSourceTable::FindFirstFieldName(uint16_t& FieldNumber) const {
  FieldNumber = 0;
  if (!IsOpen() || FDataCursor->PhysicalFieldCount() == 0) return {};
  FieldNumber = 1;
  return FDataCursor->GetPhysicalFieldDefinition(1)->FieldName.Get();
}

void TSourceTable::InitializeCurRecordBuffer() {
  FCurRecordBuffer.reset();
  FRecordSize = IsOpen() ? FDataCursor->RecordSize() : 0;
  if (FRecordSize > 0) FCurRecordBuffer = std::make_unique<uint8_t[]>(FRecordSize);  // zeroed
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

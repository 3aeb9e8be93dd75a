// Source tables: the split of a table name into database and table, and the
// ordered alias lists.
#include "sql/model/sourcetable.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "cursor/facade/localcursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "sql/model/columnscope.h"
#include "sql/model/join.h"
#include "sql/model/tablelocation.h"

namespace kelvor {

// Holds one table a statement reads from: its names, its database and the cursor that reads it.
// The names are set first, while the table is closed; Open then finds the database and opens the
// cursor, and InitializeCurRecordBuffer sizes the row buffer from that cursor. Field lookups
// answer only while the cursor is open. The alias list at the end is separate: its binary search
// relies on the order its sort makes.
TSourceTable::TSourceTable(TColumnScope& Owner) : FOwner(&Owner) {}

// The cursor goes before the database it was opened on is closed. A table never opened has no
// database to close.
TSourceTable::~TSourceTable() {
  JoinScanTokens.reset();
  FreeJoins();
  FCurRecordBuffer.reset();
  FDataCursor.reset();
  if (FDataDirectory != nullptr) FDataDirectory->DataSession().CloseDataDirectory(FDataDirectory, false);
}

bool TSourceTable::IsOpen() const { return FDataCursor != nullptr && FDataCursor->IsOpen(); }

void TSourceTable::SetTableName(const AnsiString& Value) {
  // An open table keeps its names, since its cursor was opened under them.
  if (Value == FTableName || IsOpen()) return;
  TTableLocation location = LocateTable(FOwner->DataDirectory(), Value);
  FTableName = std::move(location.TableName);
  FDirectoryName = std::move(location.DirectoryName);
  // Only an empty alias takes the table's name: naming the table A and then B leaves the alias A.
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const AnsiString& Value) {
  if (Value == FAliasName || IsOpen()) return;
  FAliasName = Value;
}

void TSourceTable::CopyNames(const TSourceTable& Other) {
  assert(!IsOpen());
  FTableName = Other.FTableName;
  FDirectoryName = Other.FDirectoryName;
  FAliasName = Other.FAliasName;
}

void TSourceTable::Open(bool WantLive) {
  // The database is found, and on a server its read right checked, once; opening again reuses it
  // and makes only a new cursor.
  if (FDataDirectory == nullptr) {
    TDataDirectory& statementDatabase = FOwner->DataDirectory();
    const TTableLocation location{FDirectoryName, FTableName};
    CheckTableFolder(statementDatabase, location);
    FDataDirectory = &OpenTableDatabase(statementDatabase, location);
    if (statementDatabase.DataSession().IsServer())
      statementDatabase.DataSession().DoCheckRights(*FDataDirectory, drRead);
  }
  FDataCursor = std::make_unique<TLocalCursor>(*FDataDirectory);
  FDataCursor->SetTableName(FTableName);
  FDataCursor->SetReadOnly(!WantLive);
  FDataCursor->SetExclusive(Exclusive);
  FDataCursor->SetSourceTable(true);
  FDataCursor->OpenCursor();
  // The old buffer was sized for the earlier cursor, so InitializeCurRecordBuffer must run again
  // before rows are read into it.
  FCurRecordBuffer.reset();
  FRecordSize = 0;
}

uint16_t TSourceTable::FindField(const AnsiString& SourceFieldName) const {
  // Field positions start at 1, so 0 means not found or not open.
  return IsOpen() ? FDataCursor->PhysicalFieldPosition(SourceFieldName) : 0;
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
  // Equal aliases keep the order they had.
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
      // A match doesn't end the search, as an equal alias may stand earlier. In A, B, B, C,
      // looking for B matches at 2, then at 1, and ends with Index 1.
      high = middle;
      if (comparison == 0) found = true;
    }
  }
  // low is the first entry not below Alias: the first of the equal ones.
  Index = low;
  return found;
}

}  // namespace kelvor

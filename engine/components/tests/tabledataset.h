// TTableDataSet: the smallest engine dataset that supplies its own cursor,
// opened on a table of a database; the dataset tests and their helper
// programs read and change tables through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/dataset/kelvordataset.h"
#include "cursor/facade/localcursor.h"
#include "foundation/database/datadirectory.h"
#include "sql/statement/querystatement.h"

namespace kelvor::components::testing {

// Prepares and runs one statement on Database (a table made for a test or a
// benchmark); answers the rows it affected.
inline int32_t RunStatement(TDataDirectory& Database, const std::string& Text) {
  TQueryStatement statement(Database);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  return statement.RowsAffected();
}

// A dataset over a cursor that it opens on a table of a database.
class TTableDataSet : public TKELVORDataSet {
 public:
  TTableDataSet(TDataDirectory& Database, std::string TableName)
      : TKELVORDataSet(nullptr), FDatabase(Database), FTableName(std::move(TableName)) {}
  ~TTableDataSet() override {
    Destroying();
    Close();
  }

  bool Exclusive = false;
  bool ReadOnly = false;
  // The index to open on (empty: the primary index).
  std::string IndexName;
  // Records read from the cursor into record buffers.
  int64_t Fetches = 0;

  // Exposed for the tests of the key edit and the old-record buffer.
  using TKELVORDataSet::BufferCount;
  using TKELVORDataSet::KeyBuffer;
  using TKELVORDataSet::OldRecordBuffer;
  using TKELVORDataSet::SetKeyBuffer;

 protected:
  TDataCursor* CreateCursorHandle() override {
    auto cursor = std::make_unique<TLocalCursor>(FDatabase);
    cursor->SetTableName(FTableName);
    cursor->SetExclusive(Exclusive);
    cursor->SetReadOnly(ReadOnly);
    cursor->OpenCursor();
    if (!IndexName.empty()) cursor->SetIndexName(IndexName);
    return cursor.release();
  }
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) override {
    const platform::TGetResult result = TKELVORDataSet::GetRecord(Buffer, GetMode, DoCheck);
    if (result == platform::TGetResult::grOK) ++Fetches;
    return result;
  }

 private:
  TDataDirectory& FDatabase;
  std::string FTableName;
};

}  // namespace kelvor::components::testing

// THeaderValues: a table's header values as a cursor reports them: those of
// the open table, or, while the cursor is closed, those of the closed
// table's data header as the cursor reads it (GetDataHeader: from the data
// file, or from the server). One read of the closed header per value asked.
#pragma once

#include <cstdint>

#include "foundation/database/datatable.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

class TDataCursor;

class THeaderValues {
 public:
  // Table: the open table, nullptr while the cursor is closed.
  THeaderValues(TDataTable* Table, const TDataCursor& Cursor) : FTable(Table), FCursor(Cursor) {}

  AnsiString Description() const;
  // The local day count of the last write.
  double LastUpdated() const;
  bool Encrypted() const;
  // The open table's password text; closed: the session password that opens
  // its header.
  AnsiString Password() const;
  int32_t BlobBlockSize() const;
  int32_t IndexPageSize() const;
  int32_t LocaleID() const;
  uint16_t UserMajorVersion() const;
  uint16_t UserMinorVersion() const;
  AnsiString VersionNum() const;
  int32_t LastAutoIncID() const;
  // Open table only (0 while closed).
  int32_t PhysicalRecordsUsed() const { return FTable != nullptr ? FTable->PhysicalRecordsUsed() : 0; }

 private:
  TDataHeader ClosedHeader() const;

  TDataTable* FTable;
  const TDataCursor& FCursor;
};

}  // namespace kelvor

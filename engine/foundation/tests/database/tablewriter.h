// The steps of a record insert as the cursor takes them, over a shared table
// whose first field is a short string ("Name"): used by the tests of writers
// in several processes and by their helper program, so that both sides write
// alike. A table made by BookingTable() has the fields Name string(10),
// Count integer and Memo BLOB, the primary index on Count and a secondary
// one on Name.
#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datatable.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/tests/testsupport.h"

namespace kelvor::testing {

inline TTableCreateParams BookingTable() {
  auto field = [](const char* Name, uint8_t Type, uint16_t Length, uint8_t SubType, uint16_t Number) {
    TFieldDefinition definition = MakeField(Name, Type, Length, SubType);
    definition.FieldNum = Number;
    return definition;
  };
  TTableCreateParams params;
  params.IndexPageSize = 1024;
  params.BlobBlockSize = 512;
  params.FieldDefinitions = {field("Name", fldString, 10, 0, 1), field("Count", fldInteger, 0, 0, 2),
                             field("Memo", fldBlob, 0, fstMemo, 3)};
  TIndexDefinition primary{};
  primary.KeySize = 5;
  primary.KeyFields[0] = 2;
  primary.KeyFieldCount = 1;
  params.IndexDefinitions = {primary};
  return params;
}

// Writes Name into record Number of the table's cache (appending when it is
// the next one at the end) as a live record.
inline void PutName(TDataTable& Table, int32_t Number, const std::string& Name) {
  TDataFile& data = Table.DataFile();
  THeldBlock<TRecord> record;
  // Without a cursor the cache is never dropped on the way.
  if (!data.GetRecord(nullptr, Number, false, rdNone, record)) throw std::logic_error("record not got");
  std::memset(record->Buffer(), 0, data.RecordLength());
  record->SetStatus(rsActive);
  record->SetOriginalNumber(Number);
  record->SetID(data.GetNextRecordID());
  record->Buffer()[25] = 1;
  std::memcpy(record->Buffer() + 26, Name.data(), std::min<size_t>(Name.size(), 10));
}

// The Name of record Number as the cache holds it ("" for a deleted record).
inline std::string NameOf(TDataTable& Table, int32_t Number) {
  THeldBlock<TRecord> record;
  if (!Table.DataFile().GetRecord(nullptr, Number, false, rdNone, record)) return "(changed)";
  std::string name;
  if (record->Status() == rsActive) name = reinterpret_cast<const char*>(record->Buffer()) + 26;
  return name;
}

// The insert of a cursor outside a transaction: the write lock, the slot
// planned from the header, its record lock (a lock that found the table
// changed plans again), the record, the flush with the headers, the unlocks.
// Returns the record's number.
inline int32_t InsertName(TDataTable& Table, const std::string& Name) {
  TTableLocks& locks = Table.Locks();
  locks.WriteLockTable();
  TScopedRelease writeLock([&] { locks.WriteUnlockTable(); });
  int32_t number = Table.DataFile().GetNextFreeRecordNumber();
  while (locks.LockRecord(number)) {
    locks.UnlockRecord(number);
    number = Table.DataFile().GetNextFreeRecordNumber();
  }
  TScopedRelease recordLock([&] { locks.UnlockRecord(number); });
  PutName(Table, number, Name);
  Table.DataFile().IncRecordCount();
  Table.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  recordLock.Release();
  writeLock.Release();
  return number;
}

}  // namespace kelvor::testing

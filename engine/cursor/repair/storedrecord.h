// Records of the table as a verify or repair reads and writes them: every
// physical record in turn, fetched without change detection (the run holds
// the table alone).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "cursor/storage/tableaccess.h"

namespace kelvor {

// The records a walk visits: those the data header counts, as far as the
// file holds them. A count past the end of the file (a damaged header, which
// the header check reports) never sends a walk through records that are not
// there.
inline int32_t StoredRecordCount(TTableAccess& Access) { return Access.DataFile().BlocksPresent(); }
// The same for the BLOB blocks (0 without BLOB fields).
inline int32_t StoredBlockCount(TTableAccess& Access) {
  return Access.PhysicalBlocksUsed() == 0 ? 0 : Access.BlobFile().BlocksPresent();
}

// Stored record Number held in Record (KELVOR_FILECORRUPT when it cannot be had).
inline void FetchStoredRecord(TTableAccess& Access, int32_t Number, TPinnedRecord& Record) {
  if (!Access.FetchRecord(Number, Record, {.Reading = false})) Access.RaiseError(KELVOR_FILECORRUPT);
}

// A copy of stored record Number in Record (sized to the record length).
inline void CopyStoredRecord(TTableAccess& Access, int32_t Number, std::vector<uint8_t>& Record) {
  TPinnedRecord stored;
  FetchStoredRecord(Access, Number, stored);
  std::memcpy(Record.data(), stored->Buffer(), Record.size());
}

}  // namespace kelvor

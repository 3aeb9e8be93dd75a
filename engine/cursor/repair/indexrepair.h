// The index half of a verify or repair: the whole tree of every index (the
// keyed ones and the full-text index) checked against the live records, and
// the rebuild of every index from the records when any check failed or a
// rebuild is asked for. A record whose key another record already holds in a
// unique index is left out of the rebuilt indexes and leaves the table, named
// in the log with its values.
//
// The rebuild runs behind a copy of the index file beside the table: a
// process dying before the new index is complete leaves the old one, and the
// repair mark on the data header asks the next writer for a repair again.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/repair/repairhost.h"
#include "cursor/repair/repairreport.h"
#include "cursor/repair/repairstate.h"

namespace kelvor {

class TIndexRepair {
 public:
  TIndexRepair(TRepairHost& Host, TRepairReport& Report, TRepairCounts& Counts)
      : FHost(Host), FReport(Report), FCounts(Counts) {}

  // Every index's tree (the keyed ones and the full-text index), while the
  // indexes are valid and there are live records; a failure makes the
  // indexes invalid.
  void VerifyTrees();
  // The rebuild (a repair), or the verify's report that one is needed.
  void Rebuild(bool Forced);

 private:
  // The tree of one slot, while the indexes are valid and there are live
  // records.
  void VerifyTree(uint8_t Slot);
  // Inserts the record's keys and words; false (and nothing inserted) when a
  // unique index holds its key already.
  bool InsertRecord(int32_t Number, const uint8_t* Record);
  // Step names the stepped progress.
  void FillIndexes(std::vector<int32_t>& Violations, const char* Step);
  // A record left out of the rebuilt indexes leaves the table.
  void RemoveRecord(int32_t Number);

  TRepairHost& FHost;
  TRepairReport& FReport;
  TRepairCounts& FCounts;
};

}  // namespace kelvor

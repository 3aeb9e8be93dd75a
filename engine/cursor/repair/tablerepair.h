// One verify or repair run over an open, exclusive table: the headers of its
// three files, the full-text parameters, every physical record with its BLOB
// chains and index keys, the index trees, the rebuild of the indexes, and the
// header counters (next record ID, next auto-increment value, record count).
// The run logs what it finds (and fixes) and answers whether the table was
// sound. Faults in the data never raise; errors outside the per-record steps
// (the header check, the callbacks) do.
//
// A repair holds the unfinished-write mark on the data header from the
// header repair to its end: a repair cut short leaves a table that readers
// still read and writers refuse until it is repaired again.
#pragma once

#include "cursor/repair/repairhost.h"
#include "cursor/repair/repairreport.h"
#include "cursor/repair/repairstate.h"

namespace kelvor {

class TTableRepair {
 public:
  TTableRepair(TRepairHost& Host, const TRepairOptions& Options);

  bool Run();

 private:
  void CheckHeaders();
  // The chain of deleted records from Head holds only deleted records of
  // the file and ends.
  void CheckFreeChain(int32_t Head);
  // The chain of free index pages holds pages no tree uses.
  void CheckFreePages();
  // The chain of free BLOB blocks (after the record walk) holds no block of a value.
  void CheckFreeBlocks();
  void LoadTextParams();
  void CheckCounters();

  TRepairHost& FHost;
  TRepairOptions FOptions;
  TRepairReport FReport;
  TRepairCounts FCounts;
};

}  // namespace kelvor

// The check of one BLOB value's chain in the BLOB file, as a verify or repair
// walks a record: the first block carries the field's signature (or takes it,
// when signatures are to be fixed), every block but the last of the value is
// full, the links stay inside the file and never come back to a block of the
// chain, and the lengths add up to the stored total. A repair cuts the chain
// where it goes wrong, sets the back links and corrects the total; a first
// block of another value is dropped from the record.
#pragma once

#include <cstdint>

#include "cursor/repair/numberset.h"
#include "cursor/repair/repairreport.h"
#include "cursor/storage/tableaccess.h"

namespace kelvor {

class TBlobChainCheck {
 public:
  TBlobChainCheck(TTableAccess& Access, TRepairReport& Report, bool FixBlobSignatures)
      : FAccess(Access), FReport(Report), FFixSignatures(FixBlobSignatures) {}

  // The chain from FirstBlock (1 to the blocks used; 0: nothing to check)
  // of the value with Signature, in physical record Number with ID. A
  // repair sets FirstBlock to 0 when the chain is not the value's. False
  // when a fault was found.
  bool Verify(int32_t& FirstBlock, int32_t Signature, int32_t Number, int32_t ID);

 private:
  // Checks the links from the first block on; Sum receives the value's bytes
  // met; false at the first fault (cut there when repairing).
  bool WalkLinks(TPinnedBlock& Current, int32_t Total, int64_t& Sum, int32_t Number, int32_t ID);
  void Fetch(int32_t BlockNum, TPinnedBlock& Block);
  bool Repairing() const { return !FReport.VerifyOnly(); }

  TTableAccess& FAccess;
  TRepairReport& FReport;
  bool FFixSignatures;
  TNumberSet FBlocks;
};

}  // namespace kelvor

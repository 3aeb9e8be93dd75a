// The check of one BLOB value's chain in the BLOB file, as a verify or repair
// walks a record: the first block carries the field's signature (or takes it,
// when signatures are to be fixed), every block but the last of the value is
// full, no block claims more bytes than its data area holds, the links stay
// inside the file and never come back to a block of the chain, and the
// lengths add up to the stored total. A repair cuts the chain where it goes
// wrong, sets the back links and corrects the total, so that the value reads
// whole afterwards; a first block of another value is dropped from the record.
//
// A block belongs to one chain. The check remembers the blocks of every
// chain it walked, and a link into one of them, into another value's first
// block (a record's BLOB field starts there and the block carries that
// value's signature), or into a block whose back link names another block
// that links to it (the block of another chain) is the end of this chain: a
// repair cuts it there and the other chain keeps its blocks. A signature in
// any other block names nobody: the reader never looks at it.
//
// What a value reads whole stays whole: the blocks behind its last byte (a
// value that shrank keeps them) are held but not read, the block holding its
// last bytes may claim more than those (the length is set back), and an
// empty value's first block keeps whatever length it had.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "cursor/repair/repairreport.h"
#include "cursor/storage/tableaccess.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TBlobChainCheck {
 public:
  // Claimed: the blocks of the chains walked so far, by block number; the
  // check adds each chain's. BlobFields: the table's BLOB fields, whose
  // values' first blocks the check reads from every record when it needs them.
  TBlobChainCheck(TTableAccess& Access, TRepairReport& Report, bool FixBlobSignatures,
                  std::vector<bool>& Claimed, const std::vector<const TFieldDefinition*>& BlobFields)
      : FAccess(Access),
        FReport(Report),
        FFixSignatures(FixBlobSignatures),
        FClaimed(Claimed),
        FBlobFields(BlobFields) {}

  // The chain from FirstBlock (1 to the blocks used; 0: nothing to check)
  // of the value with Signature, in physical record Number with ID. A
  // repair sets FirstBlock to 0 when the chain is not the value's. False
  // when a fault was found.
  bool Verify(int32_t& FirstBlock, int32_t Signature, int32_t Number, int32_t ID);

 private:
  // Checks the links from the first block on; Sum receives the value's bytes
  // met; false at the first fault (cut there when repairing).
  bool WalkLinks(TPinnedBlock& Current, int32_t Total, int64_t& Sum, int32_t Number, int32_t ID);
  // Block Next, reached from block From, belongs to a chain of its own: its
  // back link names another block that links to it.
  bool HeldByOtherChain(const TBlock& Next, int32_t From);
  // A record's BLOB field names block BlockNum as its value's first block
  // under Signature (read from every record at the first question).
  bool StartsAValue(int32_t BlockNum, int32_t Signature);
  static uint64_t FirstBlockKey(int32_t BlockNum, int32_t Signature) {
    return (uint64_t{static_cast<uint32_t>(BlockNum)} << 32) | static_cast<uint32_t>(Signature);
  }
  // The blocks a link may name: those the header counts, as far as the file holds them.
  int32_t BlocksPresent() const;
  // The last block's bytes of the value: what its length claims; a claim
  // beyond the block's data area is a fault, and the block holds the
  // Remaining bytes of the total as far as it can (a repair sets that length).
  int64_t LastBlockBytes(TBlock& Last, int64_t Remaining, int32_t Number, int32_t ID, bool& Sound);
  void Fetch(int32_t BlockNum, TPinnedBlock& Block);
  bool Claimed(int32_t BlockNum) const;
  void Claim(int32_t BlockNum);
  bool Repairing() const { return !FReport.VerifyOnly(); }

  TTableAccess& FAccess;
  TRepairReport& FReport;
  bool FFixSignatures;
  std::vector<bool>& FClaimed;
  const std::vector<const TFieldDefinition*>& FBlobFields;
  bool FFirstBlocksRead = false;
  std::unordered_set<uint64_t> FFirstBlocks;
};

}  // namespace kelvor

// What one verify or repair run is asked to do, and the values its steps
// hand on to each other.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvor {

struct TRepairOptions {
  // Report only: nothing is written.
  bool VerifyOnly = true;
  // A BLOB chain whose first block carries another signature than its field
  // takes the field's, instead of being dropped.
  bool FixBlobSignatures = false;
  // A server passes these callbacks on to its remote client; the run itself
  // reports through whatever callbacks the cursor has.
  bool SendProgress = false;
  bool SendLog = false;
  // No index is checked; every index is built again.
  bool ForceIndexRebuild = false;
  // Deleted records become live again (implies ForceIndexRebuild).
  bool RecoverDeletedRecords = false;
};

struct TRepairCounts {
  // False as soon as an index check fails: the indexes are built again.
  bool IndexesValid = true;
  // The record ID a repair would give the next invalid one (verify only).
  int32_t NextID = 0;
  int32_t LargestID = 0;
  // The largest non-blank, non-zero value of an auto-increment field.
  int32_t LargestAutoInc = 0;
  // Live (and recovered) records.
  int64_t LiveRecords = 0;
  // Live records whose bytes did not match their hash, in physical order:
  // where two records claim one unique key, the rebuild keeps the one whose
  // bytes are as they were written.
  std::vector<int32_t> Changed;
  // The BLOB blocks of the value chains the walk met, by block number.
  std::vector<bool> ChainBlocks;
};

}  // namespace kelvor

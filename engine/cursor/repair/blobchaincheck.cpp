#include "cursor/repair/blobchaincheck.h"

#include <algorithm>

namespace kelvor {

void TBlobChainCheck::Fetch(int32_t BlockNum, TPinnedBlock& Block) {
  if (!FAccess.FetchBlock(BlockNum, false, 1, Block, false)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
}

bool TBlobChainCheck::Verify(int32_t& FirstBlock, int32_t Signature, int32_t Number, int32_t ID) {
  if (FirstBlock == 0) return true;
  FBlocks.Clear();
  TPinnedBlock first;
  Fetch(FirstBlock, first);
  if (first->Signature() != Signature) {
    if (!FFixSignatures) {
      FReport.RecordFault("Invalid BLOB offset in BLOB file for physical record # ", Number, ID);
      if (Repairing()) FirstBlock = 0;
      return false;
    }
    if (Repairing()) first->SetSignature(Signature);
  }
  const int32_t total = first->TotalLength();
  if (Repairing()) first->SetPrevNumber(0);
  FBlocks.Insert(first->Number());

  int64_t sum = 0;
  bool sound = true;
  if (total > 0) {
    // The walk keeps its own hold on the first block and ends on the
    // chain's last block.
    TPinnedBlock last;
    Fetch(FirstBlock, last);
    sound = WalkLinks(last, total, sum, Number, ID);
    // A chain cut short by a fault ends at the block where it stopped: its
    // length still counts, so that a repair leaves a total that fits.
    if (sum < total) sum += last->Length();
  }
  if (sum != total) {
    FReport.RecordFault("BLOB size mismatch in BLOB file for physical record # ", Number, ID);
    if (Repairing()) first->SetTotalLength(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
    sound = false;
  }
  return sound;
}

bool TBlobChainCheck::WalkLinks(TPinnedBlock& Current, int32_t Total, int64_t& Sum, int32_t Number, int32_t ID) {
  const int64_t payload = FAccess.BlobFile().BufferSize();
  const int32_t blocksUsed = FAccess.PhysicalBlocksUsed();
  const auto cut = [&](const char* Text) {
    FReport.RecordFault(Text, Number, ID);
    if (Repairing()) Current->SetNextNumber(0);
    return false;
  };
  while (Current->NextNumber() != 0) {
    if (Sum < Total && Current->Length() != std::min<int64_t>(payload, Total - Sum))
      return cut("Invalid block size in BLOB file for physical record # ");
    const int32_t next = Current->NextNumber();
    if (next < 1 || next > blocksUsed) return cut("Invalid intra-block pointer in BLOB file for physical record # ");
    if (FBlocks.Contains(next)) return cut("Recursive intra-block pointer in BLOB file for physical record # ");
    TPinnedBlock following;
    Fetch(next, following);
    // Held by someone else: another chain runs through this block.
    if (following->UseCount() > 1) {
      following.Release();
      return cut("Recursive intra-block pointer in BLOB file for physical record # ");
    }
    FBlocks.Insert(next);
    if (Sum < Total) Sum += Current->Length();
    if (Repairing()) following->SetPrevNumber(Current->Number());
    Current = std::move(following);
  }
  return true;
}

}  // namespace kelvor

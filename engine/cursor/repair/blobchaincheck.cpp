#include "cursor/repair/blobchaincheck.h"

#include <algorithm>

namespace kelvor {

void TBlobChainCheck::Fetch(int32_t BlockNum, TPinnedBlock& Block) {
  if (!FAccess.FetchBlock(BlockNum, false, 1, Block, false)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
}

bool TBlobChainCheck::Claimed(int32_t BlockNum) const {
  return BlockNum > 0 && static_cast<size_t>(BlockNum) < FClaimed.size() &&
         FClaimed[static_cast<size_t>(BlockNum)];
}

void TBlobChainCheck::Claim(int32_t BlockNum) {
  if (BlockNum <= 0) return;
  if (static_cast<size_t>(BlockNum) >= FClaimed.size()) {
    FClaimed.resize(std::max<size_t>(static_cast<size_t>(BlockNum) + 1,
                                     static_cast<size_t>(std::max(FAccess.PhysicalBlocksUsed(), 0)) + 1));
  }
  FClaimed[static_cast<size_t>(BlockNum)] = true;
}

bool TBlobChainCheck::Verify(int32_t& FirstBlock, int32_t Signature, int32_t Number, int32_t ID) {
  if (FirstBlock == 0) return true;
  TPinnedBlock first;
  Fetch(FirstBlock, first);
  // A first block another chain holds already is not this value's either.
  if (first->Signature() != Signature || Claimed(FirstBlock)) {
    if (!FFixSignatures || Claimed(FirstBlock)) {
      FReport.RecordFault("Invalid BLOB offset in BLOB file for physical record # ", Number, ID);
      if (Repairing()) FirstBlock = 0;
      return false;
    }
    if (Repairing()) first->SetSignature(Signature);
  }
  const int32_t total = first->TotalLength();
  if (Repairing()) first->SetPrevNumber(0);
  Claim(first->Number());

  int64_t sum = 0;
  bool sound = true;
  if (total > 0) {
    // The walk keeps its own hold on the first block and ends on the
    // chain's last block.
    TPinnedBlock last;
    Fetch(FirstBlock, last);
    sound = WalkLinks(last, total, sum, Number, ID);
    // A chain cut short by a fault ends at the block where it stopped: its
    // bytes still count, so that a repair leaves a total the chain holds.
    if (sum < total) sum += LastBlockBytes(*last, total - sum, Number, ID, sound);
  } else {
    LastBlockBytes(*first, 0, Number, ID, sound);
  }
  if (sum != total) {
    FReport.RecordFault("BLOB size mismatch in BLOB file for physical record # ", Number, ID);
    if (Repairing()) first->SetTotalLength(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
    sound = false;
  }
  return sound;
}

int64_t TBlobChainCheck::LastBlockBytes(TBlock& Last, int64_t Remaining, int32_t Number, int32_t ID,
                                        bool& Sound) {
  const int64_t payload = FAccess.BlobFile().BufferSize();
  if (Last.Length() <= payload) return Last.Length();
  // The block holds what the total still asks for, as far as its data area goes.
  if (Sound) FReport.RecordFault("Invalid block size in BLOB file for physical record # ", Number, ID);
  Sound = false;
  const int64_t bytes = std::clamp<int64_t>(Remaining, 0, payload);
  if (Repairing()) Last.SetLength(static_cast<int32_t>(bytes));
  return bytes;
}

bool TBlobChainCheck::HeldByOtherChain(const TBlock& Next, int32_t From) {
  // Only a block's first block carries a signature.
  if (Next.Signature() != 0) return true;
  const int32_t back = Next.PrevNumber();
  if (back == From || back < 1 || back > FAccess.PhysicalBlocksUsed()) return false;
  // The back link alone may be damaged: only a block that links here as
  // well makes Next another chain's.
  TPinnedBlock previous;
  Fetch(back, previous);
  return previous->NextNumber() == Next.Number();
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
    if (Claimed(next))
      return cut("Recursive intra-block pointer in BLOB file for physical record # ");
    TPinnedBlock following;
    Fetch(next, following);
    // Held by someone else: another chain runs through this block.
    if (following->UseCount() > 1 || HeldByOtherChain(*following, Current->Number())) {
      following.Release();
      return cut("Recursive intra-block pointer in BLOB file for physical record # ");
    }
    Claim(next);
    if (Sum < Total) Sum += Current->Length();
    if (Repairing()) following->SetPrevNumber(Current->Number());
    Current = std::move(following);
  }
  return true;
}

}  // namespace kelvor

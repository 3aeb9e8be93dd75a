#include "cursor/repair/blobchaincheck.h"

#include <algorithm>
#include <exception>

#include "cursor/base/recordbytes.h"
#include "cursor/repair/storedrecord.h"

namespace kelvor {

void TBlobChainCheck::Fetch(int32_t BlockNum, TPinnedBlock& Block) {
  if (!FAccess.FetchBlock(BlockNum, false, 1, Block, false)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
}

int32_t TBlobChainCheck::BlocksPresent() const { return StoredBlockCount(FAccess); }

bool TBlobChainCheck::Claimed(int32_t BlockNum) const {
  return BlockNum > 0 && static_cast<size_t>(BlockNum) < FClaimed.size() &&
         FClaimed[static_cast<size_t>(BlockNum)];
}

void TBlobChainCheck::Claim(int32_t BlockNum) {
  if (BlockNum <= 0) return;
  if (static_cast<size_t>(BlockNum) >= FClaimed.size()) {
    FClaimed.resize(std::max<size_t>(static_cast<size_t>(BlockNum) + 1,
                                     static_cast<size_t>(std::max(BlocksPresent(), 0)) + 1));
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
  // An empty value (a value emptied keeps its first block, its chain and
  // their lengths): nothing of it is read.
  if (total == 0) return true;

  int64_t sum = 0;
  // The walk keeps its own hold on the first block and ends on the chain's
  // last block.
  TPinnedBlock last;
  Fetch(FirstBlock, last);
  bool sound = WalkLinks(last, total, sum, Number, ID);
  // A chain cut short by a fault ends at the block where it stopped: its
  // bytes still count, so that a repair leaves a total the chain holds.
  if (sum < total) sum += LastBlockBytes(*last, total - sum, Number, ID, sound);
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
  const int64_t length = Last.Length();
  // The reader takes what the total still asks for from a block that claims
  // at least that much within its data area.
  if (length <= payload && length <= Remaining) return length;
  if (Sound) FReport.RecordFault("Invalid block size in BLOB file for physical record # ", Number, ID);
  Sound = false;
  const int64_t bytes = std::clamp<int64_t>(Remaining, 0, payload);
  if (Repairing()) Last.SetLength(static_cast<int32_t>(bytes));
  return bytes;
}

bool TBlobChainCheck::StartsAValue(int32_t BlockNum, int32_t Signature) {
  if (!FFirstBlocksRead) {
    FFirstBlocksRead = true;
    // Every record's BLOB fields, live and deleted ones (a deleted record
    // keeps its values' blocks with its slot), as they stand before the
    // walk changes any.
    const int32_t blocks = BlocksPresent();
    std::vector<uint8_t> record(FAccess.DataFile().RecordLength());
    for (int32_t number = 1; number <= StoredRecordCount(FAccess); ++number) {
      try {
        CopyStoredRecord(FAccess, number, record);
      } catch (const std::exception&) {
        continue;  // the record walk reports it
      }
      for (const TFieldDefinition* field : FBlobFields) {
        const int32_t first = recordbytes::LoadInt32(record.data() + field->Offset + 1);
        if (first >= 1 && first <= blocks) FFirstBlocks.insert(FirstBlockKey(first, GetBlobSignature(*field, record.data())));
      }
    }
  }
  return FFirstBlocks.count(FirstBlockKey(BlockNum, Signature)) != 0;
}

bool TBlobChainCheck::HeldByOtherChain(const TBlock& Next, int32_t From) {
  // Only a value's first block names its holder, and only a record's value
  // that starts there makes it one: the signature of a block in the middle
  // of a chain names nobody (the reader never looks at it).
  if (Next.Signature() != 0 && StartsAValue(Next.Number(), Next.Signature())) return true;
  const int32_t back = Next.PrevNumber();
  if (back == From || back < 1 || back > BlocksPresent()) return false;
  // The back link alone may be damaged: only a block that links here as
  // well makes Next another chain's.
  TPinnedBlock previous;
  Fetch(back, previous);
  return previous->NextNumber() == Next.Number();
}

bool TBlobChainCheck::WalkLinks(TPinnedBlock& Current, int32_t Total, int64_t& Sum, int32_t Number, int32_t ID) {
  const int64_t payload = FAccess.BlobFile().BufferSize();
  const int32_t blocksUsed = BlocksPresent();
  bool sound = true;
  const auto cut = [&](const char* Text) {
    FReport.RecordFault(Text, Number, ID);
    if (Repairing()) Current->SetNextNumber(0);
    return false;
  };
  // The blocks after the one that holds the value's last byte are its tail
  // (a value that shrank keeps its blocks): linked and held, never read.
  while (Current->NextNumber() != 0) {
    if (Sum < Total) {
      const int64_t remaining = Total - Sum;
      const int64_t length = Current->Length();
      if (remaining <= payload && length > remaining && length <= payload) {
        // The block that holds the value's last bytes claims more: the
        // reader takes the value's bytes from it all the same.
        if (sound) FReport.RecordFault("Invalid block size in BLOB file for physical record # ", Number, ID);
        sound = false;
        if (Repairing()) Current->SetLength(static_cast<int32_t>(remaining));
      } else if (length != std::min(payload, remaining)) {
        return cut("Invalid block size in BLOB file for physical record # ");
      }
    }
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
    if (Sum < Total) Sum += std::min<int64_t>(Current->Length(), Total - Sum);
    if (Repairing()) following->SetPrevNumber(Current->Number());
    Current = std::move(following);
  }
  return sound;
}

}  // namespace kelvor

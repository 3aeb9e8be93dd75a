// Old BLOB files: checked, then copied into the current layout.
#include "cursor/upgrade/blobupgrade.h"

#include <algorithm>
#include <cstring>

#include "cursor/upgrade/oldformats.h"
#include "cursor/upgrade/recordupgrade.h"
#include "foundation/tables/blobfile.h"

namespace kelvor {

// Reads an old BLOB file's block structure into memory, checks it, and writes it out in the
// current layout. Load must come first, because it fills the block table; ClaimValue then runs
// once for each live value, and CopyTo comes last, when all signatures and chains are known. The
// Owner mark in each table entry is shared by the free chain and the value chains, which is how
// loops and shared blocks are found. Blocks keep their numbers, so links stay valid even when the
// block size is rounded up, for example from 500 to 504.
TOldBlobFile::TOldBlobFile(TOldTableFile& File, uint8_t Version, int32_t OldBlockSize)
    : FFile(File), FVersion(Version), FOldBlockSize(OldBlockSize), FNewBlockSize((OldBlockSize + 7) / 8 * 8) {}

void TOldBlobFile::Corrupt() const { FFile.Raise(KELVOR_MEMOCORRUPT); }

// Both forms end as a block number, with -1 for a link outside the file. The result depends on
// FBlockCount, so Load sets that before converting its first link.
int32_t TOldBlobFile::LinkOf(int32_t Stored) const {
  if (FVersion < kFirstBlockNumberVersion) return OldBlobOffsetToBlock(Stored, FOldBlockSize, FBlockCount);
  return Stored >= 0 && Stored <= FBlockCount ? Stored : -1;
}

int32_t TOldBlobFile::BlockOf(int32_t Reference) const { return LinkOf(Reference); }

void TOldBlobFile::Load() {
  // The block size the current format can hold, and room for a block header.
  if (FOldBlockSize <= BlockHeaderSize || FNewBlockSize < MinBlobBlockSize || FNewBlockSize > MaxBlobBlockSize)
    Corrupt();
  TOldBlobHeader header{};
  FFile.ReadAt(0, &header, sizeof header, KELVOR_MEMOCORRUPT);
  FUpdateStamp = header.UpdateStamp;
  // The end of the blocks: a byte offset up to version 4, the number after
  // the last block from version 5.
  int64_t ending = header.NextEndingBlock;
  if (FVersion < kFirstBlockNumberVersion) {
    if (ending < kOldBlobHeaderSize || (ending - kOldBlobHeaderSize) % FOldBlockSize != 0) Corrupt();
    // With 512-byte blocks, an end 1024 bytes past the header gives 1024 / 512 + 1 = 3, so the
    // file has two blocks.
    ending = (ending - kOldBlobHeaderSize) / FOldBlockSize + 1;
  }
  // The file must really contain the blocks before the count is used to size the table.
  if (ending < 1 || !FFile.Holds(kOldBlobHeaderSize, (ending - 1) * FOldBlockSize)) Corrupt();
  FBlockCount = static_cast<int32_t>(ending - 1);
  FBlocks.assign(static_cast<size_t>(FBlockCount), TBlockInfo{});
  for (int32_t block = 1; block <= FBlockCount; ++block) {
    TBlockHeader stored{};
    FFile.ReadAt(BlockOffset(block), &stored, sizeof stored, KELVOR_MEMOCORRUPT);
    TBlockInfo& info = FBlocks[static_cast<size_t>(block - 1)];
    // A link that names no block is kept as 0: only chains in use must be
    // sound, and those are checked below and by ClaimValue.
    info.Prev = LinkOf(stored.PrevNumber);
    info.Next = LinkOf(stored.NextNumber);
    info.Length = stored.Length;
  }
  FNextFreeBlock = LinkOf(header.NextFreeBlock);
  if (FNextFreeBlock < 0) Corrupt();
  for (int32_t block = FNextFreeBlock; block != 0;) {
    TBlockInfo& info = FBlocks[static_cast<size_t>(block - 1)];
    // Marking each visited block bounds the walk: a second visit finds the mark and raises. Back
    // links are not compared on the free chain.
    if (info.Owner != 0 || info.Next < 0) Corrupt();  // a loop, or a link out of the file
    info.Owner = 1;
    block = info.Next;
  }
}

void TOldBlobFile::ClaimValue(int32_t FirstBlock, int32_t Signature) {
  if (FirstBlock <= 0 || FirstBlock > FBlockCount) Corrupt();
  const int32_t area = FOldBlockSize - BlockHeaderSize;
  int32_t previous = 0;
  for (int32_t block = FirstBlock; block != 0;) {
    TBlockInfo& info = FBlocks[static_cast<size_t>(block - 1)];
    // Starting with previous at 0 means a reference into the middle of a chain is refused. For a
    // chain 3 to 7, block 3 must have Prev 0 and block 7 must have Prev 3.
    if (info.Owner != 0 || info.Prev != previous || info.Next < 0 || info.Length > area) Corrupt();
    info.Owner = 2;
    previous = block;
    block = info.Next;
  }
  TBlockInfo& first = FBlocks[static_cast<size_t>(FirstBlock - 1)];
  first.HasSignature = true;
  first.Signature = Signature;
  // The chain is listed once it has passed every check; ReflowValue walks it without checking
  // again.
  FValueChains.push_back(FirstBlock);
}

void TOldBlobFile::ConvertBlock(int32_t Number, std::vector<uint8_t>& Block) const {
  // The buffer has the new size, so the bytes added by rounding up stay zero after the old block
  // is read in.
  Block.assign(static_cast<size_t>(FNewBlockSize), 0);
  FFile.ReadAt(BlockOffset(Number), Block.data(), FOldBlockSize, KELVOR_MEMOCORRUPT);
  const TBlockInfo& info = FBlocks[static_cast<size_t>(Number - 1)];
  TBlockHeader stored{};
  std::memcpy(&stored, Block.data(), sizeof stored);
  stored.PrevNumber = info.Prev < 0 ? 0 : info.Prev;
  stored.NextNumber = info.Next < 0 ? 0 : info.Next;
  // Claimed blocks have passed this limit already; here it resets a bad length in a block that
  // belongs to no live value.
  if (stored.Length > FOldBlockSize - BlockHeaderSize) stored.Length = 0;
  if (info.HasSignature) stored.Signature = info.Signature;
  std::memcpy(Block.data(), &stored, sizeof stored);
}

void TOldBlobFile::ReflowValue(int32_t FirstBlock, TNewTableFile& Target) {
  // The value's bytes, block by block as the old chain holds them (the
  // chain was checked when it was claimed).
  std::vector<int32_t> chain;
  std::vector<uint8_t> value;
  std::vector<uint8_t> block;
  // The first pass reads from the old file, so rewriting the target in the second pass cannot
  // disturb the source bytes.
  for (int32_t number = FirstBlock; number != 0; number = FBlocks[static_cast<size_t>(number - 1)].Next) {
    chain.push_back(number);
    ConvertBlock(number, block);
    const uint16_t length = FBlocks[static_cast<size_t>(number - 1)].Length;
    value.insert(value.end(), block.begin() + BlockHeaderSize, block.begin() + BlockHeaderSize + length);
  }
  const size_t area = static_cast<size_t>(FNewBlockSize - BlockHeaderSize);
  size_t done = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    ConvertBlock(chain[i], block);
    TBlockHeader stored{};
    std::memcpy(&stored, block.data(), sizeof stored);
    // With data areas grown from A to A + 4, three full blocks holding 3A bytes become A + 4, A +
    // 4 and A - 8. Blocks left over after the last byte get length 0.
    const size_t length = std::min(area, value.size() - done);
    stored.Length = static_cast<uint16_t>(length);
    if (i == 0) stored.TotalLength = static_cast<int32_t>(value.size());
    std::fill(block.begin() + BlockHeaderSize, block.end(), 0);
    if (length > 0) std::memcpy(block.data() + BlockHeaderSize, value.data() + done, length);
    std::memcpy(block.data(), &stored, sizeof stored);
    done += length;
    // The position counts from the current header size in new-size blocks, and the block must
    // already have been appended by CopyTo.
    Target.Rewrite(BlobHeaderSize + static_cast<int64_t>(chain[i] - 1) * FNewBlockSize, block.data(), block.size());
  }
}

void TOldBlobFile::CopyTo(TNewTableFile& Target, const TMD5Digest& Signature) {
  TBlobHeader header{};
  header.UpdateStamp = FUpdateStamp;
  header.VersionNum = BlobFileVersion;
  header.FileSignature = Signature;
  header.NextFreeBlock = FNextFreeBlock;
  header.NextEndingBlock = FBlockCount + 1;
  Target.Append(&header, sizeof header);
  std::vector<uint8_t> block;
  // Appending in number order puts block n where ReflowValue later computes it to be.
  for (int32_t number = 1; number <= FBlockCount; ++number) {
    ConvertBlock(number, block);
    Target.Append(block.data(), block.size());
  }
  if (FNewBlockSize != FOldBlockSize)
    for (int32_t first : FValueChains) ReflowValue(first, Target);
}

}  // namespace kelvor

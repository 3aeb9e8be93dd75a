// Reading and writing a BLOB value's chain of blocks.
#include "cursor/blobs/blobchain.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <optional>
#include <unordered_set>

#include "cursor/blobs/blobbuffer.h"
#include "cursor/storage/readahead.h"

namespace kelvor {

namespace {

// A walk along one value's chain: each link must name a block of the file
// (the file's chain guard), and no block may come twice. Most values take a
// block or a few: those are checked against a short list, a set is made only
// for a long chain (no allocation, and nothing cleared, for each value read
// or written).
class TValueChainWalk {
 public:
  explicit TValueChainWalk(TTableAccess& Access) : TValueChainWalk(Access, Access.BlobFile()) {}
  TValueChainWalk(TTableAccess& Access, const TBlobFile& File) : FAccess(Access), FGuard(File) {}
  void Step(int32_t Number) {
    FGuard.Step(Number);
    if (!Visit(Number)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
  }

 private:
  static constexpr size_t kListed = 16;

  // False when Number came before.
  bool Visit(int32_t Number) {
    const auto listedEnd = FListed.begin() + static_cast<std::ptrdiff_t>(std::min(FSteps, kListed));
    if (std::find(FListed.begin(), listedEnd, Number) != listedEnd) return false;
    if (FSteps < kListed) {
      FListed[FSteps++] = Number;
      return true;
    }
    ++FSteps;
    if (!FVisited) FVisited.emplace();
    return FVisited->insert(Number).second;
  }

  TTableAccess& FAccess;
  TBlockChainGuard FGuard;
  // The blocks visited first: only the first min(FSteps, kListed) are set.
  std::array<int32_t, kListed> FListed;
  size_t FSteps = 0;
  std::optional<std::unordered_set<int32_t>> FVisited;  // the blocks after the listed ones
};

}  // namespace

bool TBlobChains::ValidFirstBlock(int32_t FirstBlock) const {
  return FirstBlock == 0 || (FirstBlock >= 1 && FirstBlock <= FAccess.BlobFile().IOBlocksUsed());
}

bool TBlobChains::PlausibleLength(int64_t Length) const {
  return Length >= 0 && Length <= static_cast<int64_t>(FAccess.BlobFile().IOBlocksUsed()) * DataSize();
}

bool TBlobChains::Read(int32_t FirstBlock, int32_t Signature, std::vector<uint8_t>& Stored) {
  Stored.clear();
  if (FirstBlock == 0) return true;
  TBlobFile& file = FAccess.BlobFile();
  TValueChainWalk guard(FAccess, file);
  guard.Step(FirstBlock);
  TPinnedBlock block;
  if (!FAccess.FetchBlock(FirstBlock, true, 1, block)) return false;
  if (block->Signature() != Signature) {
    // Another writer rewrote the record since it was read: under the read
    // lock its change is seen (and the table's blocks dropped) before the
    // caller reads the record again.
    block.Release();
    (void)FCursor.ReadLockTableQuiet();
    return false;
  }
  const int32_t size = block->TotalLength();
  if (!PlausibleLength(size)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
  try {
    Stored.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    FAccess.RaiseError(KELVOR_OSENOMEM);
  }
  const int32_t dataSize = file.BufferSize();
  int32_t read = 0;
  while (read < size) {
    const int32_t wanted = std::min(dataSize, size - read);
    const int32_t got = block->GetBlockData(0, wanted, Stored.data() + read);
    read += got;
    if (got < wanted || read >= size) break;
    const int32_t next = block->NextNumber();
    if (next == 0) break;
    guard.Step(next);
    if (!FAccess.FetchBlock(next, true, BlobBlocksNeeded(size, read, file.IOBlockSize()), block)) {
      Stored.clear();
      return false;
    }
  }
  block.Release();
  FAccess.SetReadAheadBlocks(0);
  if (read < size) FAccess.RaiseError(KELVOR_ENDOFBLOB);
  return true;
}

void TBlobChains::FetchForWrite(int32_t BlockNum, TPinnedBlock& Block) {
  // A writer holds the write lock: the fetch runs without change detection
  // and always answers a block.
  if (!FAccess.FetchBlock(BlockNum, false, 1, Block, false)) FAccess.RaiseError(KELVOR_MEMOCORRUPT);
}

void TBlobChains::CheckLinks(int32_t FirstBlock, size_t StoredSize) {
  if (FirstBlock == 0) return;
  const int64_t dataSize = DataSize();
  const int64_t needed = std::max<int64_t>(1, (static_cast<int64_t>(StoredSize) + dataSize - 1) / dataSize);
  TValueChainWalk guard(FAccess);
  int32_t number = FirstBlock;
  for (int64_t i = 0; i < needed && number != 0; ++i) {
    guard.Step(number);
    TPinnedBlock block;
    FetchForWrite(number, block);
    number = block->NextNumber();
  }
}

void TBlobChains::Write(int32_t& FirstBlock, int32_t Signature, const uint8_t* Stored, size_t Size) {
  // The stored length is a 32-bit field of the first block.
  if (Size > static_cast<size_t>(kMaxBlobSize)) FAccess.RaiseError(KELVOR_INVALIDBLOBLEN);
  const int32_t size = static_cast<int32_t>(Size);
  TValueChainWalk guard(FAccess);
  TPinnedBlock block;
  if (FirstBlock != 0) {
    guard.Step(FirstBlock);
    FetchForWrite(FirstBlock, block);
  } else {
    FFreeChains.NewBlobBlock(block);
    FirstBlock = block->Number();
    guard.Step(FirstBlock);
  }
  block->SetPrevNumber(0);
  block->SetSignature(Signature);
  block->SetTotalLength(size);
  const int32_t dataSize = DataSize();
  int32_t written = 0;
  while (written < size) {
    const int32_t chunk = std::min(dataSize, size - written);
    const int32_t put = block->PutBlockData(0, chunk, Stored + written);
    written += put;
    if (put < chunk || written >= size) break;
    TPinnedBlock next;
    const int32_t nextNumber = block->NextNumber();
    if (nextNumber != 0) {
      guard.Step(nextNumber);
      FetchForWrite(nextNumber, next);
    } else {
      FFreeChains.NewBlobBlock(next);
      guard.Step(next->Number());
      block->SetNextNumber(next->Number());
    }
    next->SetPrevNumber(block->Number());
    next->SetSignature(0);
    next->SetTotalLength(0);
    block = std::move(next);
  }
  block.Release();
  if (written < size) FAccess.RaiseError(KELVOR_ENDOFBLOB);
}

void TBlobChains::WriteEmpty(int32_t FirstBlock, int32_t Signature) {
  if (FirstBlock == 0) return;
  TValueChainWalk guard(FAccess);
  guard.Step(FirstBlock);
  TPinnedBlock block;
  FetchForWrite(FirstBlock, block);
  block->SetTotalLength(0);
  block->SetSignature(Signature);
}

}  // namespace kelvor

// The BLOB file of an old table: its header and block headers read once and
// checked (every reference inside the file, the free chain and each value's
// chain without a loop, without a block shared by two chains, with links
// both ways and lengths inside the block), and then copied block by block
// into the current layout: references as block numbers, the block size
// rounded up to a multiple of 8, and the first block of each live value
// carrying the signature its record holds. When the size grows, each live
// value is laid out again over its own blocks, every block but the last
// full (as the current format reads and checks chains); blocks the value no
// longer needs stay linked at its end, empty.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/upgrade/oldformats.h"
#include "cursor/upgrade/rawfiles.h"
#include "foundation/base/md5.h"

namespace kelvor {

class TOldBlobFile {
 public:
  // OldBlockSize as the old data header gives it.
  TOldBlobFile(TOldTableFile& File, uint8_t Version, int32_t OldBlockSize);

  // The size of the new blocks (the old one rounded up to 8).
  int32_t NewBlockSize() const { return FNewBlockSize; }
  int32_t BlockCount() const { return FBlockCount; }
  int32_t UpdateStamp() const { return FUpdateStamp; }
  int32_t NextFreeBlock() const { return FNextFreeBlock; }

  // Reads and checks the header, every block header and the free chain;
  // raises KELVOR_MEMOCORRUPT (BLOB blocks corrupt) naming the table.
  void Load();
  // A record's reference as the old file stores it, as a block number; -1
  // when it names no block of the file.
  int32_t BlockOf(int32_t Reference) const;
  // Checks the chain of a live value from FirstBlock and claims its blocks
  // for it, its first block to carry Signature; raises KELVOR_MEMOCORRUPT when the chain
  // leaves the file, loops, meets another chain or has a bad length.
  void ClaimValue(int32_t FirstBlock, int32_t Signature);
  // Writes the new header and every block to Target.
  void CopyTo(TNewTableFile& Target, const TMD5Digest& Signature);

 private:
  struct TBlockInfo {
    int32_t Prev = 0;
    int32_t Next = 0;
    uint16_t Length = 0;
    uint8_t Owner = 0;  // 0 none, 1 the free chain, 2 a live value
    bool HasSignature = false;
    int32_t Signature = 0;
  };
  int64_t BlockOffset(int32_t Block) const {
    return kOldBlobHeaderSize + static_cast<int64_t>(Block - 1) * FOldBlockSize;
  }
  // A stored link of a block header or of the header (0 or a block number).
  int32_t LinkOf(int32_t Stored) const;
  [[noreturn]] void Corrupt() const;
  // The block as the current format stores it: the old bytes with the
  // links converted and the signature of a value's first block.
  void ConvertBlock(int32_t Number, std::vector<uint8_t>& Block) const;
  // Lays a value out again over its chain (see the top of this file).
  void ReflowValue(int32_t FirstBlock, TNewTableFile& Target);

  TOldTableFile& FFile;
  uint8_t FVersion;
  int32_t FOldBlockSize;
  int32_t FNewBlockSize;
  int32_t FBlockCount = 0;
  int32_t FUpdateStamp = 0;
  int32_t FNextFreeBlock = 0;
  std::vector<TBlockInfo> FBlocks;  // block n at n - 1
  std::vector<int32_t> FValueChains;  // the first blocks of the live values
};

}  // namespace kelvor

// The BLOB file of a table: a 512-byte header followed by blocks of the
// table's BLOB block size, numbered from 1. Each block carries an 18-byte
// header and a data area of D = block size - 18 bytes. A BLOB value is a chain
// of blocks linked both ways; free blocks form a chain of their own through
// their next links, headed by the file header. TBlobFile is the block cache's
// file kind for it and TBlock its buffer kind; the block header is kept beside
// the buffer, whose memory holds only the data area.
//
// Numbers read from the file are never trusted: a stored length above the
// data area, a link outside the file or a chain that loops raises KELVOR_MEMOCORRUPT where
// it is used, and a block image is accepted as read so that the repair can
// still see and cut a broken chain.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "foundation/base/md5.h"
#include "foundation/base/memory.h"
#include "foundation/engine/hooks.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/tables/repairlog.h"

namespace kelvor {

static_assert(std::endian::native == std::endian::little, "file layouts are little-endian");

inline constexpr uint8_t BlobFileVersion = 6;
inline constexpr int32_t BlobHeaderSize = 512;
inline constexpr int32_t BlockHeaderSize = 18;
// The block sizes a table may have (its data header holds the size).
inline constexpr int32_t MinBlobBlockSize = 64;
inline constexpr int32_t MaxBlobBlockSize = 65536;

// The file header, at offset 0 (packed, little-endian):
//   offset size
//        0    4  UpdateStamp      signed; raised each time the header is written
//        4    4  EmptySpace1      reserved, zero
//        8    1  VersionNum       6
//        9   16  FileSignature    MD5 digest of the engine's signature text
//       25    4  NextFreeBlock    signed; head of the free-block chain, 0 none
//       29    4  NextEndingBlock  signed; number of the next block appended;
//                                 the file holds NextEndingBlock - 1 blocks
//       33    1  IsDirty          set in memory on change; the file keeps the
//                                 value it had when written; cleared on read
//       34  478  EmptySpace       reserved, zero
#pragma pack(push, 1)
struct TBlobHeader {
  int32_t UpdateStamp;
  uint32_t EmptySpace1;
  uint8_t VersionNum;
  TMD5Digest FileSignature;
  int32_t NextFreeBlock;
  int32_t NextEndingBlock;
  uint8_t IsDirty;
  uint8_t EmptySpace[478];
};
#pragma pack(pop)
static_assert(sizeof(TBlobHeader) == BlobHeaderSize);
static_assert(offsetof(TBlobHeader, UpdateStamp) == 0);
static_assert(offsetof(TBlobHeader, EmptySpace1) == 4);
static_assert(offsetof(TBlobHeader, VersionNum) == 8);
static_assert(offsetof(TBlobHeader, FileSignature) == 9);
static_assert(offsetof(TBlobHeader, NextFreeBlock) == 25);
static_assert(offsetof(TBlobHeader, NextEndingBlock) == 29);
static_assert(offsetof(TBlobHeader, IsDirty) == 33);
static_assert(offsetof(TBlobHeader, EmptySpace) == 34);

// The header at the start of every block (packed, little-endian):
//   offset size
//        0    4  PrevNumber   signed; previous block of the value, 0 first
//        4    4  NextNumber   signed; next block of the value, 0 last; on a
//                             free block the next free block
//        8    2  Length       unsigned; data bytes used in this block
//       10    4  Signature    signed; first block: the value's signature,
//                             following blocks 0
//       14    4  TotalLength  signed; first block: length of the stored
//                             value, following blocks 0
// The D data bytes follow it; block n starts at 512 + (n - 1) x block size.
#pragma pack(push, 1)
struct TBlockHeader {
  int32_t PrevNumber;
  int32_t NextNumber;
  uint16_t Length;
  int32_t Signature;
  int32_t TotalLength;
};
#pragma pack(pop)
static_assert(sizeof(TBlockHeader) == BlockHeaderSize);
static_assert(offsetof(TBlockHeader, PrevNumber) == 0);
static_assert(offsetof(TBlockHeader, NextNumber) == 4);
static_assert(offsetof(TBlockHeader, Length) == 8);
static_assert(offsetof(TBlockHeader, Signature) == 10);
static_assert(offsetof(TBlockHeader, TotalLength) == 14);

class TBlobFile;
class TDataCursor;

// What the BLOB file needs of its table beyond what the cache needs.
class TBlobFileTable : public TBlockCacheTable {
 public:
  // The block size the table's data header gives.
  virtual int32_t BlobBlockSize() const = 0;
  // The table is enciphered: headers and blocks pass through the cipher of
  // its password.
  virtual bool Encrypted() const = 0;
  // The cipher state of the table's password; asked for only when Encrypted.
  virtual TCipherState& PasswordCipher() = 0;
  // The log through which the cursor running a check or repair hears of
  // findings; nullptr for none.
  virtual TRepairLog* RepairLog(TDataCursor* DataCursor) = 0;
};

// One cached block: the header beside the buffer, the data area in it. The
// buffer's Size follows Length (at most D).
class TBlock : public TCacheBuffer {
 public:
  explicit TBlock(TBlobFile& Owner, TBufferPlace Place = {});

  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  int32_t NextNumber() const { return FHeader.NextNumber; }
  uint16_t Length() const { return FHeader.Length; }
  int32_t Signature() const { return FHeader.Signature; }
  int32_t TotalLength() const { return FHeader.TotalLength; }
  // Setting a different value makes the block dirty.
  void SetPrevNumber(int32_t Value);
  void SetNextNumber(int32_t Value);
  void SetSignature(int32_t Value);
  void SetTotalLength(int32_t Value);
  // Also sets the buffer's Size; above D raises KELVOR_INVALIDBLOBLEN.
  void SetLength(int32_t Value);
  const TBlockHeader& Header() const { return FHeader; }

  // Copies min(LengthToGet, Length) data bytes from Offset to BlobBuffer and
  // answers that count. LengthToGet above D, or bytes asked beyond the data
  // area, raise KELVOR_INVALIDBLOBLEN; a stored Length above D raises KELVOR_MEMOCORRUPT.
  uint16_t GetBlockData(int32_t Offset, int32_t LengthToGet, void* BlobBuffer) const;
  // Puts LengthToSet bytes at Offset; Length becomes Offset + LengthToSet;
  // dirty. Bytes beyond the data area raise KELVOR_INVALIDBLOBLEN. Answers LengthToSet.
  uint16_t PutBlockData(int32_t Offset, int32_t LengthToSet, const void* BlobBuffer);
  // Length becomes Offset and the data from Offset on are zeroed; dirty.
  // Offset at or above D raises KELVOR_INVALIDBLOBLEN.
  void TruncateBlockData(int32_t Offset);

  // Clears the data and the header.
  void Initialize(uint8_t DefinitionPos) override;
  // Takes another block's data, header, Number and IsDirty.
  void Copy(const TCacheBuffer& ToCopy) override;
  // Unpacks a block image (deciphered first when the table is enciphered),
  // under the cache's offer protocol.
  bool Read(const uint8_t* ReadBuffer) override;
  // Packs the header and the whole data area into the block image, then
  // enciphers it when the table is enciphered.
  void Write(uint8_t* WriteBuffer) override;

 private:
  int32_t DataSize() const;

  TBlobFile& FBlobFile;
  TBlockHeader FHeader{};
};

// The chain walk of the BLOB file: a bad link or a loop raises KELVOR_MEMOCORRUPT.
class TBlockChainGuard : public TBlockChainWalk {
 public:
  explicit TBlockChainGuard(const TBlobFile& File);
};

class TBlobFile : public TBufferedFile {
 public:
  TBlobFile(TDataEngine& Engine, TBlobFileTable& DataTable);
  explicit TBlobFile(TBlobFileTable& DataTable);  // on GetDataEngine()

  // ---- File lifecycle ------------------------------------------------------

  // The table's name.
  AnsiString ProperFileName() const override;
  // Opens the file, reads the header and checks version (KELVOR_OLDVERSION for an older
  // known one, else KELVOR_BADSIGNATURE) and signature (KELVOR_BADSIGNATURE), then sets up the cache. A
  // failed open leaves the file closed. A block size outside 64..65536 in the
  // table's header raises KELVOR_HEADERCORRUPT.
  void OpenFile() override;
  // Creates the file with a fresh header in memory (dirty, not yet written).
  void CreateFile() override;

  // ---- Header --------------------------------------------------------------

  void ReadHeader() override;
  // Writes the header when ForceHeader or dirty, raising its stamp first.
  bool WriteHeader(bool ForceHeader) override;
  // Ends the file after its header and starts a fresh header.
  void ClearHeader() override;
  // KELVOR_HEADERCORRUPT unless NextFreeBlock is a valid block number and the file holds the
  // blocks the header counts.
  void CheckHeader() override;
  // Finds and (unless VerifyOnly) fixes a partial block at the end, a wrong
  // block count and a bad free-chain head, reporting each to Log. False when
  // anything was found.
  bool RepairHeader(TRepairLog* Log, bool VerifyOnly);
  bool RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) override;
  void GetHeader(TBlobHeader& Header) const { Header = FHeader; }
  // The header of a remote table, as the server sent it (nothing is read or
  // written here for such a table).
  void AssignRemoteHeader(const TBlobHeader& Header) { FHeader = Header; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }
  // The header in memory, taken before a journaled commit and given back
  // when it fails.
  TBlobHeader SaveCommitState() const { return FHeader; }
  void RestoreCommitState(const TBlobHeader& State) { FHeader = State; }

  // ---- Blocks --------------------------------------------------------------

  // NextFreeBlock when not 0, else NextEndingBlock.
  int32_t GetNextFreeBlockNumber() const;
  // Sets the free chain's head; dirty when changed.
  void SetNextFreeBlockNumber(int32_t Value);
  // 0, or 1 to IOBlocksUsed; only 0 while the file has no blocks.
  bool ValidBlockNumber(int32_t BlockNumber) const;
  // A zeroed, dirty block for a new value, held in Block: the free chain's
  // head (the chain checked once for bad links and loops before its first
  // block is reused), else a new block at the end. False when the table
  // changed under DataCursor (Block is then empty).
  [[nodiscard]] bool NewBlock(TBlockCacheCursor* DataCursor, THeldBlock<TBlock>& Block);
  // Block BlockNumber (1 to IOBlocksUsed, else KELVOR_MEMOCORRUPT) held in
  // Block. False when the table changed under DataCursor.
  [[nodiscard]] bool GetBlock(TBlockCacheCursor* DataCursor, int32_t BlockNumber, bool ReadAhead,
                THeldBlock<TBlock>& Block);

  // ---- Operations of the block cache ----------------------------------------

  TCacheBuffer* CreateBufferObject() override;
  [[noreturn]] void BufferCorruptError() override;
  void CheckMaximumSize() override;
  void IncIOBlocksUsed() override;
  int32_t GetMaxBuffers() override;
  int32_t GetReadAheadBuffers() override { return 1; }
  int32_t IOBlockSize() const override { return FBlockSize; }
  int32_t BufferSize() const override { return FBlockSize - BlockHeaderSize; }
  int64_t HeaderSize() const override { return BlobHeaderSize; }
  // NextEndingBlock - 1, kept within 0..INT32_MAX - 1 for a corrupt header.
  int32_t IOBlocksUsed() const final;
  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
  void SetLastUpdateStamp(int32_t Value) override { FHeader.UpdateStamp = Value; }
  void MarkHeaderDirty() override { FHeader.IsDirty = 1; }
  bool HeaderChanged() const override { return HeaderIsDirty(); }
  uint8_t BufferExpand() const override { return 32; }
  // The cursor's pending BLOB block count, at most ReadAheadBuffers.
  int32_t GetReadAheadCount(TBlockCacheCursor* DataCursor, uint8_t Direction) override;

  // ---- For the blocks ------------------------------------------------------

  TBlobFileTable& BlobTable() const { return FBlobTable; }
  // Block images in place, through the table password's cipher when the table
  // is enciphered (no effect otherwise).
  void Encipher(void* Buffer, size_t Size);
  void Decipher(void* Buffer, size_t Size);
  // A scratch area of one block for deciphering a read image.
  uint8_t* CipherArea();

 private:
  // Takes the block size from the table's header (KELVOR_HEADERCORRUPT when out of range).
  void AdoptBlockSize();
  void StartHeader();
  // Walks the whole free chain once before its first block is reused.
  bool CheckFreeChain(TBlockCacheCursor* DataCursor);

  TBlobFileTable& FBlobTable;
  TBlobHeader FHeader{};
  int32_t FBlockSize = 512;
  bool FFreeChainChecked = false;
  TBuffer FCipherArea;
};

}  // namespace kelvor

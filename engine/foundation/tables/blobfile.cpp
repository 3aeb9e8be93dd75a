// The BLOB file of a table and its blocks: header I/O, the block images with
// their headers, the free-block chain, and the header check and repair.
#include "foundation/tables/blobfile.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

// Block numbers are 32-bit: the last one a file may have.
constexpr int32_t MaxBlockNumber = INT32_MAX - 1;

}  // namespace

// ---------------------------------------------------------------------------
// TBlock
// ---------------------------------------------------------------------------

TBlock::TBlock(TBlobFile& Owner, TBufferPlace Place) : TCacheBuffer(Owner, Place), FBlobFile(Owner) { SetSize(0); }

int32_t TBlock::DataSize() const { return FBlobFile.BufferSize(); }

void TBlock::SetPrevNumber(int32_t Value) {
  if (FHeader.PrevNumber == Value) return;
  FHeader.PrevNumber = Value;
  SetIsDirty(true);
}

void TBlock::SetNextNumber(int32_t Value) {
  if (FHeader.NextNumber == Value) return;
  FHeader.NextNumber = Value;
  SetIsDirty(true);
}

void TBlock::SetSignature(int32_t Value) {
  if (FHeader.Signature == Value) return;
  FHeader.Signature = Value;
  SetIsDirty(true);
}

void TBlock::SetTotalLength(int32_t Value) {
  if (FHeader.TotalLength == Value) return;
  FHeader.TotalLength = Value;
  SetIsDirty(true);
}

void TBlock::SetLength(int32_t Value) {
  if (Value < 0 || Value > DataSize()) FBlobFile.RaiseTableError(KELVOR_INVALIDBLOBLEN);
  SetSize(Value);
  if (FHeader.Length == Value) return;
  FHeader.Length = static_cast<uint16_t>(Value);
  SetIsDirty(true);
}

uint16_t TBlock::GetBlockData(int32_t Offset, int32_t LengthToGet, void* BlobBuffer) const {
  const int32_t dataSize = DataSize();
  if (LengthToGet < 0 || LengthToGet > dataSize) FBlobFile.RaiseTableError(KELVOR_INVALIDBLOBLEN);
  // The stored length comes from the file: a block claiming more than its
  // data area holds is corrupt, not merely short.
  if (FHeader.Length > dataSize) FBlobFile.RaiseTableError(KELVOR_MEMOCORRUPT);
  const int32_t count = std::min<int32_t>(LengthToGet, FHeader.Length);
  if (Offset < 0 || Offset > dataSize - count) FBlobFile.RaiseTableError(KELVOR_INVALIDBLOBLEN);
  if (count > 0) std::memcpy(BlobBuffer, Buffer() + Offset, static_cast<size_t>(count));
  return static_cast<uint16_t>(count);
}

uint16_t TBlock::PutBlockData(int32_t Offset, int32_t LengthToSet, const void* BlobBuffer) {
  const int32_t dataSize = DataSize();
  if (LengthToSet < 0 || LengthToSet > dataSize || Offset < 0 || Offset > dataSize - LengthToSet) {
    FBlobFile.RaiseTableError(KELVOR_INVALIDBLOBLEN);
  }
  SetLength(Offset + LengthToSet);
  if (LengthToSet > 0) std::memcpy(Buffer() + Offset, BlobBuffer, static_cast<size_t>(LengthToSet));
  SetIsDirty(true);
  return static_cast<uint16_t>(LengthToSet);
}

void TBlock::TruncateBlockData(int32_t Offset) {
  const int32_t dataSize = DataSize();
  if (Offset < 0 || Offset >= dataSize) FBlobFile.RaiseTableError(KELVOR_INVALIDBLOBLEN);
  SetLength(Offset);
  std::memset(Buffer() + Offset, 0, static_cast<size_t>(dataSize - Offset));
  SetIsDirty(true);
}

void TBlock::Initialize(uint8_t DefinitionPos) {
  TCacheBuffer::Initialize(DefinitionPos);
  FHeader = TBlockHeader{};
  SetSize(0);
}

void TBlock::Copy(const TCacheBuffer& ToCopy) {
  const auto* other = dynamic_cast<const TBlock*>(&ToCopy);
  if (other == nullptr || other->DataSize() != DataSize()) {
    TCacheBuffer::Copy(ToCopy);
    return;
  }
  std::memcpy(Buffer(), other->Buffer(), static_cast<size_t>(DataSize()));
  FHeader = other->FHeader;
  SetSize(other->Size());
  SetNumber(other->Number());
  SetIsDirty(other->IsDirty());
  MarkChanged();
}

bool TBlock::Read(const uint8_t* ReadBuffer) {
  if (UseCount() > 0 || IsDirty() || ReadFlag()) {
    // Only the one read in progress when the block was written is refused.
    SetReadFlag(false);
    return false;
  }
  const int32_t blockSize = FBlobFile.IOBlockSize();
  const uint8_t* image = ReadBuffer;
  if (FBlobFile.BlobTable().Encrypted()) {
    uint8_t* plain = FBlobFile.CipherArea();
    std::memcpy(plain, ReadBuffer, static_cast<size_t>(blockSize));
    FBlobFile.Decipher(plain, static_cast<size_t>(blockSize));
    image = plain;
  }
  std::memcpy(&FHeader, image, BlockHeaderSize);
  std::memcpy(Buffer(), image + BlockHeaderSize, static_cast<size_t>(DataSize()));
  // The stored length is checked where the data are used (GetBlockData), so
  // the repair can still read the block and cut the chain there.
  SetSize(std::min<int32_t>(FHeader.Length, DataSize()));
  SetIsDirty(false);
  return true;
}

void TBlock::Write(uint8_t* WriteBuffer) {
  const int32_t blockSize = FBlobFile.IOBlockSize();
  std::memcpy(WriteBuffer, &FHeader, BlockHeaderSize);
  // The whole data area, whatever Length says.
  std::memcpy(WriteBuffer + BlockHeaderSize, Buffer(), static_cast<size_t>(DataSize()));
  FBlobFile.Encipher(WriteBuffer, static_cast<size_t>(blockSize));
  SetWriteFlag(false);
  SetIsDirty(false);
}

// ---------------------------------------------------------------------------
// TBlockChainGuard
// ---------------------------------------------------------------------------

TBlockChainGuard::TBlockChainGuard(const TBlobFile& File) : TBlockChainWalk(File, KELVOR_MEMOCORRUPT) {}

// ---------------------------------------------------------------------------
// TBlobFile: lifecycle
// ---------------------------------------------------------------------------

TBlobFile::TBlobFile(TDataEngine& Engine, TBlobFileTable& DataTable)
    : TBufferedFile(Engine, DataTable), FBlobTable(DataTable) {}

TBlobFile::TBlobFile(TBlobFileTable& DataTable) : TBufferedFile(DataTable), FBlobTable(DataTable) {}

AnsiString TBlobFile::ProperFileName() const { return FBlobTable.ProperTableName(); }

void TBlobFile::AdoptBlockSize() {
  const int32_t size = FBlobTable.BlobBlockSize();
  if (size < MinBlobBlockSize || size > MaxBlobBlockSize) RaiseTableError(KELVOR_HEADERCORRUPT);
  // Cached blocks of another size would be packed into the wrong places.
  if (size != FBlockSize) FreeBuffers();
  FBlockSize = size;
}

void TBlobFile::StartHeader() {
  FHeader = TBlobHeader{};
  FHeader.VersionNum = BlobFileVersion;
  FHeader.FileSignature = DataEngine().SignatureDigest();
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = 1;
  FFreeChainChecked = false;
}

void TBlobFile::OpenFile() {
  AdoptBlockSize();
  TBufferedFile::OpenFile();
  TUndoOnError close([this] { CloseFile(); });
  FHeader = TBlobHeader{};
  ReadHeader();
  const uint8_t version = FHeader.VersionNum;
  if (version != BlobFileVersion) {
    RaiseTableError(TDataEngine::ValidVersion(version) ? KELVOR_OLDVERSION : KELVOR_BADSIGNATURE);
  }
  const TMD5Digest signature = FHeader.FileSignature;
  if (!DataEngine().AcceptsSignature(signature)) RaiseTableError(KELVOR_BADSIGNATURE);
  InitializeBuffers();
  close.Done();
}

void TBlobFile::CreateFile() {
  AdoptBlockSize();
  FreeBuffers();
  TBufferedFile::CreateFile();
  StartHeader();
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

void TBlobFile::ReadHeader() {
  TBlobHeader header;
  ReadAt(0, &header, BlobHeaderSize);
  Decipher(&header, sizeof header);
  header.IsDirty = 0;
  FHeader = header;
  FFreeChainChecked = false;
  MeasureFileFor(&header, sizeof header);
}

bool TBlobFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && FHeader.IsDirty == 0) return false;
  TBlobHeader image = FHeader;
  image.UpdateStamp = NextUpdateStamp(image.UpdateStamp);
  const int32_t stamp = image.UpdateStamp;
  Encipher(&image, sizeof image);
  WriteAt(0, &image, BlobHeaderSize);
  FHeader.UpdateStamp = stamp;
  FHeader.IsDirty = 0;
  FBlobTable.SetWrittenTo(true);
  return true;
}

void TBlobFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = BlobFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  MarkHeaderDirty();
  FFreeChainChecked = false;
}

void TBlobFile::CheckHeader() {
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseTableError(KELVOR_HEADERCORRUPT);
  // The block count is trusted by every append: a count the file cannot
  // hold would make new blocks land far past its end. Blocks reach the file
  // before the header does, so a sound file is never shorter than its count.
  const int64_t ending = FHeader.NextEndingBlock;
  const int64_t blocks = std::max<int64_t>(0, GetSize() - BlobHeaderSize) / FBlockSize;
  if (ending < 1 || ending - 1 > blocks) RaiseTableError(KELVOR_HEADERCORRUPT);
}

bool TBlobFile::RepairHeader(TDataCursor* DataCursor, bool VerifyOnly) {
  return RepairHeader(FBlobTable.RepairLog(DataCursor), VerifyOnly);
}

bool TBlobFile::RepairHeader(TRepairLog* Log, bool VerifyOnly) {
  bool valid = true;
  auto report = [&](const char* Finding) {
    valid = false;
    if (Log != nullptr) Log->DoLog(AnsiString(Finding) + (VerifyOnly ? "" : ", error fixed"));
  };

  int64_t size = GetSize();
  const int64_t remainder = size > BlobHeaderSize ? (size - BlobHeaderSize) % FBlockSize : 0;
  if (remainder != 0) {
    report("BLOB blocks not aligned on even block size boundaries");
    if (!VerifyOnly) TruncateAt(size - remainder);  // cuts the partial block at the end
    size -= remainder;
  }

  const int64_t blocks = std::max<int64_t>(0, size - BlobHeaderSize) / FBlockSize;
  const int32_t ending = static_cast<int32_t>(std::min<int64_t>(blocks, MaxBlockNumber) + 1);
  if (FHeader.NextEndingBlock != ending) {
    report("Physical BLOB block count not correct");
    if (!VerifyOnly) FHeader.NextEndingBlock = ending;
  }

  // Against the blocks the file really holds, so that verifying finds what
  // repairing fixes even while the stored count is wrong.
  const int32_t head = FHeader.NextFreeBlock;
  if (head != 0 && (head < 1 || head >= ending)) {
    report("Invalid free BLOB block pointer in header");
    if (!VerifyOnly) FHeader.NextFreeBlock = 0;
  }

  if (!VerifyOnly) {
    FHeader.VersionNum = BlobFileVersion;
    MarkHeaderDirty();
    FFreeChainChecked = false;
    MeasureFile();
  }
  return valid;
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

int32_t TBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t Value) {
  if (FHeader.NextFreeBlock == Value) return;
  FHeader.NextFreeBlock = Value;
  MarkHeaderDirty();
  FFreeChainChecked = false;
}

bool TBlobFile::ValidBlockNumber(int32_t BlockNumber) const {
  if (BlockNumber == 0) return true;
  if (FHeader.NextEndingBlock == 1) return false;
  return BlockNumber >= 1 && BlockNumber <= IOBlocksUsed();
}

int32_t TBlobFile::IOBlocksUsed() const {
  const int64_t used = static_cast<int64_t>(FHeader.NextEndingBlock) - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(used, 0, MaxBlockNumber));
}

bool TBlobFile::GetBlock(TBlockCacheCursor* DataCursor, int32_t BlockNumber, bool ReadAhead,
                         THeldBlock<TBlock>& Block) {
  Block.Release();
  if (BlockNumber < 1 || BlockNumber > IOBlocksUsed()) BufferCorruptError();
  return GetBuffer(DataCursor, 0, BlockNumber, ReadAhead, ReadAhead ? rdForward : rdNone, Block);
}

bool TBlobFile::CheckFreeChain(TBlockCacheCursor* DataCursor) {
  TBlockChainGuard guard(*this);
  for (int32_t number = FHeader.NextFreeBlock; number != 0;) {
    guard.Step(number);
    THeldBlock<TBlock> block;
    if (!GetBlock(DataCursor, number, false, block)) return false;
    number = block->NextNumber();
  }
  FFreeChainChecked = true;
  return true;
}

bool TBlobFile::NewBlock(TBlockCacheCursor* DataCursor, THeldBlock<TBlock>& Block) {
  Block.Release();
  if (FHeader.NextEndingBlock < 1) RaiseTableError(KELVOR_HEADERCORRUPT);
  const int32_t head = FHeader.NextFreeBlock;
  THeldBlock<TBlock> block;
  if (head != 0) {
    if (!FFreeChainChecked && !CheckFreeChain(DataCursor)) return false;
    if (!GetBlock(DataCursor, head, false, block)) return false;
    const int32_t next = block->NextNumber();
    // A free block someone holds, or a link the chain check did not see, is
    // a chain changed under us: reusing the block could overwrite a value.
    if (block->UseCount() > 1 || next == head || !ValidBlockNumber(next)) BufferCorruptError();
    // Taking the head leaves the rest of the checked chain as it was.
    FHeader.NextFreeBlock = next;
    MarkHeaderDirty();
    block->Initialize(0);
  } else {
    // The cache hands a block appended at the end out zeroed and
    // initialised already.
    if (!GetBuffer(DataCursor, 0, IOBlocksUsed() + 1, false, rdNone, block)) return false;
  }
  // Dirty, so that the zeroed block (and a grown file) reaches the disk.
  block->SetIsDirty(true);
  Block = std::move(block);
  return true;
}

// ---------------------------------------------------------------------------
// Operations of the block cache
// ---------------------------------------------------------------------------

// The data area never grows beyond BufferSize: it fits behind the object.
TCacheBuffer* TBlobFile::CreateBufferObject() { return PlaceBufferObject<TBlock>(*this); }

void TBlobFile::BufferCorruptError() { RaiseTableError(KELVOR_MEMOCORRUPT); }

void TBlobFile::CheckMaximumSize() {
  if (FileSize() > DataEngine().MaximumFileSize() || IOBlocksUsed() >= MaxBlockNumber) {
    RaiseTableError(KELVOR_TABLEFULL);
  }
}

void TBlobFile::IncIOBlocksUsed() {
  // The cache checked the limit (CheckMaximumSize) before the append.
  FHeader.NextEndingBlock = static_cast<int32_t>(static_cast<uint32_t>(FHeader.NextEndingBlock) + 1u);
  MarkHeaderDirty();
}

int32_t TBlobFile::GetMaxBuffers() {
  const int32_t count = DataEngine().MaxBlobBufferCount();
  const int64_t dataSize = BufferSize();
  if (dataSize <= 0) return count;
  const int64_t bySize = DataEngine().MaxBlobBufferSize() / (dataSize + static_cast<int64_t>(sizeof(TBlock)));
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(bySize, count)));
}

int32_t TBlobFile::GetReadAheadCount(TBlockCacheCursor* DataCursor, uint8_t /*Direction*/) {
  if (DataCursor == nullptr) return 1;
  return std::clamp(DataCursor->BlobReadAheadCount(ReadAheadBuffers()), 1, std::max(1, ReadAheadBuffers()));
}

// ---------------------------------------------------------------------------
// For the blocks
// ---------------------------------------------------------------------------

void TBlobFile::Encipher(void* Buffer, size_t Size) {
  if (!FBlobTable.Encrypted()) return;
  DataEngine().Hooks().Encrypt(FBlobTable.PasswordCipher(), Buffer, Size);
}

void TBlobFile::Decipher(void* Buffer, size_t Size) {
  if (!FBlobTable.Encrypted()) return;
  DataEngine().Hooks().Decrypt(FBlobTable.PasswordCipher(), Buffer, Size);
}

uint8_t* TBlobFile::CipherArea() {
  if (FCipherArea.Size() < FBlockSize) FCipherArea.Resize(FBlockSize);
  return FCipherArea.Data();
}

}  // namespace kelvor

// The BLOB file against real files in a private folder: header and block
// layouts byte by byte, blocks written and read back across a reopen, the
// free chain and its checks, corrupt lengths, offsets and links refused with
// KELVOR_MEMOCORRUPT, open and header checks, the repair, enciphered tables, and random
// file contents that may only ever produce engine errors.
#include "foundation/tables/blobfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/unaligned.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "fakecachetable.h"
#include "testsupport.h"

namespace kelvor {
namespace blobfile_test {
namespace {

namespace fs = std::filesystem;

// Keeps repair messages in the order they arrive, so a test can compare wording and sequence in
// one step. The list grows from run to run until a test clears it, as the repair test does between
// its passes.
class TRecordingLog : public TRepairLog {
 public:
  void DoLog(const AnsiString& Message) override { Lines.push_back(Message); }
  std::vector<AnsiString> Lines;
};

// The table that a TBlobFile asks for its block size, cipher and repair log. BlockSize and Cipher
// are plain members, and a test sets them before it creates or opens a file, because the block
// layout and the enciphering follow from them.
class TFakeBlobTable : public TFakeCacheTable<TBlobFileTable> {
 public:
  TFakeBlobTable() { TableName = "Anlagen"; }
  int32_t BlobBlockSize() const override { return BlockSize; }
  bool Encrypted() const override { return Cipher.has_value(); }
  // Dereferences the optional, so it may be called only while Encrypted() is true, that is after
  // SetPassword.
  TCipherState& PasswordCipher() override { return *Cipher; }
  // The cursor is ignored, so a repair started with a null cursor still reports into Log.
  TRepairLog* RepairLog(TDataCursor*) override { return &Log; }

  // Enciphers the table's files with a key made from Password.
  void SetPassword(const std::string& Password) {
    // The key is the 16-byte MD5 digest of the password, not the password itself. Once Cipher is
    // set, Encrypted() answers true.
    TMD5Digest key;
    MD5String(Password, key);
    Cipher = GetDataEngine().Hooks().CryptoInit(&key, sizeof key);
  }

  int32_t BlockSize = 512;
  std::optional<TCipherState> Cipher;
  TRecordingLog Log;
};

// Writes the value's raw bytes at an offset that need not be aligned, such as 25 or 29 in the
// header. Nothing is checked here: At plus the size of T must lie within Bytes. T sets how many
// bytes are overwritten.
template <typename T>
void Store(std::vector<uint8_t>& Bytes, size_t At, T Value) {
  std::memcpy(Bytes.data() + At, &Value, sizeof Value);
}

// Repeatable test bytes, reduced modulo 256. With Seed 3 they begin 3, 16, 29, and byte 7 is 3 +
// 91 + 1 = 95. The i / 7 term keeps the sequence from simply repeating after 256 bytes, so shifted
// data shows up in a comparison.
std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<uint8_t>(Seed + i * 13 + i / 7);
  return bytes;
}

// Gives each test its own folder, table and engine user. The helpers split into those that work
// through a TBlobFile (Create, Open, Close, New, Get) and those that change the raw bytes on disk
// (Patch, PatchValue, SetFileBytes). The raw ones are used while no TBlobFile has the file open,
// so that the next Open reads what they wrote.
class BlobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine may already be initialized when a test starts, so it is asked first.
    if (!FEngine.Engine().Initialized()) FEngine.Engine().Initialize("kelvor.lck");
    std::string pattern = (fs::temp_directory_path() / "kelvor-blob-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern, which afterwards holds the real folder
    // name. A failure here is fatal, so the test body does not run without a folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The slash is needed because Path() appends the file name directly.
    FFolder = pattern + "/";
  }
  void TearDown() override {
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }

  AnsiString Path() const { return FFolder + "anlagen.blb"; }

  // Creates the file with its header written and the cache set up.
  void Create(TBlobFile& File) {
    // The header goes to disk before the cache is set up, so a file closed right after Create
    // already has its full 512 bytes, which NewFileHeaderOnDisk relies on.
    File.SetFileName(Path());
    File.CreateFile();
    File.WriteHeader(true);
    File.InitializeBuffers();
  }
  // Opening checks the header's size, version and signature but not its block count or free chain
  // head. Tests can therefore open a file with wrong numbers and see how CheckHeader, RepairHeader
  // or the block calls react.
  void Open(TBlobFile& File) {
    File.SetFileName(Path());
    File.OpenFile();
  }
  // Flushes blocks and header, then closes.
  void Close(TBlobFile& File) {
    // Blocks go before the header, so the count on disk does not run ahead of the blocks. A header
    // counting too few blocks passes CheckHeader, while one counting blocks the file lacks is
    // refused.
    File.FlushBuffers();
    // With false, a header that has not changed is not written, so closing an untouched file
    // leaves its bytes as they were.
    File.WriteHeader(false);
    File.CloseFile();
  }

  // Takes a block from the free chain or appends one, and passes the hold on to the caller. The
  // holder gives the block back when it is released or destroyed, so a temporary such as
  // New(file)->Number() holds it just for that statement.
  THeldBlock<TBlock> New(TBlobFile& File) {
    THeldBlock<TBlock> block;
    EXPECT_TRUE(File.NewBlock(nullptr, block));
    return block;
  }
  THeldBlock<TBlock> Get(TBlobFile& File, int32_t Number) {
    THeldBlock<TBlock> block;
    EXPECT_TRUE(File.GetBlock(nullptr, Number, false, block));
    return block;
  }

  // A file of `Count` blocks, block n holding n bytes of the value n and
  // pointing at links[n - 1] (0 when links is short).
  void MakeBlocks(int32_t Count, const std::vector<int32_t>& Links = {}) {
    // Creating the file again replaces an earlier one, which lets tests call this once per case in
    // a loop. A Count of 0 leaves a file with nothing but its header.
    TBlobFile file(Table);
    Create(file);
    for (int32_t n = 1; n <= Count; ++n) {
      THeldBlock<TBlock> block = New(file);
      // A fresh file has no free chain, so blocks are appended as 1, 2, 3 and so on. The assertion
      // guards the patch offsets and links that tests derive from these numbers; when it fails it
      // leaves MakeBlocks, not the calling test.
      ASSERT_EQ(block->Number(), n);
      const std::vector<uint8_t> data(static_cast<size_t>(n), static_cast<uint8_t>(n));
      block->PutBlockData(0, n, data.data());
      // Links counts from 0 and blocks from 1: {0, 0, 0, 2, 0} makes block 4 point at block 2 and
      // leaves the others without a successor. The header's free chain head stays 0, so a test
      // must set it to turn such links into a free chain.
      if (static_cast<size_t>(n) <= Links.size()) block->SetNextNumber(Links[static_cast<size_t>(n - 1)]);
      block.Release();
    }
    Close(file);
  }

  std::vector<uint8_t> FileBytes() const { return ReadFileBytes(Path()); }
  void SetFileBytes(const std::vector<uint8_t>& Bytes) const { WriteFileBytes(Path(), Bytes); }
  // Changes bytes of the file in place.
  void Patch(size_t At, const std::vector<uint8_t>& Bytes) const {
    std::vector<uint8_t> all = FileBytes();
    // A patch may not lengthen the file, since the file size decides how many blocks are present.
    ASSERT_LE(At + Bytes.size(), all.size());
    std::memcpy(all.data() + At, Bytes.data(), Bytes.size());
    SetFileBytes(all);
  }
  // Name T explicitly when the field is narrower than int. The stored length takes two bytes at
  // offset 8, so a plain 495 would write four bytes and also overwrite half of the signature at
  // offset 10.
  template <typename T>
  void PatchValue(size_t At, T Value) const {
    std::vector<uint8_t> bytes(sizeof Value);
    std::memcpy(bytes.data(), &Value, sizeof Value);
    Patch(At, bytes);
  }
  // Blocks count from 1 and follow the 512-byte header. With 512-byte blocks, block 2 starts at
  // 512 + 1 * 512 = 1024; with 100-byte blocks it starts at 612. The table's current BlockSize
  // must be the one the file was made with.
  size_t BlockAt(int32_t Number) const {
    return 512 + static_cast<size_t>(Number - 1) * static_cast<size_t>(Table.BlockSize);
  }

  // Declared before Table, so the engine user is destroyed after it.
  TEngineInstanceUser FEngine;
  std::string FFolder;
  TFakeBlobTable Table;
};

// ---- Layouts -------------------------------------------------------------------

TEST_F(BlobFileTest, HeaderLayoutIsPinnedByteByByte) {
  // The nonzero fields carry distinct byte values, so a swapped field, a padding byte or another
  // byte order changes the image. The signature starts at the odd offset 9, which puts the free
  // chain head at 25, NextEndingBlock at 29 and the dirty mark at 33. The patches in the later
  // tests depend on these offsets.
  TBlobHeader header{};
  header.UpdateStamp = 0x04030201;
  header.EmptySpace1 = 0;
  header.VersionNum = 6;
  header.FileSignature = TMD5Digest{0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C};
  header.NextFreeBlock = 0x24232221;
  header.NextEndingBlock = 0x28272625;
  header.IsDirty = 1;
  std::vector<uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);

  std::vector<uint8_t> expected(512, 0);
  const uint8_t head[] = {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 6,
                          0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                          0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
                          0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 1};
  std::memcpy(expected.data(), head, sizeof head);
  // Comparing whole vectors also pins the size of the structure to 512 bytes and its remainder to
  // zero.
  EXPECT_EQ(bytes, expected);
}

TEST_F(BlobFileTest, BlockHeaderLayoutIsPinnedByteByByte) {
  // The values are chosen so that byte i holds i + 1. This fixes the previous link at 0, the next
  // link at 4, the length at 8, the signature at 10 and the total length at 14. The 18 bytes leave
  // 512 - 18 = 494 for data.
  TBlockHeader header{};
  header.PrevNumber = 0x04030201;
  header.NextNumber = 0x08070605;
  header.Length = 0x0A09;
  header.Signature = 0x0E0D0C0B;
  header.TotalLength = 0x1211100F;
  uint8_t bytes[18];
  std::memcpy(bytes, &header, sizeof bytes);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(bytes[i], i + 1) << "byte " << i;
}

TEST_F(BlobFileTest, NewFileHeaderOnDisk) {
  TBlobFile file(Table);
  Create(file);
  file.CloseFile();
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(LoadUnaligned<int32_t>(&bytes[0]), 1);   // stamp raised by the write
  EXPECT_EQ(LoadUnaligned<uint32_t>(&bytes[4]), 0u);
  EXPECT_EQ(bytes[8], 6);
  EXPECT_EQ(std::memcmp(&bytes[9], &GetDataEngine().SignatureDigest(), 16), 0);
  EXPECT_EQ(LoadUnaligned<int32_t>(&bytes[25]), 0);  // no free chain
  // NextEndingBlock is the number the next appended block would get, one more than IOBlocksUsed().
  // An empty file therefore stores 1, and a file of two blocks stores 3.
  EXPECT_EQ(LoadUnaligned<int32_t>(&bytes[29]), 1);  // no blocks yet
  EXPECT_EQ(bytes[33], 1);                  // dirty when written
  for (size_t i = 34; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_TRUE(Table.Written);
}

// ---- Blocks through a real file -------------------------------------------------

TEST_F(BlobFileTest, BlocksSurviveCloseAndReopenByteForByte) {
  const std::vector<uint8_t> first = Pattern(494, 3);   // fills a 512-byte block
  const std::vector<uint8_t> second = Pattern(100, 9);
  {
    TBlobFile file(Table);
    Create(file);
    EXPECT_EQ(file.BufferSize(), 494);
    THeldBlock<TBlock> a = New(file);
    THeldBlock<TBlock> b = New(file);
    ASSERT_EQ(a->Number(), 1);
    ASSERT_EQ(b->Number(), 2);
    EXPECT_EQ(a->PutBlockData(0, 494, first.data()), 494);
    EXPECT_EQ(b->PutBlockData(0, 100, second.data()), 100);
    // The links, signature and total length are stored as given; PutBlockData does not derive
    // them. 594 is the 494 bytes of the first block plus the 100 of the second.
    a->SetNextNumber(2);
    a->SetSignature(77);
    a->SetTotalLength(594);
    b->SetPrevNumber(1);
    a.Release();
    b.Release();
    EXPECT_EQ(file.IOBlocksUsed(), 2);
    Close(file);
  }

  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 512u + 2 * 512u);
  EXPECT_EQ(LoadUnaligned<int32_t>(&bytes[29]), 3);
  const uint8_t* a = &bytes[512];
  EXPECT_EQ(LoadUnaligned<int32_t>(a + 0), 0);
  EXPECT_EQ(LoadUnaligned<int32_t>(a + 4), 2);
  EXPECT_EQ(LoadUnaligned<uint16_t>(a + 8), 494);
  EXPECT_EQ(LoadUnaligned<int32_t>(a + 10), 77);
  EXPECT_EQ(LoadUnaligned<int32_t>(a + 14), 594);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), a + 18));
  const uint8_t* b = &bytes[1024];
  EXPECT_EQ(LoadUnaligned<int32_t>(b + 0), 1);
  EXPECT_EQ(LoadUnaligned<int32_t>(b + 4), 0);
  EXPECT_EQ(LoadUnaligned<uint16_t>(b + 8), 100);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), b + 18));
  // The data ends at 18 + 100 = 118. The rest of the block must be zero on disk, so no leftover
  // memory reaches the file.
  EXPECT_TRUE(std::all_of(b + 118, b + 512, [](uint8_t C) { return C == 0; }));

  TBlobFile file(Table);
  Open(file);
  EXPECT_EQ(file.IOBlocksUsed(), 2);
  THeldBlock<TBlock> reread = Get(file, 1);
  std::vector<uint8_t> out(494);
  EXPECT_EQ(reread->GetBlockData(0, 494, out.data()), 494);
  EXPECT_EQ(out, first);
  EXPECT_EQ(reread->NextNumber(), 2);
  EXPECT_EQ(reread->Signature(), 77);
  EXPECT_EQ(reread->TotalLength(), 594);
  reread.Release();
  reread = Get(file, 2);
  // Asking for the whole data area is allowed and yields just the stored length. The tail of out
  // still holds bytes of the first block, which is why only the first 100 are compared.
  EXPECT_EQ(reread->GetBlockData(0, 494, out.data()), 100);  // only Length bytes
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out.begin()));
  EXPECT_EQ(reread->PrevNumber(), 1);
  reread.Release();
  // Nothing changed: closing writes nothing and the file stays as it was.
  Close(file);
  EXPECT_EQ(FileBytes(), bytes);
}

TEST_F(BlobFileTest, TransfersBeyondTheDataAreaAreRefused) {
  TBlobFile file(Table);
  Create(file);
  THeldBlock<TBlock> block = New(file);
  // 600 bytes, so the source is long enough for the largest request in the cases and a failure can
  // only concern the block.
  std::vector<uint8_t> data(600, 1);
  struct TCase {
    int32_t Offset;
    int32_t Count;
  };
  // 494 bytes fit a 512-byte block; 495 do not, nor do any bytes past it.
  for (const TCase& c : {TCase{0, 495}, TCase{1, 494}, TCase{494, 1}, TCase{-1, 10}, TCase{0, -1},
                         TCase{400, 100}}) {
    // The sum decides, not the offset or the count alone: 400 + 100 = 500 exceeds 494 although
    // both parts fit. Negative values are refused as well.
    EXPECT_EQ(ErrorOf([&] { block->PutBlockData(c.Offset, c.Count, data.data()); }), KELVOR_INVALIDBLOBLEN)
        << c.Offset << "+" << c.Count;
  }
  // The write ends exactly at 490 + 4 = 494, and the length becomes that end although nothing was
  // written before offset 490.
  EXPECT_EQ(block->PutBlockData(490, 4, data.data()), 4);
  EXPECT_EQ(block->Length(), 494);
  EXPECT_EQ(ErrorOf([&] { block->GetBlockData(0, 495, data.data()); }), KELVOR_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorOf([&] { block->GetBlockData(1, 494, data.data()); }), KELVOR_INVALIDBLOBLEN);
  // Truncating to the current length is refused; the new length of 10 below is accepted.
  EXPECT_EQ(ErrorOf([&] { block->TruncateBlockData(494); }), KELVOR_INVALIDBLOBLEN);
  block->TruncateBlockData(10);
  EXPECT_EQ(block->Length(), 10);
  EXPECT_EQ(block->Size(), 10);
  // This byte was 1 before the cut. Truncating clears the bytes it drops, so old data does not
  // linger behind the shorter length.
  EXPECT_EQ(block->Buffer()[490], 0);
  block.Release();
}

TEST_F(BlobFileTest, StoredLengthAboveTheDataAreaIsCorrupt) {
  MakeBlocks(2);
  // Byte 1024 + 8 = 1032, where block 2 keeps its length. 495 is the smallest length that no
  // longer fits.
  PatchValue<uint16_t>(BlockAt(2) + 8, 495);
  TBlobFile file(Table);
  Open(file);
  THeldBlock<TBlock> block = Get(file, 2);  // the repair must still be able to see it
  EXPECT_EQ(block->Length(), 495);
  // Size() stays within the data area even when the stored length does not, so code that goes by
  // Size() stays inside the buffer.
  EXPECT_LE(block->Size(), 494);
  std::vector<uint8_t> out(494);
  // The request itself fits, so the error names a corrupt file and not a bad request.
  EXPECT_EQ(ErrorOf([&] { block->GetBlockData(0, 494, out.data()); }), KELVOR_MEMOCORRUPT);
  block.Release();
}

TEST_F(BlobFileTest, BlocksOutsideTheFileAreRefused) {
  MakeBlocks(3);
  TBlobFile file(Table);
  Open(file);
  // Valid numbers here are 1 to 3. 0 means no block in a link and cannot be fetched, 4 is the
  // number the next appended block would get, and the extremes would show an overflow in the
  // offset arithmetic.
  for (int32_t number : {0, -1, 4, INT32_MIN, INT32_MAX}) {
    THeldBlock<TBlock> block;
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.GetBlock(nullptr, number, false, block)); }), KELVOR_MEMOCORRUPT) << number;
    EXPECT_FALSE(block);
  }
  EXPECT_EQ(file.IOBlocksUsed(), 3);  // block 4 was not appended
}

TEST_F(BlobFileTest, ChainGuardStopsAtLoopsAndBadLinks) {
  MakeBlocks(3);
  TBlobFile file(Table);
  Open(file);
  // A chain that visits no block twice has at most as many links as the file has blocks, so three
  // blocks allow three steps.
  TBlockChainGuard guard(file);
  guard.Step(1);
  guard.Step(2);
  guard.Step(3);
  EXPECT_EQ(ErrorOf([&] { guard.Step(1); }), KELVOR_MEMOCORRUPT);  // a fourth link in 3 blocks
  // The first guard has used up its steps. A fresh one shows that a bad number is refused on the
  // very first step.
  TBlockChainGuard other(file);
  EXPECT_EQ(ErrorOf([&] { other.Step(4); }), KELVOR_MEMOCORRUPT);
  EXPECT_EQ(ErrorOf([&] { other.Step(-2); }), KELVOR_MEMOCORRUPT);
}

TEST_F(BlobFileTest, ACountBeyondTheFileBoundsEveryWalkByTheBlocksTheFileHolds) {
  // Three blocks whose free chain runs in a circle, under a header counting
  // a million blocks: as a repair opens it (no header check).
  MakeBlocks(3, {2, 3, 1});
  PatchValue<int32_t>(25, 1);          // free chain head
  PatchValue<int32_t>(29, 1'000'001);  // NextEndingBlock
  const auto size = FileBytes().size();
  TBlobFile file(Table);
  Open(file);
  // IOBlocksUsed() goes by the header, 1,000,001 - 1, while BlocksPresent() goes by the file:
  // (2048 - 512) / 512 = 3. Limits on walks must use the second.
  EXPECT_EQ(file.IOBlocksUsed(), 1'000'000);
  EXPECT_EQ(file.BlocksPresent(), 3);
  // The walk round the circle stops after the third link, not after a
  // million.
  TBlockChainGuard guard(file);
  for (int32_t n : {1, 2, 3}) guard.Step(n);
  EXPECT_EQ(ErrorOf([&] { guard.Step(1); }), KELVOR_MEMOCORRUPT);
  THeldBlock<TBlock> block;
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.NewBlock(nullptr, block)); }), KELVOR_MEMOCORRUPT);
  // A block the header counts but the file lacks is corrupt, and nothing is
  // appended behind the hole.
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.GetBlock(nullptr, 4, false, block)); }), KELVOR_MEMOCORRUPT);
  // With the chain head at 0, NewBlock would append instead of reuse. The header would make that
  // block 1,000,001, far behind the three real ones, so it is refused.
  file.SetNextFreeBlockNumber(0);
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.NewBlock(nullptr, block)); }), KELVOR_MEMOCORRUPT);
  // Neither blocks nor header are written here, so the head set to 0 is dropped and the next Open
  // meets the same circle and count as before.
  file.FreeBuffers();
  file.CloseFile();
  EXPECT_EQ(FileBytes().size(), size);

  // The checked open refuses the count; a repair sets it from the file, and
  // then the file may grow again.
  Open(file);
  EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), KELVOR_HEADERCORRUPT);
  // A null log is allowed. The result is false because faults were found, even though they have
  // been repaired.
  EXPECT_FALSE(file.RepairHeader(static_cast<TRepairLog*>(nullptr), false));
  EXPECT_EQ(file.IOBlocksUsed(), 3);
  EXPECT_EQ(file.BlocksPresent(), 3);
  // With head 0 there is no chain to walk, so New appends, and the repaired count makes that block
  // 3 + 1 = 4.
  file.SetNextFreeBlockNumber(0);
  THeldBlock<TBlock> appended = New(file);
  EXPECT_EQ(appended->Number(), 4);
  appended.Release();
  file.FreeBuffers();
  file.CloseFile();
}

TEST_F(BlobFileTest, ErrorsNameTheTableAndItsDatabase) {
  MakeBlocks(1);
  TBlobFile file(Table);
  Open(file);
  THeldBlock<TBlock> block;
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.GetBlock(nullptr, 2, false, block)); }), KELVOR_MEMOCORRUPT);
  // The engine keeps the details of the last error, so they can be read after ErrorOf has caught
  // it.
  EXPECT_EQ(GetDataEngine().LastErrorTableName(), "Anlagen");
  EXPECT_EQ(GetDataEngine().LastErrorDatabaseName(), "MainBase");
}

TEST_F(BlobFileTest, ReadOffersFollowTheCacheProtocolAndCopyTakesEverything) {
  MakeBlocks(2);
  TBlobFile file(Table);
  Open(file);
  THeldBlock<TBlock> held = Get(file, 2);
  TBlock* block = held.Get();  // still cached after its release
  // A raw block image as it would come from disk, with length 7 at offset 8 and signature 42 at
  // offset 10. Read answers whether the cached block took it over.
  std::vector<uint8_t> image(512, 0);
  Store<uint16_t>(image, 8, 7);
  Store<int32_t>(image, 10, 42);
  EXPECT_FALSE(block->Read(image.data()));  // held
  held.Release();
  // Taking the image now would lose a change not yet written.
  block->SetIsDirty(true);
  EXPECT_FALSE(block->Read(image.data()));  // changed
  block->SetIsDirty(false);
  block->SetReadFlag(true);
  EXPECT_FALSE(block->Read(image.data()));  // written during a read: refused once
  EXPECT_FALSE(block->ReadFlag());
  // Block 2 still has the length MakeBlocks gave it, so the three refused offers left it alone.
  EXPECT_EQ(block->Length(), 2);
  EXPECT_TRUE(block->Read(image.data()));
  EXPECT_EQ(block->Length(), 7);
  EXPECT_EQ(block->Size(), 7);
  EXPECT_EQ(block->Signature(), 42);

  // A block built directly, not fetched from the file. Copy also takes over the number, replacing
  // the 0 given to Initialize.
  TBlock copy(file);
  copy.Initialize(0);
  copy.Copy(*block);
  EXPECT_EQ(copy.Number(), 2);
  EXPECT_EQ(copy.Length(), 7);
  EXPECT_EQ(copy.Signature(), 42);
  EXPECT_EQ(std::memcmp(copy.Buffer(), block->Buffer(), 494), 0);
}

TEST_F(BlobFileTest, CacheLimitFollowsTheBlobBudget) {
  TDataEngine& engine = GetDataEngine();
  // The budget belongs to the engine, not to this file, so both values are put back at the end for
  // the tests that follow.
  const int32_t size = engine.MaxBlobBufferSize();
  const int32_t count = engine.MaxBlobBufferCount();
  TBlobFile file(Table);
  Create(file);
  // A cached block costs its data area plus the TBlock object. Ten times that plus one byte
  // divides down to 10 buffers.
  const int32_t perBuffer = 494 + static_cast<int32_t>(sizeof(TBlock));
  engine.SetMaxBlobBufferSize(10 * perBuffer + 1);
  EXPECT_EQ(file.GetMaxBuffers(), 10);
  engine.SetMaxBlobBufferCount(3);
  // The smaller of the two limits wins: the size allows 10, the count 3.
  EXPECT_EQ(file.GetMaxBuffers(), 3);
  engine.SetMaxBlobBufferSize(0);
  // A budget of 0 still leaves one buffer, since a block has to be in memory to be used.
  EXPECT_EQ(file.GetMaxBuffers(), 1);
  engine.SetMaxBlobBufferSize(size);
  engine.SetMaxBlobBufferCount(count);
  EXPECT_EQ(file.GetReadAheadBuffers(), 1);
}

TEST_F(BlobFileTest, AFileAtTheLastBlockNumberIsFull) {
  MakeBlocks(1);
  PatchValue<int32_t>(29, INT32_MAX);
  TBlobFile file(Table);
  Open(file);
  EXPECT_EQ(file.IOBlocksUsed(), INT32_MAX - 1);
  THeldBlock<TBlock> block;
  // A block numbered INT32_MAX would push NextEndingBlock beyond the 32-bit range. The file is
  // reported full and not corrupt, although it holds just one block, so this limit is tested
  // before the count is compared with the file.
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.NewBlock(nullptr, block)); }), KELVOR_TABLEFULL);
  EXPECT_EQ(file.IOBlocksUsed(), INT32_MAX - 1);
}

// ---- The free chain ----------------------------------------------------------------

TEST_F(BlobFileTest, FreeChainIsReusedBeforeTheFileGrows) {
  MakeBlocks(5, {0, 0, 0, 2, 0});  // chain 4 -> 2
  {
    TBlobFile file(Table);
    Open(file);
    // GetNextFreeBlockNumber() does not return the stored 0 for an empty chain but the number that
    // would be appended, 5 + 1. The raw head is read through GetHeader below.
    EXPECT_EQ(file.GetNextFreeBlockNumber(), 6);  // empty chain: the end
    file.SetNextFreeBlockNumber(4);
    EXPECT_TRUE(file.HeaderIsDirty());
    EXPECT_EQ(file.GetNextFreeBlockNumber(), 4);
    std::vector<int32_t> taken;
    for (int i = 0; i < 3; ++i) {
      THeldBlock<TBlock> block = New(file);
      // Block 4 was stored with four bytes and a link to 2. A reused block must come back empty
      // and unlinked, or old data and the old chain would leak into its new use.
      EXPECT_EQ(block->Length(), 0);
      EXPECT_EQ(block->NextNumber(), 0);
      EXPECT_EQ(block->Buffer()[0], 0);
      taken.push_back(block->Number());
      const uint8_t value = 0xA0;
      block->PutBlockData(0, 1, &value);
      block.Release();
    }
    // The head 4 comes first, then its link 2. With the chain used up, the third call appends
    // block 6.
    EXPECT_EQ(taken, (std::vector<int32_t>{4, 2, 6}));
    Close(file);
  }
  TBlobFile file(Table);
  Open(file);
  TBlobHeader header;
  file.GetHeader(header);
  // These fields lie at offsets 25 and 29. They are copied into locals because EXPECT_EQ takes its
  // arguments by reference, and a reference needs an aligned value.
  const int32_t head = header.NextFreeBlock;
  const int32_t ending = header.NextEndingBlock;
  EXPECT_EQ(head, 0);
  EXPECT_EQ(ending, 7);
  for (int32_t n : {4, 2, 6}) {
    THeldBlock<TBlock> block = Get(file, n);
    uint8_t value = 0;
    EXPECT_EQ(block->GetBlockData(0, 1, &value), 1);
    EXPECT_EQ(value, 0xA0);
    EXPECT_EQ(block->Length(), 1);
    block.Release();
  }
}

TEST_F(BlobFileTest, BrokenFreeChainsAreRefusedBeforeAnyReuse) {
  struct TCase {
    const char* Name;
    int32_t Head;
    std::vector<int32_t> Links;
  };
  // Links[n - 1] is the link of block n. In the last case the walk goes 1, 2, 3, 4 and back to 2,
  // so the head itself is never met again, and a check that only looks for the head would miss the
  // loop.
  const TCase cases[] = {
      {"head past the end", 6, {}},
      {"negative head", -3, {}},
      {"link past the end", 2, {0, 9}},
      {"negative link", 2, {0, -1}},
      {"self loop", 3, {0, 0, 3}},
      {"loop of two", 2, {0, 3, 2}},
      {"loop back into the chain", 1, {2, 3, 4, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeBlocks(5, c.Links);
    PatchValue<int32_t>(25, c.Head);
    const std::vector<uint8_t> before = FileBytes();
    TBlobFile file(Table);
    Open(file);
    THeldBlock<TBlock> block;
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.NewBlock(nullptr, block)); }), KELVOR_MEMOCORRUPT);
    EXPECT_FALSE(block);
    TBlobHeader header;
    file.GetHeader(header);
    const int32_t head = header.NextFreeBlock;
    EXPECT_EQ(head, c.Head);
    EXPECT_EQ(file.IOBlocksUsed(), 5);
    // Close writes whatever is marked as changed, so equal bytes afterwards prove that the refused
    // call changed neither a block nor the header.
    Close(file);
    EXPECT_EQ(FileBytes(), before);  // no block was handed out or changed
  }
}

// The chain is walked once; a link changed after that walk (a block that now
// points at itself or out of the file) is still caught when its block is
// taken, before it could be handed out twice.
TEST_F(BlobFileTest, AFreeBlockLinkedAfterTheChainCheckIsRefusedWhenTaken) {
  // The three kinds of bad link: the block itself, a number past the five blocks, and a negative
  // number.
  for (const int32_t link : {2, 9, -1}) {
    SCOPED_TRACE(link);
    MakeBlocks(5, {0, 0, 0, 2, 0});  // chain 4 -> 2
    TBlobFile file(Table);
    Open(file);
    file.SetNextFreeBlockNumber(4);
    // Taking block 4 moves the head to 2. The temporary holder gives the block back at the end of
    // this statement.
    EXPECT_EQ(New(file)->Number(), 4);  // the chain is checked here
    THeldBlock<TBlock> second = Get(file, 2);
    second->SetNextNumber(link);
    second->SetIsDirty(true);
    second.Release();
    THeldBlock<TBlock> block;
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.NewBlock(nullptr, block)); }), KELVOR_MEMOCORRUPT);
    EXPECT_FALSE(block);
    // The refusal comes before the head moves, so block 2 stays at the front of the chain.
    EXPECT_EQ(file.GetNextFreeBlockNumber(), 2);
    file.FreeBuffers();
    file.CloseFile();
  }
}

// ---- Opening and header checks -------------------------------------------------------

TEST_F(BlobFileTest, OpenRefusesOtherVersionsAndForeignSignatures) {
  struct TCase {
    const char* Name;
    size_t At;
    std::vector<uint8_t> Bytes;
    uint16_t Error;
  };
  // Offset 8 is the version byte and 9 the first byte of the signature. Lower versions get their
  // own error, while a higher one is treated like a foreign file.
  const TCase cases[] = {
      {"older known version", 8, {5}, KELVOR_OLDVERSION},
      {"version 0", 8, {0}, KELVOR_OLDVERSION},
      {"unknown version", 8, {7}, KELVOR_BADSIGNATURE},
      {"foreign signature", 9, {0xFF}, KELVOR_BADSIGNATURE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeBlocks(1);
    Patch(c.At, c.Bytes);
    TBlobFile file(Table);
    EXPECT_EQ(ErrorOf([&] { Open(file); }), c.Error);
    EXPECT_FALSE(file.IsOpen());
  }
  // A file shorter than its header.
  SetFileBytes(std::vector<uint8_t>(100, 0));
  TBlobFile file(Table);
  EXPECT_EQ(ErrorOf([&] { Open(file); }), KELVOR_READERR);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(BlobFileTest, FilesOfTheDefaultSignatureOpenUnderAnyEngineSignature) {
  MakeBlocks(1);
  TDataEngine& engine = GetDataEngine();
  const AnsiString saved = engine.Signature();
  // The file was made under the previous signature. ErrorOf catches an error from Open, so the
  // saved signature is put back in that case too; otherwise later tests would run with this one.
  engine.SetSignature("OTHERSIGNA");
  TBlobFile file(Table);
  EXPECT_EQ(ErrorOf([&] { Open(file); }), 0);
  file.CloseFile();
  engine.SetSignature(saved);
}

TEST_F(BlobFileTest, BlockSizeOutsideTheAllowedRangeIsAHeaderFault) {
  // 63 and 65537 lie just outside the range. The error comes from CreateFile, before a header is
  // written with a size that cannot be used.
  for (int32_t size : {63, 65537, 0, -512}) {
    Table.BlockSize = size;
    TBlobFile file(Table);
    file.SetFileName(Path());
    EXPECT_EQ(ErrorOf([&] { file.CreateFile(); }), KELVOR_HEADERCORRUPT) << size;
  }
}

TEST_F(BlobFileTest, CheckHeaderWantsAValidFreeChainHead) {
  MakeBlocks(3);
  TBlobFile file(Table);
  Open(file);
  // 0 stands for no chain, 1 and 3 are the first and last block. 4 would be the next block to
  // append and is not a valid head.
  for (int32_t head : {0, 1, 3}) {
    file.SetNextFreeBlockNumber(head);
    EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), 0) << head;
  }
  for (int32_t head : {4, -1}) {
    file.SetNextFreeBlockNumber(head);
    EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), KELVOR_HEADERCORRUPT) << head;
  }
  file.SetNextFreeBlockNumber(0);
  file.CloseFile();
  // A block count the file does not hold would send new blocks past its end.
  for (int32_t ending : {5, 0, -7, INT32_MAX}) {
    PatchValue<int32_t>(29, ending);
    TBlobFile reopened(Table);
    Open(reopened);
    EXPECT_EQ(ErrorOf([&] { reopened.CheckHeader(); }), KELVOR_HEADERCORRUPT) << ending;
    THeldBlock<TBlock> block;
    // Below 1 there is no usable number for a new block, so NewBlock refuses by itself even when
    // nobody called CheckHeader.
    if (ending < 1) {
      EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(reopened.NewBlock(nullptr, block)); }), KELVOR_HEADERCORRUPT);
    }
  }
  PatchValue<int32_t>(29, 3);  // fewer blocks than the file holds: a crash before the header
  Open(file);
  EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), 0);
  // Clears more than the numbers in memory: the file is down to its 512-byte header after a plain
  // CloseFile.
  file.ClearHeader();  // no blocks: only 0 is valid
  EXPECT_EQ(file.IOBlocksUsed(), 0);
  EXPECT_FALSE(file.ValidBlockNumber(1));
  EXPECT_TRUE(file.ValidBlockNumber(0));
  file.CloseFile();
  EXPECT_EQ(FileBytes().size(), 512u);
}

TEST_F(BlobFileTest, AnotherWriterIsSeenThroughTheStamp) {
  MakeBlocks(1);
  // Two tables over one path act as two independent users of the file, each with its own cached
  // header.
  TFakeBlobTable otherTable;
  TBlobFile mine(Table);
  TBlobFile theirs(otherTable);
  Open(mine);
  Open(theirs);
  EXPECT_FALSE(mine.CheckForChanges());
  theirs.UpdateHeaderStamp();
  EXPECT_TRUE(theirs.WriteHeader(false));
  EXPECT_FALSE(theirs.WriteHeader(false));  // clean now
  EXPECT_TRUE(mine.CheckForChanges());
  // CheckForChanges takes over the new header as well as reporting it. Its own header must stay
  // unchanged, or it would write the other user's values back.
  EXPECT_EQ(mine.LastUpdateStamp(), theirs.LastUpdateStamp());
  EXPECT_FALSE(mine.HeaderIsDirty());
}

// ---- Repair --------------------------------------------------------------------------

TEST_F(BlobFileTest, RepairCutsAPartialBlockAndFixesTheCounts) {
  MakeBlocks(3);
  std::vector<uint8_t> bytes = FileBytes();
  // The file now has 1636 bytes behind its header, three whole blocks and 100 bytes over. The
  // stored 9 claims eight blocks, and the head 7 points past the third, so each of the three
  // checks has something to report.
  bytes.resize(bytes.size() + 100, 0x55);  // a partial fourth block
  Store<int32_t>(bytes, 29, 9);            // a wrong block count
  Store<int32_t>(bytes, 25, 7);            // a free head past the end
  SetFileBytes(bytes);

  {
    TBlobFile file(Table);
    Open(file);
    // With true the repair only verifies: it logs the faults and answers false, but leaves header
    // and file alone.
    EXPECT_FALSE(file.RepairHeader(&Table.Log, true));
    EXPECT_EQ(Table.Log.Lines,
              (std::vector<AnsiString>{"BLOB blocks not aligned on even block size boundaries",
                                       "Physical BLOB block count not correct",
                                       "Invalid free BLOB block pointer in header"}));
    EXPECT_FALSE(file.HeaderIsDirty());
    file.CloseFile();
    EXPECT_EQ(FileBytes(), bytes);  // verifying changes nothing
  }
  Table.Log.Lines.clear();
  {
    TBlobFile file(Table);
    Open(file);
    // The overload taking a cursor finds its log through the table's RepairLog, so the same list
    // is filled. It still answers false after repairing; a second run has to confirm the result.
    EXPECT_FALSE(file.RepairHeader(static_cast<TDataCursor*>(nullptr), false));
    EXPECT_EQ(Table.Log.Lines,
              (std::vector<AnsiString>{"BLOB blocks not aligned on even block size boundaries, error fixed",
                                       "Physical BLOB block count not correct, error fixed",
                                       "Invalid free BLOB block pointer in header, error fixed"}));
    EXPECT_EQ(file.IOBlocksUsed(), 3);
    // The invalid head has been reset to an empty chain, so this is the append position 3 + 1.
    EXPECT_EQ(file.GetNextFreeBlockNumber(), 4);
    Close(file);
  }
  EXPECT_EQ(FileBytes().size(), 512u + 3 * 512u);
  Table.Log.Lines.clear();
  TBlobFile file(Table);
  Open(file);
  EXPECT_TRUE(file.RepairHeader(&Table.Log, true));
  EXPECT_TRUE(Table.Log.Lines.empty());
}

// ---- Enciphered tables ---------------------------------------------------------------

TEST_F(BlobFileTest, EncipheredTablesCipherHeaderAndEveryWholeBlock) {
  // The password has to be set before Create, since the header is enciphered when it is written.
  Table.SetPassword("geheim");
  Table.BlockSize = 100;  // 96 bytes in whole cipher blocks, a plain tail of 4
  // 82 bytes fill the data area exactly: 100 - 18. The data therefore reaches into the plain tail.
  const std::vector<uint8_t> data = Pattern(82, 5);
  {
    TBlobFile file(Table);
    Create(file);
    THeldBlock<TBlock> block = New(file);
    block->PutBlockData(0, 82, data.data());
    block->SetSignature(0x11223344);
    block.Release();
    Close(file);
  }
  std::vector<uint8_t> bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 612u);
  EXPECT_NE(bytes[8], 6);  // the header is enciphered too
  // The image is the plain block enciphered as one buffer.
  std::vector<uint8_t> image(bytes.begin() + 512, bytes.end());
  EXPECT_TRUE(std::equal(data.end() - 4, data.end(), image.end() - 4));  // the plain tail
  // Deciphering the whole 100-byte image in one call must give back header and data together.
  // Enciphering them separately would produce other bytes.
  GetDataEngine().Hooks().Decrypt(*Table.Cipher, image.data(), image.size());
  EXPECT_EQ(LoadUnaligned<uint16_t>(&image[8]), 82);
  EXPECT_EQ(LoadUnaligned<int32_t>(&image[10]), 0x11223344);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 18));

  TBlobFile file(Table);
  Open(file);
  THeldBlock<TBlock> block = Get(file, 1);
  std::vector<uint8_t> out(82);
  EXPECT_EQ(block->GetBlockData(0, 82, out.data()), 82);
  EXPECT_EQ(out, data);
  EXPECT_EQ(block->Signature(), 0x11223344);
  block.Release();
  file.CloseFile();

  TFakeBlobTable plainTable;  // the same file without the password
  plainTable.BlockSize = 100;
  TBlobFile plain(plainTable);
  // Read as plain, the enciphered version and signature bytes are meaningless. Which check fails
  // depends on the cipher, so the test asks for some error, not a certain one.
  EXPECT_NE(ErrorOf([&] { Open(plain); }), 0);
}

// ---- Random file contents ------------------------------------------------------------

// Random and mutated headers and block images: opening, checking, walking
// chains and reading data may fail only with engine errors, and never touch
// memory outside the blocks (the sanitizers watch).
TEST_F(BlobFileTest, RandomFileContentsOnlyEverRaiseEngineErrors) {
  // A fixed seed makes each run draw the same numbers, so a failing round can be repeated. Adding
  // or removing a draw changes the rounds after it.
  std::mt19937 random(20261212);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  const int32_t sizes[] = {64, 100, 512};
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    Table.BlockSize = sizes[random() % 3];
    const int32_t blocks = static_cast<int32_t>(random() % 4);
    // With fewer than three blocks the links already lead out of the file: with two blocks, block
    // 2 points at the missing block 3.
    MakeBlocks(blocks, {2, 3, 0});
    std::vector<uint8_t> bytes = FileBytes();
    const int mode = static_cast<int>(random() % 3);
    if (mode == 0) {
      for (uint8_t& b : bytes) b = byte();  // all random
    } else {
      const int flips = 1 + static_cast<int>(random() % 16);
      for (int i = 0; i < flips; ++i) {
        // Mostly the numbers of headers; sometimes anywhere.
        size_t at = random() % bytes.size();
        if (mode == 1) {
          // Bytes of the free chain head (25 to 28) and of NextEndingBlock (29 to 32). Changing 28
          // or 32, the highest bytes, gives huge or negative numbers.
          const size_t fields[] = {25, 26, 28, 29, 30, 32};
          at = fields[random() % 6];
        } else if (blocks > 0) {
          // Some byte within the 18-byte header of one block: a link, the length, the signature or
          // the total length. Without blocks the random position drawn above is kept.
          at = BlockAt(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(blocks))) + random() % 18;
        }
        bytes[at] = byte();
      }
      if (random() % 4 == 0) bytes.resize(bytes.size() + random() % 200, byte());
    }
    // Keeps a changed header from being stopped at the version check, so more rounds reach the
    // code behind Open. Fully random files mostly end there, which is wanted too.
    if (mode != 0) bytes[8] = 6;  // past the version check now and then
    SetFileBytes(bytes);

    TBlobFile file(Table);
    const uint16_t openError = ErrorOf([&] { Open(file); });
    if (openError != 0) continue;
    // The error code is ignored: either outcome is allowed here, as long as nothing but an engine
    // error is raised.
    ErrorOf([&] { file.CheckHeader(); });
    ErrorOf([&] { file.RepairHeader(&Table.Log, true); });
    std::vector<uint8_t> out(static_cast<size_t>(file.BufferSize()));
    // Begins with invalid numbers and goes one past the counted blocks. The limit of 8 is needed
    // because a damaged header may count up to two thousand million blocks.
    for (int32_t n = -1; n <= file.IOBlocksUsed() + 1 && n < 8; ++n) {
      ErrorOf([&] {
        THeldBlock<TBlock> block;
        if (!file.GetBlock(nullptr, n, false, block)) return;
        // The holder gives the block back if a read raises.
        const int32_t offset = static_cast<int32_t>(random() % 600) - 50;
        // Offset and count range from -50 to 549, while out holds just BufferSize() bytes. A
        // transfer that is not refused in time would run past out or the block, where the
        // sanitizers report it.
        const int32_t count = static_cast<int32_t>(random() % 600) - 50;
        block->GetBlockData(0, file.BufferSize(), out.data());
        block->GetBlockData(offset, count, out.data());
        block.Release();
      });
      // Walk the value's chain from here, as a reader of values does.
      ErrorOf([&] {
        TBlockChainGuard guard(file);
        // Ends at link 0. Damaged links may form a circle, and then only the guard ends the loop,
        // by raising an error.
        for (int32_t number = n; number != 0;) {
          guard.Step(number);
          THeldBlock<TBlock> block;
          if (!file.GetBlock(nullptr, number, false, block)) return;
          // The link is read while the block is still held; after Release the cache may reuse it.
          number = block->NextNumber();
          block.Release();
        }
      });
    }
    // Three calls, so that reuse of a damaged chain and growth under a damaged count both get a
    // chance to run.
    for (int i = 0; i < 3; ++i) {
      ErrorOf([&] {
        THeldBlock<TBlock> block;
        if (file.NewBlock(nullptr, block)) block.Release();
      });
    }
    ErrorOf([&] { file.FlushBuffers(); });
    // Outside ErrorOf on purpose: closing must not raise an error, whatever the file contained.
    file.CloseFile();
  }
}

}  // namespace
}  // namespace blobfile_test
}  // namespace kelvor

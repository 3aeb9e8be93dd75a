// The block cache against a counting file kind and a fake owning table:
// write-back in runs, the victim rule, read-ahead, stale read offers, the
// transaction rule of exclusive files, new blocks, the buffers a dropped cache
// keeps for the next new blocks and wrong block numbers. Every case runs with
// buffers made on the heap and with buffers placed in the file's pool.
#include "foundation/files/bufferedfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/os/os.h"
#include "fakecachetable.h"
#include "testsupport.h"

namespace kelvor {
namespace bufferedfile_test {
namespace {

constexpr int32_t BlockSize = 16;
constexpr int64_t Header = 32;

using TFakeTable = TFakeCacheTable<>;

class TCountingFile;

// A cursor whose read-ahead plan and change detection the test sets.
class TFakeCursor : public TBlockCacheCursor {
 public:
  explicit TFakeCursor(TCountingFile* File = nullptr) : FFile(File) {}
  bool StrictChangeDetection() const override { return Strict; }
  bool ReadLockTableQuiet() override;
  int32_t PlanReadAhead(int32_t Count, uint8_t) override { return std::min(Count, Plan); }
  int32_t BlobReadAheadCount(int32_t Count) override { return std::min(Count, Plan); }

  bool Strict = false;
  bool TableChanged = false;
  int32_t Plan = 1;
  int32_t QuietLocks = 0;

 private:
  TCountingFile* FFile;
};

struct TTransfer {
  int64_t Position;
  int32_t Count;
  bool operator==(const TTransfer&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TTransfer& T) {
  return Out << "{" << T.Position << ", " << T.Count << "}";
}

// A file kind of 16-byte blocks behind a 32-byte header that counts the
// transfers it makes.
class TCountingFile : public TBufferedFile {
 public:
  explicit TCountingFile(TBlockCacheTable& Table) : TBufferedFile(Table) {}

  int32_t Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes) override {
    ReadCalls.push_back({GetPos(), NumBytes});
    return TBufferedFile::Read(Buffer, NumBytes, IgnoreLessBytes);
  }
  void Write(const void* Buffer, int32_t NumBytes) override {
    if (NumBytes > 0) WriteCalls.push_back({GetPos(), NumBytes});
    TBufferedFile::Write(Buffer, NumBytes);
  }

  TCacheBuffer* CreateBufferObject() override {
    if (FailAllocation) throw std::bad_alloc();
    if (Placed) return PlaceBufferObject<TCacheBuffer>(*this);
    return new TCacheBuffer(*this);
  }
  [[noreturn]] void BufferCorruptError() override {
    DataEngine().RaiseError(KELVOR_INDEXCORRUPT, TableErrorContext());
  }
  void CheckMaximumSize() override {
    if (Blocks >= MaxBlocks) DataEngine().RaiseError(KELVOR_TABLEFULL, TableErrorContext());
  }
  void IncIOBlocksUsed() override { ++Blocks; }
  int32_t GetMaxBuffers() override { return MaxBuffers; }
  int32_t GetReadAheadBuffers() override { return ReadAheadBufferCount; }
  int32_t IOBlockSize() const override { return BlockSize; }
  int32_t BufferSize() const override { return ImageSize; }
  int64_t HeaderSize() const override { return Header; }
  int32_t IOBlocksUsed() const override { return Blocks; }
  int32_t LastUpdateStamp() const override { return 0; }
  uint8_t BufferExpand() const override { return 3; }
  int32_t GetReadAheadCount(TBlockCacheCursor* DataCursor, uint8_t Direction) override {
    return DataCursor->PlanReadAhead(ReadAheadBuffers(), Direction);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void SetLastUpdateStamp(int32_t) override {}
  void MarkHeaderDirty() override {}
  void CheckHeader() override {}
  bool RepairHeader(TDataCursor*, bool) override { return false; }

  // Puts bytes straight into the file, past the cache.
  void Poke(int32_t Number, uint8_t Value) {
    uint8_t image[BlockSize];
    std::memset(image, Value, sizeof image);
    EXPECT_GE(Seek(Header + static_cast<int64_t>(Number - 1) * BlockSize, 0), 0);
    TBufferedFile::Write(image, BlockSize);
  }
  // The first byte of a block as the file holds it.
  uint8_t Peek(int32_t Number) {
    uint8_t value = 0;
    EXPECT_GE(Seek(Header + static_cast<int64_t>(Number - 1) * BlockSize, 0), 0);
    TBufferedFile::Read(&value, 1, false);
    return value;
  }

  // Bytes of a block its buffer holds (a block kind may keep fewer).
  int32_t ImageSize = BlockSize;
  int32_t Blocks = 0;
  int32_t MaxBlocks = 1000;
  int32_t MaxBuffers = 64;
  int32_t ReadAheadBufferCount = 8;
  bool FailAllocation = false;
  bool Placed = false;  // buffers in the file's pool, else on the heap
  std::vector<TTransfer> ReadCalls;
  std::vector<TTransfer> WriteCalls;
};

bool TFakeCursor::ReadLockTableQuiet() {
  ++QuietLocks;
  if (TableChanged && FFile != nullptr) FFile->FreeBuffers();
  return TableChanged;
}

int64_t At(int32_t Number) { return Header + static_cast<int64_t>(Number - 1) * BlockSize; }

std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "/cache/t" + std::to_string(CurrentProcessID()) + "_" + std::to_string(counter++) + ".dat";
}

class BlockCache : public ::testing::TestWithParam<bool> {
 protected:
  // A memory file of `ABlocks` blocks, block n filled with the byte n, opened
  // shared or exclusive with the given cache limit.
  void Make(int32_t ABlocks, bool Exclusive, int32_t AMaxBuffers = 64, int32_t ReadAhead = 8) {
    File.Placed = GetParam();
    File.SetInMemory(true);
    File.SetFileName(UniqueName());
    File.CreateFile();
    const std::vector<uint8_t> header(Header, 0xEE);
    EXPECT_GE(File.Seek(0, 0), 0);
    File.TEngineFile::Write(header.data(), static_cast<int32_t>(header.size()));
    for (int32_t n = 1; n <= ABlocks; ++n) File.Poke(n, static_cast<uint8_t>(n));
    File.CloseFile();
    File.SetExclusive(Exclusive);
    File.OpenFile();
    File.Blocks = ABlocks;
    File.MaxBuffers = AMaxBuffers;
    File.ReadAheadBufferCount = ReadAhead;
    File.InitializeBuffers();
    File.ReadCalls.clear();
    File.WriteCalls.clear();
  }

  void TearDown() override {
    if (File.IsOpen()) {
      File.CloseFile();
      File.DeleteFile();
    }
  }

  THeldBlock<TCacheBuffer> Get(int32_t Number, TBlockCacheCursor* Cursor = nullptr, bool ReadAhead = false,
                                uint8_t Direction = rdNone) {
    THeldBlock<TCacheBuffer> buffer;
    EXPECT_TRUE(File.GetBuffer(Cursor, 0, Number, ReadAhead, Direction, buffer));
    return buffer;
  }
  // Gets and releases a block.
  void Touch(int32_t Number) { Get(Number).Release(); }
  // Gets a block, fills it with `Value` and releases it changed.
  void Change(int32_t Number, uint8_t Value) {
    THeldBlock<TCacheBuffer> buffer = Get(Number);
    std::memset(buffer->Buffer(), Value, BlockSize);
    buffer->SetIsDirty(true);
    buffer.Release();
  }
  // The block numbers of the chain, most recently used first.
  std::vector<int32_t> Chain() const {
    std::vector<int32_t> numbers;
    for (TCacheBuffer* b = File.FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
      numbers.push_back(b->Number());
    }
    return numbers;
  }

  uint16_t ErrorOf(int32_t Number) {
    THeldBlock<TCacheBuffer> buffer;
    try {
      EXPECT_TRUE(File.GetBuffer(nullptr, 0, Number, false, rdNone, buffer));
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorTableName(), "Buchungen");
      EXPECT_EQ(e.ErrorDatabaseName(), "MainBase");
      EXPECT_FALSE(buffer);
      return e.ErrorCode();
    }
    return 0;
  }

  TEngineInstanceUser Engine;
  TFakeTable Table;
  TCountingFile File{Table};
};

INSTANTIATE_TEST_SUITE_P(Storage, BlockCache, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "Placed" : "Heap"; });

// ---- Buffers ----------------------------------------------------------------

TEST_P(BlockCache, BufferOffersAreRefusedWhenHeldChangedOrReadFlagged) {
  Make(0, false);
  TCacheBuffer buffer(File);
  EXPECT_EQ(buffer.Size(), BlockSize);
  uint8_t image[BlockSize];
  std::memset(image, 7, sizeof image);

  buffer.SetReadFlag(true);
  EXPECT_FALSE(buffer.Read(image));  // refused once...
  EXPECT_FALSE(buffer.ReadFlag());
  EXPECT_TRUE(buffer.Read(image));  // ...then taken
  EXPECT_TRUE(buffer.IsEqualToBuffer(image));

  std::memset(image, 8, sizeof image);
  buffer.SetIsDirty(true);
  EXPECT_FALSE(buffer.Read(image));
  buffer.SetIsDirty(false);
  buffer.IncUseCount();
  EXPECT_FALSE(buffer.Read(image));
  buffer.DecUseCount();
  buffer.DecUseCount();  // never below 0
  EXPECT_EQ(buffer.UseCount(), 0);
  EXPECT_EQ(buffer.Buffer()[0], 7);

  buffer.SetSize(4);  // never shrinks the memory
  EXPECT_EQ(buffer.BufferSize(), BlockSize);
  buffer.SetSize(BlockSize);
  buffer.Initialize(0);
  EXPECT_EQ(buffer.Buffer()[BlockSize - 1], 0);
}

// ---- Write-back ---------------------------------------------------------------

TEST_P(BlockCache, SharedFileWritesItsQueueInReleaseOrderAsRunsOfConsecutiveBlocks) {
  Make(12, false);
  for (int32_t n : {5, 6, 7, 9, 3}) Change(n, static_cast<uint8_t>(0xA0 + n));
  Change(6, 0xA6);  // a second release queues it once
  EXPECT_EQ(File.WriteQueueLength(), 5);

  EXPECT_TRUE(File.FlushBuffers());
  const std::vector<TTransfer> expected = {
      {At(5), 3 * BlockSize}, {At(9), BlockSize}, {At(3), BlockSize}};
  EXPECT_EQ(File.WriteCalls, expected);
  EXPECT_EQ(File.Writes(), 3);
  EXPECT_TRUE(Table.Written);
  for (int32_t n : {3, 5, 6, 7, 9}) EXPECT_EQ(File.Peek(n), 0xA0 + n) << n;
  EXPECT_EQ(File.Peek(8), 8);
  EXPECT_FALSE(File.FlushBuffers());  // nothing left
}

TEST_P(BlockCache, BlockImageShorterThanItsBlockGoesOutWithZeroesAfterIt) {
  Make(4, false);
  // Whole images first: the write area then holds their bytes.
  Change(1, 0xA1);
  Change(2, 0xA2);
  EXPECT_TRUE(File.FlushBuffers());
  // A block kind that keeps 10 bytes of its 16: the rest goes out as zeroes.
  File.ImageSize = 10;
  {
    THeldBlock<TCacheBuffer> buffer = Get(4);
    std::memset(buffer->Buffer(), 0xA4, 10);
    buffer->SetIsDirty(true);
  }
  EXPECT_TRUE(File.FlushBuffers());
  const auto stored = [&](int32_t Number) {
    std::vector<uint8_t> block(BlockSize);
    EXPECT_GE(File.Seek(At(Number), 0), 0);
    File.TBufferedFile::Read(block.data(), BlockSize, false);
    return block;
  };
  EXPECT_EQ(stored(1), std::vector<uint8_t>(BlockSize, 0xA1));
  EXPECT_EQ(stored(3), std::vector<uint8_t>(BlockSize, 3));
  std::vector<uint8_t> short4(BlockSize, 0);
  std::fill(short4.begin(), short4.begin() + 10, 0xA4);
  EXPECT_EQ(stored(4), short4);
}

TEST_P(BlockCache, ExclusiveFileWritesReleasedBuffersInBlockOrder) {
  Make(12, true);
  for (int32_t n : {5, 6, 7, 9, 3}) Change(n, static_cast<uint8_t>(0xA0 + n));
  THeldBlock<TCacheBuffer> held = Get(9);  // queued but held again: not written now

  EXPECT_TRUE(File.FlushBuffers());
  const std::vector<TTransfer> first = {{At(3), BlockSize}, {At(5), 3 * BlockSize}};
  EXPECT_EQ(File.WriteCalls, first);
  EXPECT_TRUE(held->IsDirty());

  held.Release();
  File.WriteCalls.clear();
  EXPECT_TRUE(File.FlushBuffers());
  const std::vector<TTransfer> second = {{At(9), BlockSize}};
  EXPECT_EQ(File.WriteCalls, second);
  EXPECT_EQ(File.Peek(9), 0xA9);
}

TEST_P(BlockCache, FailedWriteKeepsTheUnwrittenBuffersChangedAndQueued) {
  File.SetFileName(TempDirectoryText() + "cache_fault.dat");
  {
    // A disk file, so that the operating-system layer can fail a write.
    File.CreateFile();
    const std::vector<uint8_t> image(Header + 8 * BlockSize, 0);
    File.TEngineFile::Write(image.data(), static_cast<int32_t>(image.size()));
    File.CloseFile();
    File.OpenFile();
    File.Blocks = 8;
    File.InitializeBuffers();
  }
  Change(2, 0x22);
  Change(3, 0x33);
  Change(7, 0x77);
  {
    TOSHooks hooks;
    hooks.FileFault = [](TFileTransfer Transfer, int32_t, int64_t Position, int32_t) {
      TFileFault fault;
      if (Transfer == TFileTransfer::Write && Position == At(7)) fault.Error = oserr::DiskFull;
      return fault;
    };
    TOSHooksScope scope(std::move(hooks));
    try {
      File.FlushBuffers();
      ADD_FAILURE() << "the failed write was reported as success";
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_WRITEERR);
      EXPECT_EQ(e.OSErrorCode(), oserr::DiskFull);
    }
  }
  EXPECT_EQ(File.Peek(2), 0x22);  // the run before the failure went out
  EXPECT_EQ(File.WriteQueueLength(), 1);
  THeldBlock<TCacheBuffer> seven = Get(7);
  EXPECT_TRUE(seven->IsDirty());
  EXPECT_TRUE(seven->WriteFlag());
  seven.Release();

  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(File.Peek(7), 0x77);
  EXPECT_EQ(File.WriteQueueLength(), 0);
}

// ---- The victim rule -----------------------------------------------------------

TEST_P(BlockCache, SharedFileEvictsTheLeastRecentlyUsedCleanUnusedBuffer) {
  Make(20, false, /*maxBuffers=*/4, /*readAhead=*/1);
  THeldBlock<TCacheBuffer> held = Get(2);
  for (int32_t n : {1, 3, 4}) Touch(n);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{4, 3, 1, 2}));

  Touch(5);  // the tail is held: the next one goes
  EXPECT_EQ(Chain(), (std::vector<int32_t>{5, 4, 3, 2}));
  Change(4, 0x44);  // changed buffers stay too
  Touch(6);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{6, 4, 5, 2}));
  Change(6, 0x66);
  Touch(7);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{7, 6, 4, 2}));

  // Two queued buffers plus one read-ahead no longer leave room: the cache
  // grows by BufferExpand instead of evicting.
  Change(7, 0x77);
  Touch(8);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{8, 7, 6, 4, 2}));
  EXPECT_EQ(File.BufferCapacity(), 7);
  EXPECT_TRUE(File.WriteCalls.empty());  // a shared file never writes to make room
  held.Release();
}

// A shared file evicts only while the queued buffers and the read-ahead leave
// room: a clean, unused buffer is taken one below the edge, and not at it.
TEST_P(BlockCache, SharedFileEvictsOnlyBelowRoomForTheQueueAndTheReadAhead) {
  const struct {
    int32_t ReadAhead;
    int32_t Changed;
    bool Grows;
  } cases[] = {{1, 2, false}, {1, 3, true}, {2, 1, false}, {2, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Changed << " queued, read-ahead " << c.ReadAhead);
    Make(20, false, /*maxBuffers=*/4, c.ReadAhead);
    for (int32_t n = 1; n <= 4; ++n) {
      if (n <= c.Changed) {
        Change(n, 0xC0);
      } else {
        Touch(n);
      }
    }
    Touch(5);  // a clean, unused buffer is there to take
    EXPECT_EQ(File.BufferCount(), c.Grows ? 5 : 4);
    EXPECT_EQ(File.WriteQueueLength(), c.Changed);
    File.FreeBuffers();
    File.CloseFile();
    File.DeleteFile();
  }
}

TEST_P(BlockCache, HitsComeFromTheRecentWindowAndTheSortedList) {
  Make(20, false);
  for (int32_t n = 1; n <= 10; ++n) Touch(n);
  const size_t reads = File.ReadCalls.size();
  const int32_t hits = File.CacheHits();

  Touch(9);  // second in the chain: inside the window
  EXPECT_EQ(Chain().front(), 9);
  Touch(1);  // the tail: found by the binary search
  Touch(5);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{5, 1, 9, 10, 8, 7, 6, 4, 3, 2}));
  EXPECT_EQ(File.CacheHits(), hits + 3);
  EXPECT_EQ(File.ReadCalls.size(), reads);
  EXPECT_EQ(File.CacheMisses(), 10);
  EXPECT_EQ(Get(5)->Buffer()[0], 5);
}

// A walk's hits look ahead at the blocks it will want next: that changes
// nothing the cache shows, at the file's ends and past blocks not cached.
TEST_P(BlockCache, WalksOverCachedBlocksAreHitsInPlainRecencyOrder) {
  Make(12, false);
  for (int32_t n : {1, 2, 3, 5, 6, 9, 11, 12}) Touch(n);  // 4, 7, 8, 10 not cached
  const int32_t hits = File.CacheHits();
  const size_t reads = File.ReadCalls.size();
  TFakeCursor cursor;
  cursor.Plan = 8;
  for (int32_t n : {12, 11, 9, 6, 5, 3, 2, 1}) EXPECT_EQ(Get(n, &cursor, true, rdBackward)->Buffer()[0], n);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{1, 2, 3, 5, 6, 9, 11, 12}));
  for (int32_t n : {1, 2, 3, 5, 6, 9, 11, 12}) EXPECT_EQ(Get(n, &cursor, true, rdForward)->Buffer()[0], n);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{12, 11, 9, 6, 5, 3, 2, 1}));
  EXPECT_EQ(File.CacheHits(), hits + 16);
  EXPECT_EQ(File.ReadCalls.size(), reads);
  EXPECT_EQ(File.Pins(), 0);
  EXPECT_EQ(cursor.QuietLocks, 0);
}

// A cache large enough for a walk to ask ahead: walks through both ends of
// the file, past a gap, find every block as a hit and read nothing.
TEST_P(BlockCache, WalksOverALargeCacheAskAheadWithoutChangingIt) {
  const auto blocks = static_cast<int32_t>(TBufferedFile::kFewWalkBuffers) + 8;
  Make(blocks, false, blocks + 8);
  for (int32_t n = 1; n <= blocks; ++n) {
    if (n != blocks - 3) Touch(n);  // one block not cached
  }
  const int32_t hits = File.CacheHits();
  const size_t reads = File.ReadCalls.size();
  TFakeCursor cursor;
  for (int32_t n = blocks; n >= blocks - 6; --n) {
    if (n == blocks - 3) continue;
    EXPECT_EQ(Get(n, &cursor, true, rdBackward)->Number(), n);
  }
  for (int32_t n = 8; n >= 1; --n) EXPECT_EQ(Get(n, &cursor, true, rdBackward)->Buffer()[0], n);
  for (int32_t n = 1; n <= 8; ++n) EXPECT_EQ(Get(n, &cursor, true, rdForward)->Buffer()[0], n);
  for (int32_t n = blocks - 6; n <= blocks; ++n) {
    if (n == blocks - 3) continue;
    EXPECT_EQ(Get(n, &cursor, true, rdForward)->Number(), n);
  }
  EXPECT_EQ(File.CacheHits(), hits + 28);
  EXPECT_EQ(File.ReadCalls.size(), reads);
  EXPECT_EQ(Chain().front(), blocks);
  EXPECT_EQ(File.Pins(), 0);
}

// Hints for blocks a reader will want (cached, not cached, or no block at
// all) change nothing the cache shows.
TEST_P(BlockCache, PrefetchHintsLeaveTheCacheAsItWas) {
  Make(12, false);
  for (int32_t n : {1, 2, 5, 9}) Touch(n);
  const std::vector<int32_t> chain = Chain();
  const uint64_t stamp = File.CacheStamp();
  const int32_t hits = File.CacheHits();
  const int32_t misses = File.CacheMisses();
  const size_t reads = File.ReadCalls.size();
  for (int32_t n : {1, 5, 9, 3, 12, 0, -7, 13, 300, 100000, INT32_MAX}) {
    File.Prefetch(n);
    File.PrefetchEntry(n);
  }
  EXPECT_EQ(Chain(), chain);
  EXPECT_EQ(File.CacheStamp(), stamp);
  EXPECT_EQ(File.CacheHits(), hits);
  EXPECT_EQ(File.CacheMisses(), misses);
  EXPECT_EQ(File.ReadCalls.size(), reads);
  EXPECT_EQ(File.Pins(), 0);
  EXPECT_EQ(Get(5)->Buffer()[0], 5);
}

// A buffer placed in the pool starts on a cache line and its bytes follow
// it there, so a block read touches no line of a neighbouring buffer.
TEST_P(BlockCache, PlacedBuffersStartOnCacheLines) {
  if (!GetParam()) GTEST_SKIP() << "heap buffers are the allocator's";
  Make(40, false);
  for (int32_t n = 1; n <= 40; ++n) {
    const THeldBlock<TCacheBuffer> held = Get(n);
    const auto object = reinterpret_cast<uintptr_t>(held.Get());
    const auto bytes = reinterpret_cast<uintptr_t>(held->Buffer());
    EXPECT_EQ(object % kCacheLineBytes, 0u) << n;
    EXPECT_GE(bytes, object + sizeof(TCacheBuffer)) << n;
    EXPECT_LT(bytes, object + sizeof(TCacheBuffer) + kCacheLineBytes) << n;
  }
}

TEST_P(BlockCache, ExclusiveFileWritesToMakeRoomOrGrowsWhenBufferingAll) {
  Make(10, true, /*maxBuffers=*/2);
  Change(1, 0xC1);
  Change(2, 0xC2);
  Touch(3);  // nothing clean: the changes are written, then one is reused
  EXPECT_EQ(File.WriteCalls, (std::vector<TTransfer>{{At(1), 2 * BlockSize}}));
  EXPECT_EQ(Chain(), (std::vector<int32_t>{3, 2}));

  File.SetBufferAll(true);
  File.WriteCalls.clear();
  for (int32_t n = 4; n <= 8; ++n) Touch(n);
  EXPECT_EQ(File.BufferCount(), 7);
  EXPECT_TRUE(File.WriteCalls.empty());
}

TEST_P(BlockCache, AdjustBuffersShrinksToTheLimitFromTheTail) {
  Make(20, false, /*maxBuffers=*/8, /*readAhead=*/1);
  for (int32_t n = 1; n <= 8; ++n) Touch(n);
  File.MaxBuffers = 4;
  File.AdjustBuffers();
  EXPECT_EQ(Chain(), (std::vector<int32_t>{8, 7, 6, 5}));
  EXPECT_EQ(File.BufferCapacity(), 4);
}

// ---- Exclusive files inside a transaction ----------------------------------------

TEST_P(BlockCache, ExclusiveFileInATransactionGrowsInsteadOfWritingChanges) {
  Make(10, true, /*maxBuffers=*/2);
  Table.Transaction = true;
  Change(1, 0xC1);
  Change(2, 0xC2);

  Touch(3);
  EXPECT_EQ(File.BufferCount(), 3);
  EXPECT_EQ(File.BufferCapacity(), 5);
  File.AdjustBuffers();  // frees only the clean buffer, writes nothing
  EXPECT_EQ(Chain(), (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(File.WriteCalls.empty());

  // When the cache cannot grow the request fails; nothing reaches the file.
  File.FailAllocation = true;
  EXPECT_EQ(ErrorOf(4), KELVOR_OSENOMEM);
  File.FailAllocation = false;
  EXPECT_EQ(Chain(), (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(File.WriteCalls.empty());
  EXPECT_EQ(File.Peek(1), 1);

  // A rollback drops the changes; the file never saw them.
  File.FreeBuffers();
  Table.Transaction = false;
  EXPECT_EQ(Get(1)->Buffer()[0], 1);
}

// ---- Reading ------------------------------------------------------------------------

TEST_P(BlockCache, ForwardReadAheadReadsTheRangeInOneReadUpToTheEnd) {
  Make(12, false);
  TFakeCursor cursor;
  cursor.Plan = 8;
  THeldBlock<TCacheBuffer> ten = Get(10, &cursor, true, rdForward);
  EXPECT_EQ(File.ReadCalls, (std::vector<TTransfer>{{At(10), 3 * BlockSize}}));
  EXPECT_EQ(Chain(), (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(ten->Buffer()[0], 10);
  EXPECT_EQ(ten->UseCount(), 1);
  EXPECT_EQ(cursor.QuietLocks, 1);
  EXPECT_EQ(File.CacheMisses(), 1);
  EXPECT_EQ(File.Reads(), 1);
  EXPECT_EQ(File.TotalReads(), 3 * BlockSize);
  ten.Release();

  EXPECT_EQ(Get(12)->Buffer()[0], 12);  // read ahead: a hit
  EXPECT_EQ(File.ReadCalls.size(), 1u);
}

TEST_P(BlockCache, BackwardReadAheadEndsWithTheWantedBlockAndStopsAtBlockOne) {
  Make(12, false);
  TFakeCursor cursor;
  cursor.Plan = 3;
  Get(5, &cursor, true, rdBackward).Release();
  EXPECT_EQ(Chain(), (std::vector<int32_t>{5, 4, 3}));
  cursor.Plan = 8;
  Get(2, &cursor, true, rdBackward).Release();
  EXPECT_EQ(File.ReadCalls,
            (std::vector<TTransfer>{{At(3), 3 * BlockSize}, {At(1), 2 * BlockSize}}));
  EXPECT_EQ(Chain(), (std::vector<int32_t>{2, 1, 5, 4, 3}));

  // Without read-ahead, or without a direction, one block is read.
  Get(8, &cursor, false, rdForward).Release();
  Get(10, &cursor, true, rdNone).Release();
  EXPECT_EQ(File.ReadCalls.back(), (TTransfer{At(10), BlockSize}));
  EXPECT_EQ(File.ReadCalls[2], (TTransfer{At(8), BlockSize}));
}

TEST_P(BlockCache, ReadAheadRefreshesOnlyCleanUnusedBuffers) {
  Make(12, false);
  Touch(2);
  Change(3, 0x33);
  THeldBlock<TCacheBuffer> held = Get(4);
  for (int32_t n : {2, 3, 4}) File.Poke(n, 0x70);

  TFakeCursor cursor;
  cursor.Plan = 4;
  Get(1, &cursor, true, rdForward).Release();
  held.Release();
  EXPECT_EQ(Get(2)->Buffer()[0], 0x70);  // clean and unused: refreshed
  EXPECT_EQ(Get(3)->Buffer()[0], 0x33);  // changed: kept
  EXPECT_EQ(Get(4)->Buffer()[0], 4);  // held during the read: kept
}

TEST_P(BlockCache, BufferWrittenDuringAReadRefusesThatReadsStaleBytes) {
  // Three changed buffers fill an exclusive file's cache. A read of blocks 10
  // to 12 must write them to make room; block 11 was among them, so the bytes
  // the read fetched for it are older than the buffer.
  Make(30, true, /*maxBuffers=*/3, /*readAhead=*/3);
  Change(1, 0xB1);
  Change(20, 0xB4);
  Change(11, 0xBB);
  File.ReadCalls.clear();
  TFakeCursor cursor;
  cursor.Plan = 3;

  Get(10, &cursor, true, rdForward).Release();
  EXPECT_EQ(File.ReadCalls, (std::vector<TTransfer>{{At(10), 3 * BlockSize}}));
  EXPECT_EQ(File.WriteCalls,
            (std::vector<TTransfer>{{At(1), BlockSize}, {At(11), BlockSize}, {At(20), BlockSize}}));
  EXPECT_EQ(Chain(), (std::vector<int32_t>{10, 12, 11}));
  THeldBlock<TCacheBuffer> eleven = Get(11);
  EXPECT_EQ(eleven->Buffer()[0], 0xBB);
  EXPECT_FALSE(eleven->ReadFlag());
  EXPECT_EQ(File.Peek(11), 0xBB);
  eleven.Release();
}

TEST_P(BlockCache, ShortReadIsAcceptedOnlyForThisTablesOwnUnwrittenBlocks) {
  Make(3, false);
  File.Blocks = 5;  // the header counts blocks the file does not have
  EXPECT_EQ(ErrorOf(4), KELVOR_READERR);

  TearDown();
  Make(3, true);
  File.Blocks = 5;
  Table.Written = true;
  TFakeCursor cursor;
  cursor.Plan = 3;
  Get(3, &cursor, true, rdForward).Release();
  EXPECT_EQ(File.ReadCalls, (std::vector<TTransfer>{{At(3), 3 * BlockSize}}));
  EXPECT_EQ(File.TotalReads(), BlockSize);
  EXPECT_EQ(Chain(), (std::vector<int32_t>{3}));
}

TEST_P(BlockCache, ChangedTableMakesAMissFailUnlessDetectionIsStrict) {
  Make(5, false);
  THeldBlock<TCacheBuffer> buffer = Get(1);  // a holder that holds a block already
  File.ReadCalls.clear();
  TFakeCursor cursor(&File);
  cursor.TableChanged = true;

  EXPECT_FALSE(File.GetBuffer(&cursor, 0, 2, false, rdNone, buffer));
  EXPECT_FALSE(buffer);
  EXPECT_EQ(File.BufferCount(), 0);
  EXPECT_TRUE(File.ReadCalls.empty());

  cursor.Strict = true;  // the cursor holds the read lock already
  EXPECT_TRUE(File.GetBuffer(&cursor, 0, 2, false, rdNone, buffer));
  EXPECT_EQ(buffer->Buffer()[0], 2);
  EXPECT_EQ(cursor.QuietLocks, 1);
  buffer.Release();
}

// A change made after the release is never queued: a caller error that debug
// builds stop at the next flush.
TEST_P(BlockCache, ChangingABufferAfterItsReleaseIsCaughtInDebugBuilds) {
  Make(3, false);
  THeldBlock<TCacheBuffer> buffer = Get(2);
  TCacheBuffer* released = buffer.Get();
  buffer.Release();
  released->SetIsDirty(true);
  EXPECT_DEBUG_DEATH(File.FlushBuffers(), "changed after its PutBuffer");
  released->SetIsDirty(false);
}

// Holders: an error leaving the scope unpins (and queues) the block, a move
// hands the pin over, and getting into a full holder releases its block first.
TEST_P(BlockCache, HoldersReleaseEachPinExactlyOnce) {
  Make(5, false);
  EXPECT_EQ(kelvor::ErrorOf([&] {
              THeldBlock<TCacheBuffer> held = Get(2);
              std::memset(held->Buffer(), 0x22, BlockSize);
              held->SetIsDirty(true);
              File.RaiseTableError(KELVOR_READERR);
            }),
            KELVOR_READERR);
  TCacheBuffer* two = File.FirstBuffer();
  ASSERT_EQ(two->Number(), 2);
  EXPECT_EQ(two->UseCount(), 0);
  EXPECT_EQ(File.WriteQueueLength(), 1);  // the change is not lost

  THeldBlock<TCacheBuffer> first = Get(3);
  THeldBlock<TCacheBuffer> second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(second->UseCount(), 1);
  THeldBlock<TCacheBuffer> again = Get(3);  // a block may have several holders
  EXPECT_EQ(again->UseCount(), 2);
  again = std::move(second);  // releases its own pin, takes the other
  EXPECT_EQ(again->UseCount(), 1);
  TCacheBuffer* three = again.Get();
  ASSERT_TRUE(File.GetBuffer(nullptr, 0, 4, false, rdNone, again));
  EXPECT_EQ(three->UseCount(), 0);
  EXPECT_EQ(again->Number(), 4);
  again.Release();
  EXPECT_FALSE(again);
  EXPECT_EQ(File.FirstBuffer()->UseCount(), 0);
}

// A free block taken again in place is initialised while it may still be
// queued from its last change: it stays queued once, and is written once.
TEST_P(BlockCache, AQueuedBufferInitialisedAgainStaysQueuedOnce) {
  Make(10, false);
  Change(3, 0x33);
  ASSERT_EQ(File.WriteQueueLength(), 1);
  {
    THeldBlock<TCacheBuffer> buffer = Get(3);
    buffer->Initialize(0);
    EXPECT_TRUE(buffer->IsDirty());
    buffer->Buffer()[0] = 0x44;
    buffer->SetIsDirty(true);
  }
  EXPECT_EQ(File.WriteQueueLength(), 1);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(File.WriteCalls, (std::vector<TTransfer>{{At(3), BlockSize}}));
  EXPECT_EQ(File.Peek(3), 0x44);
}

// The cache stamp moves when a block is released that was changed while
// held (marked, copied into, initialised), or cached anew; a block that
// only holds unwritten changes from before keeps it when a reader gives it
// back, so the reader's kept copy of it stays current.
TEST_P(BlockCache, CacheStampMovesOnlyForBlocksChangedWhileHeld) {
  Make(6, false);
  Touch(1);
  Touch(2);
  uint64_t stamp = File.CacheStamp();
  const auto moved = [&] {
    const uint64_t now = File.CacheStamp();
    const bool result = now != stamp;
    stamp = now;
    return result;
  };
  Touch(1);
  EXPECT_FALSE(moved()) << "a clean block read again";
  Change(1, 0x11);
  EXPECT_TRUE(moved()) << "a block changed while held";
  Touch(1);
  EXPECT_FALSE(moved()) << "a changed block read again";
  {
    THeldBlock<TCacheBuffer> held = Get(1);
    EXPECT_FALSE(moved()) << "held, not yet given back";
    held->Buffer()[1] = 0x12;
    held->SetIsDirty(true);
    EXPECT_FALSE(moved()) << "the stamp moves at the release";
  }
  EXPECT_TRUE(moved()) << "a changed block changed again";
  {
    THeldBlock<TCacheBuffer> held = Get(2);
    const std::vector<uint8_t> image(BlockSize, 0x22);
    held->CopyBuffer(image.data());
  }
  EXPECT_TRUE(moved()) << "a block copied into";
  {
    THeldBlock<TCacheBuffer> held = Get(1);
    held->Initialize(0);
  }
  EXPECT_TRUE(moved()) << "a queued block initialised";
  Touch(3);
  EXPECT_TRUE(moved()) << "a block read into the cache";
  Touch(3);
  EXPECT_FALSE(moved()) << "the block read, given back again";
  Get(7)->SetIsDirty(true);
  EXPECT_TRUE(moved()) << "a new block at the end";
  // A second holder of the block sees the change of the first.
  {
    THeldBlock<TCacheBuffer> reader = Get(2);
    {
      THeldBlock<TCacheBuffer> writer = Get(2);
      writer->Buffer()[0] = 0x23;
      writer->SetIsDirty(true);
    }
    EXPECT_TRUE(moved()) << "the writer's release";
  }
  EXPECT_FALSE(moved()) << "the reader's release";
  ASSERT_TRUE(File.FlushBuffers());
  Touch(1);
  Touch(2);
  EXPECT_FALSE(moved()) << "blocks written and read again";
  EXPECT_EQ(Get(2)->Buffer()[0], 0x23);
}

TEST_P(BlockCache, DroppedBufferStaysValidForItsHolder) {
  Make(5, false);
  THeldBlock<TCacheBuffer> held = Get(1);
  File.FreeBuffers();
  EXPECT_EQ(File.BufferCount(), 0);
  held->Buffer()[0] = 0x55;
  held->SetIsDirty(true);
  held.Release();  // freed, never queued
  EXPECT_EQ(File.WriteQueueLength(), 0);
  EXPECT_EQ(Get(1)->Buffer()[0], 1);
}

TEST_P(BlockCache, BufferGrownBeyondItsBytesKeepsThemAndZeroesTheRest) {
  Make(3, false);
  THeldBlock<TCacheBuffer> held = Get(2);
  held->SetSize(BlockSize * 8);  // a placed buffer's bytes move to the heap
  EXPECT_EQ(held->BufferSize(), BlockSize * 8);
  std::vector<uint8_t> expected(BlockSize * 8, 0);
  std::memset(expected.data(), 2, BlockSize);
  EXPECT_EQ(std::vector<uint8_t>(held->Buffer(), held->Buffer() + BlockSize * 8), expected);
  held->SetSize(BlockSize);
  held->Buffer()[0] = 0x22;
  held->SetIsDirty(true);
  held.Release();
  Touch(1);
  Touch(3);
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(File.Peek(2), 0x22);
  EXPECT_EQ(Get(1)->Buffer()[0], 1);
  EXPECT_EQ(Get(3)->Buffer()[0], 3);
}

TEST_P(BlockCache, RollbackDropsOnlyChangedBuffersAndTheirMemoryServesLaterBlocks) {
  Make(6, false);
  Change(1, 0x11);
  Change(2, 0x22);
  THeldBlock<TCacheBuffer> held = Get(4);
  Touch(3);
  File.FreeChangedBuffers();
  // The held block goes too (it may be changed unmarked); its holder keeps it.
  EXPECT_EQ(File.BufferCount(), 1);
  EXPECT_EQ(File.WriteQueueLength(), 0);
  EXPECT_EQ(held->Buffer()[0], 4);
  // New blocks take the freed memory: each holds its own file bytes.
  for (const int32_t n : {1, 2, 5, 6}) EXPECT_EQ(Get(n)->Buffer()[0], n) << n;
  EXPECT_EQ(held->Buffer()[0], 4);
  held.Release();
  EXPECT_EQ(Get(3)->Buffer()[0], 3);
  EXPECT_EQ(Get(4)->Buffer()[0], 4);
  EXPECT_FALSE(File.FlushBuffers());
  EXPECT_EQ(File.Peek(1), 1);
}

TEST_P(BlockCache, ClosingWithBlocksCachedFreesThemAndAHeldOneLivesUntilItsRelease) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Make(8, exclusive, 4);
    for (int32_t n = 1; n <= 8; ++n) Touch(n);  // evicts and reuses buffers
    Change(7, 0x77);                            // dropped unwritten at the close
    THeldBlock<TCacheBuffer> held = Get(8);
    File.CloseFile();
    EXPECT_EQ(File.BufferCount(), 0);
    EXPECT_EQ(held->Number(), 8);
    EXPECT_EQ(held->Buffer()[BlockSize - 1], 8);
    held->Buffer()[0] = 0x88;
    held.Release();  // freed with its last holder
    File.OpenFile();
    EXPECT_EQ(Get(7)->Buffer()[0], 7);
    EXPECT_EQ(Get(8)->Buffer()[0], 8);
    File.CloseFile();
    File.DeleteFile();
  }
}

// ---- New blocks and wrong numbers ---------------------------------------------------

TEST_P(BlockCache, NewBlockAtTheEndIsZeroedAndCountedWithoutReading) {
  Make(3, false);
  File.MaxBlocks = 4;
  THeldBlock<TCacheBuffer> fresh = Get(4);
  EXPECT_EQ(fresh->Number(), 4);
  EXPECT_EQ(fresh->Buffer()[0], 0);
  EXPECT_FALSE(fresh->IsDirty());
  EXPECT_EQ(fresh->UseCount(), 1);
  EXPECT_EQ(File.IOBlocksUsed(), 4);
  EXPECT_EQ(File.FileSize(), Header + 4 * BlockSize);
  EXPECT_EQ(File.CacheHits(), 1);
  EXPECT_TRUE(File.ReadCalls.empty());
  std::memset(fresh->Buffer(), 0x44, BlockSize);
  fresh->SetIsDirty(true);
  fresh.Release();
  EXPECT_TRUE(File.FlushBuffers());
  EXPECT_EQ(File.WriteCalls, (std::vector<TTransfer>{{At(4), BlockSize}}));

  EXPECT_EQ(ErrorOf(5), KELVOR_TABLEFULL);  // the file may not grow further
  EXPECT_EQ(File.IOBlocksUsed(), 4);
}

// A block still cached past a header that moved back (another writer's
// rollback) is no hit when the file grows again: the append takes it afresh,
// zeroed, unless someone still holds it.
TEST_P(BlockCache, BlockCachedPastAnEndThatMovedBackIsAppendedAfresh) {
  Make(4, false);
  Change(4, 0x44);
  EXPECT_TRUE(File.FlushBuffers());
  File.Blocks = 3;
  const int32_t hits = File.CacheHits();
  THeldBlock<TCacheBuffer> appended = Get(4);
  EXPECT_EQ(appended->Buffer()[0], 0);
  EXPECT_EQ(File.IOBlocksUsed(), 4);
  EXPECT_EQ(File.CacheHits(), hits + 1);
  EXPECT_EQ(Get(4)->Buffer()[0], 0);  // now within the file: a plain hit

  File.Blocks = 3;
  EXPECT_EQ(ErrorOf(4), KELVOR_INDEXCORRUPT);  // held: it may not be taken again
  EXPECT_EQ(File.IOBlocksUsed(), 3);
  appended.Release();
  EXPECT_EQ(File.Pins(), 0);
}

TEST_P(BlockCache, ClearHeaderEndsTheFileAfterItsHeaderAndDropsItsBlocks) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Make(5, exclusive);
    Change(4, 0x44);  // queued, not yet written
    Touch(2);
    THeldBlock<TCacheBuffer> held = Get(3);
    File.ClearHeader();
    EXPECT_EQ(File.GetSize(), Header);
    EXPECT_TRUE(Table.Written);
    // No block of the old contents may be written back past the new end.
    EXPECT_EQ(File.BufferCount(), 0);
    EXPECT_EQ(File.WriteQueueLength(), 0);
    held.Release();  // still valid for its holder, then gone
    EXPECT_FALSE(File.FlushBuffers());
    EXPECT_EQ(File.GetSize(), Header);
    File.CloseFile();
    File.DeleteFile();
  }
}

TEST_P(BlockCache, DroppedCachesBuffersServeTheNextNewBlocksZeroedAndClean) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Make(3, exclusive);
    Change(1, 0x11);
    Change(2, 0x22);  // queued, not yet written
    Touch(3);
    File.ClearHeader();
    File.Blocks = 0;
    // The emptied file's new blocks take the dropped buffers (nothing is
    // allocated) and start as new ones: zeroed, clean and not queued.
    File.FailAllocation = true;
    for (int32_t n = 1; n <= 3; ++n) {
      THeldBlock<TCacheBuffer> fresh = Get(n);
      ASSERT_TRUE(fresh);
      EXPECT_EQ(fresh->Number(), n);
      EXPECT_EQ(fresh->Size(), BlockSize);
      EXPECT_EQ(std::vector<uint8_t>(fresh->Buffer(), fresh->Buffer() + BlockSize), std::vector<uint8_t>(BlockSize, 0));
      EXPECT_FALSE(fresh->IsDirty());
      EXPECT_FALSE(fresh->WriteFlag());
    }
    File.FailAllocation = false;
    EXPECT_EQ(File.WriteQueueLength(), 0);
    EXPECT_FALSE(File.FlushBuffers());  // nothing of the old contents goes out
    Change(2, 0x55);
    EXPECT_TRUE(File.FlushBuffers());
    EXPECT_EQ(File.Peek(2), 0x55);
    File.CloseFile();
    File.DeleteFile();
  }
}

TEST_P(BlockCache, WrongBlockNumbersRaiseTheKindsCorruptionError) {
  Make(3, false);
  for (int32_t number : {0, -1, 5, 1000}) {
    EXPECT_EQ(ErrorOf(number), KELVOR_INDEXCORRUPT) << number;
  }
  EXPECT_EQ(File.BufferCount(), 0);
}

}  // namespace
}  // namespace bufferedfile_test
}  // namespace kelvor

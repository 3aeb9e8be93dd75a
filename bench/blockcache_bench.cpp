// Random reads of 4 KiB blocks: through the block cache (hits and misses
// measured apart) against a plain positioned read of the same blocks through
// the operating-system layer. A cache hit should cost a small fraction of a
// read from the system's page cache.
//
// The walk: 1,000,000 blocks of 100 bytes (a table's records), every one of
// them cached, walked forward block by block as a cursor walks a table (one
// byte of each block read). The cache is warmed in block order (buffers laid
// out in the heap roughly as the file) or in a random order (buffers spread
// over the heap as after a long session); ns_per_block is a cached record's
// cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace {

constexpr int32_t BlockSize = 4096;
constexpr int64_t Header = 512;
constexpr int32_t FileBlocks = 16384;  // 64 MiB: far more than the miss cache holds
constexpr int32_t HotBlocks = 1024;    // the working set of the hit benchmark

class TBenchTable : public TBlockCacheTable {
 public:
  AnsiString ProperTableName() const override { return "bench"; }
  AnsiString ProperDataDirectoryName() const override { return "bench"; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return false; }
  void SetWrittenTo(bool) override {}
  bool ForceBufferFlush() const override { return false; }
};

// A cursor that reads under its own read lock and never sees a change.
class TBenchCursor : public TBlockCacheCursor {
 public:
  bool StrictChangeDetection() const override { return false; }
  bool ReadLockTableQuiet() override { return false; }
  int32_t PlanReadAhead(int32_t, uint8_t) override { return 1; }
  int32_t BlobReadAheadCount(int32_t) override { return 1; }
};

class TBenchFile : public TBufferedFile {
 public:
  TBenchFile(TBlockCacheTable& Table, int32_t MaxBuffers, int32_t Size = BlockSize,
             int32_t Blocks = FileBlocks)
      : TBufferedFile(Table), FMaxBuffers(MaxBuffers), FSize(Size), FBlocks(Blocks) {}

  TCacheBuffer* CreateBufferObject() override { return new TCacheBuffer(*this); }
  [[noreturn]] void BufferCorruptError() override {
    DataEngine().RaiseError(KELVOR_FILECORRUPT, TableErrorContext());
  }
  void CheckMaximumSize() override {}
  void IncIOBlocksUsed() override {}
  int32_t GetMaxBuffers() override { return FMaxBuffers; }
  int32_t GetReadAheadBuffers() override { return 1; }
  int32_t IOBlockSize() const override { return FSize; }
  int32_t BufferSize() const override { return FSize; }
  int64_t HeaderSize() const override { return Header; }
  int32_t IOBlocksUsed() const override { return FBlocks; }
  int32_t LastUpdateStamp() const override { return 0; }
  uint8_t BufferExpand() const override { return 64; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void SetLastUpdateStamp(int32_t) override {}
  void MarkHeaderDirty() override {}
  void CheckHeader() override {}
  bool RepairHeader(TDataCursor*, bool) override { return false; }

 private:
  int32_t FMaxBuffers;
  int32_t FSize;
  int32_t FBlocks;
};

// The test file, written once per process, each block filled with a pattern,
// and removed at exit. It holds the temporary folder: each benchmark's
// engine gives it up when it ends, which would take the file with it.
struct TBenchData {
  TTempFolderHold Hold;
  AnsiString Name;
  TBenchData(const char* FileName, int32_t Size, int32_t Blocks) : Name(TempDirectoryText() + FileName) {
    TFile file(CreateFileHandle(Name));
    std::vector<uint8_t> block(static_cast<size_t>(Size) * 1024);
    std::vector<uint8_t> header(Header, 0);
    WriteFileHandle(file.Handle(), header.data(), static_cast<int32_t>(header.size()));
    for (int32_t n = 1; n <= Blocks; n += 1024) {  // 1024 blocks per write
      const int32_t count = std::min(1024, Blocks - n + 1);
      for (int32_t i = 0; i < count; ++i)
        std::memset(block.data() + static_cast<size_t>(i) * Size, (n + i) & 0xFF, static_cast<size_t>(Size));
      WriteFileHandle(file.Handle(), block.data(), count * Size);
    }
  }
  ~TBenchData() { RemoveFile(Name); }
};

const AnsiString& BenchFileName() {
  static const TBenchData data("blockcache_bench.dat", BlockSize, FileBlocks);
  return data.Name;
}

constexpr int32_t WalkBlockSize = 100;
constexpr int32_t WalkBlocks = 1000000;

const AnsiString& WalkFileName() {
  static const TBenchData data("blockcache_walk.dat", WalkBlockSize, WalkBlocks);
  return data.Name;
}

// Random block numbers in 1..Range, drawn before timing starts.
std::vector<int32_t> RandomBlocks(int32_t Range) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> pick(1, Range);
  std::vector<int32_t> numbers(1 << 16);
  for (int32_t& n : numbers) n = pick(random);
  return numbers;
}

void ReadThroughCache(benchmark::State& state, int32_t MaxBuffers, int32_t Range) {
  TEngineInstanceUser engine;
  TBenchTable table;
  TBenchCursor cursor;
  TBenchFile file(table, MaxBuffers);
  file.SetFileName(BenchFileName());
  file.OpenFile();
  file.InitializeBuffers();
  const std::vector<int32_t> numbers = RandomBlocks(Range);
  for (int32_t n = 1; n <= Range && n <= MaxBuffers; ++n) {  // warm the cache
    THeldBlock<TCacheBuffer> buffer;
    if (!file.GetBuffer(&cursor, 0, n, false, rdNone, buffer)) {
      state.SkipWithError("the cache was dropped");
      return;
    }
    buffer.Release();
  }
  const int32_t hits = file.CacheHits();
  const int32_t misses = file.CacheMisses();
  size_t i = 0;
  for (auto _ : state) {
    THeldBlock<TCacheBuffer> buffer;
    if (!file.GetBuffer(&cursor, 0, numbers[i++ & (numbers.size() - 1)], false, rdNone, buffer)) {
      state.SkipWithError("the cache was dropped");
      return;
    }
    benchmark::DoNotOptimize(buffer->Buffer()[BlockSize - 1]);
    buffer.Release();
  }
  const double total = static_cast<double>(file.CacheHits() - hits + file.CacheMisses() - misses);
  state.counters["hit_ratio"] = total > 0 ? (file.CacheHits() - hits) / total : 0;
  state.SetBytesProcessed(state.iterations() * BlockSize);
  file.CloseFile();
}

// Every block of the working set is cached: each read is a hit.
void BM_CacheHit(benchmark::State& state) { ReadThroughCache(state, HotBlocks, HotBlocks); }

// A 64-buffer cache over 16384 blocks: nearly every read is a miss (one
// positioned read plus the eviction of the least recently used buffer).
void BM_CacheMiss(benchmark::State& state) { ReadThroughCache(state, 64, FileBlocks); }

// The same random blocks read straight from the system, over the whole file
// and over the hit benchmark's working set.
void ReadPlain(benchmark::State& state, int32_t Range) {
  TFile file(OpenFileHandle(BenchFileName(), {.ReadOnly = true}));
  const std::vector<int32_t> numbers = RandomBlocks(Range);
  std::vector<uint8_t> block(BlockSize);
  size_t i = 0;
  for (auto _ : state) {
    const int32_t n = numbers[i++ & (numbers.size() - 1)];
    SeekFileHandle(file.Handle(), SeekFromStart, Header + static_cast<int64_t>(n - 1) * BlockSize);
    benchmark::DoNotOptimize(ReadFileHandle(file.Handle(), block.data(), BlockSize));
    benchmark::DoNotOptimize(block[BlockSize - 1]);
  }
  state.SetBytesProcessed(state.iterations() * BlockSize);
}

void BM_PlainRead(benchmark::State& state) { ReadPlain(state, FileBlocks); }
void BM_PlainReadHotSet(benchmark::State& state) { ReadPlain(state, HotBlocks); }

// state.range(0): 0 warms the cache in block order, 1 in a random order.
void BM_CachedWalk(benchmark::State& state) {
  TEngineInstanceUser engine;
  TBenchTable table;
  TBenchCursor cursor;
  TBenchFile file(table, WalkBlocks, WalkBlockSize, WalkBlocks);
  file.SetFileName(WalkFileName());
  file.OpenFile();
  file.InitializeBuffers();
  std::vector<int32_t> order(WalkBlocks);
  for (int32_t n = 1; n <= WalkBlocks; ++n) order[static_cast<size_t>(n - 1)] = n;
  if (state.range(0) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(2026));
  for (int32_t n : order) {
    THeldBlock<TCacheBuffer> buffer;
    if (!file.GetBuffer(&cursor, 0, n, false, rdNone, buffer)) {
      state.SkipWithError("the cache was dropped");
      return;
    }
  }
  const int32_t misses = file.CacheMisses();
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int32_t n = 1; n <= WalkBlocks; ++n) {
      THeldBlock<TCacheBuffer> buffer;
      if (!file.GetBuffer(&cursor, 0, n, true, rdForward, buffer)) {
        state.SkipWithError("the cache was dropped");
        return;
      }
      sum += buffer->Buffer()[WalkBlockSize / 2];
    }
  }
  benchmark::DoNotOptimize(sum);
  if (file.CacheMisses() != misses) state.SkipWithError("the walk missed the cache");
  state.counters["ns_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * WalkBlocks,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  file.CloseFile();
}

BENCHMARK(BM_CacheHit);
BENCHMARK(BM_CacheMiss);
BENCHMARK(BM_PlainRead);
BENCHMARK(BM_PlainReadHotSet);
BENCHMARK(BM_CachedWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor

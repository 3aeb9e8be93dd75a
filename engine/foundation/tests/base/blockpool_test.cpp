// The pool of equal chunks: distinct aligned chunks, reuse of given-back
// ones, a new size once all are back, and the slabs kept or freed.
#include "foundation/base/blockpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace kelvor {
namespace blockpool_test {
namespace {

TEST(BlockPool, HandsOutDistinctAlignedChunksAndReusesGivenBackOnes) {
  TBlockPool pool;
  std::vector<void*> chunks;
  // More than one slab's worth: the slabs grow, no chunk overlaps another.
  for (int i = 0; i < 300; ++i) {
    chunks.push_back(pool.Take(100));
    std::memset(chunks.back(), i & 0xFF, 100);
  }
  EXPECT_EQ(pool.ChunkSize(), 112u);
  EXPECT_EQ(pool.Live(), 300u);
  std::set<uintptr_t> starts;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const auto at = reinterpret_cast<uintptr_t>(chunks[i]);
    EXPECT_EQ(at % TBlockPool::Alignment, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(chunks[i])[99], i & 0xFF) << i;  // nothing overwrote it
    starts.insert(at);
  }
  EXPECT_EQ(starts.size(), chunks.size());
  const size_t slabBytes = pool.SlabBytes();
  EXPECT_GE(slabBytes, 300u * 112u);

  pool.Give(chunks[7]);
  pool.Give(chunks[42]);
  EXPECT_EQ(pool.Take(100), chunks[42]);
  EXPECT_EQ(pool.Take(112), chunks[7]);
  EXPECT_EQ(pool.SlabBytes(), slabBytes);  // no slab for reused chunks

  // Another size only once every chunk is back.
  EXPECT_FALSE(pool.Fits(200));
  EXPECT_TRUE(pool.Fits(97));
  for (void* chunk : chunks) pool.Give(chunk);
  EXPECT_EQ(pool.Live(), 0u);
  EXPECT_TRUE(pool.Fits(200));
  void* other = pool.Take(200);
  EXPECT_EQ(pool.ChunkSize(), 208u);
  pool.Give(other);
}

// Chunks of whole cache lines lie on lines, each in lines of its own.
TEST(BlockPool, ChunksOfWholeLinesStartOnLines) {
  TBlockPool pool;
  std::vector<void*> chunks;
  for (int i = 0; i < 200; ++i) chunks.push_back(pool.Take(3 * kCacheLineBytes));
  for (void* chunk : chunks) EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % kCacheLineBytes, 0u);
  for (void* chunk : chunks) pool.Give(chunk);
}

TEST(BlockPool, KeepsFewSlabsForTheNextFillAndFreesManyOnceAllChunksAreBack) {
  const struct {
    size_t Chunks;
    bool Kept;
  } cases[] = {{100, true}, {40000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chunks);
    TBlockPool pool;
    std::vector<void*> chunks;
    for (size_t i = 0; i < c.Chunks; ++i) chunks.push_back(pool.Take(128));
    for (void* chunk : chunks) pool.Give(chunk);
    EXPECT_EQ(pool.SlabBytes() > 0, c.Kept);
    // Either way the pool serves again.
    void* again = pool.Take(128);
    EXPECT_NE(again, nullptr);
    pool.Give(again);
  }
}

}  // namespace
}  // namespace blockpool_test
}  // namespace kelvor

// CRC-32 gives zlib's value for every length and alignment, across the
// folded and the table-walked parts, and continues a running value.
#include "foundation/base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kelvor {
namespace crc32_test {
namespace {

// The reference result. zlib returns a type that can be wider than 32 bits, hence the cast.
uint32_t Zlib(uint32_t Crc, const uint8_t* Bytes, size_t Length) {
  return static_cast<uint32_t>(crc32(Crc, Bytes, static_cast<uInt>(Length)));
}

TEST(Crc32Test, MatchesZlibForEveryLengthAndAlignment) {
  // The fixed seed gives the same bytes on every run, so a failing length and offset can be
  // reproduced.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(5000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
  for (size_t length = 0; length <= 300; ++length)
    for (size_t offset = 0; offset < 4; ++offset)
      ASSERT_EQ(Crc32(0, bytes.data() + offset, length), Zlib(0, bytes.data() + offset, length))
          << length << " at " << offset;
  // The longest case reads 4990 bytes from offset 3 and ends at 4993, inside the 5000 bytes.
  for (size_t length : {1023u, 4096u, 4111u, 4990u})
    EXPECT_EQ(Crc32(0, bytes.data() + 3, length), Zlib(0, bytes.data() + 3, length)) << length;
}

TEST(Crc32Test, ContinuesARunningValueAsOneRun) {
  std::vector<uint8_t> bytes(4096);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  const uint32_t whole = Zlib(0, bytes.data(), bytes.size());
  // A cut at 0 makes the first call an empty one that must hand its start value on unchanged; a
  // cut at 4095 leaves a single byte for the second call.
  for (size_t cut : {0u, 14u, 64u, 100u, 512u, 4095u})
    EXPECT_EQ(Crc32(Crc32(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut), whole) << cut;
  EXPECT_EQ(Crc32(0xFFFFFFFFu, bytes.data(), 200), Zlib(0xFFFFFFFFu, bytes.data(), 200));
}

}  // namespace
}  // namespace crc32_test
}  // namespace kelvor

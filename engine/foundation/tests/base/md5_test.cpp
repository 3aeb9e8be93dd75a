// MD5 against the test suite of RFC 1321, and the digest's byte layout.
#include "foundation/base/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kelvor {
namespace md5_test {
namespace {

// Checks the one-shot, incremental and hex calls of MD5 against known digests and against each
// other. The table pairs each message with its expected hex text, while the piecewise test takes
// the one-shot digest as its reference. A context goes through MD5Init, then zero or more
// MD5Update calls, then MD5Final, which writes the digest and leaves the context zeroed.
struct DigestCase {
  const char* text;
  const char* hex;
};

// The last two messages are 62 and 80 bytes long, so both need a second 64-byte block: 62 bytes
// leave no room for the padding and the length, and 80 overrun a block by themselves.
constexpr DigestCase kRfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(MD5Test, StringGivesTheRfcDigestsInUpperCaseHex) {
  for (const auto& c : kRfcSuite) {
    TMD5Digest digest;
    MD5String(c.text, digest);
    EXPECT_EQ(MD5DigestToHex(digest), c.hex) << '"' << c.text << '"';
  }
}

TEST(MD5Test, DigestBytesAreInRfcOrder) {
  TMD5Digest digest;
  MD5String("abc", digest);
  const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(&digest, expected, 16), 0);
  EXPECT_EQ(digest.A, 0x98500190u);  // the first word, read little-endian
}

// Feeding the message in pieces of every size gives the one-shot digest, across
// the padding boundaries (55, 56, 63, 64 bytes) and several blocks.
TEST(MD5Test, PiecewiseUpdatesMatchOneShot) {
  std::string message;
  for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 7 + 3));
  for (size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    TMD5Digest whole;
    MD5Buffer(message.data(), length, whole);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      TMD5Context context;
      MD5Init(context);
      // Length 0 skips the loop, so MD5Final directly after MD5Init must match too. The last piece
      // is shortened: 65 bytes in pieces of 63 go in as 63 and 2.
      for (size_t at = 0; at < length; at += piece)
        MD5Update(context, message.data() + at, std::min(piece, length - at));
      TMD5Digest split;
      MD5Final(split, context);
      EXPECT_TRUE(MD5DigestEqual(whole, split)) << length << " in pieces of " << piece;
    }
  }
}

TEST(MD5Test, FinalWipesTheContextAndEqualityComparesAllWords) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, "secret", 6);
  TMD5Digest digest;
  MD5Final(digest, context);
  const TMD5Context zero{};
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);

  for (int word = 0; word < 4; ++word) {
    TMD5Digest other = digest;
    // Flips one bit in byte 3, 7, 11 or 15, so exactly one word differs in each round.
    reinterpret_cast<uint8_t*>(&other)[4 * word + 3] ^= 1;
    EXPECT_FALSE(MD5DigestEqual(digest, other)) << word;
  }
  EXPECT_TRUE(MD5DigestEqual(digest, digest));
}

}  // namespace
}  // namespace md5_test
}  // namespace kelvor

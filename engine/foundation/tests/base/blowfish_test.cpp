// Blowfish against the published test vectors, and the engine's buffer ciphering.
#include "foundation/base/blowfish.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/md5.h"

namespace kelvor {
namespace blowfish_test {
namespace {

// Takes the digits two at a time through std::stoi in base 16. The condition i + 1 < size leaves
// out an odd last digit, so five digits give two bytes.
std::vector<uint8_t> FromHex(std::string_view Hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(Hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// Puts the high four bits first and uses capital letters, so 0x5A becomes "5A". The vectors are
// compared as text, so lower-case digits would fail against them even when the bytes are right.
std::string ToHex(const uint8_t* Bytes, size_t Count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < Count; ++i) {
    hex.push_back(kHex[Bytes[i] >> 4]);
    hex.push_back(kHex[Bytes[i] & 15]);
  }
  return hex;
}

// One block cipher vector, held as hex text: an 8-byte key, an 8-byte plain block and the 8-byte
// block it must become. The text form lets a failed comparison print readable values.
struct EcbCase {
  const char* key;
  const char* plain;
  const char* cipher;
};

constexpr EcbCase kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

TEST(BlowfishTest, BlocksMatchThePublishedVectors) {
  for (const auto& v : kEcbVectors) {
    const auto key = FromHex(v.key);
    const auto plain = FromHex(v.plain);
    TBlowfishContext context;
    BlowfishInit(context, key.data(), static_cast<int>(key.size()));
    uint8_t block[8];
    BlowfishEncryptBlock(context, plain.data(), block);
    EXPECT_EQ(ToHex(block, 8), v.cipher) << "key " << v.key;
    // The decryption starts from the ciphertext just checked and writes over it, so the routine
    // has to take in the whole block before storing its result. Getting v.plain back also shows
    // that one key setup serves both directions.
    BlowfishDecryptBlock(context, block, block);  // in place
    EXPECT_EQ(ToHex(block, 8), v.plain) << "key " << v.key;
  }
}

// Plaintext FEDCBA9876543210 under the first 1..24 bytes of one long key: checks
// the cyclic use of keys of every length, including keys longer than 8 bytes.
TEST(BlowfishTest, VariableKeyLengthsMatchThePublishedVectors) {
  // All 24 key bytes are in memory for the whole loop and only the length passed to BlowfishInit
  // changes. A setup that read past that length would give a wrong block for the short keys.
  const auto key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const auto plain = FromHex("FEDCBA9876543210");
  const char* expected[24] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  // A fresh context for each length keeps the key setup of the previous round out of this one. The
  // table starts at length 1, hence expected[length - 1]: a 3-byte key is checked against entry 2.
  for (int length = 1; length <= 24; ++length) {
    TBlowfishContext context;
    BlowfishInit(context, key.data(), length);
    uint8_t block[8];
    BlowfishEncryptBlock(context, plain.data(), block);
    EXPECT_EQ(ToHex(block, 8), expected[length - 1]) << "key length " << length;
  }
}

// The published CBC vector: 16-byte key, an initial vector, four blocks.
TEST(BlowfishTest, CbcMatchesThePublishedVectorAndResetRestartsTheChain) {
  const auto key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const auto iv = FromHex("FEDCBA9876543210");
  uint8_t data[32] = {};
  // The text has 28 characters and the 29th byte copied is its terminator. With the zeros the
  // array began with, the last of the four blocks is "for " followed by four zero bytes.
  std::memcpy(data, "7654321 Now is the time for ", 29);
  const std::vector<uint8_t> plain(data, data + 32);
  TBlowfishContext context;
  BlowfishInit(context, key.data(), static_cast<int>(key.size()), iv.data());
  // One call handles one 8-byte block and leaves its ciphertext in the context as the chain for
  // the next, so the blocks must go through in order and with the same context.
  for (int at = 0; at < 32; at += 8) BlowfishCBCEncrypt(context, data + at, data + at);
  EXPECT_EQ(ToHex(data, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  // After encryption the chain holds the last ciphertext block. Without going back to the initial
  // vector, the first decrypted block would be combined with the wrong value and come out garbled.
  BlowfishReset(context);
  uint8_t out[32];
  for (int at = 0; at < 32; at += 8) BlowfishCBCDecrypt(context, data + at, out + at);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 32), plain);
  // Decrypting moved the chain on as well, so a second pass needs its own reset. This pass
  // overwrites its input, which works only if the cipher block is kept for the next step before
  // the plain block replaces it.
  BlowfishReset(context);
  for (int at = 0; at < 32; at += 8) BlowfishCBCDecrypt(context, data + at, data + at);  // in place
  EXPECT_EQ(std::vector<uint8_t>(data, data + 32), plain);
}

TEST(BlowfishTest, InitRefusesAnEmptyKeyAndZeroesTheVectorsWithoutOne) {
  TBlowfishContext context;
  const uint8_t key[1] = {7};
  EXPECT_THROW(BlowfishInit(context, key, 0), std::invalid_argument);
  // Fills the context with a non-zero pattern first, so that the zero vectors found below can only
  // have been written by BlowfishInit and not have been there by chance.
  std::memset(&context, 0xAA, sizeof(context));
  BlowfishInit(context, key, 1);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(context.InitVector, zero, 8), 0);
  EXPECT_EQ(std::memcmp(context.ChainVector, zero, 8), 0);
}

// The buffer cipher keys Blowfish with the MD5 digest of the password and a zero
// vector: its first block is the raw CBC step from a zero chain under that key.
TEST(BlowfishCipherTest, KeyIsThePasswordDigestWithAZeroVector) {
  TMD5Digest key;
  MD5String("password", key);
  TBlowfishContext context;
  // All bytes of the digest form the key. No vector is passed, so the chain starts at zero, as the
  // test above establishes.
  BlowfishInit(context, &key, sizeof(key));
  uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The first CBC step combines the block with the chain before enciphering it. A zero chain
  // changes nothing there, so a plain block encryption gives the value the buffer cipher must
  // produce.
  BlowfishEncryptBlock(context, expected, expected);

  uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TBlowfishCipher cipher("password");
  cipher.EncipherBuffer(buffer, sizeof(buffer));
  EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
}

TEST(BlowfishCipherTest, TailUnderOneBlockStaysPlainAndRoundTripRestores) {
  // Twenty bytes make two whole blocks and a tail of four: bytes 0 to 15 are enciphered, bytes 16
  // to 19 stay as they are.
  std::vector<uint8_t> plain(20);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i + 1);
  TBlowfishCipher cipher("secret");
  auto buffer = plain;
  cipher.EncipherBuffer(buffer.data(), buffer.size());
  for (size_t i = 0; i < 16; ++i) EXPECT_NE(buffer[i], plain[i]) << "byte " << i;  // holds for this key and data
  for (size_t i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], plain[i]) << "byte " << i;
  cipher.DecipherBuffer(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);

  // Seven bytes are less than one block, so the whole buffer counts as tail and comes back
  // unchanged.
  uint8_t small[7] = {1, 2, 3, 4, 5, 6, 7};
  cipher.EncipherBuffer(small, sizeof(small));
  EXPECT_EQ(small[6], 7);
  EXPECT_EQ(small[0], 1);
  // An empty buffer may come with a null pointer: there is no block to process, and the call has
  // to return without touching it.
  cipher.EncipherBuffer(nullptr, 0);
}

TEST(BlowfishCipherTest, EveryBufferIsChainedOnItsOwn) {
  TBlowfishCipher cipher("secret");
  std::vector<uint8_t> plain(32, 0x5A);  // four equal blocks
  auto first = plain;
  cipher.EncipherBuffer(first.data(), first.size());
  auto second = plain;
  cipher.EncipherBuffer(second.data(), second.size());
  EXPECT_EQ(first, second);  // same buffer twice, same ciphertext
  // The plain blocks are equal, so only the chaining can make blocks 1 to 3 differ from block 0.
  // Ciphering the blocks independently would make all four alike.
  for (int block = 1; block < 4; ++block)
    EXPECT_NE(std::memcmp(first.data(), first.data() + 8 * block, 8), 0) << "block " << block;

  // A different buffer starting with the same block enciphers it the same way.
  std::vector<uint8_t> other(16, 0x11);
  // Only the first 8 of the 16 bytes match the other buffer. The equal first ciphertext block
  // shows that it depends on neither the buffer's length nor what follows.
  std::memset(other.data(), 0x5A, 8);
  cipher.EncipherBuffer(other.data(), other.size());
  EXPECT_EQ(std::memcmp(other.data(), first.data(), 8), 0);

  // Buffers decipher in any order.
  cipher.DecipherBuffer(second.data(), second.size());
  // This buffer was enciphered first and is deciphered last, so no chain may be carried in the
  // cipher object from one call to the next.
  cipher.DecipherBuffer(first.data(), first.size());
  EXPECT_EQ(first, plain);
  EXPECT_EQ(second, plain);
}

TEST(BlowfishCipherTest, ThreadsSharingOneCipherGetTheSameCiphertext) {
  TBlowfishCipher cipher("shared");
  const std::vector<uint8_t> plain(4096, 0x3C);
  auto expected = plain;
  // The reference is computed before any thread starts and is only read afterwards, so the threads
  // can compare with it without a lock.
  cipher.EncipherBuffer(expected.data(), expected.size());

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        // Each round works on a copy of its own; the cipher object is the one thing under test
        // that the four threads use together.
        auto buffer = plain;
        cipher.EncipherBuffer(buffer.data(), buffer.size());
        if (buffer != expected) ++mismatches;
        cipher.DecipherBuffer(buffer.data(), buffer.size());
        if (buffer != plain) ++mismatches;
      }
    });
  }
  // The threads hold references to the locals of this test, so they must have ended before the
  // counter is read and those locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(BlowfishCipherTest, DifferentPasswordsGiveDifferentCiphertext) {
  std::vector<uint8_t> a(16, 0), b(16, 0);
  // Both buffers start out equal, so the password is the only thing that can make the results
  // differ.
  TBlowfishCipher("one").EncipherBuffer(a.data(), a.size());
  TBlowfishCipher("two").EncipherBuffer(b.data(), b.size());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace blowfish_test
}  // namespace kelvor

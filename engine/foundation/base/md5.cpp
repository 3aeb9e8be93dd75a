// MD5 message digest as published in RFC 1321.
#include "foundation/base/md5.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace kelvor {

namespace {

// floor(abs(sin(i + 1)) * 2^32) for i = 0..63.
constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// One of the 64 steps: the round's function of b, c, d, then the rotation of
// the four state words.
template <size_t I>
inline void Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
  constexpr size_t round = I / 16;
  constexpr size_t k = round == 0 ? I : round == 1 ? (5 * I + 1) % 16 : round == 2 ? (3 * I + 5) % 16 : (7 * I) % 16;
  uint32_t f;
  if constexpr (round == 0) {
    f = (b & c) | (~b & d);
  } else if constexpr (round == 1) {
    f = (b & d) | (c & ~d);
  } else if constexpr (round == 2) {
    f = b ^ c ^ d;
  } else {
    f = c ^ (b | ~d);
  }
  const uint32_t rotated = RotateLeft(a + f + kSineTable[I] + x[k], kShifts[round][I % 4]);
  a = d;
  d = c;
  c = b;
  b = b + rotated;
}

}  // namespace

void MD5Init(TMD5Context& context) {
  std::memset(&context, 0, sizeof(context));
  context.State[0] = 0x67452301;
  context.State[1] = 0xefcdab89;
  context.State[2] = 0x98badcfe;
  context.State[3] = 0x10325476;
}

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // The 64 steps unrolled at compile time: each step's round function, word
  // and shift are constants.
  [&]<size_t... I>(std::index_sequence<I...>) { (Step<I>(a, b, c, d, x), ...); }(std::make_index_sequence<64>());
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Update(TMD5Context& context, const void* bytes, size_t count) {
  if (count == 0) return;
  const auto* input = static_cast<const uint8_t*>(bytes);
  size_t used = (context.Count[0] >> 3) & 63;

  // The bit length is kept modulo 2^64 in two words, with carry.
  const uint64_t bits = static_cast<uint64_t>(count) << 3;
  const uint32_t low = context.Count[0] + static_cast<uint32_t>(bits);
  if (low < context.Count[0]) ++context.Count[1];
  context.Count[0] = low;
  context.Count[1] += static_cast<uint32_t>(bits >> 32);

  if (used != 0) {
    const size_t room = 64 - used;
    if (count < room) {
      std::memcpy(context.Buffer + used, input, count);
      return;
    }
    std::memcpy(context.Buffer + used, input, room);
    MD5Transform(context.State, context.Buffer);
    input += room;
    count -= room;
  }
  for (; count >= 64; input += 64, count -= 64) MD5Transform(context.State, input);
  if (count != 0) std::memcpy(context.Buffer, input, count);
}

void MD5Final(TMD5Digest& digest, TMD5Context& context) {
  uint8_t length[8];
  StoreLE32(length, context.Count[0]);
  StoreLE32(length + 4, context.Count[1]);

  // One 0x80 byte, then zeros up to 56 mod 64, then the length.
  static constexpr uint8_t kPadding[64] = {0x80};
  const size_t used = (context.Count[0] >> 3) & 63;
  const size_t padding = used < 56 ? 56 - used : 120 - used;
  MD5Update(context, kPadding, padding);
  MD5Update(context, length, sizeof(length));

  uint8_t out[16];
  for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, context.State[i]);
  std::memcpy(&digest, out, sizeof(out));
  std::memset(&context, 0, sizeof(context));
}

void MD5Buffer(const void* bytes, size_t count, TMD5Digest& digest) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, bytes, count);
  MD5Final(digest, context);
}

void MD5String(std::string_view text, TMD5Digest& digest) { MD5Buffer(text.data(), text.size(), digest); }

bool MD5DigestEqual(const TMD5Digest& left, const TMD5Digest& right) {
  return left.A == right.A && left.B == right.B && left.C == right.C && left.D == right.D;
}

AnsiString MD5DigestToHex(const TMD5Digest& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  uint8_t bytes[16];
  std::memcpy(bytes, &digest, sizeof(bytes));
  AnsiString hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kHex[bytes[i] >> 4];
    hex[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return hex;
}

}  // namespace kelvor

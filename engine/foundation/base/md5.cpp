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

// N must stay within 1 to 31, since a shift by 32 is undefined; kShifts holds 4 to 23.
constexpr uint32_t RotateLeft(uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }

// Builds the word from single bytes, so the result depends on neither the host's byte order nor
// P's alignment. Each byte is widened before its shift, because a promoted int could not hold a
// high byte shifted by 24.
uint32_t LoadLE32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}

void StoreLE32(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
  P[3] = static_cast<uint8_t>(V >> 24);
}

// One of the 64 steps: the round's function of b, c, d, then the rotation of
// the four state words.
template <size_t I>
inline void Step(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D, const uint32_t* X) {
  constexpr size_t round = I / 16;
  // Picks the message word for this step. Step 17 is in round 1 and takes word (5 * 17 + 1) % 16 =
  // 6; each round visits all 16 words once.
  constexpr size_t k = round == 0 ? I : round == 1 ? (5 * I + 1) % 16 : round == 2 ? (3 * I + 5) % 16 : (7 * I) % 16;
  uint32_t f;
  if constexpr (round == 0) {
    f = (B & C) | (~B & D);
  } else if constexpr (round == 1) {
    f = (B & D) | (C & ~D);
  } else if constexpr (round == 2) {
    f = B ^ C ^ D;
  } else {
    f = C ^ (B | ~D);
  }
  // Must be computed before the assignments below, which overwrite A and the inputs of f. The sums
  // wrap modulo 2^32, as the algorithm requires.
  const uint32_t rotated = RotateLeft(A + f + kSineTable[I] + X[k], kShifts[round][I % 4]);
  // This order lets each word be read before it is overwritten; B comes last because C needs its
  // old value.
  A = D;
  D = C;
  C = B;
  B = B + rotated;
}

}  // namespace

void MD5Init(TMD5Context& Context) {
  std::memset(&Context, 0, sizeof(Context));
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
}

void MD5Transform(uint32_t State[4], const uint8_t Block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(Block + 4 * i);

  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
  // The 64 steps unrolled at compile time: each step's round function, word
  // and shift are constants.
  [&]<size_t... I>(std::index_sequence<I...>) { (Step<I>(a, b, c, d, x), ...); }(std::make_index_sequence<64>());
  // The incoming state is added back, so State chains from block to block and must not be reset
  // between calls.
  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
}

void MD5Update(TMD5Context& Context, const void* Bytes, size_t ACount) {
  // An empty text may come with a null data pointer, which must not reach memcpy.
  if (ACount == 0) return;
  const auto* input = static_cast<const uint8_t*>(Bytes);
  // Count holds bits, so 560 bits are 70 bytes, which leaves 6 in Buffer. This must be read before
  // Count advances below.
  size_t used = (Context.Count[0] >> 3) & 63;

  // The bit length is kept modulo 2^64 in two words, with carry.
  const uint64_t bits = static_cast<uint64_t>(ACount) << 3;
  const uint32_t low = Context.Count[0] + static_cast<uint32_t>(bits);
  // An unsigned sum smaller than its operand has wrapped: 0xFFFFFFF8 + 16 gives 8, so one is
  // carried into the high word.
  if (low < Context.Count[0]) ++Context.Count[1];
  Context.Count[0] = low;
  Context.Count[1] += static_cast<uint32_t>(bits >> 32);

  if (used != 0) {
    const size_t room = 64 - used;
    if (ACount < room) {
      std::memcpy(Context.Buffer + used, input, ACount);
      return;
    }
    std::memcpy(Context.Buffer + used, input, room);
    MD5Transform(Context.State, Context.Buffer);
    input += room;
    ACount -= room;
  }
  // Whole blocks are transformed straight from the input, without passing through Buffer.
  for (; ACount >= 64; input += 64, ACount -= 64) MD5Transform(Context.State, input);
  // The tail goes to the start of Buffer, which is free here: it was either empty or has just been
  // transformed.
  if (ACount != 0) std::memcpy(Context.Buffer, input, ACount);
}

void MD5Final(TMD5Digest& Digest, TMD5Context& Context) {
  uint8_t length[8];
  // The length is saved before padding, because the MD5Update calls below also advance Count.
  StoreLE32(length, Context.Count[0]);
  StoreLE32(length + 4, Context.Count[1]);

  // One 0x80 byte, then zeros up to 56 mod 64, then the length.
  static constexpr uint8_t kPadding[64] = {0x80};
  const size_t used = (Context.Count[0] >> 3) & 63;
  // With 3 bytes used, 53 follow; with 60 used the length no longer fits, so 60 follow and reach
  // 120, which is 56 in the next block. The result is 1 to 64, so the 0x80 byte is always
  // included.
  const size_t padding = used < 56 ? 56 - used : 120 - used;
  MD5Update(Context, kPadding, padding);
  // These 8 bytes complete the block, so this call runs the last transform and State is final.
  MD5Update(Context, length, sizeof(length));

  uint8_t out[16];
  for (int i = 0; i < 4; ++i) StoreLE32(out + 4 * i, Context.State[i]);
  std::memcpy(&Digest, out, sizeof(out));
  std::memset(&Context, 0, sizeof(Context));
}

void MD5Buffer(const void* Bytes, size_t Count, TMD5Digest& Digest) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, Bytes, Count);
  MD5Final(Digest, context);
}

void MD5String(std::string_view Text, TMD5Digest& Digest) { MD5Buffer(Text.data(), Text.size(), Digest); }

bool MD5DigestEqual(const TMD5Digest& Left, const TMD5Digest& Right) {
  return Left.A == Right.A && Left.B == Right.B && Left.C == Right.C && Left.D == Right.D;
}

AnsiString MD5DigestToHex(const TMD5Digest& Digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  uint8_t bytes[16];
  std::memcpy(bytes, &Digest, sizeof(bytes));
  AnsiString hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    // High nibble first: byte 0x3A becomes "3A".
    hex[2 * i] = kHex[bytes[i] >> 4];
    hex[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return hex;
}

}  // namespace kelvor

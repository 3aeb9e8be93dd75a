// CRC-32: zlib for short runs and processors without carry-less
// multiplication, folding by 64 bytes at a time otherwise.
#include "foundation/base/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelvor {
namespace {

// The table walk of zlib over any length.
uint32_t TableCrc(uint32_t Crc, const uint8_t* Bytes, size_t Length) {
  while (Length > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(Length, 1u << 30));
    Crc = static_cast<uint32_t>(crc32(Crc, Bytes, piece));
    Bytes += piece;
    Length -= piece;
  }
  return Crc;
}

#if defined(__x86_64__)

inline __m128i Load(const uint8_t* At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At)); }

// Runs shorter than this go through the table: folding needs 64 bytes.
constexpr size_t kFoldMinimum = 64;

// One 128-bit lane folded forward by the distance K stands for, onto Next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i Lane, __m128i Next, __m128i K) {
  const __m128i low = _mm_clmulepi64_si128(Lane, K, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(Lane, K, 0x11), Next), low);
}

// Folds Length bytes (a multiple of 16, at least 64) into the inverted CRC
// Crc and answers the inverted CRC after them. The constants are the powers
// of x modulo the polynomial, bit-reflected, for folding across 512 and 128
// bits and for the last 64 bits; the last step is a Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldedCrc(uint32_t Crc, const uint8_t* Bytes, size_t Length) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

  __m128i x1 = _mm_xor_si128(Load(Bytes), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x2 = Load(Bytes + 16);
  __m128i x3 = Load(Bytes + 32);
  __m128i x4 = Load(Bytes + 48);
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  Bytes += 64;
  Length -= 64;
  while (Length >= 64) {
    x1 = Fold(x1, Load(Bytes), x0);
    x2 = Fold(x2, Load(Bytes + 16), x0);
    x3 = Fold(x3, Load(Bytes + 32), x0);
    x4 = Fold(x4, Load(Bytes + 48), x0);
    Bytes += 64;
    Length -= 64;
  }
  // Four lanes into one, then the remaining 16-byte pieces.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = Fold(x1, x2, x0);
  x1 = Fold(x1, x3, x0);
  x1 = Fold(x1, x4, x0);
  while (Length >= 16) {
    x1 = Fold(x1, Load(Bytes), x0);
    Bytes += 16;
    Length -= 16;
  }
  // 128 bits to 64, then the Barrett reduction to 32.
  __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x5);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x5 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x00), x5);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x5 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), x0, 0x10);
  x5 = _mm_clmulepi64_si128(_mm_and_si128(x5, mask), x0, 0x00);
  x1 = _mm_xor_si128(x1, x5);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t Crc, const void* Bytes, size_t Length) {
  const auto* bytes = static_cast<const uint8_t*>(Bytes);
#if defined(__x86_64__)
  if (Length >= kFoldMinimum && CanFold()) {
    const size_t folded = Length & ~size_t{15};
    Crc = ~FoldedCrc(~Crc, bytes, folded);
    bytes += folded;
    Length -= folded;
  }
#endif
  return TableCrc(Crc, bytes, Length);
}

}  // namespace kelvor

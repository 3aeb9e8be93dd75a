// Sets of 8-bit character codes: 32 bytes, code c being bit c mod 8 of byte
// c div 8.
#pragma once

#include <cstdint>

namespace kelvor {

struct TCharSet {
  uint8_t Bits[32] = {};

  bool Contains(unsigned char c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
  void Include(unsigned char c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] | (1u << (c & 7))); }
  void Exclude(unsigned char c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] & ~(1u << (c & 7))); }
};
static_assert(sizeof(TCharSet) == 32, "a character set takes 32 bytes");

}  // namespace kelvor

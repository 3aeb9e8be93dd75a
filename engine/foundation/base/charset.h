// Sets of 8-bit character codes: 32 bytes, code c being bit c mod 8 of byte
// c div 8 (character classes of the full-text index, trim sets).
#pragma once

#include <array>
#include <cstdint>

namespace kelvor {

struct TCharSet {
  std::array<uint8_t, 32> Bits{};

  constexpr void Include(unsigned char C) { Bits[C >> 3] |= static_cast<uint8_t>(1u << (C & 7)); }
  constexpr void Exclude(unsigned char C) { Bits[C >> 3] &= static_cast<uint8_t>(~(1u << (C & 7))); }
  constexpr bool Contains(unsigned char C) const { return (Bits[C >> 3] >> (C & 7)) & 1; }
  constexpr void Clear() { Bits = {}; }
  friend constexpr bool operator==(const TCharSet&, const TCharSet&) = default;
};
static_assert(sizeof(TCharSet) == 32, "a character set takes 32 bytes");

}  // namespace kelvor

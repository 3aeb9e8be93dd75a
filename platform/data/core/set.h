// Sets of enumeration values (the form library's "set of" types): at most 64
// members, stored as bits by ordinal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace kelvor::platform {

// Holds a set of enumeration values in one 64-bit word, where bit n stands for the member with
// ordinal n. Include and Exclude change the set in place and return it for chaining, while the
// operators build a new set: + is union, - difference, * intersection.
template <class E>
class TSet {
  static_assert(std::is_enum_v<E>);

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Members) {
    for (E m : Members) FBits |= Bit(m);
  }

  constexpr bool Contains(E Member) const { return (FBits & Bit(Member)) != 0; }
  constexpr TSet& Include(E Member) {
    FBits |= Bit(Member);
    return *this;
  }
  constexpr TSet& Exclude(E Member) {
    FBits &= ~Bit(Member);
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  static constexpr TSet FromBits(uint64_t Bits) {
    TSet s;
    s.FBits = Bits;
    return s;
  }

  friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.FBits | b.FBits); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.FBits & ~b.FBits); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.FBits & b.FBits); }
  friend constexpr bool operator==(TSet a, TSet b) { return a.FBits == b.FBits; }

 private:
  // Ordinals must be 0 to 63, as larger shifts are undefined; ordinal 3 gives 8. The 64-bit one
  // keeps ordinals above 31 valid.
  static constexpr uint64_t Bit(E m) { return uint64_t{1} << static_cast<unsigned>(m); }
  uint64_t FBits = 0;
};

}  // namespace kelvor::platform

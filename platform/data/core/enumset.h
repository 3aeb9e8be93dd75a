// Sets of a small enumeration, as the form library's set types (buttons of a
// dialog, styles of a font): one bit per value.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kelvor::platform {

template <class TEnum>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<TEnum> values) {
    for (TEnum v : values) FBits |= Bit(v);
  }

  constexpr bool Contains(TEnum value) const { return (FBits & Bit(value)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TEnumSet& Include(TEnum value) {
    FBits |= Bit(value);
    return *this;
  }
  constexpr TEnumSet& Exclude(TEnum value) {
    FBits &= ~Bit(value);
    return *this;
  }
  // Union and difference.
  friend constexpr TEnumSet operator+(TEnumSet a, TEnumSet b) { return FromBits(a.FBits | b.FBits); }
  friend constexpr TEnumSet operator-(TEnumSet a, TEnumSet b) { return FromBits(a.FBits & ~b.FBits); }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr uint32_t Bit(TEnum value) { return 1u << static_cast<unsigned>(value); }
  static constexpr TEnumSet FromBits(uint32_t bits) {
    TEnumSet s;
    s.FBits = bits;
    return s;
  }
  uint32_t FBits = 0;
};

}  // namespace kelvor::platform

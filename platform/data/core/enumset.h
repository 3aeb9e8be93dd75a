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
  constexpr TEnumSet(std::initializer_list<TEnum> Values) {
    for (TEnum v : Values) FBits |= Bit(v);
  }

  constexpr bool Contains(TEnum Value) const { return (FBits & Bit(Value)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TEnumSet& Include(TEnum Value) {
    FBits |= Bit(Value);
    return *this;
  }
  constexpr TEnumSet& Exclude(TEnum Value) {
    FBits &= ~Bit(Value);
    return *this;
  }
  // Union and difference.
  friend constexpr TEnumSet operator+(TEnumSet A, TEnumSet B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TEnumSet operator-(TEnumSet A, TEnumSet B) { return FromBits(A.FBits & ~B.FBits); }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr uint32_t Bit(TEnum Value) { return 1u << static_cast<unsigned>(Value); }
  static constexpr TEnumSet FromBits(uint32_t Bits) {
    TEnumSet s;
    s.FBits = Bits;
    return s;
  }
  uint32_t FBits = 0;
};

}  // namespace kelvor::platform

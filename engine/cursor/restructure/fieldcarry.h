// How the values of an old record reach the new one in a restructure: each
// old field (by position, hidden fields left out) goes to the new field with
// its field number, or is dropped; and the conversion of one value to the
// new field's type and size, which tells a value carried over whole from one
// carried over cut, and from one that could not be carried at all.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/tables/fielddefs.h"

namespace kelvor {

enum class TCarryKind : uint8_t {
  Dropped,  // no new field has the old field's number
  Blob,     // BLOB into BLOB: the whole value copied
  Lost,     // a BLOB into another type, or a value into a BLOB field
  Value,    // converted by the field types
};

struct TFieldCarry {
  uint16_t OldPosition = 0;
  uint16_t NewPosition = 0;  // 0 when dropped
  TCarryKind Kind = TCarryKind::Dropped;
};

// One entry per old field that is not hidden, in the old order.
std::vector<TFieldCarry> PlanFieldCarries(std::span<const TFieldDefinition> OldFields,
                                          std::span<const TFieldDefinition> NewFields);

enum class TCarryResult : uint8_t {
  Whole,   // the value, converted
  Cut,     // a text longer than the new field: cut to fit (stored, and reported)
  Failed,  // not converted, or a whole number the new type cannot hold (not stored)
};

// Value holds the old field's DataSize bytes; afterwards its first DataSize
// bytes of the new field hold the converted value (it is grown as needed).
TCarryResult ConvertCarriedValue(const TFieldDefinition& From, const TFieldDefinition& To,
                                 std::vector<uint8_t>& Value);

}  // namespace kelvor

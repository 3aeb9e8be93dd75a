// The engine parameter block: the form in which parameter values cross into
// the engine (a statement's ? markers, the arguments of a custom function
// call). It owns everything it hands out and frees it when it goes, also
// when the engine call it was built for failed.
//
// Layout (all integers little-endian):
//   descriptors   one 768-byte TFieldDefinition per parameter, in parameter
//                 order, zero except FieldNum (position from 1), FieldName
//                 (cut to 60 characters), DataType, SubType, DataSize (bytes
//                 of the value), DataDecimals (4 for BCD) and Offset (of the
//                 parameter's area in the value buffer); handed out as 1024
//                 descriptor slots of which the first Count() are used.
//   value buffer  per parameter, from offset 0 without gaps, an area of
//                 1 + DataSize bytes: a flag byte (1 a value, 0 NULL) and
//                 the value in its engine form:
//                   string (1)      Windows-1252 text and a 0 byte
//                   smallint (5)    int16        word (12)      uint16
//                   boolean (4)     uint16 1 or 0
//                   integer (6)     int32        largeint (18)  int64
//                   float (7)       double (an amount too: subtype 21)
//                   BCD (8)         34-byte TBcd, precision 32, 4 places
//                   date (2)        int32 day number, 1 January 0001 = 1
//                   time (10)       int32 milliseconds since midnight
//                   timestamp (11)  double: day number * 86400000 + ms
//                   bytes (9, 15)   the bytes
//                   BLOB (3)        int32 length L and, in 8 bytes, the
//                                   address of the block's own copy of the
//                                   L bytes (no 0 byte); absent for NULL
//                 The whole buffer is at most 65535 bytes (offsets are
//                 16-bit), and a block holds at most 1024 parameters.
//   BLOB list     the block's copies of the BLOB values, one per parameter
//                 in BLOB form (NULL ones as absent copies).
//
// A block may be filled again (TKELVORParams::ToEngineValues(Block)), as a
// prepared statement does for each run: the descriptors it already holds
// are rewritten field by field (their other bytes stay zero from their
// first fill), and the slots are set back to nullptr only where the earlier
// fill used more.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/tables/fielddefs.h"

namespace kelvor::components {

class TEngineParamBlock {
 public:
  static constexpr int32_t kMaxParams = 1024;
  static constexpr int32_t kMaxBufferSize = 65535;
  // A BLOB value's area: its 32-bit length and the 64-bit address of its bytes.
  static constexpr uint16_t kBlobValueSize = 12;

  TEngineParamBlock() = default;
  TEngineParamBlock(TEngineParamBlock&&) noexcept = default;
  TEngineParamBlock& operator=(TEngineParamBlock&&) noexcept = default;
  TEngineParamBlock(const TEngineParamBlock&) = delete;
  TEngineParamBlock& operator=(const TEngineParamBlock&) = delete;

  uint16_t Count() const { return static_cast<uint16_t>(FDescriptors.size()); }
  // All 1024 slots; those past Count() are nullptr.
  std::span<const TFieldDefinition* const> Definitions() const { return FSlots; }
  const TFieldDefinition& Definition(int Index) const { return FDescriptors[static_cast<size_t>(Index)]; }
  // nullptr for a block without parameters.
  const uint8_t* Buffer() const { return FBuffer.empty() ? nullptr : FBuffer.data(); }
  size_t BufferSize() const { return FBuffer.size(); }
  uint16_t BlobCount() const { return static_cast<uint16_t>(FBlobs.size()); }
  // The copy of BLOB value Index; nullptr for an empty or NULL one.
  const char* Blob(int Index) const { return FBlobs[static_cast<size_t>(Index)].get(); }

 private:
  friend class TKELVORParams;

  // Count descriptors, each zero but for what a fill writes; the slots
  // point at them.
  void Resize(size_t Count);
  // No parameters: no descriptors, every slot nullptr, no buffer.
  void Empty();

  std::vector<TFieldDefinition> FDescriptors;
  // Point into FDescriptors, whose storage a move keeps. The first
  // FSlotsInUse are set; the others are nullptr.
  std::array<const TFieldDefinition*, kMaxParams> FSlots{};
  size_t FSlotsInUse = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<std::unique_ptr<char[]>> FBlobs;
};

inline void TEngineParamBlock::Resize(size_t Count) {
  assert(Count <= kMaxParams);
  // New descriptors are value-initialised (all zero); kept ones hold zeros
  // but for the fields every fill rewrites.
  FDescriptors.resize(Count);
  for (size_t i = Count; i < FSlotsInUse; ++i) FSlots[i] = nullptr;
  for (size_t i = 0; i < Count; ++i) FSlots[i] = &FDescriptors[i];
  FSlotsInUse = Count;
}

inline void TEngineParamBlock::Empty() {
  Resize(0);
  FBuffer.clear();
  FBlobs.clear();
}

}  // namespace kelvor::components

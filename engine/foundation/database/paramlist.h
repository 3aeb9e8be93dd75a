// A parameter list on the wire: the values of a statement's ? markers
// (request 810) and the parameters of a server procedure both ways (request
// 1251 and its reply).
//
// Layout, one length-prefixed value each:
//   count         2 bytes, at most 1024 parameters
//   definitions   one 768-byte TFieldDefinition per parameter
//   value areas   per parameter in order: its flag byte (1 a value, 0 NULL)
//                 and DataSize bytes; a BLOB's area holds the 4-byte length
//                 and a reference (4 bytes from older peers, 8 from this
//                 engine), followed by one more value with the BLOB's bytes
// A BLOB's reference is its slot, the ordinal among the list's BLOB values;
// no address of the sender ever crosses. The value areas together hold at
// most 65535 bytes.
//
// The receiver lays the values out afresh (the sender's offsets are not
// trusted): each area at its own offset, a BLOB's area 1 + 12 bytes with the
// length and the address of the list's own copy of its bytes, a string's
// last byte its closing zero. That is the engine parameter block a
// statement's SetStatementParameters reads.
//
// Both ends use the one form: the server reads and answers lists in its
// messages, a remote session writes a caller's parameter block (a
// statement's execute, a procedure call) and reads a procedure's results.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TDataEngine;

// What is wrong with a caller's parameter block (Count definitions, their
// value areas in Buffer, a BLOB's area holding its length and the address of
// its bytes), checked before any of it is sent; empty when it can go.
AnsiString CheckParameterBlock(uint16_t Count, std::span<const TFieldDefinition* const> Definitions,
                               const uint8_t* Buffer);
// Writes a block that passed CheckParameterBlock in the wire form: a BLOB's
// reference becomes its slot, its bytes the value after its area.
void PackParameterBlock(TParamWriter& Writer, uint16_t Count, std::span<const TFieldDefinition* const> Definitions,
                        const uint8_t* Buffer);

class TWireParamList {
 public:
  static constexpr int32_t kMaxParams = 1024;
  static constexpr int32_t kMaxValueBytes = 65535;
  // A BLOB area of this engine: length 4, reference 8.
  static constexpr uint16_t kBlobValueSize = 12;

  TWireParamList() = default;
  TWireParamList(TWireParamList&&) noexcept = default;
  TWireParamList& operator=(TWireParamList&&) noexcept = default;
  TWireParamList(const TWireParamList&) = delete;
  TWireParamList& operator=(const TWireParamList&) = delete;

  // Reads a list; KELVOR_UNCOMPRESS for one that breaks the layout or its limits.
  void Unpack(TParamReader& Reader);
  // Writes the list (BLOB references as slots).
  void Pack(TParamWriter& Writer) const;

  // Adds a parameter: the definition's type, subtype, size and decimals, and
  // the value area's bytes after its flag (a BLOB's area is made here from Blob).
  void Add(const TFieldDefinition& Definition, bool IsNull, std::span<const uint8_t> Value);
  // Adds every parameter of a caller's block that passed CheckParameterBlock,
  // a BLOB with the bytes its area points at.
  void AddParameterBlock(uint16_t Count, std::span<const TFieldDefinition* const> Definitions,
                         const uint8_t* Buffer);

  uint16_t Count() const { return static_cast<uint16_t>(FDefinitions.size()); }
  const std::vector<TFieldDefinition>& Definitions() const { return FDefinitions; }
  // The definitions as a statement takes them.
  std::vector<const TFieldDefinition*> DefinitionPointers() const;
  const uint8_t* Buffer() const { return FBuffer.empty() ? nullptr : FBuffer.data(); }
  size_t BufferSize() const { return FBuffer.size(); }
  // The value of parameter Index after its flag byte; a BLOB's bytes.
  std::span<const uint8_t> Value(int Index) const;
  bool IsNull(int Index) const;

 private:
  std::vector<TFieldDefinition> FDefinitions;
  std::vector<uint8_t> FBuffer;
  // Per parameter: the index of its BLOB copy, or -1.
  std::vector<int32_t> FBlobSlots;
  std::vector<std::vector<uint8_t>> FBlobs;
};

}  // namespace kelvor

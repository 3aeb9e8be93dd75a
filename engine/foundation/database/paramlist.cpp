// The wire's parameter list: read into a fresh layout, written with BLOB
// references as slots, from the list itself or from a caller's block.
#include "foundation/database/paramlist.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace {

// BLOB areas from older peers carry a 4-byte reference.
constexpr uint16_t kOldBlobValueSize = 8;

// The smaller of the two counts, so no definition past the span's end is read: a Count of 5 with 3
// definitions gives 3. Checking, packing and adding a block all use it and so agree on which
// parameters the block has.
uint16_t UsedCount(uint16_t Count, std::span<const TFieldDefinition* const> Definitions) {
  return static_cast<uint16_t>(std::min<size_t>(Count, Definitions.size()));
}

// A BLOB area's length and the address of its bytes (a NULL value has none).
struct TBlobArea {
  // Stays 0 for a NULL value, so the pair can be packed or copied as an empty value without asking
  // for the flag again.
  int32_t Length = 0;
  const uint8_t* Bytes = nullptr;
};

// The area is the flag byte, the length at byte 1 and the address at byte 5. For NULL it returns
// before looking at either, so whatever a caller left behind the flag does not matter. memcpy is
// used because neither number is aligned there.
TBlobArea ReadBlobArea(const uint8_t* Area) {
  TBlobArea blob;
  if (Area[0] == 0) return blob;
  std::memcpy(&blob.Length, Area + 1, sizeof blob.Length);
  std::memcpy(&blob.Bytes, Area + 1 + sizeof blob.Length, sizeof blob.Bytes);
  return blob;
}

}  // namespace

// Parameters are numbered from 1 in the messages. A block without parameters passes even with a
// null Buffer, as the loop that asks for it never runs.
AnsiString CheckParameterBlock(uint16_t Count, std::span<const TFieldDefinition* const> Definitions,
                               const uint8_t* Buffer) {
  const uint16_t count = UsedCount(Count, Definitions);
  if (count > TWireParamList::kMaxParams) return "Too many parameters";
  int64_t total = 0;
  for (uint16_t index = 0; index < count; ++index) {
    const TFieldDefinition* definition = Definitions[index];
    const std::string number = std::to_string(index + 1);
    if (definition == nullptr || Buffer == nullptr) return "Invalid parameter " + number;
    if (definition->DataType == fldBlob) {
      // The area must have room for the length and the address before ReadBlobArea takes them from
      // it.
      if (definition->DataSize < TWireParamList::kBlobValueSize) return "Invalid BLOB value for parameter " + number;
      const TBlobArea blob = ReadBlobArea(Buffer + definition->Offset);
      // A length of 0 may come with a null address; only a positive length needs bytes behind it.
      // A NULL value reads as length 0 and passes.
      if (blob.Length < 0 || (blob.Length > 0 && blob.Bytes == nullptr))
        return "Invalid BLOB value for parameter " + number;
    }
    // Counts the flag byte and the area, not the bytes a BLOB points at: a 4-byte integer and a
    // BLOB of size 12 make 5 + 13 = 18. The limit on this sum also lets the 16-bit offsets hold
    // when AddParameterBlock lays the block out in an empty list.
    total += 1 + int64_t{definition->DataSize};
  }
  if (total > TWireParamList::kMaxValueBytes) return "The parameter values are too large";
  return {};
}

// The block must have passed CheckParameterBlock, as definitions and addresses are followed here
// without a test. The order of the Pack calls is the order Unpack reads in: count, all
// definitions, then the areas.
void PackParameterBlock(TParamWriter& Writer, uint16_t Count, std::span<const TFieldDefinition* const> Definitions,
                        const uint8_t* Buffer) {
  const uint16_t count = UsedCount(Count, Definitions);
  Writer.Pack(&count, sizeof count);
  // The definitions go out as the caller has them, offsets included; the receiver's Add works out
  // offsets of its own.
  for (uint16_t index = 0; index < count; ++index) Writer.Pack(Definitions[index], sizeof(TFieldDefinition));
  std::vector<uint8_t> copy;
  int64_t slot = 0;
  for (uint16_t index = 0; index < count; ++index) {
    const TFieldDefinition& definition = *Definitions[index];
    const uint8_t* area = Buffer + definition.Offset;
    const int32_t size = 1 + int32_t{definition.DataSize};
    if (definition.DataType != fldBlob) {
      Writer.Pack(area, size);
      continue;
    }
    // The address of this process stays here: the area carries the slot.
    const TBlobArea blob = ReadBlobArea(area);
    // The slot is written into a copy, so the caller's block keeps its address and can be used
    // again.
    copy.assign(area, area + size);
    // Counts BLOB parameters only, NULL ones too: for integer, BLOB, string, BLOB the references
    // are 0 and 1.
    const int64_t reference = slot++;
    std::memcpy(copy.data() + 1 + sizeof(int32_t), &reference, sizeof reference);
    Writer.Pack(copy.data(), size);
    // Sent for a NULL BLOB as well, with length 0, because Unpack reads a value after each BLOB
    // area and would otherwise take the next parameter's area for it.
    Writer.Pack(blob.Bytes, blob.Length);
  }
}

// Appends to what the list already holds. BLOB bytes are copied by Add, so the caller's block and
// the memory its areas point at are not needed afterwards.
void TWireParamList::AddParameterBlock(uint16_t Count, std::span<const TFieldDefinition* const> Definitions,
                                       const uint8_t* Buffer) {
  const uint16_t count = UsedCount(Count, Definitions);
  for (uint16_t index = 0; index < count; ++index) {
    const TFieldDefinition& definition = *Definitions[index];
    const uint8_t* area = Buffer + definition.Offset;
    const bool isNull = area[0] == 0;
    if (definition.DataType != fldBlob) {
      Add(definition, isNull, std::span<const uint8_t>(area + 1, definition.DataSize));
      continue;
    }
    const TBlobArea blob = ReadBlobArea(area);
    Add(definition, isNull, std::span<const uint8_t>(blob.Bytes, static_cast<size_t>(blob.Length)));
  }
}

// The old contents go first, so a refused list does not leave the earlier values behind. The steps
// after each refuse() count on RaiseError not returning.
void TWireParamList::Unpack(TParamReader& Reader) {
  const auto refuse = [&] { Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS); };
  FDefinitions.clear();
  FBuffer.clear();
  FBlobSlots.clear();
  FBlobs.clear();
  // A shorter count stands zero-extended, as any value sent in less than its width.
  uint16_t count = 0;
  Reader.Unpack(&count, sizeof count);
  if (count > kMaxParams) refuse();
  // Definitions are collected apart from FDefinitions, so their sizes can be checked together
  // before Add lays out the first value.
  std::vector<TFieldDefinition> sent(count);
  for (TFieldDefinition& definition : sent)
    if (Reader.Unpack(&definition, sizeof definition) != static_cast<int32_t>(sizeof definition)) refuse();
  // The sizes first: nothing is laid out for a list past its limits.
  int64_t sentBytes = 0;
  for (const TFieldDefinition& definition : sent) {
    // These are the two widths a BLOB area can have, 4 + 4 and 4 + 8 bytes; both begin with the
    // length, which the reading below depends on.
    if (definition.DataType == fldBlob && definition.DataSize != kBlobValueSize &&
        definition.DataSize != kOldBlobValueSize)
      refuse();
    // A string needs at least one byte for its closing zero.
    if (definition.DataType == fldString && definition.DataSize == 0) refuse();
    // As laid out here: a BLOB's area in this engine's width.
    sentBytes += 1 + int64_t{definition.DataType == fldBlob ? kBlobValueSize : definition.DataSize};
  }
  // Within this limit each offset fits the 16 bits Add stores it in.
  if (sentBytes > kMaxValueBytes) refuse();
  std::vector<uint8_t> area;
  for (const TFieldDefinition& definition : sent) {
    // Sized as the sender laid it out: an older peer's BLOB area is 1 + 8 = 9 bytes here and
    // becomes 13 in the buffer.
    area.assign(1 + size_t{definition.DataSize}, 0);
    if (Reader.Unpack(area.data(), static_cast<int32_t>(area.size())) != static_cast<int32_t>(area.size()))
      refuse();
    const bool isNull = area[0] == 0;
    if (definition.DataType != fldBlob) {
      Add(definition, isNull, std::span<const uint8_t>(area).subspan(1));
      continue;
    }
    // The reference after the length is not used: the BLOB's bytes are the next value in the
    // stream.
    int32_t length = 0;
    std::memcpy(&length, area.data() + 1, sizeof length);
    // Read for NULL too, to keep the stream in step with the next parameter. For NULL the bytes
    // are dropped and the length is not compared.
    const std::vector<uint8_t> bytes = Reader.UnpackBytes();
    if (!isNull && (length < 0 || static_cast<size_t>(length) != bytes.size())) refuse();
    Add(definition, isNull, isNull ? std::span<const uint8_t>() : std::span<const uint8_t>(bytes));
  }
}

// Number and offset come from the list's own state and the size from Value, not from the
// Definition passed in. An integer of 4 bytes, a BLOB and a string of 11 bytes get the offsets 0,
// 5 and 18, and the buffer ends at 30.
void TWireParamList::Add(const TFieldDefinition& Definition, bool IsNull, std::span<const uint8_t> Value) {
  TFieldDefinition definition{};
  definition.FieldNum = static_cast<uint16_t>(FDefinitions.size() + 1);
  definition.FieldName = Definition.FieldName;
  definition.DataType = Definition.DataType;
  definition.SubType = Definition.SubType;
  definition.DataDecimals = Definition.DataDecimals;
  const bool blob = Definition.DataType == fldBlob;
  definition.DataSize = blob ? kBlobValueSize : static_cast<uint16_t>(Value.size());
  definition.Offset = static_cast<uint16_t>(FBuffer.size());
  const size_t at = FBuffer.size();
  // Growing may move the buffer, so the writes below go by position, and a pointer taken from
  // Buffer() earlier no longer holds.
  FBuffer.resize(at + 1 + definition.DataSize, 0);
  FBuffer[at] = IsNull ? 0 : 1;
  if (!blob) {
    // The bytes of a NULL value are copied as well; only the flag byte tells that they do not
    // count.
    std::memcpy(FBuffer.data() + at + 1, Value.data(), Value.size());
    // A string ends in its zero byte whatever the sender put there.
    if (definition.DataType == fldString && definition.DataSize > 0) FBuffer[at + definition.DataSize] = 0;
    // Marks a value that lies in FBuffer itself. One entry is added per parameter in either
    // branch, so FBlobSlots and FDefinitions keep the same indexes.
    FBlobSlots.push_back(-1);
  } else {
    FBlobSlots.push_back(static_cast<int32_t>(FBlobs.size()));
    std::vector<uint8_t>& copy = FBlobs.emplace_back(Value.begin(), Value.end());
    const int32_t length = IsNull ? 0 : static_cast<int32_t>(copy.size());
    // An empty BLOB gets length 0 and a null address like a NULL one; the flag byte tells the two
    // apart.
    const uint8_t* bytes = copy.empty() ? nullptr : copy.data();
    std::memcpy(FBuffer.data() + at + 1, &length, sizeof length);
    std::memcpy(FBuffer.data() + at + 1 + sizeof length, &bytes, sizeof bytes);
  }
  // A copy keeps its bytes where they are when FBlobs grows (a moved vector
  // keeps its storage), so the addresses written above stay valid.
  FDefinitions.push_back(definition);
}

// The BLOB addresses in FBuffer are this list's own and are replaced by slots on the way out. The
// temporary pointer vector lives until the call returns.
void TWireParamList::Pack(TParamWriter& Writer) const {
  // The list's own layout is an engine parameter block.
  PackParameterBlock(Writer, Count(), DefinitionPointers(), Buffer());
}

// The pointers lead into FDefinitions and hold only until the next Add or Unpack, which may move
// or clear it.
std::vector<const TFieldDefinition*> TWireParamList::DefinitionPointers() const {
  std::vector<const TFieldDefinition*> pointers;
  for (const TFieldDefinition& definition : FDefinitions) pointers.push_back(&definition);
  return pointers;
}

// Index counts from 0, unlike FieldNum, and must be below Count(). A string's span includes its
// closing zero. Ask IsNull first, since a NULL value that is no BLOB still gives the bytes of its
// area. The span holds until the list changes.
std::span<const uint8_t> TWireParamList::Value(int Index) const {
  const auto index = static_cast<size_t>(Index);
  if (FBlobSlots[index] >= 0) return FBlobs[static_cast<size_t>(FBlobSlots[index])];
  return {FBuffer.data() + FDefinitions[index].Offset + 1, FDefinitions[index].DataSize};
}

bool TWireParamList::IsNull(int Index) const { return FBuffer[FDefinitions[static_cast<size_t>(Index)].Offset] == 0; }

}  // namespace kelvor

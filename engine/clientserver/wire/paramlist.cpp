// The wire's parameter list: read into a fresh layout, written with BLOB
// references as slots.
#include "clientserver/wire/paramlist.h"

#include <cstring>

#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

namespace {

// BLOB areas from older peers carry a 4-byte reference.
constexpr uint16_t kOldBlobValueSize = 8;

}  // namespace

// Reads what Pack writes: the count, all definitions, then for each parameter its area (a null
// flag byte and DataSize value bytes), with a BLOB's bytes following as a parameter of their own.
// The sender's offsets and field numbers are not used; Add lays every value out afresh. The old
// contents go first, so after a refusal the list is empty or holds only the parameters added so
// far.
void TWireParamList::Unpack(TMessageReader& Reader) {
  const auto refuse = [&] { Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS); };
  FDefinitions.clear();
  FBuffer.clear();
  FBlobSlots.clear();
  FBlobs.clear();
  const auto count = Reader.UnpackValue<uint16_t>();
  if (count > kMaxParams) refuse();
  std::vector<TFieldDefinition> sent(count);
  for (TFieldDefinition& definition : sent)
    if (Reader.Unpack(&definition, sizeof definition) != static_cast<int32_t>(sizeof definition)) refuse();
  // The sizes first: nothing is laid out for a list past its limits.
  int64_t sentBytes = 0;
  for (const TFieldDefinition& definition : sent) {
    // The 4-byte length is later copied out of this area, so the size has to be one of the two
    // known widths before any value is read.
    if (definition.DataType == fldBlob && definition.DataSize != kBlobValueSize &&
        definition.DataSize != kOldBlobValueSize)
      refuse();
    // A string needs at least the byte that Add sets to its closing zero.
    if (definition.DataType == fldString && definition.DataSize == 0) refuse();
    // As laid out here: a BLOB's area in this engine's width.
    sentBytes += 1 + int64_t{definition.DataType == fldBlob ? kBlobValueSize : definition.DataSize};
  }
  if (sentBytes > kMaxValueBytes) refuse();
  std::vector<uint8_t> area;
  for (const TFieldDefinition& definition : sent) {
    area.assign(1 + size_t{definition.DataSize}, 0);
    if (Reader.Unpack(area.data(), static_cast<int32_t>(area.size())) != static_cast<int32_t>(area.size()))
      refuse();
    const bool isNull = area[0] == 0;
    if (definition.DataType != fldBlob) {
      Add(definition, isNull, std::span<const uint8_t>(area).subspan(1));
      continue;
    }
    int32_t length = 0;
    std::memcpy(&length, area.data() + 1, sizeof length);
    // Read for a null BLOB too, since its bytes parameter is sent all the same; skipping it would
    // make the next area start at the wrong parameter.
    const std::vector<uint8_t> bytes = Reader.UnpackBytes();
    // The reference in the area is ignored; only the length counts, and it must agree with the
    // bytes that came.
    if (!isNull && (length < 0 || static_cast<size_t>(length) != bytes.size())) refuse();
    Add(definition, isNull, isNull ? std::span<const uint8_t>() : std::span<const uint8_t>(bytes));
  }
}

// Appends one parameter behind the last: after a string of 21 at offset 0 the next area starts at
// 22. Offset has 16 bits, which is why Unpack checks the sum of the areas before the first call.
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
  FBuffer.resize(at + 1 + definition.DataSize, 0);
  FBuffer[at] = IsNull ? 0 : 1;
  if (!blob) {
    std::memcpy(FBuffer.data() + at + 1, Value.data(), Value.size());
    // A string ends in its zero byte whatever the sender put there.
    if (definition.DataType == fldString && definition.DataSize > 0) FBuffer[at + definition.DataSize] = 0;
    // Keeps FBlobSlots parallel to FDefinitions; Pack and Value take any negative slot as "not a
    // BLOB".
    FBlobSlots.push_back(-1);
  } else {
    FBlobSlots.push_back(static_cast<int32_t>(FBlobs.size()));
    std::vector<uint8_t>& copy = FBlobs.emplace_back(Value.begin(), Value.end());
    const int32_t length = IsNull ? 0 : static_cast<int32_t>(copy.size());
    const uint8_t* bytes = copy.empty() ? nullptr : copy.data();
    // After the flag byte come the length (at + 1) and the address of the copy (at + 5).
    std::memcpy(FBuffer.data() + at + 1, &length, sizeof length);
    std::memcpy(FBuffer.data() + at + 1 + sizeof length, &bytes, sizeof bytes);
  }
  FDefinitions.push_back(definition);
  // The BLOB copies may have moved: every area points at its copy again.
  for (size_t index = 0; index < FDefinitions.size(); ++index) {
    if (FBlobSlots[index] < 0) continue;
    const std::vector<uint8_t>& copy = FBlobs[static_cast<size_t>(FBlobSlots[index])];
    const uint8_t* bytes = copy.empty() ? nullptr : copy.data();
    std::memcpy(FBuffer.data() + FDefinitions[index].Offset + 1 + sizeof(int32_t), &bytes, sizeof bytes);
  }
}

// Must keep the order Unpack reads. Two parameters, one of them a BLOB, make six message
// parameters: the count, two definitions, two areas and the BLOB's bytes.
void TWireParamList::Pack(TMessageWriter& Writer) const {
  Writer.PackValue<uint16_t>(Count());
  for (const TFieldDefinition& definition : FDefinitions) Writer.PackValue(definition);
  std::vector<uint8_t> area;
  for (size_t index = 0; index < FDefinitions.size(); ++index) {
    const TFieldDefinition& definition = FDefinitions[index];
    const uint8_t* source = FBuffer.data() + definition.Offset;
    area.assign(source, source + 1 + definition.DataSize);
    if (FBlobSlots[index] >= 0) {
      // The slot number replaces the address, which means nothing in another process. It goes into
      // the copied area, so the list's own pointer stays usable.
      const int64_t slot = FBlobSlots[index];
      std::memcpy(area.data() + 1 + sizeof(int32_t), &slot, sizeof slot);
    }
    Writer.Pack(area.data(), static_cast<int32_t>(area.size()));
    if (FBlobSlots[index] >= 0) {
      const std::vector<uint8_t>& bytes = FBlobs[static_cast<size_t>(FBlobSlots[index])];
      // An empty or null BLOB still sends its parameter, with length 0.
      Writer.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  }
}

// The pointers lead into FDefinitions, so they have to be fetched again after an Add or Unpack.
std::vector<const TFieldDefinition*> TWireParamList::DefinitionPointers() const {
  std::vector<const TFieldDefinition*> pointers;
  for (const TFieldDefinition& definition : FDefinitions) pointers.push_back(&definition);
  return pointers;
}

// Index counts from 0 and must be below Count(). A value that is not a BLOB comes in its full
// DataSize, a string with its closing zero; ask IsNull first, as the bytes alone do not show a
// null.
std::span<const uint8_t> TWireParamList::Value(int Index) const {
  const auto index = static_cast<size_t>(Index);
  if (FBlobSlots[index] >= 0) return FBlobs[static_cast<size_t>(FBlobSlots[index])];
  return {FBuffer.data() + FDefinitions[index].Offset + 1, FDefinitions[index].DataSize};
}

bool TWireParamList::IsNull(int Index) const { return FBuffer[FDefinitions[static_cast<size_t>(Index)].Offset] == 0; }

}  // namespace kelvor

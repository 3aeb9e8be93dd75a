// Writing and reading the table stream layout (see tablestream.h).
#include "cursor/transfer/tablestream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/base/fieldtypes.h"

namespace kelvor {

// ---- Writer -----------------------------------------------------------------------------------

void TTableStreamWriter::Append(const void* Data, size_t Size) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  FDest.insert(FDest.end(), bytes, bytes + Size);
}

// Each descriptor member is appended on its own, so no struct padding reaches the stream. A field
// with a 4-character name takes 1 + 2 + 1 + 1 + 4 = 9 bytes, and a stream with just that field has
// a header of 26 + 9 = 35 bytes.
void TTableStreamWriter::WriteHeader(const TMD5Digest& Signature, std::span<const TStreamField> Fields) {
  Append(&Signature, sizeof Signature);
  const int64_t version = kStreamVersion;
  Append(&version, sizeof version);
  const auto count = static_cast<uint16_t>(Fields.size());
  Append(&count, sizeof count);
  for (const TStreamField& field : Fields) {
    FDest.push_back(field.DataType);
    Append(&field.DataSize, sizeof field.DataSize);
    FDest.push_back(field.DataDecimals);
    // The length must fit the single byte written for it. The same clipped number governs the
    // copy, so length byte and name bytes always agree and the next descriptor starts where the
    // reader expects it.
    const size_t length = std::min<size_t>(field.Name.size(), 255);
    FDest.push_back(static_cast<uint8_t>(length));
    Append(field.Name.data(), length);
  }
}

// Always writes the 25-byte form and does not consult HasHash, because kStreamVersion is above the
// version from which readers expect a hash.
void TTableStreamWriter::WriteRecordHeader(const TStreamRecordHeader& Header) {
  Append(&Header.RecordNumber, sizeof Header.RecordNumber);
  Append(&Header.RecordID, sizeof Header.RecordID);
  Append(&Header.Hash, sizeof Header.Hash);
  FDest.push_back(Header.Status);
}

void TTableStreamWriter::WriteValue(const void* Data, size_t Size) {
  FDest.push_back(1);
  Append(Data, Size);
}

uint8_t* TTableStreamWriter::WriteBlob(int32_t Length) {
  FDest.push_back(1);
  Append(&Length, sizeof Length);
  // Kept as an index, since the resize may move the vector's storage; the pointer is formed only
  // afterwards. The new bytes are zero until the caller fills them.
  const size_t at = FDest.size();
  FDest.resize(at + static_cast<size_t>(std::max(Length, 0)));
  return FDest.data() + at;
}

// ---- Reader -----------------------------------------------------------------------------------

void TTableStreamReader::Fault(std::string_view Message, std::string_view FieldName) const {
  FRaise(Message, FieldName);
  // The raiser throws; should it not, nothing goes on with a broken stream.
  std::abort();
}

// Does no bounds check: callers compare Remaining() with the size first. That also keeps FPos from
// passing the end, where the unsigned subtraction in Remaining() would wrap to a huge number. The
// memcpy is needed because values lie at arbitrary, possibly unaligned offsets.
template <class T>
T TTableStreamReader::Take() {
  T value;
  std::memcpy(&value, FSource.data() + FPos, sizeof value);
  FPos += sizeof value;
  return value;
}

void TTableStreamReader::ReadHeader(const std::function<bool(const TMD5Digest&)>& AcceptSignature,
                                    bool RecordHeaders) {
  // Position and field list start afresh, so a second call reads the same source again from its
  // beginning.
  FPos = 0;
  FFields.clear();
  if (Remaining() < kStreamSignatureSize) Fault(kStreamInvalidSignature);
  const auto signature = Take<TMD5Digest>();
  if (!AcceptSignature(signature)) Fault(kStreamInvalidSignature);
  if (Remaining() < sizeof(int64_t)) Fault(kStreamInvalidVersion);
  FVersion = Take<int64_t>();
  if (FVersion <= 0) Fault(kStreamInvalidVersion);
  if (Remaining() < sizeof(uint16_t)) Fault(kStreamInvalidFieldCount);
  const auto count = Take<uint16_t>();
  if (count > kMaxStreamFields) Fault(kStreamInvalidFieldCount);
  const bool wideSizes = FVersion >= kStreamWideSizeVersion;
  FFields.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    // The part of a descriptor before the name: type, size, decimals and name length, 1 + 2 + 1 +
    // 1 bytes, or one less with 1-byte sizes.
    const size_t fixed = wideSizes ? 5 : 4;
    if (Remaining() < fixed) Fault(kStreamInvalidFieldDefinitions);
    TStreamField field;
    field.DataType = Take<uint8_t>();
    field.DataSize = wideSizes ? Take<uint16_t>() : Take<uint8_t>();
    field.DataDecimals = Take<uint8_t>();
    const auto length = Take<uint8_t>();
    if (Remaining() < length) Fault(kStreamInvalidFieldDefinitions);
    field.Name.assign(reinterpret_cast<const char*>(FSource.data() + FPos), length);
    FPos += length;
    FFields.push_back(std::move(field));
  }
  if (count == 0 && !RecordHeaders && !AtEnd()) Fault(kStreamInvalidFieldCount);
}

TStreamRecordHeader TTableStreamReader::ReadRecordHeader() {
  TStreamRecordHeader header;
  // Independent of the descriptor width: a version 41000 stream has 2-byte data sizes but still
  // the 9-byte record header. Without a hash, Hash stays zeroed and HasHash tells the caller not
  // to rely on it.
  header.HasHash = FVersion >= kStreamHashVersion;
  if (Remaining() < (header.HasHash ? kStreamRecordHeaderSize : kStreamOldRecordHeaderSize))
    Fault(kStreamInvalidDataValue);
  header.RecordNumber = Take<int32_t>();
  header.RecordID = Take<int32_t>();
  if (header.HasHash) header.Hash = Take<TMD5Digest>();
  header.Status = Take<uint8_t>();
  return header;
}

bool TTableStreamReader::ReadNotNull(const TStreamField& Field) {
  if (Remaining() < 1) Fault(kStreamInvalidNullByte, Field.Name);
  return Take<uint8_t>() != 0;
}

std::span<const uint8_t> TTableStreamReader::ReadBlob(const TStreamField& Field) {
  if (Remaining() < sizeof(int32_t)) Fault(kStreamInvalidBlobSize, Field.Name);
  const auto length = Take<int32_t>();
  // Tested before the cast to size_t, which would turn -1 into an enormous length. A length of 0
  // is valid and gives an empty span.
  if (length < 0) Fault(kStreamInvalidBlobSize, Field.Name);
  if (Remaining() < static_cast<size_t>(length)) Fault(kStreamInvalidBlobValue, Field.Name);
  const std::span<const uint8_t> value = FSource.subspan(FPos, static_cast<size_t>(length));
  FPos += static_cast<size_t>(length);
  return value;
}

// Returns a view into the source, not a copy, as ReadBlob does, so the source bytes must outlive
// its use.
std::span<const uint8_t> TTableStreamReader::ReadValue(const TStreamField& Field) {
  if (Remaining() < Field.DataSize) Fault(kStreamInvalidDataValue, Field.Name);
  const std::span<const uint8_t> value = FSource.subspan(FPos, Field.DataSize);
  FPos += Field.DataSize;
  return value;
}

// Called for the advance of FPos alone; the returned views are dropped. With a data size of 4, an
// entry takes 5 bytes, or 1 when NULL. A BLOB goes by its own stored length instead of DataSize.
void TTableStreamReader::SkipEntry(const TStreamField& Field) {
  if (!ReadNotNull(Field)) return;
  if (Field.DataType == fldBlob)
    ReadBlob(Field);
  else
    ReadValue(Field);
}

}  // namespace kelvor

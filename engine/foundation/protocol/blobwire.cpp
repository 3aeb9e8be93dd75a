// Packing and reading the BLOB requests' layouts.
#include "foundation/protocol/blobwire.h"

#include <utility>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"

namespace kelvor {

// Code alone decides which members go on the wire, so Read must be given the same code. The Length
// member plays no part in a put, and Bytes is ignored by every other request.
void TWireBlobRequest::Pack(TParamWriter& Writer, uint16_t Code, std::span<const uint8_t> Record,
                            std::span<const uint8_t> Bytes) const {
  if (Code == REQUEST_FREEALLBLOBS) {
    // This form has no field number, record or trailing physical flag, hence the early return.
    wirestream::PutFlag(Writer, ForceFree);
    return;
  }
  wirestream::PutValue(Writer, FieldNum);
  wirestream::PutBytes(Writer, Record);
  switch (Code) {
    case REQUEST_OPENBLOB: wirestream::PutValue(Writer, OpenMode); break;
    case REQUEST_GETBLOB:
      wirestream::PutValue(Writer, Offset);
      wirestream::PutValue(Writer, Length);
      break;
    case REQUEST_PUTBLOB:
      wirestream::PutValue(Writer, Offset);
      // The length sent is taken from the span itself, so it always agrees with the bytes after
      // it. A put of 300 bytes at offset 0 sends 0, 300, then the 300 bytes.
      wirestream::PutValue(Writer, static_cast<int32_t>(Bytes.size()));
      wirestream::PutBytes(Writer, Bytes);
      break;
    case REQUEST_TRUNCATEBLOB: wirestream::PutValue(Writer, Length); break;
    // Requests without values of their own still carry the field number, the record and the
    // physical flag.
    default: break;
  }
  wirestream::PutFlag(Writer, UsePhysicalFields);
}

// Takes the values in the order Pack puts them. Record must already have the cursor's record size,
// because it is filled exactly. Members the code does not carry keep their defaults.
TWireBlobRequest TWireBlobRequest::Read(TParamReader& Reader, uint16_t Code, std::span<uint8_t> Record) {
  TWireBlobRequest request;
  if (Code == REQUEST_FREEALLBLOBS) {
    request.ForceFree = wirestream::GetFlag(Reader);
    return request;
  }
  request.FieldNum = wirestream::GetValue<uint16_t>(Reader);
  wirestream::GetExact(Reader, Record);
  switch (Code) {
    case REQUEST_OPENBLOB: request.OpenMode = wirestream::GetValue<uint8_t>(Reader); break;
    case REQUEST_GETBLOB:
      request.Offset = wirestream::GetValue<int32_t>(Reader);
      request.Length = wirestream::GetValue<int32_t>(Reader);
      break;
    case REQUEST_PUTBLOB:
      request.Offset = wirestream::GetValue<int32_t>(Reader);
      request.Length = wirestream::GetValue<int32_t>(Reader);
      request.Bytes = Reader.UnpackBytes();
      // std::cmp_not_equal compares signed with unsigned by value, so a length of -1 differs from
      // every possible size.
      if (std::cmp_not_equal(request.Bytes.size(), request.Length))
        Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
      break;
    case REQUEST_TRUNCATEBLOB: request.Length = wirestream::GetValue<int32_t>(Reader); break;
    default: break;
  }
  request.UsePhysicalFields = wirestream::GetFlag(Reader);
  return request;
}

void TWireBlobRequest::PackOpened(TParamWriter& Writer, std::span<const uint8_t> Record,
                                  std::span<const uint8_t> Bytes) {
  wirestream::PutBytes(Writer, Record);
  wirestream::PutSized(Writer, Bytes);
}

// The record has to be taken first, since the sized bytes follow it in the reply.
std::vector<uint8_t> TWireBlobRequest::ReadOpened(TParamReader& Reader, std::span<uint8_t> Record) {
  wirestream::GetExact(Reader, Record);
  return wirestream::GetSized(Reader);
}

}  // namespace kelvor

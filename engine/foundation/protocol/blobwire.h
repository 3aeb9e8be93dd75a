// The layouts of the requests on a cursor's BLOB values and of their
// replies, written down once: the remote cursor packs a request with the
// function the server reads it with, and reads the reply the server packs
// with its counterpart.
//
// Like every cursor request these begin with the cursor's handle; the
// layouts here are what follows it. Records travel in the cursor's record
// size, exactly: the field's value in the record names the BLOB value.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/protocol/wirestream.h"

namespace kelvor {

// A request on one BLOB value (open, free, get, put, truncate, get size):
//   field number    uint16
//   record          the record size
//   open mode       1 byte   open only
//   offset          int32    get and put
//   length          int32    get and put; truncate: the new size
//   bytes           put only, exactly the length
//   physical        1 byte: the field number counts the table's fields,
//                   not the cursor's
// Freeing every value of the cursor carries one byte alone: force.
struct TWireBlobRequest {
  uint16_t FieldNum = 0;
  uint8_t OpenMode = 0;
  int32_t Offset = 0;
  int32_t Length = 0;
  std::vector<uint8_t> Bytes{};
  bool UsePhysicalFields = false;
  bool ForceFree = false;

  // Bytes: what a put writes (its length is the length sent).
  void Pack(TParamWriter& Writer, uint16_t Code, std::span<const uint8_t> Record,
            std::span<const uint8_t> Bytes = {}) const;
  // A put's bytes of another size than its length is KELVOR_REMOTEINVREQUEST.
  static TWireBlobRequest Read(TParamReader& Reader, uint16_t Code, std::span<uint8_t> Record);

  // The reply to an open: the record (its field now holds the server's
  // handle of the value), then the value's bytes (wirestream::PutSized).
  static void PackOpened(TParamWriter& Writer, std::span<const uint8_t> Record, std::span<const uint8_t> Bytes);
  // The record is read exactly; the bytes as wirestream::GetSized reads them.
  static std::vector<uint8_t> ReadOpened(TParamReader& Reader, std::span<uint8_t> Record);
};

}  // namespace kelvor

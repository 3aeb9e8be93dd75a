// Table streams: the engine's own binary image of a set of records, self-
// describing enough to be loaded into another table whose fields carry the
// same names. Cached updates travel in the same format. This file holds the
// layout, a writer that builds a stream in memory and a reader that walks
// one with every count and length checked against the bytes that remain.
//
// Stream layout (all integers little-endian):
//   offset size  content
//        0   16  signature: the engine's signature digest
//       16    8  int64 engine version of the writer x 10000 (this engine: 43100)
//       24    2  uint16 field count N, 1 to 1024
//       26  ...  N field descriptors, then records up to the end of the stream
//
// Field descriptor:
//   1  data type
//   2  data size (1 byte in streams below version 40200)
//   1  data decimals
//   1  name length L, then L bytes of name
//
// Record: in the populate and apply modes a record header first:
//   4  int32 record number (0: a record new in a cached-updates table)
//   4  int32 record ID
//  16  MD5 record hash (absent in streams below version 41800)
//   1  status (1: deleted)
// then per descriptor a not-null byte (1: a value follows, 0: NULL) and the
// value: for a BLOB field a 4-byte length and that many bytes, for any other
// field exactly the descriptor's data size in the record layout of the data
// file (strings zero-terminated and zero-filled).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"

namespace kelvor {

// What a stream carries.
enum TStreamMode : uint8_t {
  smPlain = 0,     // records only
  smPopulate = 1,  // records with number, ID, hash and status: fills a cached-updates table
  smApply = 2,     // the changed records of a cached-updates table, applied to the real table
};

inline constexpr int64_t kStreamVersion = 43100;
// Streams below this version have 1-byte data sizes in their descriptors.
inline constexpr int64_t kStreamWideSizeVersion = 40200;
// Streams below this version carry no record hash.
inline constexpr int64_t kStreamHashVersion = 41800;
inline constexpr size_t kStreamSignatureSize = 16;
inline constexpr size_t kStreamHeaderSize = kStreamSignatureSize + 8 + 2;
static_assert(kStreamHeaderSize == 26);
static_assert(sizeof(TMD5Digest) == kStreamSignatureSize);
inline constexpr uint16_t kMaxStreamFields = 1024;
// Record header of the populate and apply modes, with and without its hash.
inline constexpr size_t kStreamRecordHeaderSize = 4 + 4 + sizeof(TMD5Digest) + 1;
inline constexpr size_t kStreamOldRecordHeaderSize = 4 + 4 + 1;
static_assert(kStreamRecordHeaderSize == 25 && kStreamOldRecordHeaderSize == 9);

// The record status a cached-updates table and the apply mode use.
inline constexpr uint8_t kStreamStatusDeleted = 1;

struct TStreamField {
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  AnsiString Name;
};

struct TStreamRecordHeader {
  int32_t RecordNumber = 0;
  int32_t RecordID = 0;
  TMD5Digest Hash{};
  // False in streams below version 41800: the loader computes the hash.
  bool HasHash = true;
  uint8_t Status = 0;
};

// Appends a stream to a growing destination.
class TTableStreamWriter {
 public:
  explicit TTableStreamWriter(std::vector<uint8_t>& Dest) : FDest(Dest) {}

  // Signature, this engine's version, the field count and the descriptors.
  // Names longer than 255 characters are cut (field names hold at most 60).
  void WriteHeader(const TMD5Digest& Signature, std::span<const TStreamField> Fields);
  void WriteRecordHeader(const TStreamRecordHeader& Header);
  void WriteNull() { FDest.push_back(0); }
  // The not-null byte and Size bytes of value.
  void WriteValue(const void* Data, size_t Size);
  // The not-null byte and the length of a BLOB value; answers where its
  // Length bytes go (valid until the next write).
  uint8_t* WriteBlob(int32_t Length);

 private:
  void Append(const void* Data, size_t Size);
  std::vector<uint8_t>& FDest;
};

// Raises the stream fault with its text and, for a field fault, the field's name.
using TStreamFaultRaiser = std::function<void(std::string_view Message, std::string_view FieldName)>;

// Stream fault texts.
inline constexpr std::string_view kStreamInvalidSignature = "Invalid signature in stream data";
inline constexpr std::string_view kStreamInvalidVersion = "Invalid engine version number in stream data";
inline constexpr std::string_view kStreamInvalidFieldCount = "Invalid field count in stream data";
inline constexpr std::string_view kStreamInvalidFieldDefinitions = "Invalid field definitions in stream data";
inline constexpr std::string_view kStreamInvalidNullByte = "Invalid NULL byte in stream data";
inline constexpr std::string_view kStreamInvalidBlobSize = "Invalid BLOB field size in stream data";
inline constexpr std::string_view kStreamInvalidBlobValue = "Invalid BLOB data value in stream data";
inline constexpr std::string_view kStreamInvalidDataValue = "Invalid data value in stream data";

// Walks a stream. Every fault goes to the raiser, which must not return.
class TTableStreamReader {
 public:
  TTableStreamReader(std::span<const uint8_t> Source, TStreamFaultRaiser Raise)
      : FSource(Source), FRaise(std::move(Raise)) {}

  // Reads the signature (AcceptSignature decides), the version, the field
  // count (at most 1024) and every descriptor, each complete. Without fields
  // a record is only its header (RecordHeaders: the populate and apply
  // modes); a plain stream of no fields with bytes left is refused, as its
  // records of no bytes would never end.
  void ReadHeader(const std::function<bool(const TMD5Digest&)>& AcceptSignature, bool RecordHeaders = false);
  int64_t Version() const { return FVersion; }
  const std::vector<TStreamField>& Fields() const { return FFields; }

  bool AtEnd() const { return FPos >= FSource.size(); }
  size_t Position() const { return FPos; }
  size_t Size() const { return FSource.size(); }

  // The record header of the populate and apply modes (the hash only from
  // version 41800). A stream cut inside it is an invalid data value.
  TStreamRecordHeader ReadRecordHeader();
  // The not-null byte of the next value (true: a value follows).
  bool ReadNotNull(const TStreamField& Field);
  // A BLOB value: its length must be 0 or more and fit what remains.
  std::span<const uint8_t> ReadBlob(const TStreamField& Field);
  // Any other value: the descriptor's data size.
  std::span<const uint8_t> ReadValue(const TStreamField& Field);
  // Moves past one entry (not-null byte and value) of a field.
  void SkipEntry(const TStreamField& Field);

 private:
  [[noreturn]] void Fault(std::string_view Message, std::string_view FieldName = {}) const;
  size_t Remaining() const { return FSource.size() - FPos; }
  template <class T>
  T Take();

  std::span<const uint8_t> FSource;
  TStreamFaultRaiser FRaise;
  size_t FPos = 0;
  int64_t FVersion = 0;
  std::vector<TStreamField> FFields;
};

}  // namespace kelvor

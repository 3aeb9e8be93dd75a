// One old record into the current layout. The plan is made once from the
// old and new field definitions, and checks there that every old value lies
// inside the old record, so no record can be read past its end; each record
// is then converted without further checks.
//
// Per field, the old value at its old offset becomes:
//   auto-increment integer  4 bytes without a not-null byte: stored with the
//                           not-null byte set
//   BLOB up to version 3    not-null byte and a 4-byte byte offset; the
//                           signature after it is made here
//   BLOB in version 4       not-null byte, byte offset, signature
//   BCD up to version 4     not-null byte and an 8-byte packed decimal, stored
//                           as the current 34-byte BCD with the old decimals
//   anything else           not-null byte and DataSize bytes, copied
// A BLOB reference is left as the old file gives it (a byte offset up to
// version 4): the caller converts it to a block number.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/upgrade/definitions.h"
#include "foundation/base/md5.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TRecordUpgrade {
 public:
  // False from Valid when an old value does not fit the old record, or the
  // old record is too short for its own header.
  TRecordUpgrade(uint8_t Version, const std::vector<TOldField>& OldFields, const std::vector<TFieldDefinition>& NewFields,
                 int32_t OldRecordLength, int32_t NewRecordLength);

  bool Valid() const { return FValid; }
  int32_t BlobFieldCount() const { return static_cast<int32_t>(FBlobOffsets.size()); }
  // The new offsets of the BLOB fields (their not-null bytes), in field order.
  const std::vector<uint16_t>& BlobOffsets() const { return FBlobOffsets; }

  // Old (OldRecordLength bytes) into New (NewRecordLength bytes): the 9
  // header bytes, the field values, and (up to version 3) the BLOB
  // signatures of record RecordNumber. The hash is left to RecordHash, after
  // the caller has converted the BLOB references.
  void Convert(const uint8_t* Old, int32_t RecordNumber, uint8_t* New) const;
  // The MD5 of the record's fields from the record header on, BLOB fields
  // taken as zero.
  TMD5Digest RecordHash(const uint8_t* New) const;

 private:
  enum class TMove : uint8_t { Copy, AutoInc, BlobOffset, PackedBcd };
  struct TFieldMove {
    TMove Kind;
    uint16_t From;
    uint16_t To;
    uint16_t Size;  // bytes copied (with the not-null byte where there is one)
    uint8_t Decimals;
  };

  uint8_t FVersion;
  int32_t FNewRecordLength;
  std::vector<TFieldMove> FMoves;
  std::vector<uint16_t> FBlobOffsets;
  std::vector<uint16_t> FBlobSizes;
  bool FValid = true;
};

// A byte offset of an old BLOB file (up to version 4) as a block number:
// 0 stays 0; an offset o > 0 names block (o - 512) div BlockSize + 1; -1 when
// it does not fall on the start of one of the file's BlockCount blocks.
int32_t OldBlobOffsetToBlock(int64_t Offset, int32_t BlockSize, int32_t BlockCount);

}  // namespace kelvor

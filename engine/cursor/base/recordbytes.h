// Byte-level access to a record buffer in the data file's layout: the 25-byte
// record header and the BLOB signature of a BLOB field.
//
//   offset  size  content
//        0     1  status: 0 live, 1 deleted (2 and 3 carry results of record
//                 blocks and records written by cached updates)
//        1     4  int32: a deleted record's next free record; a live
//                 record copy's own physical number (OriginalNumber)
//        5     4  int32 record ID
//        9    16  MD5 record hash
//       25   ...  per field: a not-null byte at the field's Offset, then its
//                 data; a BLOB field's data is its 4-byte first block (or open
//                 BLOB handle) followed by its 4-byte BLOB signature
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/base/md5.h"
#include "foundation/base/unaligned.h"

namespace kelvor {

inline constexpr int32_t kRecordStatusOffset = 0;
inline constexpr int32_t kRecordNumberOffset = 1;
inline constexpr int32_t kRecordIDOffset = 5;
inline constexpr int32_t kRecordHashOffset = 9;
static_assert(kRecordHashOffset + sizeof(TMD5Digest) == KELVOR_RECORD_HEADER_SIZE);
// The BLOB signature lies after the field's not-null byte and its first block.
inline constexpr int32_t kBlobSignatureOffset = 5;

namespace recordbytes {

inline int32_t LoadInt32(const uint8_t* Where) { return LoadUnaligned<int32_t>(Where); }
inline void StoreInt32(uint8_t* Where, int32_t Value) { StoreUnaligned(Where, Value); }

}  // namespace recordbytes

inline uint8_t GetRecordStatus(const uint8_t* Record) { return Record[kRecordStatusOffset]; }
// A stored record that is there to read: live, or written through cached
// updates (which marks the records it inserts and changes).
inline bool IsLiveRecordStatus(uint8_t Status) { return Status == rsActive || Status == rsCachedUpdate; }
inline void PutRecordStatus(uint8_t* Record, uint8_t Status) { Record[kRecordStatusOffset] = Status; }
inline int32_t GetRecordNo(const uint8_t* Record) { return recordbytes::LoadInt32(Record + kRecordNumberOffset); }
inline void PutRecordNo(uint8_t* Record, int32_t Number) { recordbytes::StoreInt32(Record + kRecordNumberOffset, Number); }
inline int32_t GetRecordID(const uint8_t* Record) { return recordbytes::LoadInt32(Record + kRecordIDOffset); }
inline void PutRecordID(uint8_t* Record, int32_t ID) { recordbytes::StoreInt32(Record + kRecordIDOffset, ID); }
inline TMD5Digest GetRecordHash(const uint8_t* Record) {
  TMD5Digest hash;
  std::memcpy(&hash, Record + kRecordHashOffset, sizeof hash);
  return hash;
}
inline void PutRecordHash(uint8_t* Record, const TMD5Digest& Hash) {
  std::memcpy(Record + kRecordHashOffset, &Hash, sizeof Hash);
}

// The BLOB signature of a BLOB field (Field is its physical or logical definition).
inline int32_t GetBlobSignature(const TFieldDefinition& Field, const uint8_t* Record) {
  return recordbytes::LoadInt32(Record + Field.Offset + kBlobSignatureOffset);
}
inline void PutBlobSignature(const TFieldDefinition& Field, uint8_t* Record, int32_t Signature) {
  recordbytes::StoreInt32(Record + Field.Offset + kBlobSignatureOffset, Signature);
}

}  // namespace kelvor

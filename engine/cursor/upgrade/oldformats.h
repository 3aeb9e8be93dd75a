// The file layouts of table versions 0 to 5, as far as the upgrade reads
// them (all little-endian, packed). Bytes the upgrade does not read are kept
// as named gaps so that every offset below is asserted.
//
// Version bytes: 0 "1.00", 1 "1.02", 2 "1.04", 3 "1.08", 4 "2.00", 5 "3.00";
// 6 is the current format.
//
// Data file:   TOldDataHeader (127 bytes), FieldCount field definitions
//              (TOldFieldDefinition2 of 265 bytes up to version 2,
//              TOldFieldDefinition5 of 768 bytes from version 3), then the
//              records of RecordLength bytes each, record n at
//              127 + FieldCount x definition size + (n - 1) x RecordLength.
// Old record:  status (1: 0 active, 1 deleted), next free / own number (4),
//              record ID (4), then the field values at their old offsets.
// Index file:  a header of 2560 bytes (up to version 2) or 4096 bytes (from
//              version 3), see TOldIndexHeader; index pages of 4096 bytes,
//              page n at n x 4096.
// BLOB file:   TOldBlobHeader (512 bytes), then blocks of the data header's
//              block size, each starting with the 18-byte block header of the
//              current format. Up to version 4 block references (in the
//              header, the first two block-header fields and the records'
//              BLOB fields) are byte offsets: offset o > 0 names block
//              (o - 512) div block size + 1; version 5 stores block numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/tables/fielddefs.h"

namespace kelvor {

inline constexpr uint8_t kOldestTableVersion = 0;
// The last version whose field and index definitions have the short layout.
inline constexpr uint8_t kLastShortDefinitionVersion = 2;
// The first version whose records carry BLOB signatures.
inline constexpr uint8_t kFirstBlobSignatureVersion = 4;
// The first version whose BLOB references are block numbers, whose BCD
// fields hold the current 34-byte value, and whose defaults need no upgrade.
inline constexpr uint8_t kFirstBlockNumberVersion = 5;

inline constexpr int32_t kOldDataHeaderSize = 127;
inline constexpr int32_t kOldRecordHeaderSize = 9;
inline constexpr int32_t kOldIndexPageSize = 4096;
inline constexpr int32_t kOldBlobHeaderSize = 512;
inline constexpr int32_t kOldKeyFieldCount = 16;

#pragma pack(push, 1)

// Data header:
//   offset size  field
//        0    4  UpdateStamp        int32
//        4    4  BlobBlockSize      int32, the BLOB file's block size
//        8    1  VersionNum         0..5
//        9    4  NextFreeRecord     int32 first deleted record (not trusted)
//       13    4  NextEndingRecord   int32 records in the file + 1
//       17    4  LastID             int32 last record ID handed out
//       21    2  RecordLength       uint16
//       23    2  FieldCount         uint16
//       25    2  BlobFieldCount     uint16
//       27    8  LastUpdated        double day count
//       35   51  Description        short string of 50
//       86    1  Encrypted          bool
//       87   16  Password           short string of 15, scrambled
//      103    2  LanguageID         uint16
//      105    2  SortID             uint16 (locale id = language + sort x 65536)
//      107    2  UserMajorVersion   uint16
//      109    2  UserMinorVersion   uint16
//      111    1  (not read)
//      112    4  LastBlobSignature  int32 (versions 4 and 5)
//      116   11  (not read)
struct TOldDataHeader {
  int32_t UpdateStamp;
  int32_t BlobBlockSize;
  uint8_t VersionNum;
  int32_t NextFreeRecord;
  int32_t NextEndingRecord;
  int32_t LastID;
  uint16_t RecordLength;
  uint16_t FieldCount;
  uint16_t BlobFieldCount;
  double LastUpdated;
  TShortString<50> Description;
  uint8_t Encrypted;
  TShortString<15> Password;
  uint16_t LanguageID;
  uint16_t SortID;
  uint16_t UserMajorVersion;
  uint16_t UserMinorVersion;
  uint8_t Unread1;
  int32_t LastBlobSignature;
  uint8_t Unread2[11];
};

// Field definition up to version 2 (265 bytes):
//   offset size  field
//        0    2  FieldNum      uint16
//        2   31  FieldName     short string of 30
//       33   51  Description   short string of 50
//       84    1  DataType
//       85    1  SubType
//       86    1  Length        8-bit
//       87    1  Decimals      (also the decimals of a BCD value in the record)
//       88    2  Offset        uint16, of the value in the old record
//       90    1  Required
//       91    1  (not read)
//       92   51  Minimum       short string of 50
//      143   51  Maximum
//      194   51  Default
//      245   20  (not read)
struct TOldFieldDefinition2 {
  uint16_t FieldNum;
  TShortString<30> FieldName;
  TShortString<50> Description;
  uint8_t DataType;
  uint8_t SubType;
  uint8_t Length;
  uint8_t Decimals;
  uint16_t Offset;
  uint8_t Required;
  uint8_t Unread1;
  TShortString<50> Minimum;
  TShortString<50> Maximum;
  TShortString<50> Default;
  uint8_t Unread2[20];
};

// Field definition from version 3 (768 bytes):
//   offset size  field
//        0    2  FieldNum
//        2   31  FieldName       short string of 30
//       33   51  Description     short string of 50
//       84    1  DataType
//       85    1  SubType
//       86    1  Length          8-bit
//       87    1  Decimals
//       88    1  (not read)
//       89    1  RecordDecimals  decimals of a BCD value in the record
//       90    2  Offset          uint16, of the value in the old record
//       92    1  Required
//       93    1  CharCase        from version 4; 0 before
//       94   51  Minimum
//      145   51  Maximum
//      196   51  Default
//      247  521  (not read)
struct TOldFieldDefinition5 {
  uint16_t FieldNum;
  TShortString<30> FieldName;
  TShortString<50> Description;
  uint8_t DataType;
  uint8_t SubType;
  uint8_t Length;
  uint8_t Decimals;
  uint8_t Unread1;
  uint8_t RecordDecimals;
  uint16_t Offset;
  uint8_t Required;
  uint8_t CharCase;
  TShortString<50> Minimum;
  TShortString<50> Maximum;
  TShortString<50> Default;
  uint8_t Unread2[521];
};

// Index definition up to version 2 (76 bytes):
//   offset size  field
//        0   31  IndexName       short string of 30
//       31    1  KeySize         8-bit
//       32    1  Descending
//       33    1  CaseInsensitive
//       34    1  Unique
//       35    1  KeyFieldCount
//       36   32  KeyFields       16 x uint16
//       68    8  (not read)
struct TOldIndexDefinition2 {
  TShortString<30> IndexName;
  uint8_t KeySize;
  uint8_t Descending;
  uint8_t CaseInsensitive;
  uint8_t Unique;
  uint8_t KeyFieldCount;
  uint16_t KeyFields[kOldKeyFieldCount];
  uint8_t Unread[8];
};

// Index definition from version 3 (120 bytes):
//   offset size  field
//        0   31  IndexName       short string of 30
//       31    2  KeySize         uint16
//       33    1  Descending
//       34    1  CaseInsensitive
//       35    1  Unique
//       36    1  CompressionType
//       37    1  KeyFieldCount
//       38   16  (not read)
//       54   32  KeyFields       16 x uint16
//       86   34  (not read)
struct TOldIndexDefinition5 {
  TShortString<30> IndexName;
  uint16_t KeySize;
  uint8_t Descending;
  uint8_t CaseInsensitive;
  uint8_t Unique;
  uint8_t CompressionType;
  uint8_t KeyFieldCount;
  uint8_t Unread1[16];
  uint16_t KeyFields[kOldKeyFieldCount];
  uint8_t Unread2[34];
};

// Index file header (2560 bytes up to version 2, 4096 from version 3):
//   offset size  field
//        0    4  UpdateStamp      int32
//       13    1  IndexCount       secondary indexes
//       14  ...  IndexCount + 1 index definitions, the primary first
// From version 3 also:
//     3891    1  TextFieldCount   full-text fields
//     3908   32  TextFields       16 x uint16 field numbers
//     3950    4  TextParamPage    int32 first page of the full-text parameters
//     3978    1  AutoPrimary      the primary index is the record-ID index
inline constexpr int32_t kOldIndexHeaderSize2 = 2560;
inline constexpr int32_t kOldIndexHeaderSize5 = 4096;
inline constexpr int32_t kOldIndexCountOffset = 13;
inline constexpr int32_t kOldIndexDefinitionsOffset = 14;
inline constexpr int32_t kOldTextFieldCountOffset = 3891;
inline constexpr int32_t kOldTextFieldsOffset = 3908;
inline constexpr int32_t kOldTextParamPageOffset = 3950;
inline constexpr int32_t kOldAutoPrimaryOffset = 3978;
// The next raw page of the full-text parameter chain, in a page.
inline constexpr int32_t kOldNextPageOffset = 7;

// BLOB file header (512 bytes):
//   offset size  field
//        0    4  UpdateStamp      int32
//        4    5  (not read)
//        9    4  NextFreeBlock    int32 reference (byte offset up to version 4)
//       13    4  NextEndingBlock  int32 reference (byte offset up to version 4)
//       17  495  (not read)
struct TOldBlobHeader {
  int32_t UpdateStamp;
  uint8_t Unread1[5];
  int32_t NextFreeBlock;
  int32_t NextEndingBlock;
  uint8_t Unread2[495];
};

#pragma pack(pop)

static_assert(sizeof(TShortString<30>) == 31 && sizeof(TShortString<50>) == 51 && sizeof(TShortString<15>) == 16);
static_assert(sizeof(TOldDataHeader) == kOldDataHeaderSize);
static_assert(offsetof(TOldDataHeader, VersionNum) == 8);
static_assert(offsetof(TOldDataHeader, NextFreeRecord) == 9);
static_assert(offsetof(TOldDataHeader, LastID) == 17);
static_assert(offsetof(TOldDataHeader, RecordLength) == 21);
static_assert(offsetof(TOldDataHeader, BlobFieldCount) == 25);
static_assert(offsetof(TOldDataHeader, LastUpdated) == 27);
static_assert(offsetof(TOldDataHeader, Description) == 35);
static_assert(offsetof(TOldDataHeader, Encrypted) == 86);
static_assert(offsetof(TOldDataHeader, Password) == 87);
static_assert(offsetof(TOldDataHeader, LanguageID) == 103);
static_assert(offsetof(TOldDataHeader, UserMajorVersion) == 107);
static_assert(offsetof(TOldDataHeader, LastBlobSignature) == 112);

static_assert(sizeof(TOldFieldDefinition2) == 265);
static_assert(offsetof(TOldFieldDefinition2, Description) == 33);
static_assert(offsetof(TOldFieldDefinition2, DataType) == 84);
static_assert(offsetof(TOldFieldDefinition2, Decimals) == 87);
static_assert(offsetof(TOldFieldDefinition2, Offset) == 88);
static_assert(offsetof(TOldFieldDefinition2, Required) == 90);
static_assert(offsetof(TOldFieldDefinition2, Minimum) == 92);
static_assert(offsetof(TOldFieldDefinition2, Maximum) == 143);
static_assert(offsetof(TOldFieldDefinition2, Default) == 194);

static_assert(sizeof(TOldFieldDefinition5) == 768);
static_assert(offsetof(TOldFieldDefinition5, DataType) == 84);
static_assert(offsetof(TOldFieldDefinition5, RecordDecimals) == 89);
static_assert(offsetof(TOldFieldDefinition5, Offset) == 90);
static_assert(offsetof(TOldFieldDefinition5, Required) == 92);
static_assert(offsetof(TOldFieldDefinition5, CharCase) == 93);
static_assert(offsetof(TOldFieldDefinition5, Minimum) == 94);
static_assert(offsetof(TOldFieldDefinition5, Maximum) == 145);
static_assert(offsetof(TOldFieldDefinition5, Default) == 196);

static_assert(sizeof(TOldIndexDefinition2) == 76);
static_assert(offsetof(TOldIndexDefinition2, KeySize) == 31);
static_assert(offsetof(TOldIndexDefinition2, Descending) == 32);
static_assert(offsetof(TOldIndexDefinition2, KeyFieldCount) == 35);
static_assert(offsetof(TOldIndexDefinition2, KeyFields) == 36);

static_assert(sizeof(TOldIndexDefinition5) == 120);
static_assert(offsetof(TOldIndexDefinition5, KeySize) == 31);
static_assert(offsetof(TOldIndexDefinition5, Descending) == 33);
static_assert(offsetof(TOldIndexDefinition5, CompressionType) == 36);
static_assert(offsetof(TOldIndexDefinition5, KeyFieldCount) == 37);
static_assert(offsetof(TOldIndexDefinition5, KeyFields) == 54);

// Every definition slot fits in front of the fields that follow them.
static_assert(kOldIndexDefinitionsOffset + 31 * sizeof(TOldIndexDefinition2) <= kOldIndexHeaderSize2);
static_assert(kOldIndexDefinitionsOffset + 31 * sizeof(TOldIndexDefinition5) <= kOldTextFieldCountOffset);

static_assert(sizeof(TOldBlobHeader) == kOldBlobHeaderSize);
static_assert(offsetof(TOldBlobHeader, NextFreeBlock) == 9);
static_assert(offsetof(TOldBlobHeader, NextEndingBlock) == 13);

// Sizes that depend on the version.
inline constexpr int32_t OldFieldDefinitionSize(uint8_t Version) {
  return Version <= kLastShortDefinitionVersion ? static_cast<int32_t>(sizeof(TOldFieldDefinition2))
                                                : static_cast<int32_t>(sizeof(TOldFieldDefinition5));
}
inline constexpr int32_t OldIndexHeaderSize(uint8_t Version) {
  return Version <= kLastShortDefinitionVersion ? kOldIndexHeaderSize2 : kOldIndexHeaderSize5;
}
inline constexpr int32_t OldIndexDefinitionSize(uint8_t Version) {
  return Version <= kLastShortDefinitionVersion ? static_cast<int32_t>(sizeof(TOldIndexDefinition2))
                                                : static_cast<int32_t>(sizeof(TOldIndexDefinition5));
}

}  // namespace kelvor

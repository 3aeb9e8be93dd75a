// The record buffers of an engine dataset, one per row the dataset base keeps
// in its ring, plus the old-record buffer:
//
//   offset        size             content
//   0             RecordSize       the record as the cursor defines it (its
//                                  25-byte header, the fields, computed fields)
//   RecordSize    CalcFieldsSize   calculated and lookup fields: per field a
//                                  presence byte and the value, at the
//                                  field's Offset
//   RecInfoOfs    8                TRecInfo: logical record number, bookmark flag
//   BookmarkOfs   BookmarkSize     the cursor's bookmark of the row
//
// A key buffer (the search keys and ranges of the table component) is a
// TKeyBufferHeader followed by a record of RecordSize bytes whose key fields
// hold the key values. Both live only in memory.
#pragma once

#include <cstdint>

namespace kelvor::components {

// The record information block of a record buffer.
struct TRecInfo {
  int32_t RecordNumber;  // the cursor's logical record number of the row
  uint8_t BookmarkFlag;  // platform::TBookmarkFlag: 0 current, 1 before first, 2 after last, 3 inserted
  uint8_t Reserved[3];
};
static_assert(sizeof(TRecInfo) == 8, "the record information takes 8 bytes");

// Where the parts of a record buffer lie.
struct TRecordBufferLayout {
  int32_t RecordSize = 0;
  int32_t RecInfoOfs = 0;
  int32_t BookmarkOfs = 0;
  int32_t BookmarkSize = 0;
  int32_t RecBufSize = 0;

  TRecordBufferLayout() = default;
  TRecordBufferLayout(int32_t ARecordSize, int32_t CalcFieldsSize, int32_t ABookmarkSize)
      : RecordSize(ARecordSize),
        RecInfoOfs(ARecordSize + CalcFieldsSize),
        BookmarkOfs(RecInfoOfs + static_cast<int32_t>(sizeof(TRecInfo))),
        BookmarkSize(ABookmarkSize),
        RecBufSize(BookmarkOfs + ABookmarkSize) {}
};

// The header of a key buffer.
struct TKeyBufferHeader {
  uint8_t Modified;    // values were entered in this buffer
  uint8_t Reserved[3];
  int32_t FieldCount;  // leading index fields that take part in the key
};
static_assert(sizeof(TKeyBufferHeader) == 8);

// The six key buffers: the lookup key, the range start and end being edited,
// the range start and end last given to the cursor, and the copy of the
// buffer being edited that a cancelled key edit brings back.
enum TKeyIndex : int { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
inline constexpr int kKeyBufferCount = 6;

}  // namespace kelvor::components

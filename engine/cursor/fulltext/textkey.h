// The key of one word of one field of one record in the full-text index
// (slot 31), 68 bytes:
//   offset size  content
//        0    1  the value 1
//        1    2  field number, big-endian (WordToKey)
//        3   61  the word upper-cased under the table's locale, zero-padded
//                (a 61-character word fills the area without a terminator)
//       64    4  the record's ID (IntegerToKey)
// The tree entry points to the record's physical number.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/tables/indexfile.h"

namespace kelvor {

inline constexpr int32_t kTextKeyWordOffset = 3;
inline constexpr int32_t kTextKeyWordBytes = 61;
inline constexpr int32_t kTextKeyRecordIDOffset = 64;
static_assert(kTextKeyRecordIDOffset + 4 == kTextIndexKeySize);

// Writes the key (kTextIndexKeySize bytes) of Word (at most 61 bytes are
// used) at Key.
void MakeTextKey(uint16_t FieldNum, std::string_view Word, int32_t RecordID, int32_t LocaleID, uint8_t* Key);

}  // namespace kelvor

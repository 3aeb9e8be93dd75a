// Packing and reading the record block requests' layouts.
#include "foundation/protocol/blockwire.h"

#include <cstring>
#include <utility>

#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"

namespace kelvor {

namespace {

// A BLOB field's entry: not-null byte, size, 4 bytes the server fills.
constexpr size_t kBlobEntrySize = 9;

}  // namespace

// Count is not compared with the spans here. The caller must pass exactly Count records and Count
// bookmarks, because Read works out both sizes from the count.
void TWireRecordsBlock::Pack(TParamWriter& Writer, int32_t Count, std::span<const uint8_t> Records,
                             std::span<const uint8_t> Bookmarks) {
  wirestream::PutValue(Writer, Count);
  wirestream::PutBytes(Writer, Records);
  wirestream::PutBytes(Writer, Bookmarks);
}

// Returns the count and replaces whatever the two vectors held before.
int32_t TWireRecordsBlock::Read(TParamReader& Reader, int32_t MaxCount, size_t RecordSize, size_t BookmarkSize,
                                std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks) {
  const auto count = wirestream::GetValue<int32_t>(Reader);
  // The range check has to precede the casts below: a count of -1 turned into size_t would become
  // a huge number.
  if (count < 0 || count > MaxCount) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  // With a count of 3, records of 100 bytes and bookmarks of 12, this gives 300 and 36 bytes, so
  // at least 336 must remain in the request.
  const auto records = static_cast<size_t>(count) * RecordSize;
  const auto bookmarks = static_cast<size_t>(count) * BookmarkSize;
  if (records + bookmarks > static_cast<size_t>(Reader.RemainingSize()))
    Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  // The vectors get their final sizes before reading, because GetExact takes the expected size
  // from the span it is given.
  Records.assign(records, 0);
  Bookmarks.assign(bookmarks, 0);
  wirestream::GetExact(Reader, std::span<uint8_t>(Records));
  wirestream::GetExact(Reader, std::span<uint8_t>(Bookmarks));
  return count;
}

// Deleted is ignored unless the code is the delete's, and Bookmarks unless it is the refresh's.
// ReadReply makes the same two choices, so both ends must use the same code.
void TWireRecordsBlock::PackReply(TParamWriter& Writer, uint16_t Code, const TWireCursorInfo& Info,
                                  std::span<const uint8_t> Bookmark, int32_t Deleted,
                                  std::span<const uint8_t> Records, std::span<const uint8_t> Bookmarks) {
  Info.Pack(Writer, Bookmark);
  if (Code == REQUEST_DELETERECORDBLOCK) wirestream::PutValue(Writer, Deleted);
  wirestream::PutBytes(Writer, Records);
  if (Code == REQUEST_REFRESHRECORDBLOCK) wirestream::PutBytes(Writer, Bookmarks);
}

int32_t TWireRecordsBlock::ReadReply(TParamReader& Reader, uint16_t Code, const TReadCursorInfo& ReadInfo,
                                     std::span<uint8_t> Records, std::span<uint8_t> Bookmarks) {
  // The cursor info comes first in the reply, so ReadInfo has to consume all of it and nothing
  // more. Otherwise the values after it would be read out of place.
  ReadInfo(Reader);
  const int32_t deleted = Code == REQUEST_DELETERECORDBLOCK ? wirestream::GetValue<int32_t>(Reader) : 0;
  wirestream::GetExact(Reader, std::span<uint8_t>(Records));
  // For a delete, the caller's Bookmarks buffer is left untouched.
  if (Code == REQUEST_REFRESHRECORDBLOCK) wirestream::GetExact(Reader, Bookmarks);
  return deleted;
}

// Goes before the first PackValue. The receiver calls ReadHead once, then ReadValue for each field
// in the same order.
void TWireChangeBlock::PackHead(TParamWriter& Writer, std::span<const uint8_t> Record,
                                std::span<const uint8_t> Bookmark) {
  wirestream::PutBytes(Writer, Record);
  wirestream::PutBytes(Writer, Bookmark);
}

void TWireChangeBlock::ReadHead(TParamReader& Reader, std::span<uint8_t> Record, std::span<uint8_t> Bookmark) {
  wirestream::GetExact(Reader, Record);
  wirestream::GetExact(Reader, Bookmark);
}

// Field decides the entry's form, and nothing in the entry names the field or its type. ReadValue
// must therefore be given the same definition.
void TWireChangeBlock::PackValue(TParamWriter& Writer, const TFieldDefinition& Field, bool IsNull,
                                 std::span<const uint8_t> Data) {
  if (Field.DataType == fldBlob) {
    // A null BLOB counts as 0 bytes whatever Data holds.
    const int32_t size = IsNull ? 0 : static_cast<int32_t>(Data.size());
    uint8_t entry[kBlobEntrySize] = {};
    entry[0] = IsNull ? 0 : 1;
    // The size sits at offset 1, right after the not-null byte. For a value of 300 bytes the entry
    // is 1, then 300 in bytes 1 to 4, then bytes 5 to 8 still zero from the initializer.
    std::memcpy(entry + 1, &size, sizeof size);
    Writer.Pack(entry, sizeof entry);
    // Done for a size of 0 as well, because ReadValue unpacks a second value for every BLOB field,
    // null or not.
    wirestream::PutBytes(Writer, Data.first(static_cast<size_t>(size)));
    return;
  }
  // The entry has the same size for null and not null: a field of 4 bytes takes 5. A null field's
  // value bytes stay zero.
  std::vector<uint8_t> entry(1 + size_t{Field.DataSize}, 0);
  entry[0] = IsNull ? 0 : 1;
  // Copies DataSize bytes regardless of Data's length, so a value that is not null must supply at
  // least that many.
  if (!IsNull) std::memcpy(entry.data() + 1, Data.data(), Field.DataSize);
  wirestream::PutBytes(Writer, entry);
}

void TWireChangeBlock::ReadValue(TParamReader& Reader, const TFieldDefinition& Field, bool& IsNull,
                                 std::vector<uint8_t>& Data) {
  if (Field.DataType == fldBlob) {
    uint8_t entry[kBlobEntrySize] = {};
    wirestream::GetExact(Reader, std::span<uint8_t>(entry));
    int32_t size = 0;
    // Copied with memcpy because an int32 at offset 1 need not be aligned.
    std::memcpy(&size, entry + 1, sizeof size);
    IsNull = entry[0] == 0;
    // The bytes are the next value, of exactly the size the entry states.
    Data = Reader.UnpackBytes();
    // A negative size also ends here, as no byte count can equal it.
    if (std::cmp_not_equal(Data.size(), size)) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
    return;
  }
  std::vector<uint8_t> entry(1 + size_t{Field.DataSize}, 0);
  wirestream::GetExact(Reader, std::span<uint8_t>(entry));
  IsNull = entry[0] == 0;
  // A null field gives back empty Data, so nothing from an earlier call with the same vector
  // remains.
  Data.clear();
  // Skips the not-null byte, leaving exactly the field's DataSize bytes.
  if (!IsNull) Data.assign(entry.begin() + 1, entry.end());
}

void TWireChangeBlock::PackReply(TParamWriter& Writer, const TWireCursorInfo& Info,
                                 std::span<const uint8_t> InfoBookmark, int32_t Count,
                                 std::span<const uint8_t> Record, std::span<const uint8_t> Bookmark) {
  Info.Pack(Writer, InfoBookmark);
  wirestream::PutValue(Writer, Count);
  wirestream::PutBytes(Writer, Record);
  wirestream::PutBytes(Writer, Bookmark);
}

// ReadInfo must consume the whole cursor info before the count can be read. Record and Bookmark
// must come in at their full sizes.
int32_t TWireChangeBlock::ReadReply(TParamReader& Reader, const TReadCursorInfo& ReadInfo, std::span<uint8_t> Record,
                                    std::span<uint8_t> Bookmark) {
  ReadInfo(Reader);
  const auto count = wirestream::GetValue<int32_t>(Reader);
  wirestream::GetExact(Reader, Record);
  wirestream::GetExact(Reader, Bookmark);
  return count;
}

}  // namespace kelvor

// Packing and reading the cursor requests' layouts.
#include "foundation/protocol/cursorwire.h"

#include <utility>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"

namespace kelvor {

// The order here is the format, and Read repeats it line by line. Seven numbers, the bookmark and
// two flags make the ten values of kValues, so a value added here changes that constant too.
void TWireCursorInfo::Pack(TParamWriter& Writer, std::span<const uint8_t> Bookmark) const {
  wirestream::PutValue(Writer, RecordNumber);
  wirestream::PutValue(Writer, PhysicalRecordNumber);
  wirestream::PutValue(Writer, RecordCount);
  wirestream::PutValue(Writer, PhysicalRecordsUsed);
  wirestream::PutValue(Writer, LastAutoIncID);
  wirestream::PutValue(Writer, LastUpdated);
  wirestream::PutValue(Writer, TotalRecordCount);
  wirestream::PutBytes(Writer, Bookmark);
  wirestream::PutFlag(Writer, IsBOF);
  wirestream::PutFlag(Writer, IsEOF);
}

TWireCursorInfo TWireCursorInfo::Read(TParamReader& Reader, std::span<uint8_t> Bookmark) {
  TWireCursorInfo info;
  info.RecordNumber = wirestream::GetValue<int32_t>(Reader);
  info.PhysicalRecordNumber = wirestream::GetValue<int32_t>(Reader);
  info.RecordCount = wirestream::GetValue<int32_t>(Reader);
  info.PhysicalRecordsUsed = wirestream::GetValue<int32_t>(Reader);
  info.LastAutoIncID = wirestream::GetValue<int32_t>(Reader);
  info.LastUpdated = wirestream::GetValue<double>(Reader);
  info.TotalRecordCount = wirestream::GetValue<int32_t>(Reader);
  // The bookmark lies between the numbers and the flags, so it has to be taken here even by a
  // caller that has no use for it.
  Reader.Unpack(Bookmark.data(), static_cast<int32_t>(Bookmark.size()));
  info.IsBOF = wirestream::GetFlag(Reader);
  info.IsEOF = wirestream::GetFlag(Reader);
  return info;
}

// Sends the same last three values as TWireCursorInfo, without the numbers before them.
void TWirePosition::Pack(TParamWriter& Writer, std::span<const uint8_t> Bookmark) const {
  wirestream::PutBytes(Writer, Bookmark);
  wirestream::PutFlag(Writer, IsBOF);
  wirestream::PutFlag(Writer, IsEOF);
}

// The bookmark goes straight into the caller's buffer, and only the two flags are returned.
TWirePosition TWirePosition::Read(TParamReader& Reader, std::span<uint8_t> Bookmark) {
  TWirePosition position;
  Reader.Unpack(Bookmark.data(), static_cast<int32_t>(Bookmark.size()));
  position.IsBOF = wirestream::GetFlag(Reader);
  position.IsEOF = wirestream::GetFlag(Reader);
  return position;
}

void TWireOpenCursor::Pack(TParamWriter& Writer) const {
  wirestream::PutText(Writer, TableName);
  wirestream::PutFlag(Writer, Exclusive);
  wirestream::PutFlag(Writer, ReadOnly);
}

// The two flags look alike on the wire. Swapping them here but not in Pack would exchange
// exclusive and read-only without any error.
TWireOpenCursor TWireOpenCursor::Read(TParamReader& Reader) {
  TWireOpenCursor open;
  open.TableName = Reader.UnpackString();
  open.Exclusive = wirestream::GetFlag(Reader);
  open.ReadOnly = wirestream::GetFlag(Reader);
  return open;
}

void TWireSetToBookmark::Pack(TParamWriter& Writer, std::span<const uint8_t> Bookmark) const {
  wirestream::PutBytes(Writer, Bookmark);
  wirestream::PutFlag(Writer, NearSet);
  wirestream::PutFlag(Writer, SuppressChangeDetection);
}

// Returns the flags and writes the bookmark into the caller's buffer. As in Pack, near set comes
// before suppress change detection.
TWireSetToBookmark TWireSetToBookmark::Read(TParamReader& Reader, std::span<uint8_t> Bookmark) {
  TWireSetToBookmark move;
  Reader.Unpack(Bookmark.data(), static_cast<int32_t>(Bookmark.size()));
  move.NearSet = wirestream::GetFlag(Reader);
  move.SuppressChangeDetection = wirestream::GetFlag(Reader);
  return move;
}

namespace {

// Shared by Pack and Read so that both agree on which codes carry an offset.
bool BlockRequestHasOffset(uint16_t Code) {
  return Code == REQUEST_READABSOLUTERECORDBLOCK || Code == REQUEST_READBOOKMARKRECORDBLOCK;
}

}  // namespace

// A bookmark block sends offset, bookmark, reset flag and count; an absolute block sends offset
// and count; any other code sends the count alone. Members left out are not reported to the
// caller.
void TWireReadBlock::Pack(TParamWriter& Writer, uint16_t Code, std::span<const uint8_t> Bookmark) const {
  if (BlockRequestHasOffset(Code)) wirestream::PutValue(Writer, Offset);
  if (Code == REQUEST_READBOOKMARKRECORDBLOCK) {
    wirestream::PutBytes(Writer, Bookmark);
    wirestream::PutFlag(Writer, ResetPosition);
  }
  wirestream::PutValue(Writer, Count);
}

// Offset and ResetPosition keep their defaults when the code does not carry them, and Bookmark is
// written only for a bookmark block.
TWireReadBlock TWireReadBlock::Read(TParamReader& Reader, uint16_t Code, std::span<uint8_t> Bookmark) {
  TWireReadBlock block;
  if (BlockRequestHasOffset(Code)) block.Offset = wirestream::GetValue<int32_t>(Reader);
  if (Code == REQUEST_READBOOKMARKRECORDBLOCK) {
    // Unlike the other bookmark reads in this file, this one requires the exact size.
    wirestream::GetExact(Reader, Bookmark);
    block.ResetPosition = wirestream::GetFlag(Reader);
  }
  block.Count = wirestream::GetValue<int32_t>(Reader);
  return block;
}

// Must be followed by exactly Count calls of PackEntry, since ReadList reads that many entries.
void TWireBlobValue::PackCount(TParamWriter& Writer, int32_t Count) { wirestream::PutValue(Writer, Count); }

void TWireBlobValue::PackEntry(TParamWriter& Writer, int32_t Handle, bool EngineAllocated,
                               std::span<const uint8_t> Bytes) {
  wirestream::PutValue(Writer, Handle);
  wirestream::PutFlag(Writer, EngineAllocated);
  wirestream::PutValue(Writer, static_cast<int32_t>(Bytes.size()));
  // An empty value ends with its size of 0 and has no bytes value after it. ReadList relies on
  // this: it unpacks bytes only when the size is above 0.
  if (!Bytes.empty()) wirestream::PutBytes(Writer, Bytes);
}

std::vector<TWireBlobValue> TWireBlobValue::ReadList(TParamReader& Reader) {
  // The whole list is allocated before any entry is read, so the count goes through GetCount with
  // the least an entry can take: 4 + 1 + 4 bytes of values and 12 for their three lengths, 21 in
  // all.
  std::vector<TWireBlobValue> values(static_cast<size_t>(wirestream::GetCount(Reader, kMinimumEntryBytes)));
  for (TWireBlobValue& value : values) {
    value.Handle = wirestream::GetValue<int32_t>(Reader);
    // The flag's value is dropped, but it must still be read to reach the size behind it.
    wirestream::GetValue<uint8_t>(Reader);
    const auto size = wirestream::GetValue<int32_t>(Reader);
    if (size < 0) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
    if (size > 0) value.Bytes = Reader.UnpackBytes();
    // For a size of 0 nothing was unpacked, Bytes is still empty and the comparison holds. A size
    // of 5 followed by 4 bytes is refused.
    if (std::cmp_not_equal(value.Bytes.size(), size)) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  }
  return values;
}

}  // namespace kelvor

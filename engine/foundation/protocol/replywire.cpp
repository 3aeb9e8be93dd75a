// Packing and reading the replies that carry definitions and records.
#include "foundation/protocol/replywire.h"

#include <algorithm>
#include <utility>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"

namespace kelvor {

// Each layout here is a pair of functions, one putting values into the writer and one taking them
// out again in the same order. Apart from version and request-code tests, nothing in the code
// names the value that comes next, so a change to one half of a pair needs the same change in the
// other. Both halves must also be given matching codes and versions, or one takes a value the
// other never put. Cursor information is handed to the caller's ReadInfo, which has to consume
// exactly that part, because the reader carries on from where it stops.
void TWireDataHeader::Pack(TParamWriter& Writer, const TDataHeader& Header) {
  wirestream::PutValue(Writer, Header);
  // A table's password never leaves the server.
  wirestream::PutText(Writer, "");
}

TDataHeader TWireDataHeader::Read(TParamReader& Reader) {
  TDataHeader header{};
  wirestream::GetExact(Reader, header);
  Reader.UnpackBytes();
  return header;
}

void TWireFilterReply::PackAdded(TParamWriter& Writer, uint16_t Code, int32_t Handle, uint8_t OptimizeLevel) {
  wirestream::PutValue(Writer, Handle);
  if (Code == REQUEST_ADDEXPRFILTER) wirestream::PutValue(Writer, OptimizeLevel);
}

// For any code but REQUEST_ADDEXPRFILTER no level is read, so it keeps its default of 0 and passes
// the range check below.
TWireFilterReply::TAdded TWireFilterReply::ReadAdded(TParamReader& Reader, uint16_t Code) {
  TAdded added;
  added.Handle = wirestream::GetValue<int32_t>(Reader);
  if (Code == REQUEST_ADDEXPRFILTER) added.OptimizeLevel = wirestream::GetValue<uint8_t>(Reader);
  if (added.OptimizeLevel > TAdded::kHighestLevel) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  return added;
}

void TWireFilterReply::PackChanged(TParamWriter& Writer, uint16_t Code, int64_t ClientVersion, double ExecutionTime,
                                   const TWireCursorInfo& Info, std::span<const uint8_t> Bookmark) {
  if (Code == REQUEST_ACTIVATEFILTER && PeerHas(ClientVersion, wireversion::FilterExecutionTime))
    wirestream::PutValue(Writer, ExecutionTime);
  Info.Pack(Writer, Bookmark);
}

// An empty result means that no time was in the reply, which a caller can tell apart from a time
// of 0.0.
std::optional<double> TWireFilterReply::ReadChanged(TParamReader& Reader, uint16_t Code, int64_t ServerVersion,
                                                    const TReadCursorInfo& ReadInfo) {
  std::optional<double> time;
  if (Code == REQUEST_ACTIVATEFILTER && PeerHas(ServerVersion, wireversion::FilterExecutionTime))
    time = wirestream::GetValue<double>(Reader);
  // The optional time comes ahead of the cursor information, so it has to be taken first for
  // ReadInfo to start at the right value.
  ReadInfo(Reader);
  return time;
}

int32_t TWireTableInfo::IndexSlots(const TIndexHeader& Header) {
  // Slot 0 is carried besides the counted indexes, hence the 1 added: a count of 3 gives 4 slots,
  // 0 to 3. The cap keeps the full-text slot out of this list, as that definition travels
  // separately: a count of kTextIndexSlot or more gives kTextIndexSlot slots, the last being
  // kTextIndexSlot - 1.
  return std::min<int32_t>(Header.IndexCount, kTextIndexSlot - 1) + 1;
}

// The vectors are written as they stand, without a count of their own. The caller must therefore
// have Fields hold DataHeader.FieldCount entries and Indexes hold IndexSlots(IndexHeader) entries,
// since the reader works out both numbers from the headers.
void TWireTableInfo::Pack(TParamWriter& Writer, int64_t PeerVersion) const {
  wirestream::PutFlag(Writer, ReadOnly);
  wirestream::PutFlag(Writer, MarkedReadOnly);
  wirestream::PutValue(Writer, DataHeader);
  if (PeerHas(PeerVersion, wireversion::TablePassword)) wirestream::PutText(Writer, "");
  for (const TFieldDefinition& field : Fields) wirestream::PutValue(Writer, field);
  wirestream::PutValue(Writer, IndexHeader);
  for (const TIndexDefinition& index : Indexes) wirestream::PutValue(Writer, index);
  wirestream::PutValue(Writer, TextIndex);
  wirestream::PutValue(Writer, BlobHeader);
}

// The returned object is only half filled: the index and BLOB members keep their defaults until
// ReadTail is called on it with the same reader. Nothing else may be taken from the reader in
// between.
TWireTableInfo TWireTableInfo::ReadHead(TParamReader& Reader, int64_t PeerVersion, const TErrorContext& Corrupt) {
  TWireTableInfo info;
  info.ReadOnly = wirestream::GetFlag(Reader);
  info.MarkedReadOnly = wirestream::GetFlag(Reader);
  wirestream::GetExact(Reader, info.DataHeader);
  // A password an older server might still send is dropped unread.
  if (PeerHas(PeerVersion, wireversion::TablePassword)) Reader.UnpackBytes();
  if (info.DataHeader.FieldCount > KELVOR_MAX_FIELDS) Reader.DataEngine().RaiseError(KELVOR_HEADERCORRUPT, Corrupt);
  info.Fields.resize(info.DataHeader.FieldCount);
  for (TFieldDefinition& field : info.Fields) wirestream::GetExact(Reader, field);
  return info;
}

void TWireTableInfo::ReadTail(TParamReader& Reader) {
  wirestream::GetExact(Reader, IndexHeader);
  // The index header just read decides how many definitions follow, so it must be in place before
  // the vector is sized.
  Indexes.resize(static_cast<size_t>(IndexSlots(IndexHeader)));
  for (TIndexDefinition& index : Indexes) wirestream::GetExact(Reader, index);
  wirestream::GetExact(Reader, TextIndex);
  wirestream::GetExact(Reader, BlobHeader);
}

void TWireRecordGroup::Pack(TParamWriter& Writer, uint16_t Result, const TWireCursorInfo& Info,
                            std::span<const uint8_t> Bookmark, std::span<const uint8_t> Record) {
  wirestream::PutValue(Writer, Result);
  Info.Pack(Writer, Bookmark);
  wirestream::PutBytes(Writer, Record);
}

// The record is part of the group even when the result is an error, so it is read without looking
// at the result. Skipping it would leave the reader in front of the record instead of the next
// group.
uint16_t TWireRecordGroup::Read(TParamReader& Reader, const TReadCursorInfo& ReadInfo, std::span<uint8_t> Record) {
  const auto result = wirestream::GetValue<uint16_t>(Reader);
  ReadInfo(Reader);
  wirestream::GetExact(Reader, Record);
  return result;
}

void TWireClonedBlob::Pack(TParamWriter& Writer, std::span<const uint8_t> Bytes) {
  wirestream::PutValue(Writer, static_cast<int32_t>(Bytes.size()));
  // An empty value is sent as its size alone. Read leaves out the second value on the same
  // condition; unpacking one there would take whatever comes next in the reply, such as the
  // following BLOB's size.
  if (!Bytes.empty()) wirestream::PutBytes(Writer, Bytes);
}

std::vector<uint8_t> TWireClonedBlob::Read(TParamReader& Reader) {
  const auto size = wirestream::GetValue<int32_t>(Reader);
  if (size < 0) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  std::vector<uint8_t> bytes;
  if (size > 0) bytes = Reader.UnpackBytes();
  // The sizes differ in signedness, and std::cmp_not_equal compares them by value without
  // converting either. For a size of 0 the vector is still empty, so the test holds there too.
  if (std::cmp_not_equal(bytes.size(), size)) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  return bytes;
}

void TWireCurrentRecord::Pack(TParamWriter& Writer, std::span<const uint8_t> Record) const {
  wirestream::PutBytes(Writer, Record);
  wirestream::PutFlag(Writer, LockIt);
}

TWireCurrentRecord TWireCurrentRecord::Read(TParamReader& Reader, std::span<uint8_t> Record) {
  TWireCurrentRecord current;
  wirestream::GetExact(Reader, Record);
  current.LockIt = wirestream::GetFlag(Reader);
  return current;
}

// Records and Bookmarks are put even when Count is 0, and Read takes both in that case as well.
// They must hold exactly Count entries each, because Read derives the expected byte sizes from
// Count.
void TWireRecordBlock::Pack(TParamWriter& Writer, uint16_t Result, const TWireCursorInfo& Info,
                            std::span<const uint8_t> Bookmark, int32_t Count, std::span<const uint8_t> Records,
                            std::span<const uint8_t> Bookmarks) {
  wirestream::PutValue(Writer, Result);
  Info.Pack(Writer, Bookmark);
  wirestream::PutValue(Writer, Count);
  wirestream::PutBytes(Writer, Records);
  wirestream::PutBytes(Writer, Bookmarks);
}

TWireRecordBlock TWireRecordBlock::Read(TParamReader& Reader, const TReadCursorInfo& ReadInfo, int32_t MaxCount,
                                        uint8_t* Records, size_t RecordSize, uint8_t* Bookmarks,
                                        size_t BookmarkSize) {
  TWireRecordBlock block;
  block.Result = wirestream::GetValue<uint16_t>(Reader);
  ReadInfo(Reader);
  block.Count = wirestream::GetValue<int32_t>(Reader);
  // The buffers come as bare pointers, so this check is what keeps the spans below within the room
  // for MaxCount entries. It has to come before they are formed.
  if (block.Count < 0 || block.Count > MaxCount) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  const auto count = static_cast<size_t>(block.Count);
  // With a count of 3, records of 100 bytes and bookmarks of 20, this expects exactly 300 bytes
  // and the next line exactly 60.
  wirestream::GetExact(Reader, std::span<uint8_t>(Records, count * RecordSize));
  wirestream::GetExact(Reader, std::span<uint8_t>(Bookmarks, count * BookmarkSize));
  return block;
}

void TWireSearchResult::Pack(TParamWriter& Writer, bool Found, const TWireCursorInfo& Info,
                             std::span<const uint8_t> Bookmark, std::span<const uint8_t> Record) {
  wirestream::PutFlag(Writer, Found);
  Info.Pack(Writer, Bookmark);
  if (!Record.empty()) wirestream::PutBytes(Writer, Record);
}

// The reply doesn't say whether it holds a record, so an empty Record must mean the same on both
// sides. The caller passes a buffer exactly when its request asked for the record, whatever Found
// turns out to be.
bool TWireSearchResult::Read(TParamReader& Reader, const TReadCursorInfo& ReadInfo, std::span<uint8_t> Record) {
  const bool found = wirestream::GetFlag(Reader);
  ReadInfo(Reader);
  if (!Record.empty()) wirestream::GetExact(Reader, Record);
  return found;
}

}  // namespace kelvor

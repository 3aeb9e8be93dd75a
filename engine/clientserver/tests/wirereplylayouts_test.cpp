// The reply layouts both ends share, byte for byte: what the server packs
// is the reply written out by hand, and the remote cursor's reader takes it
// back; counts and sizes a peer states are held to what the reader has room
// for.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/protocol/blobwire.h"
#include "foundation/protocol/blockwire.h"
#include "foundation/protocol/replywire.h"
#include "foundation/protocol/statementwire.h"
#include "foundation/protocol/tabledefwire.h"
#include "foundation/tests/testsupport.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/restructure/alterrequest.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wirereplylayouts_test {
namespace {

// Checks the wire layouts from both sides against the same hand-written bytes: a TByteBuilder
// spells out the parameters, Packed runs the pack function and must give PlainMessage of those
// parameters, and a reader over them is then handed to the matching read function. Packer and
// reader are thus compared with fixed bytes and not with each other, so a change made alike in
// both still fails. Replies that carry cursor information share kInfo and kBookmark, with
// InfoBytes as the expected bytes and TInfoRead as the callback that takes them in mid-reply.
// Malformed messages follow, checked for their exact error code through ErrorOf.
const TBytes kBookmark = {1, 0, 0, 0, 9, 0, 0, 0};
// Twelve bytes: a text padded with zeros to eight, then 42 as a little-endian 32-bit integer.
// Readers learn the record size from the buffer they are given, so buffers of kRecord.size() stand
// for a cursor with this record size.
const TBytes kRecord = {'M', 'e', 'y', 'e', 'r', 0, 0, 0, 0x2A, 0, 0, 0};
// The numbers all differ and the two flags are opposites, so two exchanged fields change the
// packed bytes. InfoBytes repeats these values by hand; a value changed here must be changed there
// as well.
const TWireCursorInfo kInfo{.RecordNumber = 3,
                            .PhysicalRecordNumber = 17,
                            .RecordCount = 40,
                            .PhysicalRecordsUsed = 42,
                            .LastAutoIncID = 99,
                            .LastUpdated = 1.5,
                            .TotalRecordCount = 41,
                            .IsBOF = false,
                            .IsEOF = true};

// The cursor information above as it travels.
TByteBuilder& InfoBytes(TByteBuilder& Params) {
  // The first five integers run from RecordNumber to LastAutoIncID in kInfo's order. The builder
  // is taken and returned by reference, so a caller can write a result code before this block and
  // go on with records after it.
  Params.I32Param(3).I32Param(17).I32Param(40).I32Param(42).I32Param(99);
  // LastUpdated is spelled out as its size, 8, and the little-endian bytes of the double 1.5
  // (0x3FF8000000000000). The bookmark travels between TotalRecordCount and the two flags, IsBOF
  // as 0 and IsEOF as 1.
  return Params.I32(8).Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}).I32Param(41).Param(kBookmark).U8Param(0).U8Param(1);
}

// Copies the object as it lies in memory, padding included. This fits only flat structures that
// travel as they are stored; for a type holding a vector or a string it would give pointers
// instead of contents.
template <class T>
TBytes BytesOf(const T& Value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&Value);
  return TBytes(bytes, bytes + sizeof(T));
}

// What a reader of the cursor information found.
struct TInfoRead {
  TWireCursorInfo Info{};
  // Sized before the read, because TWireCursorInfo::Read is handed this buffer to put the bookmark
  // in; eight bytes is the length of kBookmark.
  TBytes Bookmark = TBytes(8);
  // The returned callback captures this, so the TInfoRead must outlive every read it is passed to.
  // One object can serve several reads, each overwriting Info and Bookmark with what came last.
  TReadCursorInfo Reader() {
    return [this](TParamReader& Reply) { Info = TWireCursorInfo::Read(Reply, Bookmark); };
  }
};

using WireReplyLayoutsTest = WireLayoutTest;

// The structures travel as raw memory, so the expected parameters are taken from the same objects
// with BytesOf; what is spelled out by hand is their order and number. Only a few members are set,
// each to a value of its own, to tell one structure or slot from another after reading.
TEST_F(WireReplyLayoutsTest, TheTableInformationIsItsHeadersAndDefinitionsInTheirSizes) {
  TWireTableInfo info{.ReadOnly = true, .MarkedReadOnly = false};
  info.DataHeader.FieldCount = 2;
  info.DataHeader.RecordLength = 77;
  info.Fields.resize(2);
  info.Fields[0].FieldNum = 1;
  info.Fields[1].FieldNum = 2;
  info.IndexHeader.IndexCount = 1;
  // There is one slot more than IndexCount says: a count of 1 gives the two slots that IndexSlots
  // is asserted to return below. The vector must have that size, since both entries are expected
  // in the message.
  info.Indexes.resize(2);
  info.Indexes[1].KeySize = 12;
  info.TextIndex.KeySize = 33;
  info.BlobHeader.NextEndingBlock = 5;
  ASSERT_EQ(TWireTableInfo::IndexSlots(info.IndexHeader), 2);

  for (const int64_t version : {int64_t{41500}, KELVOR_ENGINE_VERSION}) {
    TByteBuilder params;
    params.U8Param(1).U8Param(0).Param(BytesOf(info.DataHeader));
    // The string after the data header exists only from this version on. Packer and reader are
    // both given the peer's version; if one of them ignored it, everything behind the header would
    // be off by one parameter.
    if (version >= wireversion::TablePassword) params.StringParam("");
    params.Param(BytesOf(info.Fields[0])).Param(BytesOf(info.Fields[1])).Param(BytesOf(info.IndexHeader));
    params.Param(BytesOf(info.Indexes[0])).Param(BytesOf(info.Indexes[1])).Param(BytesOf(info.TextIndex));
    params.Param(BytesOf(info.BlobHeader));
    EXPECT_EQ(Packed(REQUEST_OPENCURSOR, [&](TMessageWriter& W) { info.Pack(W, version); }),
              PlainMessage(REQUEST_OPENCURSOR, params.Result()))
        << version;
    TMessageReader& reader = Reader(REQUEST_OPENCURSOR, params);
    // ReadHead takes the flags, the data header and the field definitions; ReadTail goes on from
    // there on the same reader, so the two must run in this order. The fields are already usable
    // in between.
    TWireTableInfo read = TWireTableInfo::ReadHead(reader, version, {});
    ASSERT_EQ(read.Fields.size(), 2u);
    read.ReadTail(reader);
    EXPECT_TRUE(read.ReadOnly && !read.MarkedReadOnly);
    EXPECT_EQ(BytesOf(read.DataHeader), BytesOf(info.DataHeader));
    // The unary plus passes a promoted copy to the macro instead of a reference to the structure's
    // member, and makes a narrow integer print as a number when the check fails.
    EXPECT_EQ(+read.Fields[1].FieldNum, 2);
    ASSERT_EQ(read.Indexes.size(), 2u);
    EXPECT_EQ(+read.Indexes[1].KeySize, 12);
    EXPECT_EQ(+read.TextIndex.KeySize, 33);
    EXPECT_EQ(+read.BlobHeader.NextEndingBlock, 5);
    // Nothing may be left over: an unread rest would mean that reader and packer disagree on the
    // number of slots or on the version-dependent string.
    EXPECT_EQ(reader.RemainingSize(), 0);
  }

  // Thirty secondary indexes and more: every slot before the full-text one, no further.
  TIndexHeader full{};
  full.IndexCount = 200;
  EXPECT_EQ(TWireTableInfo::IndexSlots(full), kTextIndexSlot);

  struct TBad {
    const char* What;
    TBytes Params;
    uint16_t Error;
  };
  TDataHeader tooWide{};
  tooWide.FieldCount = KELVOR_MAX_FIELDS + 1;
  // The first row ends after the header and the string, with no field definitions, and still
  // expects KELVOR_HEADERCORRUPT and not KELVOR_UNCOMPRESS. The field count must therefore be
  // checked before any definition is read. The last row promises two fields and holds none.
  const TBad bad[] = {
      {"more fields than a table has", TByteBuilder().U8Param(0).U8Param(0).Param(BytesOf(tooWide)).StringParam("").Result(),
       KELVOR_HEADERCORRUPT},
      {"a short data header", TByteBuilder().U8Param(0).U8Param(0).Param(TBytes(511)).Result(), KELVOR_UNCOMPRESS},
      {"fields missing", TByteBuilder().U8Param(0).U8Param(0).Param(BytesOf(info.DataHeader)).StringParam("").Result(),
       KELVOR_UNCOMPRESS},
  };
  for (const TBad& b : bad) {
    TMessageReader& reader = Reader(REQUEST_OPENCURSOR, b.Params);
    std::string message;
    EXPECT_EQ(ErrorOf(
                  [&] {
                    TWireTableInfo::ReadHead(reader, KELVOR_ENGINE_VERSION, TErrorContext().WithTable("Orte"))
                        .ReadTail(reader);
                  },
                  &message),
              b.Error)
        << b.What;
    // The corrupt-header error names the table, which ReadHead knows only from the error context
    // passed in by the caller.
    if (b.Error == KELVOR_HEADERCORRUPT) {
      EXPECT_NE(message.find("Orte"), std::string::npos) << message;
    }
  }
}

TEST_F(WireReplyLayoutsTest, ARecordGroupIsTheResultTheCursorInformationAndTheRecord) {
  TByteBuilder params;
  InfoBytes(params.U16Param(0)).Param(kRecord);
  EXPECT_EQ(Packed(REQUEST_GETNEXTRECORD,
                   [&](TMessageWriter& W) { TWireRecordGroup::Pack(W, 0, kInfo, kBookmark, kRecord); }),
            PlainMessage(REQUEST_GETNEXTRECORD, params.Result()));
  TInfoRead info;
  TBytes record(kRecord.size());
  EXPECT_EQ(TWireRecordGroup::Read(Reader(REQUEST_GETNEXTRECORD, params), info.Reader(), record), 0);
  EXPECT_EQ(info.Info.TotalRecordCount, 41);
  EXPECT_EQ(info.Bookmark, kBookmark);
  EXPECT_EQ(record, kRecord);

  // A kept reply of two groups reads group by group; the second ends the read.
  TByteBuilder two;
  InfoBytes(two.U16Param(0)).Param(kRecord);
  InfoBytes(two.U16Param(KELVOR_EOF)).Param(TBytes(kRecord.size(), 0));
  // The same read function works on a kept span as on a live message. Each call consumes exactly
  // one group and leaves the reader at the start of the next, so the remaining size is zero only
  // after the second.
  TSpanParamReader kept(Engine(), two.Result());
  TBytes first(kRecord.size());
  EXPECT_EQ(TWireRecordGroup::Read(kept, info.Reader(), first), 0);
  EXPECT_EQ(first, kRecord);
  // A result code such as KELVOR_EOF is returned as a value and not thrown, and the cursor
  // information and the record behind it are still consumed. Stopping at the code would leave the
  // reader in the middle of a group.
  EXPECT_EQ(TWireRecordGroup::Read(kept, info.Reader(), first), KELVOR_EOF);
  EXPECT_EQ(kept.RemainingSize(), 0);

  // A record of another size than the cursor's is refused.
  for (const size_t size : {kRecord.size() - 1, kRecord.size() + 1}) {
    TBytes other(size);
    TMessageReader& reader = Reader(REQUEST_GETNEXTRECORD, params);
    EXPECT_EQ(ErrorOf([&] { TWireRecordGroup::Read(reader, info.Reader(), other); }), KELVOR_UNCOMPRESS) << size;
  }

  // Reading the current record sends the record and the lock flag; a clone's
  // reply goes on with its BLOB values.
  TByteBuilder current;
  current.Param(kRecord).U8Param(1);
  EXPECT_EQ(Packed(REQUEST_GETCURRECORD,
                   [&](TMessageWriter& W) { TWireCurrentRecord{.LockIt = true}.Pack(W, kRecord); }),
            PlainMessage(REQUEST_GETCURRECORD, current.Result()));
  TBytes currentRecord(kRecord.size());
  EXPECT_TRUE(TWireCurrentRecord::Read(Reader(REQUEST_GETCURRECORD, current), currentRecord).LockIt);
  EXPECT_EQ(currentRecord, kRecord);

  const TBytes hello = {'H', 'E', 'L', 'L', 'O'};
  TByteBuilder blobs;
  // A value is its size followed by its bytes, but an empty value is the size 0 alone, with no
  // empty parameter behind it. A reader that expected one would take the size of the next value
  // for it.
  blobs.I32Param(5).Param(hello).I32Param(0);
  EXPECT_EQ(Packed(REQUEST_CLONECURRECORD,
                   [&](TMessageWriter& W) {
                     TWireClonedBlob::Pack(W, hello);
                     TWireClonedBlob::Pack(W, {});
                   }),
            PlainMessage(REQUEST_CLONECURRECORD, blobs.Result()));
  TMessageReader& cloned = Reader(REQUEST_CLONECURRECORD, blobs);
  EXPECT_EQ(TWireClonedBlob::Read(cloned), hello);
  EXPECT_TRUE(TWireClonedBlob::Read(cloned).empty());
  // A negative size is refused, and so is a size of 6 with only five bytes behind it: the stated
  // size and the parameter's own must agree.
  for (const TBytes& wrong : {TByteBuilder().I32Param(-1).Result(), TByteBuilder().I32Param(6).Param(hello).Result()}) {
    TMessageReader& reader = Reader(REQUEST_CLONECURRECORD, wrong);
    EXPECT_EQ(ErrorOf([&] { TWireClonedBlob::Read(reader); }), KELVOR_UNCOMPRESS) << Hex(wrong);
  }
}

TEST_F(WireReplyLayoutsTest, ARecordBlockCarriesItsCountAndNoMoreThanWasAskedFor) {
  const TBytes records = {1, 2, 3, 4, 5, 6};
  const TBytes bookmarks = {7, 8, 9, 10};
  TByteBuilder params;
  // The result code KELVOR_EOF comes with two valid records here: the caller asked for three and
  // the table ended first. Count and not the result tells how many entries are filled.
  InfoBytes(params.U16Param(KELVOR_EOF)).I32Param(2).Param(records).Param(bookmarks);
  EXPECT_EQ(Packed(REQUEST_READNEXTRECORDBLOCK,
                   [&](TMessageWriter& W) {
                     TWireRecordBlock::Pack(W, KELVOR_EOF, kInfo, kBookmark, 2, records, bookmarks);
                   }),
            PlainMessage(REQUEST_READNEXTRECORDBLOCK, params.Result()));
  TInfoRead info;
  // Room for the three records asked for, at 3 bytes each, and below for three bookmarks at 2
  // bytes each. Only the first 2 * 3 = 6 and 2 * 2 = 4 bytes are compared, as two records arrived.
  TBytes readRecords(9);
  TBytes readBookmarks(6);
  const TWireRecordBlock block = TWireRecordBlock::Read(Reader(REQUEST_READNEXTRECORDBLOCK, params), info.Reader(), 3,
                                                        readRecords.data(), 3, readBookmarks.data(), 2);
  EXPECT_EQ(block.Result, KELVOR_EOF);
  EXPECT_EQ(block.Count, 2);
  EXPECT_EQ(info.Info.RecordNumber, 3);
  EXPECT_EQ(TBytes(readRecords.begin(), readRecords.begin() + 6), records);
  EXPECT_EQ(TBytes(readBookmarks.begin(), readBookmarks.begin() + 4), bookmarks);

  struct TBad {
    const char* What;
    int32_t Count;
    TBytes Records;
    TBytes Bookmarks;
  };
  // With a limit of 3, a count of 4 is refused although its 4 * 3 = 12 and 4 * 2 = 8 bytes match
  // it; accepting it would write past the caller's buffers. In the last two rows the count is
  // within the limit, but 5 bytes are not 2 * 3 and 6 are not 2 * 2.
  const TBad bad[] = {
      {"more records than asked for", 4, TBytes(12), TBytes(8)},
      {"a negative count", -1, {}, {}},
      {"records short of the count", 2, TBytes(5), TBytes(4)},
      {"bookmarks beyond the count", 2, TBytes(6), TBytes(6)},
  };
  for (const TBad& b : bad) {
    TByteBuilder wrong;
    InfoBytes(wrong.U16Param(0)).I32Param(b.Count).Param(b.Records).Param(b.Bookmarks);
    TMessageReader& reader = Reader(REQUEST_READNEXTRECORDBLOCK, wrong);
    EXPECT_EQ(ErrorOf([&] {
                TWireRecordBlock::Read(reader, info.Reader(), 3, readRecords.data(), 3, readBookmarks.data(), 2);
              }),
              KELVOR_UNCOMPRESS)
        << b.What;
  }
}

TEST_F(WireReplyLayoutsTest, ASearchResultCarriesTheRecordOnlyWhenAskedFor) {
  for (const bool withRecord : {false, true}) {
    TByteBuilder params;
    InfoBytes(params.U8Param(1));
    if (withRecord) params.Param(kRecord);
    // An empty span makes the packer leave the record parameter out altogether. The reader has no
    // flag in the message to go by: the size of its record buffer, zero or the record size, says
    // whether a record is expected, so both ends must agree from the request.
    const std::span<const uint8_t> sent = withRecord ? std::span<const uint8_t>(kRecord) : std::span<const uint8_t>();
    EXPECT_EQ(Packed(REQUEST_FIND, [&](TMessageWriter& W) { TWireSearchResult::Pack(W, true, kInfo, kBookmark, sent); }),
              PlainMessage(REQUEST_FIND, params.Result()))
        << withRecord;
    TInfoRead info;
    TBytes record(withRecord ? kRecord.size() : 0);
    TMessageReader& reader = Reader(REQUEST_FIND, params);
    EXPECT_TRUE(TWireSearchResult::Read(reader, info.Reader(), record));
    EXPECT_TRUE(info.Info.IsEOF);
    EXPECT_EQ(record, withRecord ? kRecord : TBytes());
    EXPECT_EQ(reader.RemainingSize(), 0);
  }
  // The record found has the cursor's record size exactly.
  TByteBuilder shortRecord;
  InfoBytes(shortRecord.U8Param(1)).Param({1, 2});
  TInfoRead info;
  TBytes record(kRecord.size());
  TMessageReader& reader = Reader(REQUEST_LOCATE, shortRecord);
  EXPECT_EQ(ErrorOf([&] { TWireSearchResult::Read(reader, info.Reader(), record); }), KELVOR_UNCOMPRESS);
}

TEST_F(WireReplyLayoutsTest, ABlobRequestCarriesTheFieldTheRecordAndWhatItsCodeNeeds) {
  const TBytes hello = {'H', 'E', 'L', 'L', 'O'};
  // One structure serves all BLOB request codes, and the code decides which members travel. The
  // members are set for every code, so the packer has to leave out those the code does not carry.
  const TWireBlobRequest blob{
      .FieldNum = 4, .OpenMode = 2, .Offset = 7, .Length = 9, .UsePhysicalFields = true, .ForceFree = true};
  struct TCase {
    uint16_t Code;
    TBytes Params;
  };
  // The return type is deduced as a value, so each call gives a fresh copy of the builder.
  // Returning a reference instead would leave it pointing at a temporary that is already gone.
  const auto head = [&] { return TByteBuilder().U16Param(4).Param(kRecord); };
  // A put sends the size of the bytes given, 5, and not the request's Length of 9, which get and
  // truncate send. Freeing all BLOBs concerns no single field, so that request has neither field
  // number nor record, only the ForceFree flag.
  const TCase cases[] = {
      {REQUEST_OPENBLOB, head().U8Param(2).U8Param(1).Result()},
      {REQUEST_FREEBLOB, head().U8Param(1).Result()},
      {REQUEST_GETBLOB, head().I32Param(7).I32Param(9).U8Param(1).Result()},
      {REQUEST_PUTBLOB, head().I32Param(7).I32Param(5).Param(hello).U8Param(1).Result()},
      {REQUEST_TRUNCATEBLOB, head().I32Param(9).U8Param(1).Result()},
      {REQUEST_GETBLOBSIZE, head().U8Param(1).Result()},
      {REQUEST_FREEALLBLOBS, TByteBuilder().U8Param(1).Result()},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Packed(c.Code, [&](TMessageWriter& W) { blob.Pack(W, c.Code, kRecord, hello); }),
              PlainMessage(c.Code, c.Params))
        << c.Code;
    // The buffer's size tells the reader which record size to accept; the request that carries no
    // record gets an empty one.
    TBytes record(c.Code == REQUEST_FREEALLBLOBS ? 0 : kRecord.size());
    const TWireBlobRequest read = TWireBlobRequest::Read(Reader(c.Code, c.Params), c.Code, record);
    if (c.Code == REQUEST_FREEALLBLOBS) {
      EXPECT_TRUE(read.ForceFree);
      continue;
    }
    EXPECT_EQ(read.FieldNum, 4) << c.Code;
    EXPECT_EQ(record, kRecord) << c.Code;
    EXPECT_TRUE(read.UsePhysicalFields) << c.Code;
    // Members a code does not carry keep their defaults after reading: OpenMode is 0 and Bytes is
    // empty, whatever the sender had in its own structure.
    EXPECT_EQ(read.OpenMode, c.Code == REQUEST_OPENBLOB ? 2 : 0) << c.Code;
    EXPECT_EQ(read.Bytes, c.Code == REQUEST_PUTBLOB ? hello : TBytes()) << c.Code;
  }

  // The reply to an open: the record, then the value's size and bytes.
  TByteBuilder opened;
  opened.Param(kRecord).I32Param(5).Param(hello);
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWireBlobRequest::PackOpened(W, kRecord, hello); }),
            PlainMessage(0, opened.Result()));
  TBytes record(kRecord.size());
  EXPECT_EQ(TWireBlobRequest::ReadOpened(Reader(0, opened), record), hello);
  EXPECT_EQ(record, kRecord);

  struct TBad {
    const char* What;
    uint16_t Code;
    TBytes Params;
    uint16_t Error;
  };
  const TBad bad[] = {
      {"a record of another size", REQUEST_FREEBLOB, TByteBuilder().U16Param(4).Param({1, 2}).U8Param(0).Result(),
       KELVOR_UNCOMPRESS},
      {"put bytes short of the length", REQUEST_PUTBLOB,
       head().I32Param(0).I32Param(6).Param(hello).U8Param(0).Result(), KELVOR_REMOTEINVREQUEST},
      {"an open reply of a negative size", 0, TByteBuilder().Param(kRecord).I32Param(-1).Param({}).Result(),
       KELVOR_UNCOMPRESS},
      {"an open reply of bytes beyond its size", 0, TByteBuilder().Param(kRecord).I32Param(4).Param(hello).Result(),
       KELVOR_UNCOMPRESS},
  };
  // Code 0 marks the rows that are replies to an open and selects ReadOpened; the others are
  // requests and go through Read. A put whose length of 6 disagrees with its five bytes is an
  // invalid request, while a wrong record size or a wrong size in the open reply counts as damaged
  // data.
  for (const TBad& b : bad) {
    TMessageReader& reader = Reader(b.Code, b.Params);
    TBytes into(kRecord.size());
    EXPECT_EQ(ErrorOf([&] {
                if (b.Code == 0)
                  TWireBlobRequest::ReadOpened(reader, into);
                else
                  TWireBlobRequest::Read(reader, b.Code, into);
              }),
              b.Error)
        << b.What;
  }
}

TEST_F(WireReplyLayoutsTest, RefreshAndDeleteBlocksCarryCountedRecordsAndBookmarks) {
  const TBytes records = {1, 2, 3, 4, 5, 6};
  const TBytes bookmarks = {7, 8, 9, 10};
  TByteBuilder request;
  request.I32Param(2).Param(records).Param(bookmarks);
  EXPECT_EQ(Packed(REQUEST_DELETERECORDBLOCK,
                   [&](TMessageWriter& W) { TWireRecordsBlock::Pack(W, 2, records, bookmarks); }),
            PlainMessage(REQUEST_DELETERECORDBLOCK, request.Result()));
  TBytes readRecords;
  TBytes readBookmarks;
  // The arguments after the reader are the most records accepted, the record size and the bookmark
  // size. A count equal to the limit passes. The two vectors start empty and are given their
  // sizes, 6 and 4 bytes, by the read.
  EXPECT_EQ(TWireRecordsBlock::Read(Reader(REQUEST_DELETERECORDBLOCK, request), 2, 3, 2, readRecords, readBookmarks),
            2);
  EXPECT_EQ(readRecords, records);
  EXPECT_EQ(readBookmarks, bookmarks);

  struct TBad {
    const char* What;
    TBytes Params;
    uint16_t Error;
  };
  // These rows are read with a limit of 1, so the request accepted above is now one record too
  // many. In the last row 2 + 3 bytes add up to the right total for one record of 3 and one
  // bookmark of 2; it is refused because each parameter is measured by itself.
  const TBad bad[] = {
      {"more records than one block carries", request.Result(), KELVOR_REMOTEINVREQUEST},
      {"a negative count", TByteBuilder().I32Param(-1).Param({}).Param({}).Result(), KELVOR_REMOTEINVREQUEST},
      {"records the request does not hold", TByteBuilder().I32Param(1).Param({}).Param({}).Result(), KELVOR_UNCOMPRESS},
      {"records of another size", TByteBuilder().I32Param(1).Param({1, 2}).Param({3, 4, 5}).Result(),
       KELVOR_UNCOMPRESS},
  };
  for (const TBad& b : bad) {
    TMessageReader& reader = Reader(REQUEST_DELETERECORDBLOCK, b.Params);
    EXPECT_EQ(ErrorOf([&] { TWireRecordsBlock::Read(reader, 1, 3, 2, readRecords, readBookmarks); }), b.Error)
        << b.What;
  }

  // The replies: a refresh gives the records and bookmarks back, a delete its count and the records.
  TByteBuilder refreshed;
  InfoBytes(refreshed).Param(records).Param(bookmarks);
  TByteBuilder deleted;
  InfoBytes(deleted).I32Param(1).Param(records);
  const struct {
    uint16_t Code;
    TBytes Params;
  } replies[] = {{REQUEST_REFRESHRECORDBLOCK, refreshed.Result()}, {REQUEST_DELETERECORDBLOCK, deleted.Result()}};
  for (const auto& r : replies) {
    EXPECT_EQ(Packed(r.Code,
                     [&](TMessageWriter& W) {
                       // The same arguments go in for both codes, and the code picks what is sent:
                       // a refresh leaves out the count, a delete leaves out the bookmarks.
                       TWireRecordsBlock::PackReply(W, r.Code, kInfo, kBookmark, 1, records, bookmarks);
                     }),
              PlainMessage(r.Code, r.Params))
        << r.Code;
    TInfoRead info;
    TBytes backRecords(6);
    TBytes backBookmarks(4);
    const bool refresh = r.Code == REQUEST_REFRESHRECORDBLOCK;
    // A refresh reply has no count, so 0 comes back for it; a delete returns the count it was
    // sent. For a delete the bookmark span is empty and backBookmarks keeps its zeros.
    EXPECT_EQ(TWireRecordsBlock::ReadReply(Reader(r.Code, r.Params), r.Code, info.Reader(), backRecords,
                                           refresh ? std::span<uint8_t>(backBookmarks) : std::span<uint8_t>()),
              refresh ? 0 : 1);
    EXPECT_EQ(backRecords, records);
    EXPECT_EQ(backBookmarks, refresh ? bookmarks : TBytes(4));
    EXPECT_EQ(info.Info.RecordCount, 40);
  }
}

TEST_F(WireReplyLayoutsTest, AChangeBlockCarriesOneValuePerFieldInTheFieldsWidth) {
  TFieldDefinition integer{};
  integer.DataType = fldInteger;
  integer.DataSize = 4;
  TFieldDefinition blob{};
  blob.DataType = fldBlob;
  blob.DataSize = 8;
  const TBytes hello = {'H', 'E', 'L', 'L', 'O'};
  TByteBuilder params;
  params.Param(kRecord).Param(kBookmark);
  // An entry is one byte telling whether there is a value, then the value in the field's DataSize:
  // 1 + 4 = 5 bytes for the integer 42. A null keeps the full width with every byte zero.
  params.Param({1, 42, 0, 0, 0}).Param({0, 0, 0, 0, 0});
  // A BLOB's entry is 1 + 8 = 9 bytes, with the value's size, 5, in the first four bytes behind
  // the flag; the bytes follow as a parameter of their own. A null BLOB still sends that second
  // parameter, empty, so each BLOB takes two parameters either way.
  params.Param({1, 5, 0, 0, 0, 0, 0, 0, 0}).Param(hello).Param({0, 0, 0, 0, 0, 0, 0, 0, 0}).Param({});
  EXPECT_EQ(Packed(REQUEST_ADDRECORDBLOCK,
                   [&](TMessageWriter& W) {
                     TWireChangeBlock::PackHead(W, kRecord, kBookmark);
                     TWireChangeBlock::PackValue(W, integer, false, TBytes({42, 0, 0, 0}));
                     TWireChangeBlock::PackValue(W, integer, true, {});
                     TWireChangeBlock::PackValue(W, blob, false, hello);
                     // Bytes are passed here although the value is null; the null flag wins and
                     // none of them are sent.
                     TWireChangeBlock::PackValue(W, blob, true, hello);
                   }),
            PlainMessage(REQUEST_ADDRECORDBLOCK, params.Result()));
  TMessageReader& reader = Reader(REQUEST_ADDRECORDBLOCK, params);
  TBytes record(kRecord.size());
  TBytes bookmark(kBookmark.size());
  TWireChangeBlock::ReadHead(reader, record, bookmark);
  EXPECT_EQ(record, kRecord);
  EXPECT_EQ(bookmark, kBookmark);
  // The values carry no field number or type, so the reader has to be given the definitions in the
  // order they were packed. A wrong one would misjudge the width, or whether a second parameter
  // follows.
  const struct {
    const TFieldDefinition& Field;
    bool IsNull;
    TBytes Data;
  } values[] = {{integer, false, {42, 0, 0, 0}}, {integer, true, {}}, {blob, false, hello}, {blob, true, {}}};
  for (const auto& v : values) {
    bool isNull = false;
    TBytes data;
    TWireChangeBlock::ReadValue(reader, v.Field, isNull, data);
    EXPECT_EQ(isNull, v.IsNull);
    EXPECT_EQ(data, v.Data);
  }
  EXPECT_EQ(reader.RemainingSize(), 0);

  // A BLOB's bytes of another size than its entry states; an entry not of its field's width.
  bool isNull = false;
  TBytes data;
  TMessageReader& longer = Reader(REQUEST_ADDRECORDBLOCK, TByteBuilder().Param({1, 4, 0, 0, 0, 0, 0, 0, 0}).Param(hello));
  EXPECT_EQ(ErrorOf([&] { TWireChangeBlock::ReadValue(longer, blob, isNull, data); }), KELVOR_REMOTEINVREQUEST);
  // Three bytes where an integer field needs 1 + 4 = 5. The width is known from the field's
  // definition, not from the message.
  TMessageReader& narrow = Reader(REQUEST_ADDRECORDBLOCK, TByteBuilder().Param({1, 42, 0}));
  EXPECT_EQ(ErrorOf([&] { TWireChangeBlock::ReadValue(narrow, integer, isNull, data); }), KELVOR_UNCOMPRESS);

  TByteBuilder reply;
  InfoBytes(reply).I32Param(3).Param(kRecord).Param(kBookmark);
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWireChangeBlock::PackReply(W, kInfo, kBookmark, 3, kRecord, kBookmark); }),
            PlainMessage(0, reply.Result()));
  TInfoRead info;
  EXPECT_EQ(TWireChangeBlock::ReadReply(Reader(0, reply), info.Reader(), record, bookmark), 3);
  EXPECT_EQ(record, kRecord);
  EXPECT_EQ(info.Info.LastAutoIncID, 99);
}

TEST_F(WireReplyLayoutsTest, FilterRepliesAndADataHeaderFollowThePeersVersion) {
  TByteBuilder added;
  added.I32Param(6).U8Param(2);
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWireFilterReply::PackAdded(W, REQUEST_ADDEXPRFILTER, 6, 2); }),
            PlainMessage(0, added.Result()));
  const TWireFilterReply::TAdded read = TWireFilterReply::ReadAdded(Reader(0, added), REQUEST_ADDEXPRFILTER);
  EXPECT_EQ(read.Handle, 6);
  EXPECT_EQ(read.OptimizeLevel, 2);
  // A level no cursor has is a damaged reply.
  EXPECT_EQ(ErrorOf([&] {
              TWireFilterReply::ReadAdded(Reader(0, TByteBuilder().I32Param(6).U8Param(3)), REQUEST_ADDEXPRFILTER);
            }),
            KELVOR_UNCOMPRESS);
  // A callback filter's reply is its handle alone.
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWireFilterReply::PackAdded(W, REQUEST_ADDCALLBACKFILTER, 6, 2); }),
            PlainMessage(0, TByteBuilder().I32Param(6).Result()));

  for (const int64_t version : {int64_t{40000}, KELVOR_ENGINE_VERSION}) {
    for (const uint16_t code : {REQUEST_ACTIVATEFILTER, REQUEST_DROPFILTER}) {
      // The time is sent only for an activation and only to a peer of a sufficient version. The
      // packer is given 1.5 in all four combinations and must drop it in the others, since an
      // older peer would read it as the start of the cursor information.
      const bool timed = code == REQUEST_ACTIVATEFILTER && version >= wireversion::FilterExecutionTime;
      TByteBuilder params;
      if (timed) params.I32(8).Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
      InfoBytes(params);
      EXPECT_EQ(Packed(code,
                       [&](TMessageWriter& W) {
                         TWireFilterReply::PackChanged(W, code, version, 1.5, kInfo, kBookmark);
                       }),
                PlainMessage(code, params.Result()))
          << code << " " << version;
      TInfoRead info;
      // An empty optional means that the reply had no time in it, which is different from a time
      // of zero.
      const std::optional<double> time = TWireFilterReply::ReadChanged(Reader(code, params), code, version, info.Reader());
      EXPECT_EQ(time.has_value(), timed);
      EXPECT_EQ(time.value_or(0), timed ? 1.5 : 0);
      EXPECT_EQ(info.Info.RecordNumber, 3);
    }
  }

  // The full-text parameters a table has: its own stop words, never the engine's list.
  TByteBuilder text;
  text.I32Param(2).StringParam("der").StringParam("und").StringParam(" ").StringParam("-");
  TLocaleStringList words;
  TCharSet spaces{};
  TCharSet includes{};
  TWireTextParams::ReadReply(Reader(REQUEST_TEXTINDEXPARAMS, text), words, spaces, includes);
  EXPECT_EQ(words.Count(), 2u);
  EXPECT_TRUE(spaces.Contains(' ') && includes.Contains('-') && !spaces.Contains('-'));
  // A count of -1 is refused in this reply, although the create and alter requests use it to say
  // that no stop words are sent. A count of 1000 is refused because a single string follows it.
  for (const int32_t count : {-1, 1000}) {
    TMessageReader& reader = Reader(REQUEST_TEXTINDEXPARAMS, TByteBuilder().I32Param(count).StringParam(""));
    EXPECT_EQ(ErrorOf([&] { TWireTextParams::ReadReply(reader, words, spaces, includes); }), KELVOR_UNCOMPRESS)
        << count;
  }

  TDataHeader header{};
  header.RecordCount = 77;
  TByteBuilder headerBytes;
  headerBytes.Param(BytesOf(header)).StringParam("");
  EXPECT_EQ(Packed(REQUEST_GETDATAHEADER, [&](TMessageWriter& W) { TWireDataHeader::Pack(W, header); }),
            PlainMessage(REQUEST_GETDATAHEADER, headerBytes.Result()));
  EXPECT_EQ(+TWireDataHeader::Read(Reader(REQUEST_GETDATAHEADER, headerBytes)).RecordCount, 77);
  TMessageReader& reader = Reader(REQUEST_GETDATAHEADER, TByteBuilder().Param(TBytes(500)).StringParam(""));
  EXPECT_EQ(ErrorOf([&] { TWireDataHeader::Read(reader); }), KELVOR_UNCOMPRESS);
}

TEST_F(WireReplyLayoutsTest, AResultsFieldsCarryTheirExpressionsAndNotTheirSlots) {
  TWireResultFields result;
  result.Fields.resize(2);
  result.Fields[0].FieldNum = 1;
  // ExpressionTokens has a meaning only within the sending process, so it must travel as 0; the
  // expected copy of the field is cleared in the same way before its bytes are taken.
  result.Fields[0].ExpressionTokens = 0x1234;
  result.Fields[1].FieldNum = 2;
  result.Fields[1].ExpressionField = 1;
  // Expressions runs parallel to Fields. The first field has none and adds nothing to the message
  // beyond its definition; the second, with ExpressionField set, adds a size of 3 and its three
  // bytes. The reader still gives back an entry for both, so the indexes keep matching.
  result.Expressions = {{}, {9, 8, 7}};
  TFieldDefinition first = result.Fields[0];
  first.ExpressionTokens = 0;
  TByteBuilder params;
  params.U16Param(2).Param(BytesOf(first)).Param(BytesOf(result.Fields[1])).I32Param(3).Param({9, 8, 7});
  EXPECT_EQ(Packed(REQUEST_PREPARESTMT, [&](TMessageWriter& W) { result.Pack(W); }),
            PlainMessage(REQUEST_PREPARESTMT, params.Result()));
  const TWireResultFields read = TWireResultFields::Read(Reader(REQUEST_PREPARESTMT, params));
  ASSERT_EQ(read.Fields.size(), 2u);
  EXPECT_EQ(+read.Fields[0].ExpressionTokens, 0);
  EXPECT_EQ(+read.Fields[1].FieldNum, 2);
  EXPECT_EQ(read.Expressions[0], TBytes());
  EXPECT_EQ(read.Expressions[1], TBytes({9, 8, 7}));

  struct TBad {
    const char* What;
    TBytes Params;
    uint16_t Error;
  };
  // The first row holds nothing but the count, so the limit must be checked before definitions are
  // read or room is made for them. The second states 4 bytes and brings 3.
  const TBad bad[] = {
      {"more fields than a table has", TByteBuilder().U16Param(KELVOR_MAX_FIELDS + 1).Result(), KELVOR_FLDLIMIT},
      {"an expression of another size than stated",
       TByteBuilder().U16Param(1).Param(BytesOf(result.Fields[1])).I32Param(4).Param({9, 8, 7}).Result(),
       KELVOR_UNCOMPRESS},
  };
  for (const TBad& b : bad) {
    TMessageReader& reader = Reader(REQUEST_PREPARESTMT, b.Params);
    EXPECT_EQ(ErrorOf([&] { TWireResultFields::Read(reader); }), b.Error) << b.What;
  }
}

TEST_F(WireReplyLayoutsTest, ACreateAndAnAlterCarryTheirFlagsAroundTheTablesDefinition) {
  TCreateTableRequest create;
  create.Table.Description = "Orte";
  create.Table.FieldDefinitions.resize(1);
  create.Table.IndexDefinitions.assign(kIndexSlotCount, TIndexDefinition{});
  create.Overwrite = true;
  // The table's values and definitions as the table definition's own layout packs them.
  const TBytes header = Packed(0, [&](TMessageWriter& W) { wiretabledef::PackHeader(W, create.Table); });
  const TBytes definitions = Packed(0, [&](TMessageWriter& W) { wiretabledef::PackDefinitions(W, create.Table); });
  // The parameter area of a message (its size at offset 23).
  const auto params = [](const TBytes& Message) {
    // The size is copied out with memcpy because offset 23 is not aligned for a 32-bit integer.
    // What is returned is the run of parameters without the message header, ready to be set into
    // another message.
    int32_t size = 0;
    std::memcpy(&size, Message.data() + 23, sizeof size);
    return TBytes(Message.begin() + wire::HeaderSize, Message.begin() + wire::HeaderSize + size);
  };
  // A stop word count of -1 says that the request brings no list; ReadCreate then leaves
  // TextStopWords null. The two strings that follow are sent all the same.
  const TBytes noStopWords = TByteBuilder().I32Param(-1).StringParam("").StringParam("").Result();

  TByteBuilder created;
  // The table's parts are added with Bytes and not with Param: they are already complete
  // parameters, and another size in front would wrap them into a single one.
  created.U8Param(1).Bytes(params(header)).Bytes(noStopWords).U8Param(1).Bytes(params(definitions));
  EXPECT_EQ(Packed(REQUEST_CREATETABLE, [&](TMessageWriter& W) { wiretabledef::PackCreate(W, true, create); }),
            PlainMessage(REQUEST_CREATETABLE, created.Result()));
  TCreateTableRequest readCreate;
  TWireTextParams text;
  // The flag passed to PackCreate beside the request is not a member of it, so ReadCreate hands it
  // back as its return value.
  EXPECT_TRUE(wiretabledef::ReadCreate(Reader(REQUEST_CREATETABLE, created), readCreate, text));
  EXPECT_TRUE(readCreate.Overwrite);
  EXPECT_EQ(readCreate.TextStopWords, nullptr);
  EXPECT_EQ(readCreate.Table.Description, "Orte");

  TAlterTableRequest alter;
  // The same table as in the create, so the header and definition bytes packed above are valid for
  // both requests.
  alter.Table = create.Table;
  alter.SendProgress = true;
  TByteBuilder altered;
  // Unlike a create, an alter has no flag in front of the header. Its three flags stand together
  // before the definitions; only the middle one, SendProgress, is set, which would show it being
  // exchanged with either neighbour.
  altered.Bytes(params(header)).Bytes(noStopWords).U8Param(0).U8Param(1).U8Param(0).Bytes(params(definitions));
  EXPECT_EQ(Packed(REQUEST_ALTERTABLE, [&](TMessageWriter& W) { wiretabledef::PackAlter(W, alter); }),
            PlainMessage(REQUEST_ALTERTABLE, altered.Result()));
  TAlterTableRequest readAlter;
  wiretabledef::ReadAlter(Reader(REQUEST_ALTERTABLE, altered), readAlter, text);
  EXPECT_TRUE(!readAlter.SuppressBackups && readAlter.SendProgress && !readAlter.SendDataLost);
  EXPECT_EQ(readAlter.Table.FieldDefinitions.size(), 1u);
}

}  // namespace
}  // namespace wirereplylayouts_test
}  // namespace kelvor::wiretest

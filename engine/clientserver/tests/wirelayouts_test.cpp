// The request layouts both ends share, byte for byte: what one side packs
// with a layout is the message written out by hand, and the layout reads it
// back on the other side; a malformed value is refused as the server and the
// remote session refuse it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/protocol/cursorwire.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/protocol/statementwire.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tests/testsupport.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wirelayouts_test {
namespace {

// Eight bytes long, like each destination buffer of TBytes(8) below. A cursor's bookmark has a
// fixed size, and the read functions hold the wire value to it.
const TBytes kBookmark = {1, 0, 0, 0, 9, 0, 0, 0};

using WireLayoutsTest = WireLayoutTest;

// Packs the values and compares the whole message, then reads the handwritten bytes back, so an
// error made the same way in both directions still fails against the bytes.
TEST_F(WireLayoutsTest, TheCursorInformationIsTenValuesAroundTheBookmark) {
  const TWireCursorInfo info{.RecordNumber = 3,
                             .PhysicalRecordNumber = 17,
                             .RecordCount = 40,
                             .PhysicalRecordsUsed = 42,
                             .LastAutoIncID = 99,
                             .LastUpdated = 1.5,
                             .TotalRecordCount = 41,
                             .IsBOF = false,
                             .IsEOF = true};
  TByteBuilder params;
  params.I32Param(3).I32Param(17).I32Param(40).I32Param(42).I32Param(99);
  // A double travels as the length 8 and its little-endian IEEE 754 bytes: 1.5 is
  // 0x3FF8000000000000, so F8 3F come last. The bookmark sits between the total count and the two
  // flags.
  params.I32(8).Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}).I32Param(41).Param(kBookmark).U8Param(0).U8Param(1);
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { info.Pack(W, kBookmark); }), PlainMessage(0, params.Result()));

  TMessageReader& reader = Reader(0, params);
  // Read copies the bookmark into the caller's buffer, so the buffer must have the cursor's
  // bookmark size before the call.
  TBytes bookmark(8);
  const TWireCursorInfo read = TWireCursorInfo::Read(reader, bookmark);
  EXPECT_EQ(read.RecordNumber, 3);
  EXPECT_EQ(read.PhysicalRecordNumber, 17);
  EXPECT_EQ(read.RecordCount, 40);
  EXPECT_EQ(read.PhysicalRecordsUsed, 42);
  EXPECT_EQ(read.LastAutoIncID, 99);
  EXPECT_EQ(read.LastUpdated, 1.5);
  EXPECT_EQ(read.TotalRecordCount, 41);
  EXPECT_FALSE(read.IsBOF);
  EXPECT_TRUE(read.IsEOF);
  EXPECT_EQ(bookmark, kBookmark);
  // Nothing may be left over: a layout that read one value too few would still pass the field
  // checks above.
  EXPECT_EQ(reader.RemainingSize(), 0);

  // A reply kept aside reads the same.
  TSpanParamReader kept(Engine(), params.Result());
  // A second buffer keeps the bytes of the first read from hiding a bookmark that was not copied.
  TBytes keptBookmark(8);
  EXPECT_EQ(TWireCursorInfo::Read(kept, keptBookmark).TotalRecordCount, 41);
  EXPECT_EQ(keptBookmark, kBookmark);
  EXPECT_EQ(kept.RemainingSize(), 0);
}

// Each of the three layouts is packed, compared with handwritten bytes and read back. Two of them
// put the bookmark first and their flags after it.
TEST_F(WireLayoutsTest, TheCursorRequestsCarryTheirValuesInOrder) {
  // The position block, opening a cursor and moving to a bookmark.
  TByteBuilder position;
  position.Param(kBookmark).U8Param(1).U8Param(0);
  // IsEOF is not named here and takes its default, which is the 0 in the second flag of the
  // expected bytes.
  EXPECT_EQ(Packed(REQUEST_SETINDEXNAME, [&](TMessageWriter& W) { TWirePosition{.IsBOF = true}.Pack(W, kBookmark); }),
            PlainMessage(REQUEST_SETINDEXNAME, position.Result()));
  TBytes bookmark(8);
  const TWirePosition at = TWirePosition::Read(Reader(REQUEST_SETINDEXNAME, position), bookmark);
  EXPECT_TRUE(at.IsBOF);
  EXPECT_FALSE(at.IsEOF);
  EXPECT_EQ(bookmark, kBookmark);

  TByteBuilder open;
  open.StringParam("Buchungen").U8Param(0).U8Param(1);
  // The two flags have different values, so exchanging their order in the layout would show.
  const TWireOpenCursor opening{.TableName = "Buchungen", .Exclusive = false, .ReadOnly = true};
  EXPECT_EQ(Packed(REQUEST_OPENCURSOR, [&](TMessageWriter& W) { opening.Pack(W); }),
            PlainMessage(REQUEST_OPENCURSOR, open.Result()));
  const TWireOpenCursor opened = TWireOpenCursor::Read(Reader(REQUEST_OPENCURSOR, open));
  EXPECT_EQ(opened.TableName, "Buchungen");
  EXPECT_FALSE(opened.Exclusive);
  EXPECT_TRUE(opened.ReadOnly);

  TByteBuilder move;
  move.Param(kBookmark).U8Param(1).U8Param(1);
  const TWireSetToBookmark moving{.NearSet = true, .SuppressChangeDetection = true};
  EXPECT_EQ(Packed(REQUEST_SETTOBOOKMARK, [&](TMessageWriter& W) { moving.Pack(W, kBookmark); }),
            PlainMessage(REQUEST_SETTOBOOKMARK, move.Result()));
  // Starts zeroed, so equality with kBookmark below proves that Read filled it.
  TBytes target(8);
  const TWireSetToBookmark moved = TWireSetToBookmark::Read(Reader(REQUEST_SETTOBOOKMARK, move), target);
  EXPECT_TRUE(moved.NearSet && moved.SuppressChangeDetection);
  EXPECT_EQ(target, kBookmark);
}

// The request code chooses the layout: the first and next blocks send the count alone, the
// absolute one puts the offset ahead of it, and the bookmark one sends offset, bookmark, reset
// flag and count. Pack and Read must therefore be given the same code as the message.
TEST_F(WireLayoutsTest, ARecordBlockRequestCarriesWhatItsCodeNeeds) {
  struct TCase {
    uint16_t Code;
    TBytes Params;
  };
  const TCase cases[] = {
      {REQUEST_READFIRSTRECORDBLOCK, TByteBuilder().I32Param(25).Result()},
      {REQUEST_READNEXTRECORDBLOCK, TByteBuilder().I32Param(25).Result()},
      {REQUEST_READABSOLUTERECORDBLOCK, TByteBuilder().I32Param(-3).I32Param(25).Result()},
      {REQUEST_READBOOKMARKRECORDBLOCK,
       TByteBuilder().I32Param(-3).Param(kBookmark).U8Param(1).I32Param(25).Result()},
  };
  // One block with every field set serves all four codes, so Pack has to drop whatever the code
  // does not carry. For REQUEST_READFIRSTRECORDBLOCK only the 25 goes out; the -3 and the flag do
  // not.
  const TWireReadBlock block{.Offset = -3, .ResetPosition = true, .Count = 25};
  for (const TCase& c : cases) {
    EXPECT_EQ(Packed(c.Code, [&](TMessageWriter& W) { block.Pack(W, c.Code, kBookmark); }),
              PlainMessage(c.Code, c.Params))
        << c.Code;
    TBytes bookmark(8);
    TMessageReader reader(Engine());
    ReadBack(reader, PlainMessage(c.Code, c.Params));
    const TWireReadBlock read = TWireReadBlock::Read(reader, c.Code, bookmark);
    EXPECT_EQ(read.Count, 25) << c.Code;
    // A field the code does not carry comes back with its default, here 0, and not with the
    // sender's value.
    EXPECT_EQ(read.Offset, c.Code == REQUEST_READABSOLUTERECORDBLOCK || c.Code == REQUEST_READBOOKMARKRECORDBLOCK
                               ? -3
                               : 0)
        << c.Code;
    // Only the bookmark block sends the flag, so it reads as false for the three other codes.
    EXPECT_EQ(read.ResetPosition, c.Code == REQUEST_READBOOKMARKRECORDBLOCK) << c.Code;
  }
  // The bookmark of a bookmark block has the cursor's size exactly.
  TByteBuilder shortBookmark;
  // Three bytes stand where eight are expected. The values around them are well formed, so the
  // size of the bookmark alone causes the refusal.
  shortBookmark.I32Param(0).Param({1, 2, 3}).U8Param(0).I32Param(1);
  TBytes bookmark(8);
  TMessageReader& reader = Reader(REQUEST_READBOOKMARKRECORDBLOCK, shortBookmark);
  EXPECT_EQ(ErrorOf([&] { TWireReadBlock::Read(reader, REQUEST_READBOOKMARKRECORDBLOCK, bookmark); }),
            KELVOR_UNCOMPRESS);
}

// After the count each entry is a handle, a flag, the size of its bytes as a value of its own, and
// then the bytes.
TEST_F(WireLayoutsTest, TheBlobValuesOfARecordChangeAreACountedList) {
  const TBytes hello = {'H', 'E', 'L', 'L', 'O'};
  TByteBuilder params;
  // The empty second entry ends with its size 0: no value of length zero follows it. A reader that
  // expected one would run past the end of this message.
  params.I32Param(2).I32Param(3).U8Param(1).I32Param(5).Param(hello).I32Param(4).U8Param(0).I32Param(0);
  EXPECT_EQ(Packed(REQUEST_APPENDRECORD,
                   [&](TMessageWriter& W) {
                     // The count is written as given and not derived from the entries, so the
                     // caller must pack exactly that many after it.
                     TWireBlobValue::PackCount(W, 2);
                     TWireBlobValue::PackEntry(W, 3, true, hello);
                     TWireBlobValue::PackEntry(W, 4, false, {});
                   }),
            PlainMessage(REQUEST_APPENDRECORD, params.Result()));
  const std::vector<TWireBlobValue> values = TWireBlobValue::ReadList(Reader(REQUEST_APPENDRECORD, params));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].Handle, 3);
  EXPECT_EQ(values[0].Bytes, hello);
  EXPECT_EQ(values[1].Handle, 4);
  EXPECT_TRUE(values[1].Bytes.empty());

  // Two errors are told apart: a count the message cannot satisfy is KELVOR_UNCOMPRESS, while a
  // stated size that is negative or differs from the bytes sent is KELVOR_REMOTEINVREQUEST.
  struct TBad {
    TBytes Params;
    uint16_t Error;
  };
  const TBad bad[] = {
      // More entries than the bytes left hold.
      {TByteBuilder().I32Param(2).I32Param(3).U8Param(0).I32Param(0).Result(), KELVOR_UNCOMPRESS},
      {TByteBuilder().I32Param(-1).Result(), KELVOR_UNCOMPRESS},
      {TByteBuilder().I32Param(1).I32Param(3).U8Param(0).I32Param(-5).Result(), KELVOR_REMOTEINVREQUEST},
      // Bytes of another size than stated.
      {TByteBuilder().I32Param(1).I32Param(3).U8Param(0).I32Param(6).Param(hello).Result(), KELVOR_REMOTEINVREQUEST},
  };
  // The first row states two entries and brings one; the last states 6 bytes and brings the 5 of
  // hello. Each row gets its own reader, so one refusal cannot affect the next.
  for (const TBad& b : bad) {
    TMessageReader reader(Engine());
    ReadBack(reader, PlainMessage(REQUEST_APPENDRECORD, b.Params));
    EXPECT_EQ(ErrorOf([&] { TWireBlobValue::ReadList(reader); }), b.Error) << Hex(b.Params);
  }
}

// The count is a value of its own, and every text then carries its own length.
TEST_F(WireLayoutsTest, ANameListIsACountAndItsTexts) {
  TByteBuilder params;
  params.I32Param(2).StringParam("Kunden").StringParam("Orte");
  const std::vector<AnsiString> names = {"Kunden", "Orte"};
  EXPECT_EQ(Packed(REQUEST_STARTTRANS, [&](TMessageWriter& W) { wirestream::PutNames(W, names); }),
            PlainMessage(REQUEST_STARTTRANS, params.Result()));
  EXPECT_EQ(wirestream::GetNames(Reader(REQUEST_STARTTRANS, params)), names);
  // A count the bytes left cannot hold is refused before anything is made.
  TMessageReader& reader = Reader(REQUEST_STARTTRANS, TByteBuilder().I32Param(1000000).StringParam("x"));
  EXPECT_EQ(ErrorOf([&] { wirestream::GetNames(reader); }), KELVOR_UNCOMPRESS);
}

// Both ends must pass the same version, because nothing in the message itself says whether the two
// offsets are there.
TEST_F(WireLayoutsTest, APrepareRequestCarriesTheOffsetsToPeersThatKnowThem) {
  const TWirePrepare prepare{
      .SQL = "SELECT 1", .WantLiveResult = true, .MaxNumOfRows = -1, .LineOffset = 4, .ColumnOffset = 7};
  for (const int64_t version : {int64_t{40800}, KELVOR_ENGINE_VERSION}) {
    // The expected bytes and the expected fields both hang on this one comparison; the threshold
    // version itself already gets the offsets.
    const bool offsets = version >= wireversion::StatementOffsets;
    TByteBuilder params;
    // The text's length is sent twice: the 8 in front is a separate value, and StringParam adds
    // the text's own length before its bytes.
    params.I32Param(8).StringParam("SELECT 1").U8Param(1).I32Param(-1);
    if (offsets) params.I32Param(4).I32Param(7);
    EXPECT_EQ(Packed(REQUEST_PREPARESTMT, [&](TMessageWriter& W) { prepare.Pack(W, version); }),
              PlainMessage(REQUEST_PREPARESTMT, params.Result()))
        << version;
    const TWirePrepare read = TWirePrepare::Read(Reader(REQUEST_PREPARESTMT, params), version);
    EXPECT_EQ(read.SQL, "SELECT 1");
    EXPECT_TRUE(read.WantLiveResult);
    EXPECT_EQ(read.MaxNumOfRows, -1);
    // Offsets that were not sent read as 0, so a statement from an older peer starts without any
    // shift.
    EXPECT_EQ(read.LineOffset, offsets ? 4 : 0);
    EXPECT_EQ(read.ColumnOffset, offsets ? 7 : 0);
  }
  // States nine characters for a text of eight. The two lengths have to agree, and a difference is
  // refused as an invalid request, not as an unreadable message.
  TMessageReader& reader =
      Reader(REQUEST_PREPARESTMT, TByteBuilder().I32Param(9).StringParam("SELECT 1").U8Param(0).I32Param(0));
  EXPECT_EQ(ErrorOf([&] { TWirePrepare::Read(reader, KELVOR_ENGINE_VERSION); }), KELVOR_REMOTEINVREQUEST);
}

// Four layouts are checked: the prepared statement, the result cursor, the execute flags and the
// executed reply. The result cursor is the one that takes neither a version nor a plan switch.
TEST_F(WireLayoutsTest, ThePrepareAndExecuteRepliesFollowThePeersVersion) {
  const TWirePrepared prepared{
      .StatementType = 3, .IsLiveResult = true, .InPlaceResult = false, .SelectAllColumns = true, .ParametersCount = 2};
  for (const int64_t version : {int64_t{40300}, KELVOR_ENGINE_VERSION}) {
    TByteBuilder params;
    params.U8Param(3).U8Param(1).U8Param(0).U8Param(1);
    // This threshold is exclusive, unlike the other version checks in these tests: a peer at
    // exactly PrepareParamCountAbove does not get the count.
    if (version > wireversion::PrepareParamCountAbove) params.I32Param(2);
    EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { prepared.Pack(W, version); }), PlainMessage(0, params.Result()))
        << version;
    const TWirePrepared read = TWirePrepared::Read(Reader(0, params), version);
    EXPECT_EQ(read.StatementType, 3);
    EXPECT_TRUE(read.IsLiveResult && read.SelectAllColumns && !read.InPlaceResult);
    // Without the count on the wire the field keeps 0, which here means not sent and not a
    // statement without parameters.
    EXPECT_EQ(read.ParametersCount, version > wireversion::PrepareParamCountAbove ? 2 : 0);
  }

  const TBytes described =
      TByteBuilder().I32Param(12).StringParam("Ergebnis").U8Param(0).U8Param(1).U8Param(1).U8Param(0).Result();
  const TWireResultCursor result{
      .Handle = 12, .TableName = "Ergebnis", .Exclusive = false, .Temporary = true, .ResultSet = true, .SourceTable = false};
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { result.Pack(W); }), PlainMessage(0, described));
  // The described bytes already carry their lengths, so they are appended raw; Param would wrap
  // them in one more length.
  const TWireResultCursor readResult = TWireResultCursor::Read(Reader(0, TByteBuilder().Bytes(described)));
  EXPECT_EQ(readResult.Handle, 12);
  EXPECT_EQ(readResult.TableName, "Ergebnis");
  EXPECT_TRUE(!readResult.Exclusive && readResult.Temporary && readResult.ResultSet && !readResult.SourceTable);

  const TWireExecuteFlags flags{.GeneratePlan = true, .SendProgress = true, .SendDataLost = false, .SendLog = true};
  for (const int64_t version : {int64_t{41000}, KELVOR_ENGINE_VERSION}) {
    const bool plans = version >= wireversion::StatementPlan;
    TByteBuilder params;
    // The plan flag goes in front of the older three instead of after them. An end that assumed
    // the wrong version would take each flag for its neighbour.
    if (plans) params.U8Param(1);
    params.U8Param(1).U8Param(0).U8Param(1);
    EXPECT_EQ(Packed(REQUEST_EXECUTESTMT, [&](TMessageWriter& W) { flags.Pack(W, version); }),
              PlainMessage(REQUEST_EXECUTESTMT, params.Result()))
        << version;
    const TWireExecuteFlags read = TWireExecuteFlags::Read(Reader(REQUEST_EXECUTESTMT, params), version);
    EXPECT_EQ(read.GeneratePlan, plans);
    EXPECT_TRUE(read.SendProgress && !read.SendDataLost && read.SendLog);
    // The reply carries a plan only when both sides agree on one.
    EXPECT_EQ(flags.WithPlan(version), plans);
    // The server decides from the flags it read and the client from those it sent; both must come
    // to the same answer, or the client would misread the tail of the reply.
    EXPECT_EQ(read.WithPlan(version), plans);
    // Flags that ask for nothing give no plan, however new the peer is.
    EXPECT_FALSE(TWireExecuteFlags{}.WithPlan(version));
  }

  const TWireExecuted executed{.ExecutionTime = 0.25, .RowsAffected = 12, .Plan = "SCAN"};
  for (const bool withPlan : {false, true}) {
    TByteBuilder params;
    // 0.25 is 0x3FD0000000000000, so its little-endian bytes end in D0 3F.
    params.I32(8).Bytes({0, 0, 0, 0, 0, 0, 0xD0, 0x3F}).I32Param(12);
    // Like the SQL of a prepare request, the plan is preceded by its length as a separate value,
    // here 4 for SCAN.
    if (withPlan) params.I32Param(4).StringParam("SCAN");
    EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { executed.Pack(W, withPlan); }), PlainMessage(0, params.Result()));
    const TWireExecuted read = TWireExecuted::Read(Reader(0, params), withPlan);
    EXPECT_EQ(read.ExecutionTime, 0.25);
    EXPECT_EQ(read.RowsAffected, 12);
    EXPECT_EQ(read.Plan, withPlan ? "SCAN" : "");
  }
  // Length 5 is stated for the four characters of SCAN. In this reply the mismatch is
  // KELVOR_UNCOMPRESS, whereas the same mismatch in a prepare request is KELVOR_REMOTEINVREQUEST.
  TMessageReader& reader = Reader(0, TByteBuilder().I32(8).Zeros(8).I32Param(0).I32Param(5).StringParam("SCAN"));
  EXPECT_EQ(ErrorOf([&] { TWireExecuted::Read(reader, true); }), KELVOR_UNCOMPRESS);
}

// Two independent thresholds apply: one decides whether the table name is sent at all, the other
// whether the database name is followed by a handle.
TEST_F(WireLayoutsTest, ThePrepareRepliesTailCarriesTheTableOrTheResultsDatabaseByTheVersion) {
  for (const int64_t version : {int64_t{40000}, int64_t{42300}, KELVOR_ENGINE_VERSION}) {
    const bool tableName = version >= wireversion::PreparedTableName;
    TByteBuilder table;
    // Below the threshold the layout writes nothing, not even an empty text, so the expected
    // message has no values and the name reads back empty.
    if (tableName) table.StringParam("Kunden");
    EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWirePreparedTable{.TableName = "Kunden"}.Pack(W, version); }),
              PlainMessage(0, table.Result()))
        << version;
    EXPECT_EQ(TWirePreparedTable::Read(Reader(0, table), version).TableName, tableName ? "Kunden" : "") << version;

    const bool handle = version >= wireversion::ResultDatabaseHandle;
    TByteBuilder database;
    database.StringParam("Buchung");
    if (handle) database.I32Param(5);
    EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWireResultDatabase{.Name = "Buchung", .Handle = 5}.Pack(W, version); }),
              PlainMessage(0, database.Result()))
        << version;
    const TWireResultDatabase read = TWireResultDatabase::Read(Reader(0, database), version);
    EXPECT_EQ(read.Name, "Buchung") << version;
    // A handle of 0 is what the reader gets from a peer too old to send one.
    EXPECT_EQ(read.Handle, handle ? 5 : 0) << version;
  }

  struct TBad {
    const char* What;
    TBytes Params;
  };
  // The last row shows that a value's stated length must match its type exactly: a 5 sent in eight
  // bytes is not narrowed to a 32-bit handle.
  const TBad bad[] = {
      {"a name running past the end", TByteBuilder().I32(1000).StringParam("x").Result()},
      {"a negative name length", TByteBuilder().I32(-1).Result()},
      {"no handle", TByteBuilder().StringParam("Buchung").Result()},
      {"a handle wider than its value", TByteBuilder().StringParam("Buchung").I64Param(5).Result()},
  };
  for (const TBad& b : bad) {
    TMessageReader& reader = Reader(0, b.Params);
    EXPECT_EQ(ErrorOf([&] { TWireResultDatabase::Read(reader, KELVOR_ENGINE_VERSION); }), KELVOR_UNCOMPRESS)
        << b.What;
  }
}

// The empty list is included because it differs on the wire from a list that is not sent: a new
// peer gets a count of 0, an older one gets no value at all.
TEST_F(WireLayoutsTest, AStartedTransactionsTablesAreTheSameNameListInTheRequestAndTheExecuteReply) {
  const std::vector<std::vector<AnsiString>> lists = {{}, {"Kunden"}, {"Kunden", "Orte", "Buchungen"}};
  for (const std::vector<AnsiString>& tables : lists)
    for (const int64_t version : {int64_t{40500}, KELVOR_ENGINE_VERSION}) {
      const bool sent = version >= wireversion::TransactionTables;
      TByteBuilder params;
      if (sent) {
        params.I32Param(static_cast<int32_t>(tables.size()));
        for (const AnsiString& table : tables) params.StringParam(table);
      }
      // The request that starts one, and the execute reply of START TRANSACTION after its head.
      for (const uint16_t code : {REQUEST_STARTTRANS, uint16_t{0}}) {
        EXPECT_EQ(Packed(code, [&](TMessageWriter& W) { wiretransaction::PackTables(W, version, tables); }),
                  PlainMessage(code, params.Result()))
            << version << " " << tables.size();
        // For an older peer even a list of three names reads back empty, since PackTables wrote
        // none of them.
        EXPECT_EQ(wiretransaction::ReadTables(Reader(code, params), version),
                  sent ? tables : std::vector<AnsiString>{})
            << version << " " << tables.size();
      }
    }

  struct TBad {
    const char* What;
    TBytes Params;
  };
  // Counts are checked against the bytes left before the list is made.
  const TBad bad[] = {
      {"a negative count", TByteBuilder().I32Param(-1).Result()},
      {"more names than the bytes left hold", TByteBuilder().I32Param(2).StringParam("Kunden").Result()},
      {"the largest count", TByteBuilder().I32Param(INT32_MAX).StringParam("Kunden").Result()},
      {"a name running past the end", TByteBuilder().I32Param(1).I32(50).Bytes({'K'}).Result()},
      {"a count wider than its value", TByteBuilder().I64Param(1).StringParam("Kunden").Result()},
  };
  // INT32_MAX names times even the four bytes of a length do not fit in 32 bits, so the check on
  // the count has to hold without wrapping.
  for (const TBad& b : bad) {
    TMessageReader& reader = Reader(0, b.Params);
    EXPECT_EQ(ErrorOf([&] { wiretransaction::ReadTables(reader, KELVOR_ENGINE_VERSION); }), KELVOR_UNCOMPRESS)
        << b.What;
  }
}

// Two plain texts and a flag, with no version involved: every peer gets the same layout.
TEST_F(WireLayoutsTest, ASaveResultRequestIsTheTwoNamesAndTheProgressFlag) {
  const TWireSaveResult save{.DatabaseName = "Archiv", .TableName = "Kopie", .SendProgress = true};
  TByteBuilder params;
  params.StringParam("Archiv").StringParam("Kopie").U8Param(1);
  EXPECT_EQ(Packed(REQUEST_SAVERESULT, [&](TMessageWriter& W) { save.Pack(W); }),
            PlainMessage(REQUEST_SAVERESULT, params.Result()));
  const TWireSaveResult read = TWireSaveResult::Read(Reader(REQUEST_SAVERESULT, params));
  EXPECT_EQ(read.DatabaseName, "Archiv");
  EXPECT_EQ(read.TableName, "Kopie");
  EXPECT_TRUE(read.SendProgress);

  // The second name states nine bytes and only one follows, so the read must stop there and not
  // reach for the flag.
  TMessageReader& reader = Reader(REQUEST_SAVERESULT, TByteBuilder().StringParam("Archiv").I32(9).Bytes({'K'}));
  EXPECT_EQ(ErrorOf([&] { TWireSaveResult::Read(reader); }), KELVOR_UNCOMPRESS);
}

// Works directly on TSpanParamReader, in one pass over one area, so each step depends on where the
// one before left the reader.
TEST_F(WireLayoutsTest, AKeptReplyRefusesValuesPastItsEndOrTheirDestination) {
  // A complete integer, a complete value of three bytes, and then a length of 9 with nothing
  // behind it.
  const TBytes area = TByteBuilder().I32Param(7).Param({1, 2, 3}).I32(9).Result();
  TSpanParamReader reader(Engine(), area);
  EXPECT_EQ(wirestream::GetValue<int32_t>(reader), 7);
  // One byte too small for the three-byte value. Unpack must refuse before it writes, and must
  // leave the reader where it was.
  std::array<uint8_t, 2> small{};
  EXPECT_EQ(ErrorOf([&] { reader.Unpack(small.data(), 2); }), KELVOR_UNCOMPRESS);
  // The refused value is still there for a reader with room.
  EXPECT_EQ(reader.UnpackBytes(), TBytes({1, 2, 3}));
  // The last length runs past the end.
  EXPECT_EQ(ErrorOf([&] { reader.UnpackBytes(); }), KELVOR_UNCOMPRESS);
}

}  // namespace
}  // namespace wirelayouts_test
}  // namespace kelvor::wiretest

// The layouts of the table and administration requests both ends share,
// byte for byte: what the remote side packs is the message written out by
// hand, and the layout reads it back as the server does; the values that
// depend on the peer's version come and go with it.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/database/datatable.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/protocol/adminwire.h"
#include "foundation/protocol/tabledefwire.h"
#include "foundation/protocol/tablewire.h"
#include "foundation/tables/datafile.h"
#include "foundation/tests/testsupport.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wiretablelayouts_test {
namespace {

// Four bytes with the closing zero, so the key size in these tests is 4. The layouts carry the key
// as it is and never look inside.
const TBytes kKey = {'K', 'E', 'Y', 0};
// A record image of 12 bytes. Its content has no meaning to the layouts; its length does, as the
// readers compare it with the buffer they are given.
const TBytes kRecord = {'M', 'e', 'y', 'e', 'r', 0, 0, 0, 0x2A, 0, 0, 0};

using WireTableLayoutsTest = WireLayoutTest;

// Keys and records are not members of the request types. Pack takes them as extra arguments, and
// Read fills a buffer of the caller's, whose size says what the message must bring.
TEST_F(WireTableLayoutsTest, SearchesAndRangesCarryKeysOfTheKeySize) {
  // The key comes first, then the field count, the soft-seek flag, the two-byte partial length and
  // the flag that asks for the record.
  const TBytes find = TByteBuilder().Param(kKey).I32Param(2).U8Param(1).U16Param(3).U8Param(1).Result();
  EXPECT_EQ(Packed(REQUEST_FIND,
                   [&](TMessageWriter& W) {
                     TWireFind{.FieldCount = 2, .SoftSeek = true, .PartialLength = 3, .ReturnRecord = true}.Pack(W,
                                                                                                            kKey);
                   }),
            PlainMessage(REQUEST_FIND, find));
  // The buffer has to have the index's key size before the call: Read does not resize it but holds
  // the message against it.
  TBytes key(4);
  const TWireFind found = TWireFind::Read(Reader(REQUEST_FIND, find), key);
  EXPECT_EQ(key, kKey);
  EXPECT_EQ(found.FieldCount, 2);
  EXPECT_TRUE(found.SoftSeek && found.ReturnRecord);
  EXPECT_EQ(found.PartialLength, 3);
  // A key of another size than the index's is refused.
  TBytes longKey(5);
  // The message is the valid one from above with its 4-byte key. What makes it fail is the buffer
  // of 5, so no partly filled key can reach a search.
  EXPECT_EQ(ErrorOf([&] { TWireFind::Read(Reader(REQUEST_FIND, find), longKey); }), KELVOR_UNCOMPRESS);

  TWireLocate locate{.FieldCount = 2, .CaseInsensitive = true, .LastPartialLength = 4, .ReturnRecord = false};
  locate.Fields[0] = 3;
  locate.Fields[1] = 1;
  // The field numbers travel as the whole fixed array of 256 bytes, two bytes a number, however
  // few are used. Number 3 becomes the bytes 3, 0 at offset 0, and number 1 becomes 1, 0 at offset
  // 2.
  TBytes numbers(256, 0);
  numbers[0] = 3;
  numbers[2] = 1;
  // The count goes ahead of the array, since the zeros in its unused places do not mark its end.
  // The record with the values to look for follows, then the options.
  const TBytes located = TByteBuilder().U16Param(2).Param(numbers).Param(kRecord).U8Param(1).U16Param(4).U8Param(0).Result();
  EXPECT_EQ(Packed(REQUEST_LOCATE, [&](TMessageWriter& W) { locate.Pack(W, kRecord); }),
            PlainMessage(REQUEST_LOCATE, located));
  TBytes values(kRecord.size());
  const TWireLocate read = TWireLocate::Read(Reader(REQUEST_LOCATE, located), values);
  EXPECT_EQ(read.FieldCount, 2);
  // The whole array is compared, so the unused places have to come back as zeros too.
  EXPECT_EQ(read.Fields, locate.Fields);
  EXPECT_EQ(values, kRecord);
  EXPECT_TRUE(read.CaseInsensitive && !read.ReturnRecord);
  EXPECT_EQ(read.LastPartialLength, 4);

  const TBytes end = {'Z', 'Z', 'Z', 0};
  // Each key is followed directly by its own field count. A count of 0 for the end does not drop
  // the end key, which is still sent in full.
  const TBytes range = TByteBuilder().Param(kKey).I32Param(1).Param(end).I32Param(0).Result();
  EXPECT_EQ(Packed(REQUEST_SETRANGE,
                   [&](TMessageWriter& W) { TWireRange{.BeginFieldCount = 1, .EndFieldCount = 0}.Pack(W, kKey, end); }),
            PlainMessage(REQUEST_SETRANGE, range));
  // Two buffers of the key size, one for each end of the range. Both are filled by the one Read
  // call, the begin key first.
  TBytes begin(4), last(4);
  const TWireRange bounds = TWireRange::Read(Reader(REQUEST_SETRANGE, range), begin, last);
  EXPECT_EQ(begin, kKey);
  EXPECT_EQ(last, end);
  EXPECT_EQ(bounds.BeginFieldCount, 1);
  EXPECT_EQ(bounds.EndFieldCount, 0);
}

// One type serves three requests, and the code decides which flags go along. Both sides therefore
// have to be given the code, as the flags themselves don't say which of them they are.
TEST_F(WireTableLayoutsTest, ARecordChangeCarriesTheFlagsOfItsCode) {
  struct TCase {
    uint16_t Code;
    TBytes Params;
  };
  // Appending and deleting send the record and one flag, modifying sends two. The order of the
  // cases matters: the check at the end takes the third one as its delete message.
  const TCase cases[] = {
      {REQUEST_APPENDRECORD, TByteBuilder().Param(kRecord).U8Param(1).Result()},
      {REQUEST_MODIFYRECORD, TByteBuilder().Param(kRecord).U8Param(1).U8Param(1).Result()},
      {REQUEST_DELETERECORD, TByteBuilder().Param(kRecord).U8Param(1).Result()},
  };
  // Both flags are set for every code, so a flag that a request does not carry shows up as lost on
  // the other side.
  const TWireRecordChange change{.UnlockIt = true, .RefreshFilter = true};
  for (const TCase& c : cases) {
    EXPECT_EQ(Packed(c.Code, [&](TMessageWriter& W) { change.Pack(W, c.Code, kRecord); }),
              PlainMessage(c.Code, c.Params))
        << c.Code;
    TBytes record(kRecord.size());
    const TWireRecordChange read = TWireRecordChange::Read(Reader(c.Code, c.Params), c.Code, record);
    EXPECT_EQ(record, kRecord);
    // Unlocking is carried by the modify request alone. For the other two the reader gives false,
    // although the sender had set it.
    EXPECT_EQ(read.UnlockIt, c.Code == REQUEST_MODIFYRECORD) << c.Code;
    EXPECT_TRUE(read.RefreshFilter);
  }
  // The buffer is one byte longer than the record in the message, 13 against 12. Read refuses the
  // difference rather than leave the last byte unset.
  TBytes shortRecord(kRecord.size() + 1);
  EXPECT_EQ(ErrorOf([&] {
              TWireRecordChange::Read(Reader(REQUEST_DELETERECORD, cases[2].Params), REQUEST_DELETERECORD, shortRecord);
            }),
            KELVOR_UNCOMPRESS);
}

// For each request an older version and the current one are packed and read. The indexes and
// streams gain values with newer peers, while the filters lose one, so the version tests don't all
// point the same way.
TEST_F(WireTableLayoutsTest, IndexFilterAndStreamRequestsFollowThePeersVersion) {
  TWireAddIndex add{.SendProgress = true, .SendDataLost = true};
  add.Definition.IndexName.Set("Nach Name");
  // The definition is sent as its raw memory, so its size and member offsets are part of the
  // protocol. The expected bytes are copied from the very object that is packed.
  TBytes definition(sizeof(TIndexDefinition));
  std::memcpy(definition.data(), &add.Definition, definition.size());
  for (const int64_t version : {int64_t{42400}, KELVOR_ENGINE_VERSION}) {
    const bool dataLost = version >= wireversion::IndexDataLost;
    TByteBuilder params;
    params.Param(definition).U8Param(1);
    // The data-lost flag comes last, so an older peer's message is simply the same one cut short
    // by a value.
    if (dataLost) params.U8Param(1);
    EXPECT_EQ(Packed(REQUEST_ADDSECONDARYINDEX, [&](TMessageWriter& W) { add.Pack(W, version); }),
              PlainMessage(REQUEST_ADDSECONDARYINDEX, params.Result()))
        << version;
    const TWireAddIndex read = TWireAddIndex::Read(Reader(REQUEST_ADDSECONDARYINDEX, params.Result()), version);
    EXPECT_EQ(read.Definition.IndexName.View(), "Nach Name");
    EXPECT_TRUE(read.SendProgress);
    // Below the threshold the reader gives false: the server must not send data-lost messages to a
    // client that could not ask for them.
    EXPECT_EQ(read.SendDataLost, dataLost);
  }

  const TBytes tree = {5, 6, 7};
  for (const int64_t version : {int64_t{41000}, KELVOR_ENGINE_VERSION}) {
    // Here the newer peer gets less: from this version on, a flag that used to be sent is left
    // out.
    const bool dropped = version >= wireversion::FilterFlagDropped;
    for (const uint16_t code : {REQUEST_ADDEXPRFILTER, REQUEST_ADDCALLBACKFILTER}) {
      TByteBuilder params;
      // An expression filter begins with the size of its tree, the tree and a flag of its own. A
      // callback filter has none of these and starts with the flags both kinds share.
      if (code == REQUEST_ADDEXPRFILTER) params.I32Param(3).Param(tree).U8Param(1);
      params.U8Param(1);
      // The dropped flag stood between the two shared ones. If sender and reader judged the
      // version differently, the reader would take this 0 for the next flag, or run out of values.
      if (!dropped) params.U8Param(0);
      params.U8Param(0);
      EXPECT_EQ(Packed(code, [&](TMessageWriter& W) { TWireAddFilter::Pack(W, code, version, tree, true, false); }),
                PlainMessage(code, params.Result()))
          << version << " " << code;
      const TWireAddFilter read = TWireAddFilter::Read(Reader(code, params.Result()), code, version);
      // A callback filter comes back with an empty tree, even though Pack was handed one.
      EXPECT_EQ(read.Tree, code == REQUEST_ADDEXPRFILTER ? tree : TBytes{});
      EXPECT_TRUE(read.UseExisting);
      EXPECT_FALSE(read.CalculateCosts);
    }
  }
  // The size says 4 but the tree has 3 bytes; the rest of the message is well formed. So it is the
  // disagreement that is refused, and as an invalid request, not with the error the key sizes
  // give.
  const TBytes badTree = TByteBuilder().I32Param(4).Param(tree).U8Param(1).U8Param(0).U8Param(0).Result();
  EXPECT_EQ(ErrorOf([&] {
              TWireAddFilter::Read(Reader(REQUEST_ADDEXPRFILTER, badTree), REQUEST_ADDEXPRFILTER,
                                   KELVOR_ENGINE_VERSION);
            }),
            KELVOR_REMOTEINVREQUEST);

  const TBytes stream = {1, 2, 3, 4, 5};
  const TWireStreamTransfer transfer{.Mode = 2, .SendProgress = true, .SendErrors = true};
  // Two conditions cross here, the direction and the version. An old save is the progress flag
  // alone, while a new load has five values: size, stream, mode, progress and errors.
  for (const int64_t version : {int64_t{41600}, KELVOR_ENGINE_VERSION}) {
    const bool modes = version >= wireversion::StreamModes;
    for (const uint16_t code : {REQUEST_LOADFROMSTREAM, REQUEST_SAVETOSTREAM}) {
      const bool load = code == REQUEST_LOADFROMSTREAM;
      TByteBuilder params;
      if (load) params.I32Param(5).Param(stream);
      // The mode goes before the progress flag, not at the end, so a peer that does not know it
      // would read it as that flag.
      if (modes) params.U8Param(2);
      params.U8Param(1);
      if (load && modes) params.U8Param(1);
      // Saving passes an empty stream, and nothing of it is sent, not even a size of 0. The empty
      // TBytes is spelled out because both branches of the conditional need one type.
      EXPECT_EQ(Packed(code, [&](TMessageWriter& W) { transfer.Pack(W, code, version, load ? stream : TBytes{}); }),
                PlainMessage(code, params.Result()))
          << version << " " << code;
      const TWireStreamTransfer read = TWireStreamTransfer::Read(Reader(code, params.Result()), code, version);
      EXPECT_EQ(read.Stream, load ? stream : TBytes{});
      // An older peer can't name a mode, so the reader gives 0 whatever the sender had wanted.
      EXPECT_EQ(read.Mode, modes ? 2 : 0);
      EXPECT_TRUE(read.SendProgress);
      // Error messages need both a load and a peer that knows the modes. A save does not carry the
      // flag in any version.
      EXPECT_EQ(read.SendErrors, load && modes);
    }
  }
}

TEST_F(WireTableLayoutsTest, TextTransfersAndFlushesCarryTheirValuesInOrder) {
  TFieldDefinition field{};
  field.FieldName.Set("Name");
  // Field definitions travel as raw memory, like index definitions, so the expected bytes are
  // copied from the struct itself.
  TBytes fieldBytes(sizeof field);
  std::memcpy(fieldBytes.data(), &field, sizeof field);
  // Delimiter and decimal separator are characters sent as two-byte numbers. The field count of 1
  // stands directly before the definitions, and the date and time formats follow the last of them.
  const TBytes text = TByteBuilder()
                          .StringParam("aus.txt")
                          .U16Param(';')
                          .U16Param(1)
                          .Param(fieldBytes)
                          .StringParam("dd.mm.yyyy")
                          .StringParam("hh:nn")
                          .U16Param(',')
                          .U8Param(1)
                          .U8Param(0)
                          .Result();
  const std::vector<TFieldDefinition> fields = {field};
  EXPECT_EQ(Packed(REQUEST_EXPORTTABLE,
                   [&](TMessageWriter& W) {
                     TWireTextTransfer::Pack(W, "aus.txt", ';', fields, "dd.mm.yyyy", "hh:nn", ',', true, false);
                   }),
            PlainMessage(REQUEST_EXPORTTABLE, text));
  const TWireTextTransfer read =
      TWireTextTransfer::Read(Reader(REQUEST_EXPORTTABLE, text), REQUEST_EXPORTTABLE, {});
  EXPECT_EQ(read.FileName, "aus.txt");
  EXPECT_EQ(read.Delimiter, ';');
  // An ASSERT, as the next line reads the first element and would go out of bounds on an empty
  // list.
  ASSERT_EQ(read.Fields.size(), 1u);
  EXPECT_EQ(read.Fields[0].FieldName.View(), "Name");
  EXPECT_EQ(read.DateFormat, "dd.mm.yyyy");
  EXPECT_EQ(read.TimeFormat, "hh:nn");
  EXPECT_EQ(read.DecimalSeparator, ',');
  EXPECT_TRUE(read.Headers && !read.SendProgress);
  // More fields than a table has, up to the most the count carries: refused
  // before a definition is read, as the request's own transfer error.
  for (const uint16_t count : {uint16_t{KELVOR_MAX_FIELDS}, uint16_t{65535}}) {
    // The message ends right after the count. A reader that went on to the definitions would run
    // into the missing bytes, so the transfer error shows that the count was judged first.
    const TBytes tooMany = TByteBuilder().StringParam("x").U16Param(';').U16Param(count).Result();
    // The code passed to Read selects the error: the same bytes fail as an import error here and
    // as an export error below.
    EXPECT_EQ(ErrorOf([&] {
                TWireTextTransfer::Read(Reader(REQUEST_IMPORTTABLE, tooMany), REQUEST_IMPORTTABLE, {});
              }),
              KELVOR_IMPORTERROR);
    EXPECT_EQ(ErrorOf([&] {
                TWireTextTransfer::Read(Reader(REQUEST_EXPORTTABLE, tooMany), REQUEST_EXPORTTABLE, {});
              }),
              KELVOR_EXPORTERROR);
  }

  // Set and unset flags alternate, so a layout shifted by one place would turn every flag over.
  const TBytes flags = TByteBuilder().U8Param(1).U8Param(0).U8Param(1).U8Param(0).U8Param(1).Result();
  const TWireFlush flush{.ForceFlush = true, .ForceDataHeader = true, .ForceBlobHeader = true};
  EXPECT_EQ(Packed(REQUEST_FLUSHBUFFERS, [&](TMessageWriter& W) { flush.Pack(W); }),
            PlainMessage(REQUEST_FLUSHBUFFERS, flags));
  const TWireFlush flushed = TWireFlush::Read(Reader(REQUEST_FLUSHBUFFERS, flags));
  EXPECT_TRUE(flushed.ForceFlush && flushed.ForceDataHeader && flushed.ForceBlobHeader);
  EXPECT_FALSE(flushed.AdjustBuffers || flushed.ForceIndexHeader);
}

// These requests are little more than rows of one-byte flags, with names in front where there are
// any. Nothing in the message tells the flags apart, so their order is the whole agreement between
// the two ends.
TEST_F(WireTableLayoutsTest, TheMaintenanceRequestsCarryTheirFlagsInOrder) {
  // The same alternating pattern as for the flush. The three set members have to land in the
  // first, third and fifth place, and the two left at their defaults in between.
  const TBytes repair = TByteBuilder().U8Param(1).U8Param(0).U8Param(1).U8Param(0).U8Param(1).Result();
  EXPECT_EQ(Packed(REQUEST_REPAIRTABLE,
                   [&](TMessageWriter& W) {
                     TWireRepair{.VerifyOnly = true, .SendProgress = true, .ForceIndexRebuild = true}.Pack(W);
                   }),
            PlainMessage(REQUEST_REPAIRTABLE, repair));
  const TWireRepair repaired = TWireRepair::Read(Reader(REQUEST_REPAIRTABLE, repair));
  EXPECT_TRUE(repaired.VerifyOnly && repaired.SendProgress && repaired.ForceIndexRebuild);
  EXPECT_FALSE(repaired.FixBlobSignatures || repaired.SendLog);

  const TBytes upgrade = TByteBuilder().U8Param(0).U8Param(1).Result();
  EXPECT_EQ(Packed(REQUEST_UPGRADETABLE, [&](TMessageWriter& W) { TWireUpgrade{.SendLog = true}.Pack(W); }),
            PlainMessage(REQUEST_UPGRADETABLE, upgrade));
  const TWireUpgrade upgraded = TWireUpgrade::Read(Reader(REQUEST_UPGRADETABLE, upgrade));
  EXPECT_TRUE(!upgraded.SendProgress && upgraded.SendLog);

  const TBytes optimize = TByteBuilder().StringParam("Nach Von").U8Param(1).U8Param(0).Result();
  EXPECT_EQ(Packed(REQUEST_OPTIMIZETABLE,
                   [&](TMessageWriter& W) { TWireOptimize{.IndexName = "Nach Von", .SuppressBackups = true}.Pack(W); }),
            PlainMessage(REQUEST_OPTIMIZETABLE, optimize));
  const TWireOptimize optimized = TWireOptimize::Read(Reader(REQUEST_OPTIMIZETABLE, optimize));
  EXPECT_EQ(optimized.IndexName, "Nach Von");
  EXPECT_TRUE(optimized.SuppressBackups && !optimized.SendProgress);

  // The target database comes before the table name. Both are plain strings, so a swap would still
  // read without an error and give the wrong target.
  const TBytes copy = TByteBuilder().StringParam("Archiv").StringParam("Alt").U8Param(1).U8Param(1).Result();
  const TWireCopyTable copying{.DatabaseName = "Archiv", .TableName = "Alt", .CopyIndexes = true, .SendProgress = true};
  EXPECT_EQ(Packed(REQUEST_COPYTABLE, [&](TMessageWriter& W) { copying.Pack(W); }),
            PlainMessage(REQUEST_COPYTABLE, copy));
  const TWireCopyTable copied = TWireCopyTable::Read(Reader(REQUEST_COPYTABLE, copy));
  EXPECT_EQ(copied.DatabaseName, "Archiv");
  EXPECT_EQ(copied.TableName, "Alt");
  EXPECT_TRUE(copied.CopyIndexes && copied.SendProgress);
}

// The message is built by two calls, the header values and then the definitions. Neither marks
// where it ends, so they have to be read in the order they were packed.
TEST_F(WireTableLayoutsTest, ATableDefinitionIsItsHeaderValuesAndItsDefinitionBlocks) {
  TTableCreateParams table;
  table.LocaleID = 1031;
  table.UserMajorVersion = 2;
  table.UserMinorVersion = 5;
  table.Encrypted = true;
  table.Password = "pw";
  table.Description = "Buchungen";
  table.IndexPageSize = 8192;
  table.BlobBlockSize = 1024;
  table.LastAutoIncID = 77;
  TFieldDefinition field{};
  field.FieldName.Set("Von");
  table.FieldDefinitions = {field};
  table.IndexCount = 1;
  // All index slots exist from the start, whatever the count. The ordinary definitions lie at the
  // front, and the text index has a fixed slot of its own.
  table.IndexDefinitions.assign(kIndexSlotCount, TIndexDefinition{});
  table.IndexDefinitions[1].IndexName.Set("Nach Von");
  // Copies an object's bytes as they lie in memory, which is right only for types without pointers
  // or other owned data, as the definition structs here.
  const auto bytesOf = [](const auto& Value) {
    TBytes bytes(sizeof Value);
    std::memcpy(bytes.data(), &Value, sizeof Value);
    return bytes;
  };
  TByteBuilder params;
  params.I32Param(1031).U16Param(2).U16Param(5).U8Param(1).StringParam("pw").StringParam("Buchungen");
  params.I32Param(8192).I32Param(1024).I32Param(77);
  // The field count takes two bytes, the index count only one.
  params.U16Param(1).Param(bytesOf(field)).U8Param(1);
  // The count of 1 does not cover everything sent: slot 0 goes along in any case, then the counted
  // slot 1, and last the text index's slot. That makes 1 + 2 = 3 definitions.
  params.Param(bytesOf(table.IndexDefinitions[0])).Param(bytesOf(table.IndexDefinitions[1]));
  params.Param(bytesOf(table.IndexDefinitions[kTextIndexSlot]));
  EXPECT_EQ(Packed(REQUEST_CREATETABLE,
                   [&](TMessageWriter& W) {
                     wiretabledef::PackHeader(W, table);
                     wiretabledef::PackDefinitions(W, table);
                   }),
            PlainMessage(REQUEST_CREATETABLE, params.Result()));
  TTableCreateParams read;
  // Both reads share this one reader. ReadHeader leaves it at the field count, and that is where
  // ReadDefinitions goes on.
  TMessageReader& reader = Reader(REQUEST_CREATETABLE, params.Result());
  wiretabledef::ReadHeader(reader, read);
  wiretabledef::ReadDefinitions(reader, read);
  EXPECT_EQ(read.LocaleID, 1031);
  EXPECT_EQ(read.UserMajorVersion, 2);
  EXPECT_EQ(read.UserMinorVersion, 5);
  EXPECT_TRUE(read.Encrypted);
  EXPECT_EQ(read.Password, "pw");
  EXPECT_EQ(read.Description, "Buchungen");
  EXPECT_EQ(read.IndexPageSize, 8192);
  EXPECT_EQ(read.BlobBlockSize, 1024);
  EXPECT_EQ(read.LastAutoIncID, 77);
  ASSERT_EQ(read.FieldDefinitions.size(), 1u);
  EXPECT_EQ(read.FieldDefinitions[0].FieldName.View(), "Von");
  EXPECT_EQ(read.IndexCount, 1);
  EXPECT_EQ(read.IndexDefinitions[1].IndexName.View(), "Nach Von");
  // An index count that reaches the text index's slot is refused.
  TTableCreateParams tooMany;
  // The field count of 0 leads straight to the index count. A count of n fills the slots 0 to n,
  // so 31 would write slot 31 as an ordinary index, and it is refused before any definition is
  // looked for.
  EXPECT_EQ(ErrorOf([&] {
              wiretabledef::ReadDefinitions(Reader(REQUEST_ALTERTABLE, TByteBuilder().U16Param(0).U8Param(31).Result()),
                                            tooMany);
            }),
            KELVOR_REMOTEINVREQUEST);
}

// The stop words are either a list or the default, and the count says which. The two character
// sets follow as strings made of their members.
TEST_F(WireTableLayoutsTest, TheTextParametersCarryTheStopWordsAndTwoCharacterSets) {
  TCharSet space{}, include{};
  space.Include(' ');
  include.Include('-');
  include.Include('_');
  // A sorted list: the words travel in its order.
  TLocaleStringList words;
  // Added in the wrong order on purpose: "oder" has to come first in the message.
  words.Add("und");
  words.Add("oder");
  // A null list is sent as the count -1 with no words after it, and the reader turns it into
  // DefaultStopWords. That keeps it apart from a list that is really there.
  const TBytes own = TByteBuilder().I32Param(-1).StringParam(" ").StringParam("-_").Result();
  const TBytes listed = TByteBuilder().I32Param(2).StringParam("oder").StringParam("und").StringParam(" ").StringParam("-_").Result();
  EXPECT_EQ(Packed(REQUEST_CREATETABLE, [&](TMessageWriter& W) { TWireTextParams::Pack(W, nullptr, space, include); }),
            PlainMessage(REQUEST_CREATETABLE, own));
  EXPECT_EQ(Packed(REQUEST_CREATETABLE, [&](TMessageWriter& W) { TWireTextParams::Pack(W, &words, space, include); }),
            PlainMessage(REQUEST_CREATETABLE, listed));
  const TWireTextParams defaults = TWireTextParams::Read(Reader(REQUEST_CREATETABLE, own));
  EXPECT_TRUE(defaults.DefaultStopWords);
  EXPECT_EQ(defaults.SpaceChars, space);
  EXPECT_EQ(defaults.IncludeChars, include);
  const TWireTextParams read = TWireTextParams::Read(Reader(REQUEST_CREATETABLE, listed));
  EXPECT_FALSE(read.DefaultStopWords);
  ASSERT_EQ(read.StopWords.Count(), 2u);
  EXPECT_EQ(read.StopWords.Strings(1), "und");
  // Besides -1 no negative count has a meaning, so -2 is refused. 1000 fails for another reason: a
  // single empty string follows, far too little for that many words.
  for (const int32_t count : {-2, 1000}) {
    EXPECT_EQ(ErrorOf([&] {
                TWireTextParams::Read(Reader(REQUEST_CREATETABLE, TByteBuilder().I32Param(count).StringParam("").Result()));
              }),
              KELVOR_REMOTEINVREQUEST)
        << count;
  }
}

// The user shows one more value that comes with the version; the schedule has none and is the same
// for all peers. The event reply is built on the schedule's bytes.
TEST_F(WireTableLayoutsTest, AUserAndASchedulePackAndReadAlike) {
  for (const int64_t version : {int64_t{40800}, KELVOR_ENGINE_VERSION}) {
    const bool limits = version >= wireversion::UserMaxConnections;
    TByteBuilder params;
    params.StringParam("geheim").StringParam("Planer").U8Param(1);
    if (limits) params.U16Param(7);
    EXPECT_EQ(Packed(REQUEST_ADDUSER, [&](TMessageWriter& W) { TWireUser::Pack(W, version, "geheim", "Planer", true, 7); }),
              PlainMessage(REQUEST_ADDUSER, params.Result()))
        << version;
    const TWireUser user = TWireUser::Read(Reader(REQUEST_ADDUSER, params.Result()), version);
    EXPECT_EQ(user.Password, "geheim");
    EXPECT_EQ(user.Description, "Planer");
    EXPECT_TRUE(user.IsAdministrator);
    // An older peer sends no limit, and the reader falls back to the named default rather than to
    // 0. The 7 given to Pack is lost on that way.
    EXPECT_EQ(user.MaxConnections, limits ? 7 : TWireUser::kDefaultMaxConnections);
  }

  TEventSchedule schedule;
  schedule.Description = "Nachts";
  schedule.RunType = 2;
  schedule.StartDate = 1.0;
  schedule.EndDate = 2.0;
  schedule.StartTime = 0.5;
  schedule.EndTime = 0.75;
  schedule.Interval = 60;
  schedule.Days[1] = true;
  // No month has a day 33, yet it is sent and read back as it is: the layout carries the number
  // and does not hold it against a calendar.
  schedule.DayOfMonth = 33;
  schedule.DayOfWeek = 2;
  schedule.Months[11] = true;
  // Days and months are one byte for each flag, counted from 0: Days[1] is the second of 7 bytes,
  // Months[11] the last of 12.
  TBytes days(7, 0), months(12, 0);
  days[1] = 1;
  months[11] = 1;
  // Sends a double as a value of eight bytes, length first, in the byte order of the machine that
  // runs the test.
  const auto doubleParam = [](TByteBuilder& B, double Value) {
    TBytes bytes(8);
    std::memcpy(bytes.data(), &Value, 8);
    B.Param(bytes);
  };
  TByteBuilder params;
  params.StringParam("Nachts").U8Param(2);
  // The order is both dates first and then both times, not a start and end pair of each kind. The
  // four values all differ, so a mix-up shows.
  for (const double value : {1.0, 2.0, 0.5, 0.75}) doubleParam(params, value);
  params.U16Param(60).Param(days).U8Param(33).U8Param(2).Param(months);
  EXPECT_EQ(Packed(REQUEST_ADDEVENT, [&](TMessageWriter& W) { wireschedule::Pack(W, schedule); }),
            PlainMessage(REQUEST_ADDEVENT, params.Result()));
  const TEventSchedule read = wireschedule::Read(Reader(REQUEST_ADDEVENT, params.Result()));
  EXPECT_EQ(read.Description, "Nachts");
  EXPECT_EQ(read.RunType, 2);
  EXPECT_EQ(read.StartDate, 1.0);
  EXPECT_EQ(read.EndTime, 0.75);
  EXPECT_EQ(read.Interval, 60);
  EXPECT_EQ(read.Days, schedule.Days);
  EXPECT_EQ(read.DayOfMonth, 33);
  EXPECT_EQ(read.DayOfWeek, 2);
  EXPECT_EQ(read.Months, schedule.Months);

  // The reply for one event: its schedule, then its last run.
  TByteBuilder eventBytes;
  // The schedule's bytes already have their lengths, so they are appended raw. Param would wrap
  // them in one more length and make a single value of them.
  eventBytes.Bytes(params.Result());
  doubleParam(eventBytes, 2.5);
  const TWireEvent event{.Schedule = schedule, .LastRun = 2.5};
  EXPECT_EQ(Packed(REQUEST_GETEVENT, [&](TMessageWriter& W) { event.Pack(W); }),
            PlainMessage(REQUEST_GETEVENT, eventBytes.Result()));
  // The last run has no mark of its own: it is found because the schedule's reader stops exactly
  // at the end of the months.
  const TWireEvent readEvent = TWireEvent::Read(Reader(REQUEST_GETEVENT, eventBytes.Result()));
  EXPECT_EQ(readEvent.Schedule.Description, "Nachts");
  EXPECT_EQ(readEvent.Schedule.Months, schedule.Months);
  EXPECT_EQ(readEvent.LastRun, 2.5);
}

}  // namespace
}  // namespace wiretablelayouts_test
}  // namespace kelvor::wiretest

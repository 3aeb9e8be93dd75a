// Table streams: the layout byte for byte in the plain and populate modes,
// the reader's checks of damaged, cut and older streams; loading every field
// type back, with conversions by name, faults and older versions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/transfer/tablestream.h"
#include "cursortables.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "tablerows.h"

namespace kelvor {
namespace tablestream_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;
using TBytes = std::vector<uint8_t>;

// Field positions in the "Liste" table count from 1 and must match the order of the fields that
// SetUp creates.
constexpr uint16_t kName = 1;
constexpr uint16_t kCount = 2;
constexpr uint16_t kMemo = 3;

// Takes ints so that numbers, characters and field type constants can stand in one list; each is
// cut down to a single byte, so a value above 255 has to be spelled out low byte first.
void Add(TBytes& Out, std::initializer_list<int> Bytes) {
  for (int b : Bytes) Out.push_back(static_cast<uint8_t>(b));
}
void AddText(TBytes& Out, std::string_view Text) { Out.insert(Out.end(), Text.begin(), Text.end()); }
// Appends the value's bytes as they lie in memory. The hand-written numbers in this file are low
// byte first, so the two agree on a little-endian machine.
template <class T>
void AddRaw(TBytes& Out, const T& Value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&Value);
  Out.insert(Out.end(), p, p + sizeof Value);
}

// The header and descriptors of the test table (Name string 10, Anzahl
// integer, Memo BLOB), written by this engine.
TBytes ExpectedHeader(const TMD5Digest& Signature) {
  TBytes out;
  AddRaw(out, Signature);
  // The version takes eight bytes, low byte first: 0x5C + 0xA8 * 256 = 92 + 43008 = 43100.
  Add(out, {0x5C, 0xA8, 0, 0, 0, 0, 0, 0});  // 43100
  Add(out, {3, 0});
  // A descriptor is the type, the data size in two bytes, one byte that is 0 here and the length
  // of the name, with the name's bytes following unterminated. The size 11 is the ten characters
  // of the string field plus its terminator.
  Add(out, {fldString, 11, 0, 0, 4});
  AddText(out, "Name");
  Add(out, {fldInteger, 4, 0, 0, 6});
  AddText(out, "Anzahl");
  Add(out, {fldBlob, 8, 0, 0, 4});
  AddText(out, "Memo");
  return out;
}

class TableStreamTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Liste",
                TableParams({{"Name", fldString, 10}, {"Anzahl", fldInteger}, {"Memo", fldBlob, 0, fstMemo}}, {}));
    FCursor = Open("Liste");
  }
  // The cursor goes before the base fixture takes down the database it was opened on.
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  // Writes a record straight into the table (name and count NULL when
  // negative / empty, the memo only when given); answers its number.
  int32_t Put(const std::string& Name, int32_t Count, const std::string* Memo) {
    TLocalCursor& c = *FCursor;
    TRecordImage image(c);
    if (!Name.empty()) image.SetString(kName, Name);
    if (Count >= 0) image.SetInteger(kCount, Count);
    // The write lock spans everything from the BLOB value to the flush, since this goes beneath
    // the cursor's own AppendRecord and has to do the locking, hashing and flushing itself.
    c.WriteLockTable();
    if (Memo != nullptr) testing::PutBlobValue(c, image, kMemo, *Memo);
    // The hash is calculated from the finished image, so it comes after the fields and the memo
    // and before the insert that stores the record.
    PutRecordHash(image.Data(), c.CalcRecordHash(image.Data()));
    const int32_t number = testing::InsertRecord(c, image);
    c.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    c.WriteUnlockTable();
    // Brings the cursor up to date with a record that was not added through its own insert, before
    // a test saves or walks the table.
    c.ForceRefresh();
    return number;
  }

  TMD5Digest StoredHash(int32_t Number) {
    TLocalCursor::TReadScope read(*FCursor);
    TPinnedRecord record;
    // A first fetch that answers false is tolerated and repeated once; the second one must
    // succeed. The digest is returned by value while the pin and the read scope still hold the
    // record.
    if (!FCursor->FetchRecord(Number, false, rdNone, record, true)) {
      EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, true));
    }
    return GetRecordHash(record->Buffer());
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

// With no records the stream ends after the descriptors: 26 bytes of header (signature 16, version
// 8, field count 2), three descriptors of 5 bytes and 14 bytes of names, 55 in all.
TEST_F(TableStreamTest, EmptyTableIsHeaderAndDescriptors) {
  TBytes stream;
  FCursor->SaveToStream(stream, smPlain, false);
  const TBytes expected = ExpectedHeader(Engine().SignatureDigest());
  EXPECT_EQ(stream, expected);
  EXPECT_EQ(stream.size(), kStreamHeaderSize + 3 * 5 + 4 + 6 + 4);
}

TEST_F(TableStreamTest, PlainAndPopulateLayoutsByteForByte) {
  const std::string memo = "xyz";
  const int32_t first = Put("Ab", 7, &memo);
  const int32_t second = Put("", -1, nullptr);

  TBytes plain;
  FCursor->SaveToStream(plain, smPlain, false);
  TBytes expected = ExpectedHeader(Engine().SignatureDigest());
  // Each value starts with a not-null byte. The string then takes its full data size of 11 bytes,
  // "Ab" padded with zeros, so the entry has 12.
  Add(expected, {1, 'A', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Add(expected, {1, 7, 0, 0, 0});
  // A BLOB value carries its length in four bytes, here 3, and then exactly that many bytes
  // without padding.
  Add(expected, {1, 3, 0, 0, 0, 'x', 'y', 'z'});
  // A NULL is its zero not-null byte alone, with no room kept for the value, so this record is
  // three bytes long.
  Add(expected, {0, 0, 0});
  EXPECT_EQ(plain, expected);

  TBytes populate;
  FCursor->SaveToStream(populate, smPopulate, false);
  expected = ExpectedHeader(Engine().SignatureDigest());
  // In the populate mode a header goes ahead of the values: record number, record ID, the stored
  // hash and one byte that is 0 here, 4 + 4 + 16 + 1 = 25 bytes.
  AddRaw(expected, first);
  AddRaw(expected, int32_t{1});
  AddRaw(expected, StoredHash(first));
  Add(expected, {0});
  Add(expected, {1, 'A', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Add(expected, {1, 7, 0, 0, 0});
  Add(expected, {1, 3, 0, 0, 0, 'x', 'y', 'z'});
  AddRaw(expected, second);
  AddRaw(expected, int32_t{2});
  AddRaw(expected, StoredHash(second));
  Add(expected, {0});
  Add(expected, {0, 0, 0});
  EXPECT_EQ(populate, expected);
  // Nothing stays open after the BLOB values were read.
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
}

// The five records get the IDs 1 to 5, and the range from 2 to 3 includes both ends, so two
// records are saved. Each has 12 bytes of name, 5 of count and 1 for the NULL memo: 36 bytes after
// the header.
TEST_F(TableStreamTest, SavingFollowsTheRange) {
  for (int i = 0; i < 5; ++i) Put("N" + std::to_string(i), i, nullptr);
  TRecordImage low(*FCursor), high(*FCursor);
  low.SetID(2);
  high.SetID(3);
  FCursor->SetRange(false, low.Data(), 1, high.Data(), 1);
  TBytes stream;
  FCursor->SaveToStream(stream, smPlain, false);
  const size_t header = ExpectedHeader(Engine().SignatureDigest()).size();
  EXPECT_EQ(stream.size(), header + 2 * (12 + 5 + 1));
}

// ---- The reader ----------------------------------------------------------------------------------

struct TFault {
  std::string Message;
  std::string Field;
};

// Reads a whole plain stream of the test layout; answers the fault, empty when none.
TFault ReadAll(const TBytes& Stream, bool WithHeaders = false) {
  TFault fault;
  try {
    // The handler leaves by throwing, so the first fault ends the reading and is the one answered.
    // Message and field are copied into strings because the views need not outlive the call.
    TTableStreamReader reader(Stream, [](std::string_view Message, std::string_view Field) {
      throw TFault{std::string(Message), std::string(Field)};
    });
    reader.ReadHeader(
        [](const TMD5Digest& Digest) { return MD5DigestEqual(Digest, TDataEngine::DefaultSignatureDigest()); },
        WithHeaders);
    // The loop ends only if each turn consumes bytes. A stream with no fields, no record headers
    // and bytes left over would turn forever, so ReadHeader has to refuse it.
    while (!reader.AtEnd()) {
      if (WithHeaders) reader.ReadRecordHeader();
      for (const TStreamField& field : reader.Fields()) reader.SkipEntry(field);
    }
  } catch (const TFault& f) {
    fault = f;
  }
  return fault;
}

// The reader tests run without the cursor fixture, so the signature is the engine's default one,
// which ReadAll also compares with.
TBytes Header() { return ExpectedHeader(TDataEngine::DefaultSignatureDigest()); }

TEST(TableStreamReader, DamagedAndCutStreams) {
  TBytes record = Header();
  // One whole record of 24 bytes: the name "A" in 12, the count 7 in 5, and the memo "xy" in 1 + 4
  // + 2. It must read without a fault, or the damaged variants below would prove nothing.
  Add(record, {1, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 1, 2, 0, 0, 0, 'x', 'y'});
  ASSERT_EQ(ReadAll(record).Message, "");

  const auto cut = [&](size_t Size) { return TBytes(record.begin(), record.begin() + static_cast<long>(Size)); };
  // Overwrites bytes in place and keeps the length, so a case damages just the bytes it names; At
  // plus the new bytes must stay within the record.
  const auto with = [&](size_t At, std::initializer_list<int> Bytes) {
    TBytes out = record;
    size_t i = At;
    for (int b : Bytes) out[i++] = static_cast<uint8_t>(b);
    return out;
  };
  // Offsets into the sound stream: the values start at 55, and the memo's not-null byte is at 55 +
  // 12 + 5 = 72 with its length in the four bytes after it. In the header the version lies at 16
  // to 23 and the field count at 24 and 25.
  const size_t values = Header().size();
  const size_t blob = values + 12 + 5;
  struct TCase {
    const char* What;
    TBytes Stream;
    std::string_view Message;
    // The field the fault must name. It is empty for faults in the header and the descriptors,
    // where no value is being read yet.
    const char* Field;
  } cases[] = {
      {"shorter than a signature", cut(15), kStreamInvalidSignature, ""},
      {"foreign signature", with(0, {0xFF}), kStreamInvalidSignature, ""},
      {"no version", cut(20), kStreamInvalidVersion, ""},
      {"negative version", with(23, {0x80}), kStreamInvalidVersion, ""},
      {"no field count", cut(25), kStreamInvalidFieldCount, ""},
      {"no fields and records of no bytes", with(24, {0, 0}), kStreamInvalidFieldCount, ""},
      {"1025 fields", with(24, {0x01, 0x04}), kStreamInvalidFieldCount, ""},
      {"descriptor cut", cut(kStreamHeaderSize + 3), kStreamInvalidFieldDefinitions, ""},
      {"name cut", cut(kStreamHeaderSize + 7), kStreamInvalidFieldDefinitions, ""},
      {"string value cut", cut(values + 5), kStreamInvalidDataValue, "Name"},
      {"no not-null byte", cut(values + 12), kStreamInvalidNullByte, "Anzahl"},
      {"BLOB length cut", cut(blob + 3), kStreamInvalidBlobSize, "Memo"},
      {"negative BLOB length", with(blob + 1, {0xFF, 0xFF, 0xFF, 0xFF}), kStreamInvalidBlobSize, "Memo"},
      {"BLOB past the end", with(blob + 1, {3}), kStreamInvalidBlobValue, "Memo"},
      {"huge BLOB", with(blob + 1, {0xFF, 0xFF, 0xFF, 0x7F}), kStreamInvalidBlobValue, "Memo"},
  };
  for (const TCase& c : cases) {
    const TFault fault = ReadAll(c.Stream);
    EXPECT_EQ(fault.Message, c.Message) << c.What;
    EXPECT_EQ(fault.Field, c.Field) << c.What;
  }
  // No fields at all: a stream without records, or (populate and apply
  // modes) records that are their headers alone.
  TBytes bare = with(24, {0, 0});
  // Drops the descriptors and the record, leaving a header that declares no fields and has nothing
  // behind it.
  bare.resize(kStreamHeaderSize);
  EXPECT_EQ(ReadAll(bare).Message, "");
  // Growing the vector fills it with zeros, which gives one record header and no values; that is
  // valid once record headers are read.
  bare.resize(kStreamHeaderSize + kStreamRecordHeaderSize);
  EXPECT_EQ(ReadAll(bare, true).Message, "");
}

TEST(TableStreamReader, OlderVersionsNarrowSizesAndNoHashes) {
  // Version 4.01: 1-byte data sizes and no record hash.
  TBytes old;
  AddRaw(old, TDataEngine::DefaultSignatureDigest());
  AddRaw(old, int64_t{40100});
  // The descriptor has four bytes before the name instead of five, as the size 5 takes a single
  // byte.
  Add(old, {1, 0, fldString, 5, 0, 1, 'S'});
  AddRaw(old, int32_t{9});
  AddRaw(old, int32_t{4});
  // The first 0 ends the record header directly after the ID, as there is no hash; then come the
  // not-null byte and the five bytes of "abc" with its zeros.
  Add(old, {0, 1, 'a', 'b', 'c', 0, 0});
  TTableStreamReader reader(old, [](std::string_view Message, std::string_view) { FAIL() << Message; });
  reader.ReadHeader([](const TMD5Digest&) { return true; });
  ASSERT_EQ(reader.Fields().size(), 1u);
  EXPECT_EQ(reader.Fields()[0].DataSize, 5);
  EXPECT_EQ(reader.Fields()[0].Name, "S");
  const TStreamRecordHeader header = reader.ReadRecordHeader();
  EXPECT_EQ(header.RecordNumber, 9);
  EXPECT_EQ(header.RecordID, 4);
  EXPECT_FALSE(header.HasHash);
  // The not-null byte has to be read before the value, since it stands in front of it and the
  // reader moves on through the stream with each call.
  ASSERT_TRUE(reader.ReadNotNull(reader.Fields()[0]));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.ReadValue(reader.Fields()[0]).data())), "abc");
  EXPECT_TRUE(reader.AtEnd());

  // Version 4.02 to 4.17: 2-byte sizes, still no hash (a cut header is a data fault).
  TBytes middle;
  AddRaw(middle, TDataEngine::DefaultSignatureDigest());
  AddRaw(middle, int64_t{41700});
  // A one-field table with the size 4 in two bytes. The record header that follows has just the
  // number and the ID, 8 bytes of the 9 it needs without a hash, so it is cut by one byte.
  Add(middle, {1, 0, fldInteger, 4, 0, 0, 1, 'I'});
  AddRaw(middle, int32_t{1});
  AddRaw(middle, int32_t{1});
  EXPECT_EQ(ReadAll(middle, true).Message, kStreamInvalidDataValue);
}

// ---- Loading --------------------------------------------------------------------------------------

class StreamLoadTest : public TCursorTest {
 protected:
  void TearDown() override {
    FTarget.reset();
    FSource.reset();
    TCursorTest::TearDown();
  }
  void Make(const std::string& Name, const std::vector<testing::TFieldSetup>& Fields,
            std::unique_ptr<TLocalCursor>& Cursor) {
    // Creates a table without indexes and opens it into Cursor; a cursor held there before is
    // released only once the new one is open.
    CreateTable(Name, TableParams(Fields, {}));
    Cursor = Open(Name);
  }
  int32_t Count(TLocalCursor& Cursor) {
    Cursor.Refresh();
    return Cursor.RecordCount();
  }
  // The stream error of Action (code and message), "none" without one.
  // Code and message, and the field the error names after a "|".
  static std::string ErrorOf(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const EKELVOREngineError& e) {
      const std::string field = e.ErrorFieldName().empty() ? "" : "|" + e.ErrorFieldName();
      return std::to_string(e.ErrorCode()) + " " + e.ErrorMessage() + field;
    }
    return "none";
  }

  std::unique_ptr<TLocalCursor> FSource;
  std::unique_ptr<TLocalCursor> FTarget;
};

TEST_F(StreamLoadTest, EveryTypeRoundTripsInThePlainAndPopulateModes) {
  Make("Quelle", testing::EveryTypeFields(), FSource);
  // A fixed seed gives the same rows on each run, so a failure can be repeated.
  std::mt19937 random(25);
  std::vector<testing::TRow> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back(testing::RandomRow(*FSource, random, false));
    testing::AddRow(*FSource, rows.back());
  }
  // Checks that the source itself holds the rows, so that a difference further down comes from the
  // stream.
  ASSERT_EQ(testing::ReadRows(*FSource), rows);
  for (const uint8_t mode : {smPlain, smPopulate}) {
    SCOPED_TRACE(int(mode));
    Make("Ziel" + std::to_string(mode), testing::EveryTypeFields(), FTarget);
    TBytes stream;
    FSource->SaveToStream(stream, mode, false);
    FTarget->LoadFromStream(stream, mode, false, false);
    // The populate mode leaves the refresh to its caller.
    FTarget->ForceRefresh();
    EXPECT_EQ(testing::ReadRows(*FTarget), rows);
    EXPECT_EQ(FTarget->BlobBuffers().Count(), 0);
    FTarget.reset();
  }
}

TEST_F(StreamLoadTest, PopulateModeKeepsIdsHashesAndNumbers) {
  Make("Quelle", {{"Name", fldString, 10}, {"Memo", fldBlob, 0, fstMemo}}, FSource);
  for (const char* name : {"a", "b", "c"}) testing::AddRow(*FSource, {std::string(name), std::string("m") + name});
  // A gap in the IDs and the record numbers.
  FSource->SetToBegin();
  TBytes record(FSource->RecordSize());
  ASSERT_EQ(FSource->GetNextRecord(record.data()), 0);
  // Removes the record with ID 1. The remaining two have IDs that no longer match their places in
  // the target, so a load that numbered records afresh would show.
  FSource->DeleteRecord(record.data(), true);
  TBytes stream;
  FSource->SaveToStream(stream, smPopulate, false);

  Make("Ziel", {{"Name", fldString, 10}, {"Memo", fldBlob, 0, fstMemo}}, FTarget);
  FTarget->LoadFromStream(stream, smPopulate, false, false);
  FTarget->SetCachedUpdates(true);
  FTarget->ForceRefresh();
  FSource->SetToBegin();
  FTarget->SetToBegin();
  TBytes loaded(FTarget->RecordSize());
  while (FSource->GetNextRecord(record.data()) == 0) {
    ASSERT_EQ(FTarget->GetNextRecord(loaded.data()), 0);
    EXPECT_EQ(GetRecordID(loaded.data()), GetRecordID(record.data()));
    EXPECT_TRUE(MD5DigestEqual(GetRecordHash(loaded.data()), GetRecordHash(record.data())));
    EXPECT_EQ(testing::ReadRow(*FTarget, loaded.data()), testing::ReadRow(*FSource, record.data()));
    // The source's physical number is the loaded record's original number,
    // as a cached-updates cursor reads it.
    EXPECT_EQ(GetRecordNo(loaded.data()), FSource->PhysicalRecordNumber());
  }
  // The last ID follows the highest ID loaded, 3, and not the count of two records.
  EXPECT_EQ(FTarget->LastRecordID(), 3);
}

TEST_F(StreamLoadTest, FieldsConvertByName) {
  Make("Schmal", {{"Code", fldString, 20}, {"Nr", fldInteger}}, FSource);
  testing::AddRow(*FSource, {std::string("12"), std::nullopt});
  // The integer 5 as its four bytes, low byte first. The length is passed because the text
  // contains zeros.
  testing::AddRow(*FSource, {std::string("0034"), testing::ValueBytes("\x05\0\0\0", 4)});
  TBytes stream;
  FSource->SaveToStream(stream, smPlain, false);

  // Wider text, fields in another order, a field the stream does not name.
  Make("Breit", {{"Extra", fldInteger}, {"NR", fldLargeInt}, {"code", fldString, 40}}, FTarget);
  // Names match without regard to case, "Nr" to "NR" and "Code" to "code". Extra stays NULL, and
  // the four-byte 5 becomes the same number in eight bytes.
  FTarget->LoadFromStream(stream, smPlain, false, false);
  EXPECT_EQ(testing::ReadRows(*FTarget),
            (std::vector<testing::TRow>{{std::nullopt, std::nullopt, std::string("12")},
                                        {std::nullopt, testing::ValueBytes("\x05\0\0\0\0\0\0\0", 8), std::string("0034")}}));

  // Text into an integer: only while every value converts.
  std::unique_ptr<TLocalCursor> numbers;
  Make("Zahlen", {{"Code", fldInteger}, {"Nr", fldInteger}}, numbers);
  numbers->LoadFromStream(stream, smPlain, false, false);
  EXPECT_EQ(testing::ReadRows(*numbers).size(), 2u);
  testing::AddRow(*FSource, {std::string("zwölf"), std::nullopt});
  FSource->SaveToStream(stream, smPlain, false);
  // This load adds "12" and "0034" once more and fails at the third record: with the two rows of
  // the first load that makes four.
  EXPECT_EQ(ErrorOf([&] { numbers->LoadFromStream(stream, smPlain, false, false); }),
            "11312 Invalid data value in stream data|Code");
  // Records loaded before the fault stay.
  EXPECT_EQ(testing::ReadRows(*numbers).size(), 4u);

  // A field the target lacks: KELVOR_OUTOFRANGE before any record is added.
  std::unique_ptr<TLocalCursor> lacking;
  Make("Ohne", {{"Code", fldString, 20}}, lacking);
  // Compares the code and the blank after it, leaving the message text out.
  EXPECT_EQ(ErrorOf([&] { lacking->LoadFromStream(stream, smPlain, false, false); }).substr(0, 5), "9985 ");
  EXPECT_EQ(testing::ReadRows(*lacking).size(), 0u);
  numbers.reset();
  lacking.reset();
}

TEST_F(StreamLoadTest, BlobValueForAnotherTypeAndEmptyStreams) {
  Make("Quelle", {{"Memo", fldBlob, 0, fstMemo}}, FSource);
  testing::AddRow(*FSource, {std::string("Text")});
  TBytes stream;
  FSource->SaveToStream(stream, smPlain, false);
  Make("Ziel", {{"Memo", fldString, 10}}, FTarget);
  // The text would fit into ten characters, but a BLOB value is not converted into a string field:
  // the type decides, not the length.
  EXPECT_EQ(ErrorOf([&] { FTarget->LoadFromStream(stream, smPlain, false, false); }),
            "11312 Invalid data value in stream data|Memo");

  // An empty table's stream adds nothing and reports 100 %; so does no stream at all.
  std::vector<int> reported;
  FTarget->SetProgressCallback(&reported, [](void* Data, uint16_t Percent) {
    static_cast<std::vector<int>*>(Data)->push_back(Percent);
  });
  TBytes empty;
  std::unique_ptr<TLocalCursor> blank;
  Make("Leer", {{"Memo", fldString, 10}}, blank);
  blank->SaveToStream(empty, smPlain, false);
  FTarget->LoadFromStream(empty, smPlain, true, false);
  // Without a single byte there is no signature to check, yet this counts as nothing to load and
  // not as an invalid signature.
  FTarget->LoadFromStream({}, smPlain, true, false);
  EXPECT_EQ(reported, (std::vector<int>{100, 100}));
  EXPECT_EQ(testing::ReadRows(*FTarget).size(), 0u);
  blank.reset();
}

// Streams of the older versions: 1-byte data sizes below 4.02, no record
// hash below 4.18 (the loader computes it).
TEST_F(StreamLoadTest, OlderVersionsLoad) {
  Make("Alt", {{"S", fldString, 4}, {"I", fldInteger}}, FTarget);
  for (const int64_t version : {int64_t{40100}, int64_t{41700}}) {
    TBytes stream;
    AddRaw(stream, TDataEngine::DefaultSignatureDigest());
    AddRaw(stream, version);
    Add(stream, {2, 0});
    if (version < kStreamWideSizeVersion) {
      Add(stream, {fldString, 5, 0, 1, 'S', fldInteger, 4, 0, 1, 'I'});
    } else {
      Add(stream, {fldString, 5, 0, 0, 1, 'S', fldInteger, 4, 0, 0, 1, 'I'});
    }
    AddRaw(stream, int32_t{7});
    // Gives the two records distinct IDs, 40100 / 100 = 401 and 41700 / 100 = 417, while both
    // carry the record number 7: the number in the stream does not decide where the record is
    // stored.
    AddRaw(stream, static_cast<int32_t>(version / 100));
    Add(stream, {0});
    Add(stream, {1, 'a', 'b', 0, 0, 0, 1, 9, 0, 0, 0});
    FTarget->LoadFromStream(stream, smPopulate, false, false);
  }
  FTarget->ForceRefresh();
  TBytes record(FTarget->RecordSize());
  FTarget->SetToBegin();
  for (const int32_t id : {401, 417}) {
    ASSERT_EQ(FTarget->GetNextRecord(record.data()), 0);
    EXPECT_EQ(GetRecordID(record.data()), id);
    // The streams brought no hash, so the stored one must equal a hash calculated afresh from the
    // loaded record.
    EXPECT_TRUE(MD5DigestEqual(GetRecordHash(record.data()), FTarget->CalcRecordHash(record.data())));
    EXPECT_EQ(testing::ReadRow(*FTarget, record.data()),
              (testing::TRow{std::string("ab"), testing::ValueBytes("\x09\0\0\0", 4)}));
  }
}

}  // namespace
}  // namespace tablestream_test
}  // namespace kelvor

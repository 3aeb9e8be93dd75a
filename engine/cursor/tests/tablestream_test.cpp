// Table streams: the layout byte for byte in the plain and populate modes,
// the reader's checks of damaged, cut and older streams, and saving in apply
// mode only the changed records of a cached-updates table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/transfer/tablestream.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;
using TBytes = std::vector<uint8_t>;

constexpr uint16_t kName = 1;
constexpr uint16_t kCount = 2;
constexpr uint16_t kMemo = 3;

void Add(TBytes& Out, std::initializer_list<int> Bytes) {
  for (int b : Bytes) Out.push_back(static_cast<uint8_t>(b));
}
void AddText(TBytes& Out, std::string_view Text) { Out.insert(Out.end(), Text.begin(), Text.end()); }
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
  Add(out, {0x5C, 0xA8, 0, 0, 0, 0, 0, 0});  // 43100
  Add(out, {3, 0});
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
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  // Writes a record straight into the table (name and count NULL when
  // negative / empty, the memo only when given); answers its number.
  int32_t Put(const std::string& Name, int32_t Count, const std::string* Memo) {
    TDataCursor& c = *FCursor;
    TRecordImage image(c);
    if (!Name.empty()) image.SetString(kName, Name);
    if (Count >= 0) image.SetInteger(kCount, Count);
    c.WriteLockTable();
    if (Memo != nullptr) testing::PutBlobValue(c, image, kMemo, *Memo);
    PutRecordHash(image.Data(), c.CalcRecordHash(image.Data()));
    const int32_t number = testing::InsertRecord(c, image);
    c.FlushBuffers(true, false, true, true, true);
    c.WriteUnlockTable();
    c.ForceRefresh();
    return number;
  }

  TMD5Digest StoredHash(int32_t Number) {
    TDataCursor::TReadScope read(*FCursor);
    TPinnedRecord record;
    if (!FCursor->FetchRecord(Number, false, rdNone, record, true)) {
      EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, true));
    }
    return GetRecordHash(record->Buffer());
  }

  std::unique_ptr<TDataCursor> FCursor;
};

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
  Add(expected, {1, 'A', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Add(expected, {1, 7, 0, 0, 0});
  Add(expected, {1, 3, 0, 0, 0, 'x', 'y', 'z'});
  Add(expected, {0, 0, 0});
  EXPECT_EQ(plain, expected);

  TBytes populate;
  FCursor->SaveToStream(populate, smPopulate, false);
  expected = ExpectedHeader(Engine().SignatureDigest());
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
    TTableStreamReader reader(Stream, [](std::string_view Message, std::string_view Field) {
      throw TFault{std::string(Message), std::string(Field)};
    });
    reader.ReadHeader([](const TMD5Digest& Digest) { return MD5DigestEqual(Digest, TDataEngine::DefaultSignatureDigest()); });
    while (!reader.AtEnd()) {
      if (WithHeaders) reader.ReadRecordHeader();
      for (const TStreamField& field : reader.Fields()) reader.SkipEntry(field);
    }
  } catch (const TFault& f) {
    fault = f;
  }
  return fault;
}

TBytes Header() { return ExpectedHeader(TDataEngine::DefaultSignatureDigest()); }

TEST(TableStreamReader, DamagedAndCutStreams) {
  TBytes record = Header();
  Add(record, {1, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 0, 0, 0, 1, 2, 0, 0, 0, 'x', 'y'});
  ASSERT_EQ(ReadAll(record).Message, "");

  const auto cut = [&](size_t Size) { return TBytes(record.begin(), record.begin() + static_cast<long>(Size)); };
  const auto with = [&](size_t At, std::initializer_list<int> Bytes) {
    TBytes out = record;
    size_t i = At;
    for (int b : Bytes) out[i++] = static_cast<uint8_t>(b);
    return out;
  };
  const size_t values = Header().size();
  const size_t blob = values + 12 + 5;
  struct TCase {
    const char* What;
    TBytes Stream;
    std::string_view Message;
    const char* Field;
  } cases[] = {
      {"shorter than a signature", cut(15), kStreamInvalidSignature, ""},
      {"foreign signature", with(0, {0xFF}), kStreamInvalidSignature, ""},
      {"no version", cut(20), kStreamInvalidVersion, ""},
      {"negative version", with(23, {0x80}), kStreamInvalidVersion, ""},
      {"no field count", cut(25), kStreamInvalidFieldCount, ""},
      {"no fields", with(24, {0, 0}), kStreamInvalidFieldCount, ""},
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
}

TEST(TableStreamReader, OlderVersionsNarrowSizesAndNoHashes) {
  // Version 4.01: 1-byte data sizes and no record hash.
  TBytes old;
  AddRaw(old, TDataEngine::DefaultSignatureDigest());
  AddRaw(old, int64_t{40100});
  Add(old, {1, 0, fldString, 5, 0, 1, 'S'});
  AddRaw(old, int32_t{9});
  AddRaw(old, int32_t{4});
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
  ASSERT_TRUE(reader.ReadNotNull(reader.Fields()[0]));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.ReadValue(reader.Fields()[0]).data())), "abc");
  EXPECT_TRUE(reader.AtEnd());

  // Version 4.02 to 4.17: 2-byte sizes, still no hash (a cut header is a data fault).
  TBytes middle;
  AddRaw(middle, TDataEngine::DefaultSignatureDigest());
  AddRaw(middle, int64_t{41700});
  Add(middle, {1, 0, fldInteger, 4, 0, 0, 1, 'I'});
  AddRaw(middle, int32_t{1});
  AddRaw(middle, int32_t{1});
  EXPECT_EQ(ReadAll(middle, true).Message, kStreamInvalidDataValue);
}

}  // namespace
}  // namespace kelvor

// BLOB values through the dataset's BLOB stream: values from 0 bytes to
// several MB written in pieces and read back from the files in plain,
// compressed and enciphered tables; the stream's modes, positions, sizes and
// truncation; writes refused outside an edit; a cancelled value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "components/dataset/blobstream.h"
#include "components/dataset/datasettexts.h"
#include "datasettest.h"
#include "foundation/database/datasession.h"

namespace kelvor::components::testing {
namespace blobstream_test {
namespace {

using platform::TBlobStreamMode;
using platform::TSeekOrigin;

// Bytes that repeat in runs (so compression has work) with random bytes between.
QByteArray Payload(int Size, uint32_t Seed) {
  // A fixed seed gives the same sequence on every run, so a test can rebuild the expected bytes
  // from size and seed instead of keeping them.
  std::mt19937 random(Seed);
  QByteArray bytes(Size, '\0');
  // Blocks of 64 bytes take turns in threes: bytes 0 to 63 are random, 64 to 191 cycle through 0
  // to 6, and at 192 random bytes start again.
  for (int i = 0; i < Size; ++i) bytes[i] = static_cast<char>((i / 64) % 3 == 0 ? random() : i % 7);
  return bytes;
}

class TBlobStreamTest : public TDataSetTest {
 protected:
  // The caller owns the stream. The tests that write a value end its scope before they post or
  // look at the field, so the checks see what a finished stream leaves behind.
  std::unique_ptr<platform::TStream> Stream(TTableDataSet& DataSet, const char* Field, TBlobStreamMode Mode) {
    return DataSet.CreateBlobStream(DataSet.FieldByName(Field), Mode);
  }
  QByteArray ReadAll(platform::TStream& Stream) {
    Stream.SetPosition(0);
    QByteArray bytes;
    char chunk[7777];
    // Ends at the first read that returns nothing. With full reads, 300000 bytes take 38 chunks of
    // 7777 and a last one of 4474, which is appended at its true length.
    for (int64_t n; (n = Stream.Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
    return bytes;
  }
};

struct TTableKind {
  const char* Name;
  const char* Options;
};

class TBlobSizesTest : public TBlobStreamTest, public ::testing::WithParamInterface<TTableKind> {};

TEST_P(TBlobSizesTest, ValuesOfEverySizeReadBackFromTheFiles) {
  const std::string options = GetParam().Options;
  const bool enciphered = options.find("ENCRYPTED") != std::string::npos;
  if (enciphered) GetDefaultSession()->Handle().AddPassword("geheim");
  Run(std::string("CREATE TABLE Akten (Nr INTEGER, Inhalt BLOB") +
      (options.find("COMPRESS") != std::string::npos ? " COMPRESS 6" : "") + ", PRIMARY KEY (Nr)" +
      (enciphered ? " ENCRYPTED WITH 'geheim'" : "") + ")");
  // Besides 0 and 1 the sizes straddle 512 and go past one written piece of 65521 bytes: 300000
  // takes five pieces, the last of 37916, and 3145745 takes 49.
  const std::vector<int> sizes = {0, 1, 511, 512, 513, 4103, 300000, 3 * 1024 * 1024 + 17};
  TTableDataSet& akten = NewDataSet("Akten");
  akten.Open();
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The index is both key and seed, which lets the reading loop below rebuild each value from
    // its position alone.
    const QByteArray value = Payload(sizes[i], static_cast<uint32_t>(i));
    akten.Append();
    akten.FieldByName("Nr")->SetAsInteger(static_cast<int>(i));
    {
      auto stream = Stream(akten, "Inhalt", TBlobStreamMode::bmWrite);
      // Written in pieces of an odd size.
      for (int at = 0; at < value.size(); at += 65521)
        stream->WriteBuffer(value.constData() + at, std::min<int>(65521, value.size() - at));
      EXPECT_EQ(stream->Size(), value.size());
    }
    akten.Post();
  }

  // Another database of the same folder reads the files anew.
  TDataSession& reader = StartDataSession(Instance().Handle());
  FSessions.push_back(&reader);
  reader.AddPassword("geheim");
  TTableDataSet& back = NewDataSet("Akten", &reader.OpenDataDirectory("DB2", FFolder));
  back.Open();
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    ASSERT_FALSE(back.Eof());
    EXPECT_EQ(back.FieldByName("Nr")->AsInteger(), static_cast<int>(i));
    const QByteArray expected = Payload(sizes[i], static_cast<uint32_t>(i));
    EXPECT_EQ(back.FieldByName("Inhalt")->AsBytes(), expected);
    // The value of 0 bytes comes back as NULL, while its bytes still compare equal to an empty
    // array.
    EXPECT_EQ(back.FieldByName("Inhalt")->IsNull(), sizes[i] == 0);
    auto stream = Stream(back, "Inhalt", TBlobStreamMode::bmRead);
    EXPECT_EQ(stream->Size(), sizes[i]);
    EXPECT_EQ(ReadAll(*stream), expected);
    back.Next();
  }
  EXPECT_TRUE(back.Eof());
}

INSTANTIATE_TEST_SUITE_P(Tables, TBlobSizesTest,
                         ::testing::Values(TTableKind{"Plain", ""}, TTableKind{"Compressed", "COMPRESS"},
                                           TTableKind{"Enciphered", "ENCRYPTED"},
                                           TTableKind{"CompressedAndEnciphered", "COMPRESS ENCRYPTED"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TBlobStreamTest, ModesPositionsAndSizes) {
  CreateKunden(1);
  TTableDataSet& kunden = OpenKunden();
  kunden.Edit();
  {
    auto stream = Stream(kunden, "Bild", TBlobStreamMode::bmWrite);
    stream->WriteBuffer("0123456789", 10);
    EXPECT_EQ(stream->Seek(0, TSeekOrigin::soBeginning), 0);
    char read[20] = {};
    // Asks for 20 bytes with 10 left: the read is cut at the end without an error, and the next
    // one returns 0.
    EXPECT_EQ(stream->Read(read, 20), 10);
    EXPECT_EQ(std::string(read, 10), "0123456789");
    EXPECT_EQ(stream->Read(read, 20), 0);
    EXPECT_EQ(stream->Seek(-4, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(stream->Seek(-2, TSeekOrigin::soCurrent), 4);
    // Before the start: refused, and the position stays.
    EXPECT_EQ(EngineErrorOf([&] { stream->Seek(-5, TSeekOrigin::soCurrent); }), KELVOR_INVALIDBLOBOFFSET);
    EXPECT_EQ(stream->Position(), 4);
    // Past the end: kept; a write there fills the gap with zeros.
    EXPECT_EQ(stream->Seek(12, TSeekOrigin::soBeginning), 12);
    stream->WriteBuffer("AB", 2);
    EXPECT_EQ(stream->Size(), 14);
  }
  // The length is given because the zeros at offsets 10 and 11 would otherwise end the text.
  EXPECT_EQ(kunden.FieldByName("Bild")->AsBytes(), QByteArray("0123456789\0\0AB", 14));
  {
    // Read-write keeps the value; sizes extend with zeros or cut.
    auto stream = Stream(kunden, "Bild", TBlobStreamMode::bmReadWrite);
    EXPECT_EQ(stream->Size(), 14);
    stream->SetSize(16);
    stream->SetSize(3);
    stream->Seek(1, TSeekOrigin::soBeginning);
    // Cuts at the position, 1, so of the "012" left by the sizes above just "0" stays. The cast is
    // there because Truncate is reached through the engine's own stream class.
    static_cast<TKELVORBlobStream&>(*stream).Truncate();
    EXPECT_EQ(stream->Size(), 1);
  }
  EXPECT_EQ(kunden.FieldByName("Bild")->AsBytes(), QByteArray("0"));
  kunden.Post();
  EXPECT_EQ(Select("SELECT Bild FROM Kunden"), (std::vector<TRow>{{"0"}}));

  kunden.Edit();
  {
    // A write stream empties the value at once.
    auto stream = Stream(kunden, "Bild", TBlobStreamMode::bmWrite);
    EXPECT_EQ(stream->Size(), 0);
  }
  // Nothing was written after the emptying, so within the edit the field is NULL; cancelling
  // brings back the posted "0".
  EXPECT_TRUE(kunden.FieldByName("Bild")->IsNull());
  kunden.Cancel();
  EXPECT_EQ(kunden.FieldByName("Bild")->AsBytes(), QByteArray("0"));
}

TEST_F(TBlobStreamTest, ASizeLeftAsItWasChangesNothing) {
  CreateKunden(3);
  TTableDataSet& kunden = OpenKunden();
  kunden.Last();  // Nr 3 has a note
  kunden.Edit();
  auto* notiz = static_cast<platform::TBlobField*>(kunden.FieldByName("Notiz"));
  {
    auto stream = Stream(kunden, "Notiz", TBlobStreamMode::bmReadWrite);
    stream->SetSize(stream->Size());
  }
  // Checked after the stream is gone, so neither setting the same size nor closing the stream may
  // mark the field or the dataset as modified.
  EXPECT_FALSE(notiz->Modified());
  EXPECT_FALSE(kunden.Modified());
  {
    auto stream = Stream(kunden, "Notiz", TBlobStreamMode::bmReadWrite);
    // A real cut marks both, and after the post the stored note is its first five characters.
    stream->SetSize(5);
  }
  EXPECT_TRUE(notiz->Modified());
  EXPECT_TRUE(kunden.Modified());
  kunden.Post();
  EXPECT_EQ(Select("SELECT Notiz FROM Kunden WHERE Nr = 3"), (std::vector<TRow>{{"Notiz"}}));
}

TEST_F(TBlobStreamTest, WritesNeedAnEditAndAWritableField) {
  CreateKunden(1);
  TTableDataSet& kunden = OpenKunden();
  // The lambda just opens the stream, so the refusal comes at opening, before a byte could be
  // written.
  EXPECT_EQ(ErrorOf([&] { Stream(kunden, "Notiz", TBlobStreamMode::bmWrite); }), QString::fromUtf8(SNotEditingTable));
  EXPECT_EQ(ErrorOf([&] { Stream(kunden, "Notiz", TBlobStreamMode::bmReadWrite); }),
            QString::fromUtf8(SNotEditingTable));
  kunden.FieldByName("Notiz")->SetReadOnly(true);
  kunden.Edit();
  // Now the dataset is in edit, and the field's own read-only flag refuses the stream with a
  // different message.
  EXPECT_EQ(ErrorOf([&] { Stream(kunden, "Notiz", TBlobStreamMode::bmWrite); }),
            QStringLiteral("Field 'Notiz' cannot be modified"));
  // Reading stays possible, and a read stream does not write.
  auto stream = Stream(kunden, "Notiz", TBlobStreamMode::bmRead);
  EXPECT_EQ(EngineErrorOf([&] { stream->WriteBuffer("x", 1); }), KELVOR_INVALIDBLOBHANDLE);
}

TEST_F(TBlobStreamTest, WithoutARecordTheStreamIsEmpty) {
  CreateKunden(0);
  TTableDataSet& kunden = OpenKunden();
  auto stream = Stream(kunden, "Bild", TBlobStreamMode::bmRead);
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(stream->Size(), 0);
  // Over a record a seek past the end is kept; here the position stays 0.
  EXPECT_EQ(stream->Seek(5, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(kunden.FieldByName("Bild")->AsBytes(), QByteArray());
}

TEST_F(TBlobStreamTest, MemoTextsKeepTheirCharacters) {
  CreateKunden(1);
  TTableDataSet& kunden = OpenKunden();
  kunden.Edit();
  // Memo text is held in Windows-1252, which has the umlauts and the dash but no Ω. After the post
  // and the refresh that one character reads back as a question mark.
  const QString text = QStringLiteral("Grüße aus Köln\r\nZeile 2 – Ω äöüß");
  kunden.FieldByName("Notiz")->SetAsString(text);
  kunden.Post();
  kunden.Refresh();
  EXPECT_EQ(kunden.FieldByName("Notiz")->AsString(), QStringLiteral("Grüße aus Köln\r\nZeile 2 – ? äöüß"));
}

}  // namespace
}  // namespace blobstream_test
}  // namespace kelvor::components::testing

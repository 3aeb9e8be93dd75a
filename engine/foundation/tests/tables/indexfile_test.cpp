// The index file: header, definition and page-header layouts pinned byte by
// byte; create, open, add and delete index through a real file (plain and
// enciphered); what opening refuses; the definition checks; the header check
// and repair with their messages; random headers and definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/md5.h"
#include "foundation/os/os.h"
#include "indexfile_fixture.h"

namespace kelvor {
namespace indexfile_test {
namespace {

namespace fs = std::filesystem;
using testing::Hex;
using testing::Image;
using testing::MakeDefinition;

// ---- Layouts ---------------------------------------------------------------------

TEST(IndexFileLayout, HeaderDefinitionAndPageHeaderArePinnedByteByByte) {
  // Zeroed first, because every byte that no patch below names is expected to be zero.
  TIndexHeader header{};
  header.UpdateStamp = 0x12345678;
  header.VersionNum = 6;
  header.FileSignature = TMD5Digest{0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c};
  header.NextFreePage = 3;
  header.NextEndingPage = 9;
  header.IndexCount = 2;
  header.RootPages[0] = 1;
  header.RootPages[31] = 0x01020304;
  header.DataRootPages[31] = 5;
  header.IsDirty = 1;
  // Numbers are stored low byte first. The 32 root pages start at 34 and take 128 bytes, so the
  // data root pages start at 162 and IsDirty follows at 290. The patch at 25 covers four members
  // in a row: free page, ending page, index count and the first root page.
  const auto headerImage = Image(sizeof header, {{0, "78563412"},
                                                 {8, "06000102030405060708090a0b0c0d0e0f"},
                                                 {25, "0300000009000000" "02" "01000000"},
                                                 {34 + 31 * 4, "04030201"},
                                                 {162 + 31 * 4, "05000000"},
                                                 {290, "01"}});
  // Comparing hex text checks the size along with the bytes and prints both images when they
  // differ.
  EXPECT_EQ(Hex(&header, sizeof header), Hex(headerImage.data(), headerImage.size()));

  TIndexDefinition definition{};
  definition.IndexName.Set("Kunde");
  definition.KeySize = 0x0102;
  definition.KeyDescending = 1;
  definition.KeyCaseInsensitive = 1;
  definition.KeyUnique = 1;
  definition.KeyCompressionType = kcBoth;
  definition.KeyFieldCount = 2;
  definition.KeyDescendingFields[1] = 1;
  definition.KeyFields[0] = 1;
  definition.KeyFields[1] = kRecordIDFieldNum;
  definition.NoKeyStatistics = 1;
  definition.RemoveIndex = 1;
  // The per-field descending flags start at 131, so entry 1 is byte 132. Their 128 bytes end where
  // the two-byte field numbers begin, at 259, and those end at 515. The record ID field shows as
  // ffff.
  const auto definitionImage =
      Image(sizeof definition, {{0, "054b756e6465"}, {61, "0201"}, {126, "0101010302"},
                                {132, "01"}, {259, "0100ffff"}, {515, "01"}, {517, "01"}});
  EXPECT_EQ(Hex(&definition, sizeof definition), Hex(definitionImage.data(), definitionImage.size()));

  TPageHeader page{};
  page.PageType = ptRootLeaf;
  page.NumberOfKeys = 0x0201;
  page.LeftNumber = 0x0a0b0c0d;
  page.RightNumber = -1;
  page.CompressedSize = 0x1234;
  // The members are packed without gaps into 1 + 2 + 4 + 4 + 2 = 13 bytes, and a right neighbour
  // of -1 is stored as ffffffff.
  EXPECT_EQ(Hex(&page, sizeof page), "03" "0102" "0d0c0b0a" "ffffffff" "3412");

  // The two fixed definitions.
  TIndexDefinition primary;
  // Filled with 0xEE so that the comparison fails unless MakeAutoPrimaryIndex sets every byte,
  // unused ones included.
  std::memset(static_cast<void*>(&primary), 0xEE, sizeof primary);
  MakeAutoPrimaryIndex(primary);
  const auto primaryImage =
      Image(sizeof primary, {{61, "0500"}, {128, "01"}, {130, "01"}, {259, "ffff"}});
  EXPECT_EQ(Hex(&primary, sizeof primary), Hex(primaryImage.data(), primaryImage.size()));
  TIndexDefinition text;
  // The definition is left uninitialised on purpose of the check: MakeEmptyTextIndex has to define
  // all of it, with a key size of 0x44 = 68.
  MakeEmptyTextIndex(text);
  const auto textImage =
      Image(sizeof text, {{0, "085379732054657874"}, {61, "4400"}, {129, "03"}, {515, "01"}});
  EXPECT_EQ(Hex(&text, sizeof text), Hex(textImage.data(), textImage.size()));
}

// ---- Files in a temporary folder -----------------------------------------------------

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvor-index-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer,
    // and pattern holds the real folder afterwards. A failure here keeps the test body from
    // running.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern + "/";
    // Field numbers follow from the order of these calls, starting at 1, and the tests use them as
    // bare numbers. A new field therefore belongs at the end. A key part is the flag byte plus the
    // key size: 1 + 21 = 22 for Name.
    Table.AddField("Name", fldString, 20);          // key part 22
    Table.AddField("Datum", fldDate);                // 5
    Table.AddField("Notiz", fldBlob, 0, fstMemo);    // BLOB
    Table.AddField("Bild", fldBlob, 0, fstGraphic);  // BLOB
    Table.AddField("Betrag", fldInteger);            // 5
    Table.AddField("Lang", fldString, 400);          // 402: over a third of a page
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  AnsiString Path(const char* Name) const { return Folder + Name; }

  static void PokeFile(const std::string& APath, std::streamoff Offset, std::vector<uint8_t> Bytes) {
    // Opening for both input and output keeps the existing contents, so only the given bytes
    // change and the length stays unless the write goes past the end. An empty list changes
    // nothing.
    std::fstream io(APath, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(Offset);
    io.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }

  // A new file with a primary index on Name, two secondary indexes and the
  // empty text slot, headers written.
  void CreateStandard(TIndexFile& File, const AnsiString& APath) {
    File.SetFileName(APath);
    File.CreateFile();
    // Key sizes must match the fields. The unique primary key is the bare part, 22 bytes. The
    // secondary keys, which are not unique, take four more bytes than their parts: 5 + 4 = 9 and 5
    // + 5 + 4 = 14.
    File.AddPrimaryIndex(MakeDefinition("", {1}, true, 22));
    File.AddSecondaryIndex(MakeDefinition("ByDate", {2}, false, 9));
    File.AddSecondaryIndex(MakeDefinition("ByAmount", {5, 2}, false, 14));
    TIndexDefinition text;
    MakeEmptyTextIndex(text);
    // The text index has a fixed slot, so it is set directly and does not add to the index count.
    File.SetIndexDefinition(kTextIndexSlot, text);
    File.WriteHeader(false);
    File.WriteIndexDefinitions(false);
  }

  // Members are built in this order and destroyed in reverse, so the engine is there before the
  // table and outlives it.
  testing::TInitializedEngine Engine;
  testing::TFakeIndexTable Table;
  std::string Folder;
};

TEST_F(IndexFileTest, CreateOpenAddAndDeleteIndexRoundTripThroughARealFile) {
  for (bool cipher : {false, true}) {
    SCOPED_TRACE(cipher ? "enciphered" : "plain");
    // Has to be set before the file is created, since the table decides whether what is written
    // gets enciphered.
    Table.Cipher = cipher;
    const AnsiString path = Path(cipher ? "secret.idx" : "plain.idx");
    {
      TIndexFile file(Table);
      CreateStandard(file, path);
      // The first page is page 1, appended at 25088.
      THeldBlock<TPage> page;
      ASSERT_TRUE(file.GetBuffer(nullptr, 1, 1, false, rdNone, page));
      page->SetPageType(ptRootLeaf);
      for (int32_t i = 1; i <= 3; ++i) {
        // Nine bytes is the key size of ByDate. The first byte is the not-null flag and the second
        // rises with i, so keys go in already sorted.
        std::vector<uint8_t> key(9, 0);
        key[0] = 1;
        key[1] = static_cast<uint8_t>(i);
        int32_t at = i - 1;
        // InsertKey takes the position before the new key and moves it on to the key's own number.
        // For i = 3 it goes in as 2 and comes back as 3, which is where the record number 30 is
        // set and later read.
        page->InsertKey(key.data(), at);
        page->SetRecordNumber(at, i * 10);
      }
      file.SetRootPageNumber(1, 1);
      page.Release();
      EXPECT_TRUE(file.FlushBuffers());
      // Setting the root page made the header dirty, so this call writes and returns true. The
      // definitions have not changed since CreateStandard, so their write below reports false.
      EXPECT_TRUE(file.WriteHeader(false));
      EXPECT_FALSE(file.WriteHeader(false)) << "clean headers are not written again";
      EXPECT_FALSE(file.WriteIndexDefinitions(false));
      file.CloseFile();
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // The fixed part is a 512-byte header plus 32 definitions of 768 bytes, 25088 in all, followed
    // by the one page.
    ASSERT_EQ(bytes.size(), 25088u + 1024u);
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 512);
    // The header is a cipher block of its own. The fixture's cipher depends on the position in the
    // buffer, so header and definitions cannot be deciphered in one pass.
    if (cipher) Table.DecryptBuffer(header.data(), header.size());
    const TMD5Digest signature = GetDataEngine().SignatureDigest();
    // The ending page at 29 is one more than the pages in use, so 2 means one page. Index 1 has
    // its root page at 34 + 4. The temporary hex text lives until the whole expression ends, which
    // is long enough for Image to read it.
    const auto expected = Image(512, {{0, "02000000"},  // two header writes
                                      {8, "06"},
                                      {9, Hex(&signature, 16).c_str()},
                                      {29, "02000000" "02"},
                                      {34 + 4, "01000000"},
                                      {290, "01"}});
    EXPECT_EQ(Hex(header.data(), header.size()), Hex(expected.data(), expected.size()));

    // A fresh object, so that everything checked below must have come from the file.
    TIndexFile file(Table);
    file.SetFileName(path);
    file.OpenFile();
    file.CheckHeader();
    EXPECT_EQ(file.IndexCount(), 2);
    EXPECT_FALSE(file.AutoPrimaryIndex());
    EXPECT_EQ(file.GetIndexDefinition(1).IndexName.Get(), "ByDate");
    EXPECT_EQ(file.GetIndexDefinition(2).IndexName.Get(), "ByAmount");
    EXPECT_EQ(file.GetIndexDefinition(kTextIndexSlot).IndexName.Get(), "Sys Text");
    EXPECT_EQ(file.GetRootPageNumber(1), 1);
    EXPECT_EQ(file.IOBlocksUsed(), 1);
    THeldBlock<TPage> page;
    ASSERT_TRUE(file.GetBuffer(nullptr, 1, 1, false, rdNone, page));
    ASSERT_EQ(page->NumberOfKeys(), 3);
    EXPECT_EQ(page->GetKey(2)[1], 2);
    EXPECT_EQ(page->GetRecordNumber(3), 30);
    page.Release();

    // Deleting the first secondary index moves the second into its slot.
    file.DeleteIndex(1, true);
    EXPECT_EQ(file.IndexCount(), 1);
    EXPECT_TRUE(file.WriteHeader(false));
    EXPECT_TRUE(file.WriteIndexDefinitions(false));
    file.CloseFile();
    EXPECT_EQ(file.GetIndexDefinition(1).KeySize, 0) << "closing clears the definitions";

    std::vector<uint8_t> definitions = ReadFileBytes(path);
    // The header is cut off before deciphering, so that the definitions start at position 0 of
    // their own block, as the cipher needs. The resize drops the page behind them.
    definitions.erase(definitions.begin(), definitions.begin() + 512);
    definitions.resize(24576);
    if (cipher) Table.DecryptBuffer(definitions.data(), definitions.size());
    const std::vector<uint8_t> zeros(768, 0);
    // ByAmount has moved from slot 2 to slot 1, so slot 2 is the one out of use.
    EXPECT_EQ(0, std::memcmp(definitions.data() + 2 * 768, zeros.data(), 768))
        << "an unused slot is written as zeros";

    file.OpenFile();
    EXPECT_EQ(file.IndexCount(), 1);
    EXPECT_EQ(file.GetIndexDefinition(1).IndexName.Get(), "ByAmount");
    // ByAmount never had a page, and its root page number 0 moved along with its definition,
    // replacing the 1 that belonged to ByDate.
    EXPECT_EQ(file.GetRootPageNumber(1), 0);
    file.CheckHeader();
    file.CloseFile();
  }
}

TEST_F(IndexFileTest, OpeningRefusesOtherVersionsForeignSignaturesAndTooManyIndexes) {
  const AnsiString path = Path("buchungen.idx");
  {
    TIndexFile file(Table);
    CreateStandard(file, path);
    file.CloseFile();
  }
  const std::vector<uint8_t> good = ReadFileBytes(path);
  struct TCase {
    const char* Name;
    std::streamoff Offset;
    std::vector<uint8_t> Bytes;
    uint16_t Error;
  };
  // The offsets are those of the header: version at 8, signature from 9, index count at 33. The
  // last case pokes no bytes and shows that the restored file itself opens.
  const std::vector<TCase> cases = {
      {"older version", 8, {5}, KELVOR_OLDVERSION},
      {"unknown version", 8, {99}, KELVOR_BADSIGNATURE},
      {"foreign signature", 9, {0xde, 0xad}, KELVOR_BADSIGNATURE},
      {"31 secondary indexes", 33, {31}, KELVOR_HEADERCORRUPT},
      {"well-formed", 0, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The good image goes back first, so each case differs from it only by its own patch.
    PokeFile(path, 0, good);
    PokeFile(path, c.Offset, c.Bytes);
    TIndexFile file(Table);
    file.SetFileName(path);
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), c.Error);
    EXPECT_EQ(file.IsOpen(), c.Error == 0) << "a failed open closes again";
  }

  // A file signed with the default signature opens under any signature; one
  // signed with another signature opens only under that one.
  TDataEngine& engine = GetDataEngine();
  // The signature belongs to the engine, which all tests share. The destructor puts the default
  // back however the test is left, and it runs after the file declared further down has been
  // destroyed.
  struct TRestore {
    ~TRestore() { GetDataEngine().SetSignature(AnsiString(KELVOR_DEFAULT_SIGNATURE)); }
  } restore;
  engine.SetSignature("Anders1234");
  {
    TIndexFile file(Table);
    file.SetFileName(path);
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), 0);
  }
  // Created while the other signature is still set, so that signature goes into its header. The
  // default is set again before the open that must fail.
  const AnsiString other = Path("other.idx");
  {
    TIndexFile file(Table);
    CreateStandard(file, other);
  }
  engine.SetSignature(AnsiString(KELVOR_DEFAULT_SIGNATURE));
  TIndexFile file(Table);
  file.SetFileName(other);
  EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), KELVOR_BADSIGNATURE);
}

TEST_F(IndexFileTest, DefinitionChecksRefuseBeforeChangingAnything) {
  TIndexFile file(Table);
  file.SetFileName(Path("checks.idx"));
  file.CreateFile();
  MakeAutoPrimaryIndex(file.GetIndexDefinition(0));
  file.AddSecondaryIndex(MakeDefinition("ByDate", {2}, false, 9));
  // Leaves header and definitions clean, so that a dirty flag seen in the loop can only come from
  // a refused call.
  file.WriteHeader(true);
  file.WriteIndexDefinitions(true);

  TIndexDefinition tooMany = MakeDefinition("Wide", {1});
  tooMany.KeyFieldCount = 129;
  struct TCase {
    const char* Name;
    TIndexDefinition Definition;
    uint16_t Error;
  };
  // Each definition breaks one rule. The list relies on its order: the error names checked after
  // the loop are those of the BLOB case, so it has to stay last.
  const std::vector<TCase> cases = {
      {"more than 128 key fields", tooMany, KELVOR_INDEXLIMIT},
      {"no name", MakeDefinition("", {1}), KELVOR_INDEXNAMEREQUIRED},
      {"name starting with a digit", MakeDefinition("1st", {1}), KELVOR_INVALIDINDEXNAME},
      {"name differing only by case and blanks", MakeDefinition("bydate  ", {1}),
       KELVOR_INDEXEXISTS},
      {"BLOB key field", MakeDefinition("Notes", {1, 3}), KELVOR_SEARCHCOLREQD},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf([&] { file.AddSecondaryIndex(c.Definition); }), c.Error);
    // The refused index must be neither counted nor leave anything marked for writing.
    EXPECT_EQ(file.IndexCount(), 1);
    EXPECT_FALSE(file.IndexesAreDirty());
    EXPECT_FALSE(file.HeaderIsDirty());
  }
  EXPECT_EQ(GetDataEngine().LastErrorFieldName(), "Notiz");
  EXPECT_EQ(GetDataEngine().LastErrorIndexName(), "Notes");

  EXPECT_TRUE(file.IndexExists("BYDATE"));
  // AddSecondaryIndex refused "bydate  " as a duplicate, so its check ignores trailing blanks,
  // while this one ignores only case.
  EXPECT_FALSE(file.IndexExists("BYDATE ")) << "IndexExists compares untrimmed names";

  // The primary index may replace the automatic one, once.
  EXPECT_EQ(ErrorOf([&] { file.AddPrimaryIndex(MakeDefinition("", {3})); }), KELVOR_SEARCHCOLREQD);
  EXPECT_EQ(GetDataEngine().LastErrorIndexName(), "Primary");
  EXPECT_TRUE(file.AutoPrimaryIndex());
  // Passed with a name and as not unique, to show that a primary index loses its name and is made
  // unique regardless.
  file.AddPrimaryIndex(MakeDefinition("ignored", {1}, false, 22));
  EXPECT_FALSE(file.AutoPrimaryIndex());
  EXPECT_EQ(file.GetIndexDefinition(0).IndexName.Get(), "");
  EXPECT_EQ(file.GetIndexDefinition(0).KeyUnique, 1);
  EXPECT_EQ(ErrorOf([&] { file.AddPrimaryIndex(MakeDefinition("", {2})); }),
            KELVOR_PRIMARYKEYREDEFINE);
  // Deleting the primary index brings back the automatic one.
  file.SetRootPageNumber(0, 4);
  file.DeleteIndex(0, true);
  EXPECT_TRUE(file.AutoPrimaryIndex());
  EXPECT_EQ(file.GetRootPageNumber(0), 0);

  // Thirty secondary indexes at most.
  for (int32_t i = 2; i <= 30; ++i) {
    file.AddSecondaryIndex(MakeDefinition(("Index" + std::to_string(i)).c_str(), {5}, false, 9));
  }
  EXPECT_EQ(file.IndexCount(), 30);
  EXPECT_EQ(ErrorOf([&] { file.AddSecondaryIndex(MakeDefinition("Extra", {5})); }),
            KELVOR_INDEXLIMIT);
}

TEST_F(IndexFileTest, DeletingSecondaryFiveOfThirtyMovesDefinitionsAndPagesTogether) {
  TIndexFile file(Table);
  file.SetFileName(Path("thirty.idx"));
  file.CreateFile();
  MakeAutoPrimaryIndex(file.GetIndexDefinition(0));
  for (uint8_t i = 1; i <= 30; ++i) {
    file.AddSecondaryIndex(MakeDefinition(("Index" + std::to_string(i)).c_str(), {5}, false, 9));
    // Root pages count from 100 and data root pages from 200, so each number tells which index and
    // which array it came from.
    file.SetRootPageNumber(i, 100 + i);
    file.SetDataRootPageNumber(i, 200 + i);
  }
  file.DeleteIndex(5, true);
  EXPECT_EQ(file.IndexCount(), 29);
  for (uint8_t i = 1; i <= 29; ++i) {
    // Indexes above the deleted one move down by one: slot 5 now holds Index6 with pages 106 and
    // 206, while slot 4 still holds Index4 with 104 and 204.
    const int32_t original = i < 5 ? i : i + 1;
    EXPECT_EQ(file.GetIndexDefinition(i).IndexName.Get(), "Index" + std::to_string(original));
    EXPECT_EQ(file.GetRootPageNumber(i), 100 + original);
    EXPECT_EQ(file.GetDataRootPageNumber(i), 200 + original);
  }
  // The last slot must be cleared in all three places, or its old contents would stay behind the
  // new index count.
  EXPECT_EQ(file.GetIndexDefinition(30).KeySize, 0);
  EXPECT_EQ(file.GetRootPageNumber(30), 0);
  EXPECT_EQ(file.GetDataRootPageNumber(30), 0);
}

TEST_F(IndexFileTest, AFileObjectUsedAgainKeepsNoDefinitionOfItsLastFile) {
  // The slots of the last file that differ from zero (none expected).
  const auto writtenSlots = [](const TIndexFile& File, int32_t From) {
    // Slots are compared byte by byte with a zeroed definition, so a leftover in any member
    // counts, not just a key size or a name.
    static const TIndexDefinition zero{};
    std::vector<int32_t> slots;
    for (int32_t slot = From; slot < kIndexSlotCount; ++slot)
      if (std::memcmp(&File.GetIndexDefinition(static_cast<uint8_t>(slot)), &zero, sizeof zero) != 0)
        slots.push_back(slot);
    return slots;
  };
  TIndexFile file(Table);
  file.SetFileName(Path("many.idx"));
  file.CreateFile();
  MakeAutoPrimaryIndex(file.GetIndexDefinition(0));
  for (uint8_t i = 1; i <= 30; ++i)
    file.AddSecondaryIndex(MakeDefinition(("Index" + std::to_string(i)).c_str(), {5}, false, 9));
  // A slot written through the accessor alone counts as well.
  file.GetIndexDefinition(kTextIndexSlot).KeySize = 7;
  file.WriteHeader(false);
  file.WriteIndexDefinitions(false);
  file.CloseFile();
  EXPECT_EQ(writtenSlots(file, 0), std::vector<int32_t>{}) << "after the close";

  // The same object creates a file of three indexes, then reads the thirty again.
  CreateStandard(file, Path("standard.idx"));
  // Slots 0 to 2 hold the primary index and the two secondary ones. Of the rest only the text slot
  // may be filled, though the object held thirty indexes before.
  EXPECT_EQ(writtenSlots(file, 3), std::vector<int32_t>{kTextIndexSlot}) << "after the create";
  file.CloseFile();
  file.SetFileName(Path("many.idx"));
  file.OpenFile();
  EXPECT_EQ(file.GetIndexDefinition(30).IndexName.Get(), "Index30");
  file.CloseFile();

  // Reading the file of three leaves nothing of the thirty behind.
  file.SetFileName(Path("standard.idx"));
  // This time the definitions come from reading, which must overwrite or clear slots 3 to 30 just
  // as creating does.
  file.OpenFile();
  EXPECT_EQ(file.IndexCount(), 2);
  EXPECT_EQ(writtenSlots(file, 3), std::vector<int32_t>{kTextIndexSlot}) << "after the open";
  file.CloseFile();
}

TEST_F(IndexFileTest, DefinitionsWrittenAgainGiveTheWholeImageAlsoWhereSlotsWentOutOfUse) {
  // The file's definitions must always read as the full image: the slots in
  // use as they are in memory, every other slot but the text slot zero.
  const auto expectImage = [&](const TIndexFile& File, const AnsiString& APath, const char* When) {
    SCOPED_TRACE(When);
    std::vector<uint8_t> expected(kIndexDefinitionsSize, 0);
    for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
      // Slot 0 is the primary index, so with a count of 2 the slots 0, 1 and 2 are in use. Slots
      // beyond that stay zero in the expected image whatever memory holds.
      if (slot > File.IndexCount() && slot != kTextIndexSlot) continue;
      std::memcpy(expected.data() + slot * kIndexDefinitionSize, &File.GetIndexDefinition(static_cast<uint8_t>(slot)),
                  kIndexDefinitionSize);
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(APath);
    // A fatal assertion leaves only this lambda, so the remaining steps still run, each under its
    // own trace name.
    ASSERT_GE(bytes.size(), static_cast<size_t>(kIndexFileHeaderSize));
    const std::vector<uint8_t> image(bytes.begin() + kIndexHeaderSize, bytes.begin() + kIndexFileHeaderSize);
    for (int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
      EXPECT_EQ(0, std::memcmp(image.data() + slot * kIndexDefinitionSize,
                               expected.data() + slot * kIndexDefinitionSize, kIndexDefinitionSize))
          << "slot " << slot;
    }
  };
  const AnsiString path = Path("again.idx");
  TIndexFile file(Table);
  CreateStandard(file, path);
  expectImage(file, path, "after the create");
  // Without a read in between: the slot the last index leaves must be zeroed.
  file.DeleteIndex(1, true);
  file.WriteIndexDefinitions(false);
  expectImage(file, path, "after a delete on the created file");
  file.AddSecondaryIndex(MakeDefinition("ByName", {1}, false, 26));
  file.AddSecondaryIndex(MakeDefinition("ByAll", {1, 2}, false, 31));
  file.WriteIndexDefinitions(false);
  expectImage(file, path, "after two adds");
  file.CloseFile();
  // Opened again (what the file holds is read): a delete of two zeroes both.
  file.OpenFile();
  // The higher number goes first, as deleting index 1 moves the others down and would leave no
  // index 3. Afterwards slots 2 and 3 are both out of use.
  file.DeleteIndex(3, true);
  file.DeleteIndex(1, true);
  file.WriteIndexDefinitions(false);
  expectImage(file, path, "after deletes on the opened file");
  file.CloseFile();
}

TEST_F(IndexFileTest, PageNumbersAndTheFreeChainHead) {
  TIndexFile file(Table);
  file.SetFileName(Path("pages.idx"));
  file.CreateFile();
  // Page 0 stands for "no page" in links and root pages, so it is valid even in an empty file.
  EXPECT_TRUE(file.ValidPageNumber(0));
  EXPECT_FALSE(file.ValidPageNumber(1)) << "a file without pages";
  EXPECT_EQ(file.GetNextFreePageNumber(), 1);
  for (int32_t n = 1; n <= 3; ++n) {
    THeldBlock<TCacheBuffer> buffer;
    // Asking for the page right after the last one appends it, so three rounds grow the file to
    // three pages.
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, rdNone, buffer));
    buffer.Release();
  }
  EXPECT_EQ(file.IOBlocksUsed(), 3);
  EXPECT_EQ(file.FileSize(), 25088 + 3 * 1024);
  for (int32_t n : {0, 1, 3}) EXPECT_TRUE(file.ValidPageNumber(n)) << n;
  for (int32_t n : {-1, 4, INT32_MIN}) EXPECT_FALSE(file.ValidPageNumber(n)) << n;
  // With no free page in the chain, the answer is the page after the last, 4. Once a chain head is
  // set, that one is given first.
  EXPECT_EQ(file.GetNextFreePageNumber(), 4);
  file.SetNextFreePageNumber(2);
  EXPECT_EQ(file.GetNextFreePageNumber(), 2);
  // A page number the file does not hold is refused by the cache.
  THeldBlock<TCacheBuffer> buffer;
  // The file ends at page 3, so page 9 is not the next one and cannot be appended.
  EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(file.GetBuffer(nullptr, 0, 9, false, rdNone, buffer)); }),
            KELVOR_INDEXCORRUPT);

  // Walks over page numbers read from pages: a chain 1, 2, 3, 1 is a cycle.
  TPageWalk chain(file);
  for (int32_t n : {1, 2, 3}) chain.Step(n);
  // Page 0 ends a chain and passes without an error. The step after it raises although page 1 is a
  // valid number, because a file of three pages cannot give a fourth page to walk over.
  chain.Step(0);
  EXPECT_EQ(ErrorOf([&] { chain.Step(1); }), KELVOR_INDEXCORRUPT);
  TPageWalk wild(file);
  EXPECT_EQ(ErrorOf([&] { wild.Step(9); }), KELVOR_INDEXCORRUPT);
  EXPECT_EQ(ErrorOf([&] { wild.Step(-2); }), KELVOR_INDEXCORRUPT);
  TPageWalk descent(file);
  // The pages repeat as 2, 3, 1 without an error, so a descent is limited by its depth and not by
  // pages seen before.
  for (int32_t level = 1; level <= kMaxTreeDepth; ++level) descent.Descend(1 + level % 3);
  EXPECT_EQ(ErrorOf([&] { descent.Descend(1); }), KELVOR_INDEXCORRUPT);
  descent.Ascend();
  descent.Ascend();
  descent.Descend(2);
  // A descent has to arrive at a real page, so 0 is refused here, unlike in Step.
  EXPECT_EQ(ErrorOf([&] { descent.Descend(0); }), KELVOR_INDEXCORRUPT);
}

TEST_F(IndexFileTest, PagesAreAppendedUntilTheFileHasPassedTheSizeLimit) {
  // Without large files the limit is 4,000,000,000 bytes: with the 25088-byte
  // header and 1024-byte pages, 3906225 pages (3,999,999,488 bytes) are still
  // within it, so one more may be appended; after that the table is full.
  ASSERT_EQ(GetDataEngine().MaximumFileSize(), 4'000'000'000);
  const AnsiString path = Path("full.idx");
  for (int32_t used : {3906225, 3906226}) {
    SCOPED_TRACE(used);
    {
      TIndexFile file(Table);
      CreateStandard(file, path);
      file.CloseFile();
    }
    // The header stores the ending page, one past the pages in use, as four bytes with the lowest
    // first.
    const int32_t ending = used + 1;
    PokeFile(path, 29, {static_cast<uint8_t>(ending), static_cast<uint8_t>(ending >> 8),
                        static_cast<uint8_t>(ending >> 16), static_cast<uint8_t>(ending >> 24)});
    // The file is made as long as its header claims, so count and length agree. The unsigned
    // 64-bit factors keep the product of about four billion from overflowing an int.
    fs::resize_file(path, 25088 + 1024ull * static_cast<uint64_t>(used));  // sparse
    TIndexFile file(Table);
    file.SetFileName(path);
    file.OpenFile();
    THeldBlock<TCacheBuffer> buffer;
    // Asks for the page right after the last, which is the append under test. With 3906226 pages
    // the file has 4,000,000,512 bytes and is past the limit.
    const uint16_t code = ErrorOf([&] { EXPECT_TRUE(file.GetBuffer(nullptr, 0, used + 1, false, rdNone, buffer)); });
    buffer.Release();
    EXPECT_EQ(code, used == 3906225 ? 0 : KELVOR_TABLEFULL);
    // The page count may rise only when the append succeeded.
    EXPECT_EQ(file.IOBlocksUsed(), used == 3906225 ? used + 1 : used);
    file.FreeBuffers();
    file.CloseFile();
  }
}

// ---- Check and repair ----------------------------------------------------------------

TEST_F(IndexFileTest, CheckHeaderRaisesAtTheFirstInconsistency) {
  struct TCase {
    const char* Name;
    std::function<void(TIndexFile&)> Change;
    bool Valid;
  };
  // Each change breaks one rule in a file that is otherwise valid. Field 6 needs 402 bytes, which
  // is the right size for its key but more than a third of the 1024-byte page. Size 5 for ByDate
  // lacks the four extra bytes of a secondary key. The file has no pages, so even root page 1 is
  // past its end.
  const std::vector<TCase> cases = {
      {"as created", [](TIndexFile&) {}, true},
      {"primary index not unique", [](TIndexFile& F) { F.GetIndexDefinition(0).KeyUnique = 0; },
       false},
      {"name of 61 characters",
       [](TIndexFile& F) { F.GetIndexDefinition(1).IndexName.Length = 61; }, false},
      {"key of more than a third of a page",
       [](TIndexFile& F) { F.SetIndexDefinition(2, MakeDefinition("Long", {6}, true, 402)); },
       false},
      {"key size not the fields' key length",
       [](TIndexFile& F) { F.GetIndexDefinition(1).KeySize = 5; }, false},
      {"more key fields counted than listed",
       [](TIndexFile& F) { F.GetIndexDefinition(2).KeyFieldCount = 3; }, false},
      {"root page past the end", [](TIndexFile& F) { F.SetRootPageNumber(2, 1); }, false},
      {"data root page negative", [](TIndexFile& F) { F.SetDataRootPageNumber(31, -1); }, false},
      {"text index on a string and a memo",
       [](TIndexFile& F) {
         // The reference points into the file's own slot, so the change reaches CheckHeader
         // without being written.
         TIndexDefinition& text = F.GetIndexDefinition(kTextIndexSlot);
         text.KeyFields[0] = 1;
         text.KeyFields[1] = 3;
         text.KeyFieldCount = 2;
       },
       true},
      {"text index on a picture",
       [](TIndexFile& F) {
         TIndexDefinition& text = F.GetIndexDefinition(kTextIndexSlot);
         text.KeyFields[0] = 4;
         text.KeyFieldCount = 1;
       },
       false},
      {"text index with key statistics",
       [](TIndexFile& F) { F.GetIndexDefinition(kTextIndexSlot).NoKeyStatistics = 0; }, false},
      {"a page counted that the file does not hold", [](TIndexFile& F) { F.IncIOBlocksUsed(); }, false},
  };
  int32_t n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFile file(Table);
    // A file of its own for each case keeps one case's changes out of the next.
    CreateStandard(file, Path(("check" + std::to_string(n++) + ".idx").c_str()));
    // Applied in memory after the headers were written; CheckHeader is given the changed state
    // without a reopen.
    c.Change(file);
    EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), c.Valid ? 0 : KELVOR_HEADERCORRUPT);
  }
}

TEST_F(IndexFileTest, RepairReportsEveryFindingAndFixesWhatItCan) {
  TIndexFile file(Table);
  file.SetFileName(Path("repair.idx"));
  file.CreateFile();
  // The definitions go in directly, because AddSecondaryIndex would refuse most of them. The count
  // and the free page pointer are set by hand too; page 7 does not exist in a file without pages.
  const auto install = [&] {
    file.SetIndexDefinition(0, MakeDefinition("", {1}, true, 22));
    file.SetIndexDefinition(1, MakeDefinition("9Tage", {2}, false, 9));
    file.SetIndexDefinition(2, MakeDefinition("bydate", {5}, false, 9));
    file.SetIndexDefinition(3, MakeDefinition("ByDate ", {2, 0, 5}, false, 9));
    file.SetIndexDefinition(4, MakeDefinition("Bild", {4}, false, 9));
    TIndexDefinition text;
    MakeEmptyTextIndex(text);
    text.KeySize = 60;
    text.KeyFields[0] = 5;
    text.KeyFieldCount = 1;
    file.SetIndexDefinition(kTextIndexSlot, text);
    file.SetIndexCount(4);
    file.SetNextFreePageNumber(7);
  };
  install();
  EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), KELVOR_HEADERCORRUPT);

  testing::TCollectingLog verify;
  EXPECT_FALSE(file.RepairHeader(&verify, true));
  // Nothing is changed while verifying, so bydate and "ByDate " are each reported as a duplicate
  // of the other.
  const std::vector<AnsiString> found = {
      "Invalid free index page pointer",
      "Invalid index name for index 9Tage",
      "Duplicate index name for index bydate",
      "Duplicate index name for index ByDate ",
      "Invalid field number 0 in index ByDate ",
      "Invalid key field count of 3 for index ByDate ",
      "Invalid field number 4 in index Bild",
      "Invalid key size of 0 for index Bild",
      "Invalid index definition for index Sys Text",
      "Invalid field type INTEGER in index Sys Text",
  };
  EXPECT_EQ(verify.Messages, found);
  EXPECT_EQ(file.IndexCount(), 4) << "verifying changes nothing";

  // The cursor's log, reached through the table.
  EXPECT_FALSE(file.RepairHeader(static_cast<TDataCursor*>(nullptr), false));
  // The messages differ from the first list because each fix affects the checks after it. Once
  // bydate is renamed, "ByDate " is no longer a duplicate. With field 0 removed, its key needs 5 +
  // 5 + 4 = 14 bytes and the size 9 is wrong. Bild loses its only field and so the whole index.
  const std::vector<AnsiString> repaired = {
      "Invalid free index page pointer, error fixed",
      "Invalid index name for index 9Tage, error fixed",
      "Duplicate index name for index bydate, error fixed",
      "Invalid field number 0 in index ByDate , error fixed and field removed from index",
      "Invalid key size of 9 for index ByDate , error fixed",
      "Invalid key field count of 3 for index ByDate , error fixed",
      "Invalid field number 4 in index Bild, error fixed and field removed from index",
      "Invalid key size of 0 for index Bild, error fixed and index removed",
      "Invalid key field count of 1 for index Bild, error fixed",
      "Invalid index definition for index Sys Text, error fixed",
      "Invalid field type INTEGER in index Sys Text, error fixed and field removed from index",
      "Invalid key field count of 1 for index Sys Text, error fixed",
  };
  EXPECT_EQ(Table.Log.Messages, repaired);
  EXPECT_EQ(file.IndexCount(), 3);
  // A name starting with a digit and a duplicate name are both cured by a leading underscore,
  // which keeps the old name recognisable.
  EXPECT_EQ(file.GetIndexDefinition(1).IndexName.Get(), "_9Tage");
  EXPECT_EQ(file.GetIndexDefinition(2).IndexName.Get(), "_bydate");
  EXPECT_EQ(file.GetIndexDefinition(3).KeySize, 14);
  EXPECT_EQ(file.GetIndexDefinition(4).KeySize, 0);
  EXPECT_EQ(file.GetIndexDefinition(kTextIndexSlot).KeySize, kTextIndexKeySize);
  EXPECT_TRUE(file.IndexesAreDirty());

  // Page pointers are left to the rebuild of the index file.
  EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), KELVOR_HEADERCORRUPT);
  // With the pointer cleared by hand, the check and a second verify find nothing, so the other
  // repairs hold.
  file.SetNextFreePageNumber(0);
  file.CheckHeader();
  testing::TCollectingLog again;
  EXPECT_TRUE(file.RepairHeader(&again, true));
  EXPECT_TRUE(again.Messages.empty());
}

TEST_F(IndexFileTest, APageCountBeyondTheFileIsFoundByEveryCheckAndRepairedFromTheFile) {
  const AnsiString path = Path("count.idx");
  {
    TIndexFile file(Table);
    CreateStandard(file, path);
    for (int32_t n = 1; n <= 2; ++n) {
      THeldBlock<TCacheBuffer> page;
      ASSERT_TRUE(file.GetBuffer(nullptr, 1, n, false, rdNone, page));
      // Marked as changed so that FlushBuffers writes the pages and the file really contains two.
      page->SetIsDirty(true);
    }
    file.FlushBuffers();
    file.WriteHeader(false);
    file.CloseFile();
  }
  // The ending page 9 means eight pages in use.
  PokeFile(path, 29, {9, 0, 0, 0});  // eight pages counted, two in the file
  TIndexFile file(Table);
  file.SetFileName(path);
  file.OpenFile();
  // Taken from the file's length and not from its header, which still claims eight. Opening
  // accepts the difference; the check is what refuses it.
  EXPECT_EQ(file.BlocksPresent(), 2);
  EXPECT_EQ(ErrorOf([&] { file.CheckHeader(); }), KELVOR_HEADERCORRUPT);
  testing::TCollectingLog verify;
  EXPECT_FALSE(file.RepairHeader(&verify, true));
  EXPECT_EQ(verify.Messages, std::vector<AnsiString>{"Physical index page count not correct"});
  EXPECT_FALSE(file.RepairHeader(static_cast<TDataCursor*>(nullptr), false));
  EXPECT_EQ(Table.Log.Messages, std::vector<AnsiString>{"Physical index page count not correct, error fixed"});
  // The count is brought down to what the file holds; no pages are made up to reach the old
  // number.
  EXPECT_EQ(file.IOBlocksUsed(), 2);
  file.CheckHeader();
  // A file longer than its count (a writer that died before its header) is sound.
  file.WriteHeader(false);
  file.CloseFile();
  // Ending page 2 counts one page while the file has two. Only a count beyond the file is an
  // error, so the check must pass.
  PokeFile(path, 29, {2, 0, 0, 0});
  file.OpenFile();
  file.CheckHeader();
  file.CloseFile();
}

TEST_F(IndexFileTest, RepairTurnsAnEmptyPrimaryDefinitionIntoTheAutomaticOne) {
  TIndexFile file(Table);
  file.SetFileName(Path("primary.idx"));
  file.CreateFile();
  TIndexDefinition text;
  MakeEmptyTextIndex(text);
  file.SetIndexDefinition(kTextIndexSlot, text);
  // Slot 0 now has a name but no key fields and a key size of 0, so it is neither an automatic nor
  // a usable primary index.
  file.GetIndexDefinition(0).IndexName.Set("Named");
  testing::TCollectingLog log;
  EXPECT_FALSE(file.RepairHeader(&log, false));
  ASSERT_FALSE(log.Messages.empty());
  // Only the first message is pinned, the one about the primary definition.
  EXPECT_EQ(log.Messages[0], "Invalid primary index definition, error fixed");
  EXPECT_TRUE(file.AutoPrimaryIndex());
  file.CheckHeader();
}

TEST_F(IndexFileTest, RandomHeadersAndDefinitionsGiveErrorsNeverCrashes) {
  TIndexFile file(Table);
  // Chosen before the file is created, so no round touches the disk. The process ID in the name
  // keeps test processes running side by side apart.
  file.SetInMemory(true);
  file.SetFileName("/index/fuzz" + std::to_string(CurrentProcessID()) + ".idx");
  CreateStandard(file, file.FileName());
  std::vector<uint8_t> good(25088);
  EXPECT_GE(file.Seek(0, 0), 0);
  // The qualified call goes to the base class and fetches the raw bytes from position 0, past the
  // header handling of TIndexFile.
  file.TEngineFile::Read(good.data(), static_cast<int32_t>(good.size()), false);

  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(4242);
  testing::TCollectingLog log;
  for (int32_t iteration = 0; iteration < 1500; ++iteration) {
    std::vector<uint8_t> image = good;
    const int32_t mutations = static_cast<int32_t>(random() % 12) + 1;
    for (int32_t m = 0; m < mutations; ++m) {
      // Mostly the header and the used slots, where the meaning is.
      const size_t at = random() % 2 == 0 ? random() % 512 : 512 + random() % (4 * 768);
      // One value in four is 0, 1 or 2, which flags and counts often hold, so more images get past
      // the first checks.
      image[at] = static_cast<uint8_t>(random() % 4 == 0 ? random() % 3 : random());
    }
    // One round in eight also changes the first byte of the text slot, its name length, which the
    // four slots above do not reach.
    if (random() % 8 == 0) image[512 + 31 * 768] = static_cast<uint8_t>(random());
    EXPECT_GE(file.Seek(0, 0), 0);
    // Every round writes a full image made from the good one, so damage does not build up from
    // round to round.
    file.TEngineFile::Write(image.data(), static_cast<int32_t>(image.size()));
    const uint16_t readError = ErrorOf([&] {
      file.ReadHeader();
      file.ReadIndexDefinitions();
    });
    // Reading may refuse a damaged header, but with this one error only. Such a round ends here,
    // as there is no state worth checking.
    ASSERT_TRUE(readError == 0 || readError == KELVOR_HEADERCORRUPT) << readError;
    if (readError != 0) continue;
    const uint16_t checkError = ErrorOf([&] { file.CheckHeader(); });
    ASSERT_TRUE(checkError == 0 || checkError == KELVOR_HEADERCORRUPT) << checkError;
    log.Messages.clear();
    const bool clean = file.RepairHeader(&log, true);
    EXPECT_EQ(clean, log.Messages.empty());
    // The agreement is asked for in one direction: what CheckHeader accepts must also verify
    // without a message.
    if (checkError == 0) {
      EXPECT_TRUE(clean) << "check and verify agree";
    }
    const uint16_t repairError = ErrorOf([&] { file.RepairHeader(&log, false); });
    // Repair may log as much as it likes but must not raise, whatever the bytes say.
    ASSERT_EQ(repairError, 0);
    // The count is used to reach the slots, so after a repair it must lie within the limit.
    ASSERT_LE(file.IndexCount(), kMaxSecondaryIndexes);
  }
  file.CloseFile();
  file.DeleteFile();
}

}  // namespace
}  // namespace indexfile_test
}  // namespace kelvor

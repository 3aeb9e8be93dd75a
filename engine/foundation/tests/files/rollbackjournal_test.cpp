// The rollback journal: its layout byte for byte (another process reads it),
// a torn or damaged journal recognised as such at every length, and the
// restore that puts back only what the journal's commit still owns.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/engine/engineinstance.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "tempfolder.h"
#include "testsupport.h"

namespace kelvor {
namespace rollbackjournal_test {
namespace {

class RollbackJournal : public TTempFolderTest {
 protected:
  // One table of two files: its marked header all 0x4D, old sizes 600 and 30.
  static std::vector<TJournalTable> OneTable() {
    TJournalTable table;
    table.Name = "Konten";
    table.MarkedHeader.fill(0x4D);
    table.Files = {{"Konten.dat", 600}, {"Konten.idx", 30}};
    return {table};
  }

  // Writes a journal of OneTable with a header image and one block image;
  // answers its name.
  std::string Write(bool Durable = false) {
    TJournalWriter writer(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"));
    writer.Begin(OneTable());
    const std::vector<uint8_t> header(512, 0x11);
    writer.AddImage(0, 0, header.data(), 512);
    writer.AddImage(1, 25, "abcde", 5);
    writer.Finish(Durable);
    const std::string name = writer.Name();
    writer.Abandon();
    return name;
  }

  // Writes a journal of Tables with one image of Length bytes and reads it
  // back as a recovery would.
  TJournalLoad LoadWritten(const std::vector<TJournalTable>& Tables, uint16_t File, int64_t Position,
                           uint32_t Length) {
    TJournalWriter writer(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"));
    writer.Begin(Tables);
    const std::vector<uint8_t> bytes(Length, 0x33);
    writer.AddImage(File, Position, bytes.data(), Length);
    writer.Finish(false);
    TJournalContent content;
    const TJournalLoad loaded = content.Load(writer.Handle());
    writer.Discard();
    return loaded;
  }

  static TJournalLoad Load(const std::vector<uint8_t>& Bytes, const std::string& Path) {
    WriteFileBytes(Path, Bytes);
    TFile file(OpenFileHandle(Path, {.ReadOnly = true}));
    TJournalContent content;
    return content.Load(file.Handle());
  }

  TEngineInstanceUser FEngine;
};

void PutLE(std::vector<uint8_t>& Bytes, uint64_t Value, size_t Width) {
  for (size_t i = 0; i < Width; ++i) Bytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

TEST_F(RollbackJournal, LayoutIsByteExact) {
  const std::string name = Write();
  EXPECT_EQ(name.rfind(FFolder + "journal-", 0), 0u);
  EXPECT_EQ(name.size(), FFolder.size() + 8 + 32 + 4);
  EXPECT_EQ(name.substr(name.size() - 4), ".rbj");
  EXPECT_EQ(ListJournals(FFolder), std::vector<AnsiString>{name});

  std::vector<uint8_t> expected = {'K', 'R', 'J', '1', 1, 0, 0, 0, 6, 'K', 'o', 'n', 't', 'e', 'n'};
  expected.insert(expected.end(), 512, 0x4D);
  expected.push_back(2);
  for (const auto& [file, size] : {std::pair<std::string, uint64_t>{"Konten.dat", 600}, {"Konten.idx", 30}}) {
    expected.push_back(static_cast<uint8_t>(file.size()));
    expected.insert(expected.end(), file.begin(), file.end());
    PutLE(expected, size, 8);
  }
  PutLE(expected, 0, 2);
  PutLE(expected, 0, 8);
  PutLE(expected, 512, 4);
  expected.insert(expected.end(), 512, 0x11);
  PutLE(expected, 1, 2);
  PutLE(expected, 25, 8);
  PutLE(expected, 5, 4);
  expected.insert(expected.end(), {'a', 'b', 'c', 'd', 'e', 'K', 'R', 'J', 'E'});
  PutLE(expected, expected.size() - 4 + 16, 8);
  PutLE(expected, crc32(0L, expected.data(), static_cast<uInt>(expected.size())), 4);
  EXPECT_EQ(ReadFileBytes(name), expected);

  TFile file(OpenFileHandle(name, {.ReadOnly = true}));
  TJournalContent content;
  ASSERT_EQ(content.Load(file.Handle()), TJournalLoad::Loaded);
  ASSERT_EQ(content.Tables().size(), 1u);
  EXPECT_EQ(content.Tables()[0].Name, "Konten");
  EXPECT_EQ(content.Tables()[0].Files[1].Name, "Konten.idx");
  EXPECT_EQ(content.Tables()[0].Files[0].OldSize, 600);
  ASSERT_EQ(content.Images().size(), 2u);
  EXPECT_EQ(content.FileOf(content.Images()[1].File), (std::pair<size_t, size_t>{0, 1}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.Images()[1].Bytes), 5), "abcde");
}

// Images read straight into the journal: the bytes read are the image (a
// read that stops short journals what it read, one that reads nothing adds no
// entry, one that raises leaves the journal as it was, one past the size
// limit is refused before it reads): byte for byte the journal AddImage writes.
TEST_F(RollbackJournal, ImagesReadIntoTheJournalAreTheBytesRead) {
  const std::vector<uint8_t> expected = ReadFileBytes(Write());
  TJournalWriter writer(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"));
  writer.Begin(OneTable());
  const auto fill = [](uint8_t Byte) {
    return [Byte](void* Into, int32_t Count) {
      std::memset(Into, Byte, static_cast<size_t>(Count));
      return Count;
    };
  };
  EXPECT_EQ(writer.AddImageRead(0, 0, 512, fill(0x11)), 512);
  EXPECT_THROW(
      writer.AddImageRead(1, 0, 30, [](void*, int32_t) -> int32_t { throw std::runtime_error("read"); }),
      std::runtime_error);
  EXPECT_EQ(writer.AddImageRead(1, 0, 30, [](void*, int32_t) { return 0; }), 0);
  bool read = false;
  EXPECT_EQ(ErrorOf([&] {
              writer.AddImageRead(1, 0, static_cast<uint32_t>(kMaxRollbackJournalSize), [&](void*, int32_t) {
                read = true;
                return 0;
              });
            }),
            KELVOR_INTERNALLIMIT);
  EXPECT_FALSE(read);
  EXPECT_EQ(writer.AddImageRead(1, 25, 8,
                                [](void* Into, int32_t) {
                                  std::memcpy(Into, "abcde", 5);
                                  return 5;
                                }),
            5);
  writer.Finish(false);
  const std::string name = writer.Name();
  writer.Abandon();
  EXPECT_EQ(ReadFileBytes(name), expected);
}

// The journal a database keeps is made void at each commit point, and the
// next commit writes it again in place: each commit's journal, shorter or
// longer than the last, reads back whole up to its own trailer, and a void
// one puts nothing back. One cut short while a shorter journal overwrites a
// longer one (the old trailer still at the end) is torn, not the old one.
TEST_F(RollbackJournal, AKeptJournalIsVoidBetweenCommitsAndWrittenAgainInPlace) {
  TKeptJournal kept;
  AnsiString name;
  for (const uint32_t length : {600u, 40u, 500u}) {
    SCOPED_TRACE(length);
    TJournalWriter writer(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"), &kept);
    writer.Begin(OneTable());
    const std::vector<uint8_t> image(length, 0x5A);
    writer.AddImage(0, 0, image.data(), length);
    writer.Finish(true);
    if (name.empty()) name = writer.Name();
    EXPECT_EQ(writer.Name(), name);  // no new file
    TJournalContent content;
    ASSERT_EQ(content.Load(writer.Handle()), TJournalLoad::Loaded);
    EXPECT_EQ(content.Size(), FileHandleSize(writer.Handle()));
    ASSERT_EQ(content.Images().size(), 1u);
    EXPECT_EQ(content.Images()[0].Length, length);
    writer.Commit(true);
    EXPECT_FALSE(writer.Held());
    const std::vector<uint8_t> bytes = ReadFileBytes(name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(Load(bytes, FFolder + "copy.rbj"), TJournalLoad::Torn);
  }
  // A journal of 40 bytes of image over the kept one of 500, cut before its
  // end was settled: the new head, the old rest and the old trailer.
  const std::vector<uint8_t> longer = ReadFileBytes(name);
  TJournalWriter shorter(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"));
  shorter.Begin(OneTable());
  const std::vector<uint8_t> image(40, 0x6B);
  shorter.AddImage(0, 0, image.data(), 40);
  shorter.Finish(false);
  std::vector<uint8_t> mixed = ReadFileBytes(shorter.Name());
  shorter.Discard();
  ASSERT_LT(mixed.size(), longer.size());
  mixed.insert(mixed.end(), longer.begin() + static_cast<std::ptrdiff_t>(mixed.size()), longer.end());
  EXPECT_EQ(Load(mixed, FFolder + "mixed.rbj"), TJournalLoad::Torn);
}

// A kill while the journal is written leaves it short; a damaged byte
// anywhere or a foreign file is no journal either.
TEST_F(RollbackJournal, ATornOrDamagedJournalIsNoJournal) {
  const std::vector<uint8_t> whole = ReadFileBytes(Write(true));
  const std::string probe = Path("probe.rbj");
  ASSERT_EQ(Load(whole, probe), TJournalLoad::Loaded);
  for (size_t length = 0; length < whole.size(); ++length)
    EXPECT_EQ(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), probe),
              TJournalLoad::Torn)
        << "cut at " << length;
  for (const size_t at : {size_t{0}, size_t{20}, size_t{600}, whole.size() - 20, whole.size() - 1}) {
    std::vector<uint8_t> damaged = whole;
    damaged[at] ^= 0x40;
    EXPECT_EQ(Load(damaged, probe), TJournalLoad::Torn) << "damaged at " << at;
  }
  std::vector<uint8_t> longer = whole;
  longer.push_back(0);
  EXPECT_EQ(Load(longer, probe), TJournalLoad::Torn);
}

// A journal is read back whole, at most 2^31 - 1 bytes: the writer refuses
// the image that would take it one byte past that (before reading the
// image), and a file one byte past it is no journal.
TEST_F(RollbackJournal, WriterAndReaderAgreeOnTheLargestJournal) {
  int64_t head = 0;  // the tables' part: a journal without images, less its trailer
  {
    TJournalWriter empty(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"));
    empty.Begin(OneTable());
    empty.Finish(false);
    head = FileHandleSize(empty.Handle()) - 16;
    empty.Discard();
  }
  TJournalWriter writer(FEngine.Engine(), FFolder, TErrorContext().WithTable("Konten"));
  writer.Begin(OneTable());
  const uint8_t byte = 0;
  const auto tooLong = static_cast<uint32_t>(kMaxRollbackJournalSize - head - 14 - 16 + 1);
  EXPECT_EQ(ErrorOf([&] { writer.AddImage(0, 0, &byte, tooLong); }), KELVOR_INTERNALLIMIT);
  writer.Discard();

  // Sparse: no byte of it is on the disk.
  const std::string path = Path("large.rbj");
  TFile file(CreateNewFileHandle(path));
  ASSERT_EQ(SeekFileHandle(file.Handle(), SeekFromStart, kMaxRollbackJournalSize + 1), kMaxRollbackJournalSize + 1);
  ASSERT_TRUE(TruncateFileHandle(file.Handle()));
  TJournalContent content;
  EXPECT_EQ(content.Load(file.Handle()), TJournalLoad::Torn);
}

// A journal names its files by their names in its folder: one that names a
// path leading anywhere else is torn, whatever its CRC, and nothing it names
// is touched.
TEST_F(RollbackJournal, AJournalNamingAFileOutsideItsFolderIsTorn) {
  for (const char* name : {"", ".", "..", "../x", "sub/x", "sub\\x", "/tmp/x"}) {
    std::vector<TJournalTable> tables = OneTable();
    tables[0].Files[1].Name = name;
    EXPECT_EQ(LoadWritten(tables, 1, 0, 5), TJournalLoad::Torn) << "index named \"" << name << '"';
  }
}

// The commit journals only bytes a file held before it, and a restore cuts
// the file to that size: an image reaching past its file's old size is a
// journal of nobody's commit, read as torn.
TEST_F(RollbackJournal, AnImagePastItsFilesOldSizeIsTorn) {
  struct TCase {
    uint16_t File;  // 0: the data file, old size 600; 1: the index file, old size 30
    int64_t Position;
    uint32_t Length;
    TJournalLoad Expected;
  };
  const TCase cases[] = {
      {1, 25, 5, TJournalLoad::Loaded}, {0, 88, 512, TJournalLoad::Loaded}, {1, 26, 5, TJournalLoad::Torn},
      {1, 30, 1, TJournalLoad::Torn},   {0, 596, 5, TJournalLoad::Torn},    {1, int64_t{1} << 62, 1, TJournalLoad::Torn},
      {1, -1, 1, TJournalLoad::Torn},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LoadWritten(OneTable(), c.File, c.Position, c.Length), c.Expected)
        << "file " << c.File << ", image at " << c.Position << " of " << c.Length;
}

// A restore puts back a table whose data header is still the one the
// journal's commit wrote, or still the old one (a power cut took the mark,
// not the blocks), its data header last; a table that moved on since stays
// as it is unless forced.
TEST_F(RollbackJournal, RestorePutsBackOnlyWhatTheCommitStillOwns) {
  const std::string name = Write();
  TFile journal(OpenFileHandle(name, {.ReadOnly = true}));
  TJournalContent content;
  ASSERT_EQ(content.Load(journal.Handle()), TJournalLoad::Loaded);

  std::vector<uint8_t> data(700, 0x4D);  // the marked header, and a record past the old size
  std::vector<uint8_t> index(30, 0x22);
  const auto reset = [&] {
    WriteFileBytes(Path("Konten.dat"), data);
    WriteFileBytes(Path("Konten.idx"), index);
  };
  TEngineFile dataFile, indexFile;
  dataFile.SetFileName(Path("Konten.dat"));
  indexFile.SetFileName(Path("Konten.idx"));
  const auto restore = [&](bool Force) {
    dataFile.OpenFile();
    indexFile.OpenFile();
    const size_t restored = RestoreFromJournal(
        content, [&](size_t, size_t File) -> TEngineFile* { return File == 0 ? &dataFile : &indexFile; }, Force,
        false);
    dataFile.CloseFile();
    indexFile.CloseFile();
    return restored;
  };

  reset();
  EXPECT_EQ(restore(false), 1u);
  std::vector<uint8_t> oldData(600, 0x4D);
  std::fill(oldData.begin(), oldData.begin() + 512, 0x11);
  EXPECT_EQ(ReadFileBytes(Path("Konten.dat")), oldData);
  std::vector<uint8_t> oldIndex = index;
  std::memcpy(oldIndex.data() + 25, "abcde", 5);
  EXPECT_EQ(ReadFileBytes(Path("Konten.idx")), oldIndex);

  std::fill(data.begin(), data.begin() + 512, 0x11);  // the old header, new blocks
  reset();
  EXPECT_EQ(restore(false), 1u);
  EXPECT_EQ(ReadFileBytes(Path("Konten.dat")), oldData);
  EXPECT_EQ(ReadFileBytes(Path("Konten.idx")), oldIndex);

  data[100] = 0;  // another commit's header
  reset();
  EXPECT_EQ(restore(false), 0u);
  EXPECT_EQ(ReadFileBytes(Path("Konten.dat")), data);
  EXPECT_EQ(ReadFileBytes(Path("Konten.idx")), index);
  EXPECT_EQ(restore(true), 1u);
  EXPECT_EQ(ReadFileBytes(Path("Konten.dat")), oldData);
}

}  // namespace
}  // namespace rollbackjournal_test
}  // namespace kelvor

// Shared files through engine file handles: the same behaviour over disk and
// memory files (positions per handle, reads at the end, truncation and growth,
// strings, sizes, handle numbers), the memory-file lock list, and the
// read-only rules of disk files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/os.h"
#include "tempfolder.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace enginefile_test {
namespace {

using namespace kelvor;

// A fresh folder per test and the engine.
class FileTest : public TTempFolderTest {
 protected:

  TEngineInstanceUser FEngine;
};

std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed = 1) {
  std::vector<uint8_t> bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<uint8_t>(Seed + i * 7 + i / 251);
  return bytes;
}

// Runs every test body over a disk file and a memory file.
class BothKinds : public FileTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool InMemory() const { return GetParam(); }
  void Prepare(TEngineFile& File, const std::string& Name) {
    File.SetInMemory(InMemory());
    File.SetFileName(Path(Name));
  }
  // Creates the file with the given contents and closes it.
  void MakeFile(const std::string& Name, const std::vector<uint8_t>& Contents) {
    TEngineFile file;
    Prepare(file, Name);
    file.CreateFile();
    if (!Contents.empty()) file.Write(Contents.data(), static_cast<int32_t>(Contents.size()));
    file.CloseFile();
  }
};

INSTANTIATE_TEST_SUITE_P(Files, BothKinds, ::testing::Values(false, true),
                         [](const auto& AInfo) { return AInfo.param ? "Memory" : "Disk"; });

TEST_P(BothKinds, TwoHandlesKeepTheirOwnPositions) {
  const auto bytes = Pattern(100);
  MakeFile("t.dat", bytes);
  TEngineFile a, b;
  Prepare(a, "t.dat");
  Prepare(b, "T.DAT");
  a.OpenFile();
  b.OpenFile();
  ASSERT_EQ(a.BaseFile(), b.BaseFile());
  EXPECT_EQ(a.BaseFile()->UseCount(), 2);

  uint8_t buf[10];
  a.Read(buf, 10, false);
  EXPECT_EQ(a.GetPos(), 10);
  EXPECT_EQ(b.GetPos(), 0);
  EXPECT_GE(b.Seek(50, SeekFromStart), 0);
  b.Read(buf, 10, false);
  EXPECT_EQ(buf[0], bytes[50]);
  a.Read(buf, 10, false);
  EXPECT_EQ(buf[0], bytes[10]);
  EXPECT_EQ(a.GetPos(), 20);
  EXPECT_EQ(b.GetPos(), 60);
}

TEST_P(BothKinds, ReadsAtTheEndComeBackShort) {
  MakeFile("t.dat", Pattern(1000));
  TEngineFile f;
  Prepare(f, "t.dat");
  f.OpenFile();
  std::vector<uint8_t> buf(512);
  EXPECT_GE(f.Seek(995, SeekFromStart), 0);
  EXPECT_EQ(f.Read(buf.data(), 100, true), 5);
  EXPECT_EQ(f.GetPos(), 1000);
  EXPECT_EQ(f.Read(buf.data(), 100, true), 0);
  EXPECT_GE(f.Seek(2000, SeekFromStart), 0);
  EXPECT_EQ(f.Read(buf.data(), 100, true), 0);

  EXPECT_GE(f.Seek(-100, SeekFromEnd), 0);
  EXPECT_EQ(f.GetPos(), 900);
  EXPECT_EQ(ErrorOf([&] { f.Read(buf.data(), 512, false); }), KELVOR_READERR);
  EXPECT_GE(f.Seek(900, SeekFromStart), 0);
  EXPECT_EQ(f.Read(buf.data(), 512, true), 100);
  // A seek before the start is refused and moves nothing.
  EXPECT_EQ(f.Seek(-1, SeekFromStart), -1);
  EXPECT_EQ(f.GetPos(), 1000);
  // So is one past the largest position.
  EXPECT_EQ(f.Seek(INT64_MAX, SeekFromStart), INT64_MAX);
  EXPECT_EQ(f.Seek(1, SeekFromCurrent), -1);
  EXPECT_EQ(f.GetPos(), INT64_MAX);
  EXPECT_EQ(f.Read(buf.data(), 1, true), 0);
}

// A read at a position in one step reads and leaves the handle where a seek
// and a read would: the bytes there, short at the end, nothing past it, a
// refused position raising without moving, another handle's position kept.
TEST_P(BothKinds, ReadsAtAPositionActAsASeekAndARead) {
  const auto bytes = Pattern(1000);
  MakeFile("t.dat", bytes);
  TEngineFile f, other;
  Prepare(f, "t.dat");
  Prepare(other, "t.dat");
  f.OpenFile();
  other.OpenFile();
  EXPECT_GE(other.Seek(300, SeekFromStart), 0);
  std::vector<uint8_t> buf(512);
  struct TCase {
    int64_t At;
    int32_t Count;
    int32_t Read;
  };
  for (const TCase& step : {TCase{0, 512, 512}, TCase{700, 100, 100}, TCase{995, 100, 5}, TCase{1000, 10, 0},
                            TCase{5000, 10, 0}}) {
    SCOPED_TRACE(step.At);
    buf.assign(buf.size(), 0xEE);
    ASSERT_EQ(f.ReadAt(step.At, buf.data(), step.Count, true), step.Read);
    EXPECT_TRUE(
        std::equal(buf.begin(), buf.begin() + step.Read, bytes.begin() + std::min<int64_t>(step.At, 1000)));
    EXPECT_EQ(f.GetPos(), step.At + step.Read);
  }
  EXPECT_EQ(ErrorOf([&] { f.ReadAt(900, buf.data(), 512, false); }), KELVOR_READERR);
  EXPECT_EQ(ErrorOf([&] { f.ReadAt(-1, buf.data(), 1, true); }), KELVOR_READERR);
  EXPECT_EQ(f.GetPos(), 1000);
  EXPECT_EQ(other.GetPos(), 300);
}
TEST_P(BothKinds, EmptyWriteTruncatesAndGrowthExposesZeros) {
  const auto bytes = Pattern(4096);
  MakeFile("t.dat", bytes);
  TEngineFile f;
  Prepare(f, "t.dat");
  f.OpenFile();
  EXPECT_GE(f.Seek(512, SeekFromStart), 0);
  f.Write(nullptr, 0);
  EXPECT_EQ(f.GetSize(), 512);
  // Growing again past the old contents must not bring them back.
  EXPECT_GE(f.Seek(3000, SeekFromStart), 0);
  const uint8_t tail[4] = {9, 9, 9, 9};
  f.Write(tail, 4);
  EXPECT_EQ(f.GetSize(), 3004);
  std::vector<uint8_t> back(3004);
  EXPECT_GE(f.Seek(0, SeekFromStart), 0);
  ASSERT_EQ(f.Read(back.data(), 3004, false), 3004);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 512, bytes.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + 512, back.begin() + 3000, [](uint8_t B) { return B == 0; }));
  EXPECT_EQ(back[3000], 9);
  // An empty write past the end extends with zeros too.
  EXPECT_GE(f.Seek(100, SeekFromStart), 0);
  f.Write(nullptr, 0);
  EXPECT_GE(f.Seek(200, SeekFromStart), 0);
  f.Write(nullptr, 0);
  EXPECT_GE(f.Seek(100, SeekFromStart), 0);
  ASSERT_EQ(f.Read(back.data(), 100, false), 100);
  EXPECT_TRUE(std::all_of(back.begin(), back.begin() + 100, [](uint8_t B) { return B == 0; }));
}

// Growth into memory not used before (chunks beyond the first) reads as
// zeros too, by a write past the end and by an empty write.
TEST_P(BothKinds, GrowthIntoNewChunksReadsZeros) {
  TEngineFile f;
  Prepare(f, "g.dat");
  f.CreateFile();
  const uint8_t head[2] = {7, 7};
  f.Write(head, 2);
  EXPECT_GE(f.Seek(65536 + 3000, SeekFromStart), 0);
  f.Write(head, 2);
  EXPECT_GE(f.Seek(3 * 65536 + 100, SeekFromStart), 0);
  f.Write(nullptr, 0);
  ASSERT_EQ(f.GetSize(), 3 * 65536 + 100);
  std::vector<uint8_t> back(3 * 65536 + 100);
  EXPECT_GE(f.Seek(0, SeekFromStart), 0);
  ASSERT_EQ(f.Read(back.data(), static_cast<int32_t>(back.size()), false), static_cast<int32_t>(back.size()));
  EXPECT_EQ(back[0], 7);
  EXPECT_EQ(back[65536 + 3001], 7);
  back[0] = back[1] = back[65536 + 3000] = back[65536 + 3001] = 0;
  EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t B) { return B == 0; }));
}

// Writes past the end, writes into the bytes they skipped, truncations into
// and before them and growth again, against a model of the bytes: every
// step reads back whole, old contents never showing through.
TEST_P(BothKinds, SkippedBytesReadAsZerosThroughWritesAndTruncations) {
  struct TStep {
    int64_t At;
    int32_t Count;  // 0: truncate (or extend) at At
  };
  const TStep steps[] = {{0, 5000}, {40, 0},     {3000, 10},  {1000, 20},  {6000, 8},   {2990, 30},
                         {5000, 0}, {5500, 4},   {100, 0},    {70000, 6},  {65530, 12}, {65000, 0},
                         {66000, 0}, {200, 100}, {131072, 3}, {0, 0},      {9, 1}};
  TEngineFile f;
  Prepare(f, "z.dat");
  f.CreateFile();
  std::vector<uint8_t> model;
  uint8_t seed = 1;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.At);
    EXPECT_GE(f.Seek(step.At, SeekFromStart), 0);
    const auto at = static_cast<size_t>(step.At);
    if (step.Count == 0) {
      f.Write(nullptr, 0);
      model.resize(at, 0);
    } else {
      const auto bytes = Pattern(static_cast<size_t>(step.Count), seed++);
      f.Write(bytes.data(), step.Count);
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(f.GetSize(), static_cast<int64_t>(model.size()));
    std::vector<uint8_t> back(model.size());
    EXPECT_GE(f.Seek(0, SeekFromStart), 0);
    if (!back.empty()) {
      ASSERT_EQ(f.Read(back.data(), static_cast<int32_t>(back.size()), false), static_cast<int32_t>(back.size()));
    }
    EXPECT_EQ(back, model);
    // A read starting inside what was skipped.
    if (model.size() > 3010) {
      std::vector<uint8_t> part(20);
      EXPECT_GE(f.Seek(2995, SeekFromStart), 0);
      ASSERT_EQ(f.Read(part.data(), 20, false), 20);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), model.begin() + 2995));
    }
  }
}

TEST_P(BothKinds, StringsSizesAndHandleNumbers) {
  TEngineFile f;
  Prepare(f, "s.dat");
  f.CreateFile();
  EXPECT_EQ(f.Handle(), 1);
  f.WriteString(std::string(300, 'q'));
  f.WriteString("");
  EXPECT_EQ(f.GetPos(), 257);
  EXPECT_GE(f.Seek(10, SeekFromStart), 0);
  EXPECT_EQ(f.GetSize(), 257);
  EXPECT_EQ(f.GetPos(), 10);
  EXPECT_GE(f.Seek(0, SeekFromStart), 0);
  AnsiString text;
  EXPECT_EQ(f.ReadString(text, false), 255);
  EXPECT_EQ(text, std::string(255, 'q'));
  EXPECT_EQ(f.ReadString(text, false), 0);
  EXPECT_EQ(text, "");
  // A missing length byte always fails.
  EXPECT_EQ(ErrorOf([&] { f.ReadString(text, true); }), KELVOR_READERR);
  f.CloseFile();
  EXPECT_FALSE(f.IsOpen());
  f.CloseFile();  // only clears IsOpen

  TEngineFile a, b, c;
  Prepare(a, "s.dat");
  Prepare(b, "s.dat");
  Prepare(c, "s.dat");
  a.OpenFile();
  b.OpenFile();
  a.CloseFile();
  c.OpenFile();
  if (InMemory()) {
    // The memory file lived on: its numbers go on from the creating handle.
    EXPECT_EQ(b.Handle(), 3);
    EXPECT_EQ(c.Handle(), 4);
  } else {
    EXPECT_EQ(b.Handle(), 2);
    EXPECT_EQ(c.Handle(), 3);
  }
}

TEST_P(BothKinds, MissingFilesAndExclusiveUse) {
  TEngineFile f;
  Prepare(f, "none.dat");
  EXPECT_EQ(ErrorOf([&] { f.OpenFile(); }), KELVOR_OSENOENT);
  EXPECT_EQ(GetDataEngine().LastErrorTableName(), Path("none.dat"));
  EXPECT_FALSE(f.IsOpen());

  MakeFile("x.dat", Pattern(10));
  TEngineFile a, b;
  Prepare(a, "x.dat");
  Prepare(b, "x.dat");
  a.SetExclusive(true);
  a.OpenFile();
  EXPECT_EQ(ErrorOf([&] { b.OpenFile(); }), KELVOR_OSEACCES);
  a.CloseFile();
  b.OpenFile();
  EXPECT_EQ(ErrorOf([&] { a.OpenFile(); }), KELVOR_OSEACCES);
}

// Opening or creating through a handle that is already open lets go of the
// handle it held once the new one is open: otherwise that handle stays counted
// and the file can be neither deleted nor re-created after the close. A
// failing open or create keeps the held handle and the file as they were.
TEST_P(BothKinds, ReopeningAnOpenHandleReleasesTheOldOne) {
  MakeFile("x.dat", Pattern(10));
  TEngineFile f;
  Prepare(f, "x.dat");
  f.OpenFile();
  f.OpenFile();
  EXPECT_EQ(f.BaseFile()->UseCount(), 1);
  f.CloseFile();
  EXPECT_EQ(ErrorOf([&] { f.DeleteFile(); }), 0);

  Prepare(f, "y.dat");
  f.CreateFile();
  Prepare(f, "z.dat");
  f.CreateFile();
  f.Write("keep", 4);
  EXPECT_EQ(ErrorOf([&] { f.CreateFile(); }), KELVOR_OSEACCES);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(f.GetSize(), 4);
  f.CloseFile();
  TEngineFile y;
  Prepare(y, "y.dat");
  EXPECT_EQ(ErrorOf([&] { y.DeleteFile(); }), 0);
}

TEST_P(BothKinds, ThreadsWithOwnHandlesNeverMixTheirTransfers) {
  // Each thread writes and reads back its own blocks through its own handle;
  // a transfer that used another handle's position would land elsewhere.
  constexpr int Threads = 4;
  constexpr int Blocks = 64;
  constexpr int BlockSize = 512;
  MakeFile("shared.dat", {});
  std::vector<std::thread> workers;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < Threads; ++t) {
    workers.emplace_back([&, t] {
      TEngineFile file;
      Prepare(file, "shared.dat");
      file.OpenFile();
      std::vector<uint8_t> block(BlockSize, static_cast<uint8_t>(t + 1));
      std::vector<uint8_t> back(BlockSize);
      for (int round = 0; round < 4; ++round) {
        for (int b = t; b < Blocks; b += Threads) {
          EXPECT_GE(file.Seek(int64_t{b} * BlockSize, SeekFromStart), 0);
          file.Write(block.data(), BlockSize);
        }
        for (int b = t; b < Blocks; b += Threads) {
          EXPECT_GE(file.Seek(int64_t{b} * BlockSize, SeekFromStart), 0);
          file.Read(back.data(), BlockSize, false);
          if (back != block) ++mismatches;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(mismatches.load(), 0);
  TEngineFile file;
  Prepare(file, "shared.dat");
  file.OpenFile();
  EXPECT_EQ(file.GetSize(), Blocks * BlockSize);
}

TEST_P(BothKinds, ByteRangeLocksRefuseOverlaps) {
  MakeFile("l.dat", {});
  TEngineFile f;
  Prepare(f, "l.dat");
  EXPECT_FALSE(f.LockRegion(100, 10, true));  // closed
  f.OpenFile();
  EXPECT_TRUE(f.LockRegion(100, 10, true));
  EXPECT_FALSE(f.LockRegion(105, 10, true));
  EXPECT_FALSE(f.LockRegion(95, 10, true));
  EXPECT_FALSE(f.LockRegion(100, 1, true));
  EXPECT_TRUE(f.LockRegion(110, 10, true));
  EXPECT_TRUE(f.LockRegion(90, 10, true));
  EXPECT_TRUE(f.LockRegion(100, 10, false));
  EXPECT_FALSE(f.LockRegion(100, 10, false));
  EXPECT_TRUE(f.LockRegion(100, 10, true));
  EXPECT_TRUE(f.LockRegion(int64_t{1} << 40, 8, true));  // beyond the end
}

TEST_F(FileTest, MemoryUnlockIgnoresTheLengthAndEmptyWriteAtZeroFreesChunks) {
  TEngineFile f;
  f.SetInMemory(true);
  f.SetFileName(Path("m.dat"));
  f.CreateFile();
  ASSERT_TRUE(f.LockRegion(100, 10, true));
  EXPECT_TRUE(f.LockRegion(100, 999, false));

  auto* memory = dynamic_cast<TMemoryFile*>(f.BaseFile());
  ASSERT_NE(memory, nullptr);
  const auto bytes = Pattern(70000);
  f.Write(bytes.data(), 70000);
  EXPECT_EQ(memory->FileBufferSize(), 131072);
  EXPECT_GE(f.Seek(512, SeekFromStart), 0);
  f.Write(nullptr, 0);
  EXPECT_EQ(memory->FileBufferSize(), 131072);  // truncation keeps the chunks
  EXPECT_GE(f.Seek(0, SeekFromStart), 0);
  f.Write(nullptr, 0);
  EXPECT_EQ(memory->FileBufferSize(), 0);
  EXPECT_EQ(f.GetSize(), 0);
}

// A temporary memory file (a statement's result) keeps its bytes in memory up
// to its share, then in a file of the temporary folder, unseen by its users:
// the same bytes, sizes, truncation and growth; the file goes with it.
TEST_F(FileTest, ATemporaryMemoryFileMovesToTheTemporaryFolderBeyondItsShare) {
  TEngineFile f;
  f.SetInMemory(true);
  f.SetTemporary(true);
  f.SetFileName(Path("result.dat"));
  f.CreateFile();
  auto* memory = dynamic_cast<TMemoryFile*>(f.BaseFile());
  ASSERT_NE(memory, nullptr);
  const auto piece = Pattern(1 << 20);
  const int64_t pieces = TMemoryFile::SpillBytes / static_cast<int64_t>(piece.size());
  for (int64_t i = 0; i < pieces; ++i) f.Write(piece.data(), static_cast<int32_t>(piece.size()));
  EXPECT_FALSE(memory->Spilled());
  f.Write(piece.data(), 1000);
  ASSERT_TRUE(memory->Spilled());
  const std::string spill = memory->SpillName();
  EXPECT_TRUE(fs::exists(spill));
  EXPECT_EQ(memory->FileBufferSize(), 0);
  EXPECT_EQ(f.GetSize(), TMemoryFile::SpillBytes + 1000);
  // The bytes from before the move and after it read back.
  std::vector<uint8_t> back(piece.size());
  EXPECT_GE(f.Seek(3 * static_cast<int64_t>(piece.size()), SeekFromStart), 0);
  ASSERT_EQ(f.Read(back.data(), static_cast<int32_t>(back.size()), false), static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, piece);
  EXPECT_GE(f.Seek(TMemoryFile::SpillBytes, SeekFromStart), 0);
  ASSERT_EQ(f.Read(back.data(), 2000, true), 1000);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1000, piece.begin()));
  // Truncation and growth as ever: the grown bytes read as zeros.
  EXPECT_GE(f.Seek(100, SeekFromStart), 0);
  f.Write(nullptr, 0);
  EXPECT_EQ(f.GetSize(), 100);
  EXPECT_GE(f.Seek(5000, SeekFromStart), 0);
  f.Write(piece.data(), 10);
  EXPECT_EQ(f.GetSize(), 5010);
  EXPECT_GE(f.Seek(0, SeekFromStart), 0);
  ASSERT_EQ(f.Read(back.data(), 5010, false), 5010);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, piece.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + 100, back.begin() + 5000, [](uint8_t B) { return B == 0; }));
  EXPECT_TRUE(std::equal(back.begin() + 5000, back.begin() + 5010, piece.begin()));
  // The temporary file goes with its last handle.
  f.CloseFile();
  EXPECT_FALSE(fs::exists(spill));
}

// A flush the system refuses leaves the written bytes undurable: it is an
// error naming the file and carrying the system's error, never a silent
// success. A full disk says so; a write that falls short without a system
// error is the write error.
TEST_F(FileTest, FailedWritesAndFlushesRaiseTheSystemsErrorNamingTheFile) {
  TEngineFile f;
  f.SetFileName(Path("flush.dat"));
  f.CreateFile();
  f.Write("abc", 3);
  f.Flush();  // a flush that succeeds stays silent
  TOSHooksScope hooks({.FileFault = [](TFileTransfer T, int32_t, int64_t, int32_t) {
    return T == TFileTransfer::Flush ? TFileFault{.Error = oserr::IoDevice} : TFileFault{};
  }});
  try {
    f.Flush();
    ADD_FAILURE() << "a failed flush was reported as success";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_OSUNKNOWN);
    EXPECT_EQ(e.OSErrorCode(), oserr::IoDevice);
    EXPECT_EQ(e.ErrorTableName(), Path("flush.dat"));
    EXPECT_NE(e.Message().find("1117"), std::string::npos) << e.Message();
  }
  const struct {
    TFileFault Fault;
    uint16_t Code;
    int32_t OSError;
  } writes[] = {{{.Error = oserr::DiskFull}, KELVOR_WRITEERR, oserr::DiskFull},
                {{.MaxCount = 1}, KELVOR_WRITEERR, 0}};
  for (const auto& write : writes) {
    TOSHooksScope failing({.FileFault = [&](TFileTransfer T, int32_t, int64_t, int32_t) {
      return T == TFileTransfer::Write ? write.Fault : TFileFault{};
    }});
    try {
      f.Write("defg", 4);
      ADD_FAILURE() << "a failed write was reported as success";
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), write.Code);
      EXPECT_EQ(e.OSErrorCode(), write.OSError);
      EXPECT_EQ(e.ErrorTableName(), Path("flush.dat"));
    }
  }
}

// Files flushed together: memory files and unopened ones pass, each disk
// file's flush reaches the system, and a failure raises naming the first
// failed file in the list (a fault stops the list there, as flushing one
// after the other would).
TEST_F(FileTest, FilesFlushedTogetherRaiseForTheFirstThatFailed) {
  TEngineFile memory, unopened, a, b;
  memory.SetInMemory(true);
  memory.SetFileName(Path("memory.dat"));
  memory.CreateFile();
  unopened.SetFileName(Path("unopened.dat"));
  a.SetFileName(Path("a.dat"));
  b.SetFileName(Path("b.dat"));
  for (TEngineFile* file : {&memory, &a, &b}) {
    if (file != &memory) file->CreateFile();
    file->Write("abc", 3);
  }
  TEngineFile* const files[] = {&memory, &unopened, &a, &b};
  const int32_t aHandle = a.BaseFile()->FlushHandle();
  const int32_t bHandle = b.BaseFile()->FlushHandle();
  ASSERT_NE(aHandle, InvalidFileHandle);
  ASSERT_NE(bHandle, InvalidFileHandle);
  EXPECT_EQ(memory.BaseFile()->FlushHandle(), InvalidFileHandle);
  const struct {
    std::vector<int32_t> Failing;
    const char* Named;  // nullptr: no failure
    std::vector<int32_t> Offered;
  } cases[] = {{{}, nullptr, {aHandle, bHandle}},
               {{bHandle}, "b.dat", {aHandle, bHandle}},
               {{aHandle, bHandle}, "a.dat", {aHandle}}};
  for (const auto& c : cases) {
    std::vector<int32_t> offered;
    TOSHooksScope hooks({.FileFault = [&](TFileTransfer T, int32_t Handle, int64_t, int32_t) {
      if (T != TFileTransfer::Flush) return TFileFault{};
      offered.push_back(Handle);
      const bool fails = std::find(c.Failing.begin(), c.Failing.end(), Handle) != c.Failing.end();
      return fails ? TFileFault{.Error = oserr::IoDevice} : TFileFault{};
    }});
    try {
      TEngineFile::FlushTogether(files, std::size(files));
      EXPECT_EQ(c.Named, nullptr) << "a failed flush was reported as success";
    } catch (const EKELVOREngineError& e) {
      ASSERT_NE(c.Named, nullptr);
      EXPECT_EQ(e.ErrorCode(), KELVOR_OSUNKNOWN);
      EXPECT_EQ(e.OSErrorCode(), oserr::IoDevice);
      EXPECT_EQ(e.ErrorTableName(), Path(c.Named));
    }
    EXPECT_EQ(offered, c.Offered);
  }
}

// The lock list serves memory files only: a disk file never reserves it, a
// memory file reserves it at its first lock.
template <typename TFileKind>
class TLockListProbe : public TFileKind {
 public:
  using TFileKind::TFileKind;
  size_t LockCapacity() const { return this->FLocksList.capacity(); }
};

TEST_F(FileTest, LockListIsReservedOnlyByAMemoryFileThatLocks) {
  TLockListProbe<TPhysicalFile> disk;
  EXPECT_EQ(disk.LockCapacity(), 0u);
  TLockListProbe<TMemoryFile> memory;
  EXPECT_EQ(memory.LockCapacity(), 0u);
  ASSERT_TRUE(memory.Lock(100, 10));
  EXPECT_GE(memory.LockCapacity(), 8192u);
  EXPECT_FALSE(memory.Lock(105, 10));
  EXPECT_TRUE(memory.Unlock(100, 1));

  // Growing a full list keeps every entry and the new one's sorted place.
  for (int64_t i = 1; i <= 8192; ++i) ASSERT_TRUE(memory.Lock(i * 4, 2));
  ASSERT_TRUE(memory.Lock(1, 2));  // first place, on growth
  EXPECT_GT(memory.LockCapacity(), 8192u);
  EXPECT_FALSE(memory.Lock(2, 1));
  EXPECT_FALSE(memory.Lock(4, 1));
  EXPECT_TRUE(memory.Lock(3, 1));
  EXPECT_TRUE(memory.Unlock(1, 0));
  EXPECT_TRUE(memory.Unlock(8192 * 4, 0));
}

TEST_F(FileTest, ReadOnlyFilesOpenReadOnlyWhateverWasAsked) {
  {
    TEngineFile f;
    f.SetFileName(Path("ro.dat"));
    f.CreateFile();
    f.Write("abc", 3);
  }
  fs::permissions(Path("ro.dat"), fs::perms::owner_read | fs::perms::group_read);
  TEngineFile f;
  f.SetFileName(Path("ro.dat"));
  f.SetReadOnly(false);
  f.OpenFile();
  EXPECT_TRUE(f.ReadOnly());
  EXPECT_TRUE(f.MarkedReadOnly());
  EXPECT_EQ(ErrorOf([&] { f.Write("x", 1); }), KELVOR_OSEACCES);
  char c = 0;
  EXPECT_EQ(f.Read(&c, 1, false), 1);
  EXPECT_EQ(c, 'a');
}

TEST_F(FileTest, FurtherOpensOfAReadOnlyOpenAreReadOnlyToo) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    {
      TEngineFile f;
      f.SetInMemory(inMemory);
      f.SetFileName(Path("r.dat"));
      f.CreateFile();
      f.Write("abc", 3);
    }
    TEngineFile reader, writer;
    reader.SetInMemory(inMemory);
    writer.SetInMemory(inMemory);
    reader.SetFileName(Path("r.dat"));
    writer.SetFileName(Path("r.dat"));
    reader.SetReadOnly(true);
    reader.OpenFile();
    writer.SetReadOnly(false);
    writer.OpenFile();
    EXPECT_TRUE(writer.ReadOnly());
    if (!inMemory) {
      EXPECT_EQ(ErrorOf([&] { writer.Write("x", 1); }), KELVOR_OSEACCES);
    }
    // A read-only request on a writable file stays read-only for that handle only.
    reader.CloseFile();
    writer.CloseFile();
    writer.SetReadOnly(false);  // the last open left the actual mode here
    writer.OpenFile();
    EXPECT_FALSE(writer.ReadOnly());
    reader.OpenFile();
    EXPECT_TRUE(reader.ReadOnly());
    TEngineFile third;
    third.SetInMemory(inMemory);
    third.SetFileName(Path("r.dat"));
    third.OpenFile();
    EXPECT_FALSE(third.ReadOnly());
  }
}

}  // namespace
}  // namespace enginefile_test

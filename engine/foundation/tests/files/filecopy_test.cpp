// File copies: the compressed copy's layout byte by byte, embedded copies
// restored and skipped, whole-file copies by name with progress, damaged copies
// refused, compression levels bounded, and short transfers reported.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/filecopy.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/os.h"
#include "tempfolder.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace filecopy_test {
namespace {

using namespace kelvor;

// Compressible but not uniform.
std::vector<uint8_t> Contents(size_t Size) {
  // The generator starts from a fixed seed, so two calls give the same bytes and a shorter result
  // is a prefix of a longer one. A test that restores over older contents therefore has to notice
  // leftovers by the file's size, not by differing bytes.
  std::vector<uint8_t> bytes(Size);
  uint32_t x = 12345;
  for (size_t i = 0; i < Size; ++i) {
    x = x * 1103515245u + 12345u;
    // Of 64 bytes, 48 are letters from a to g and the last 16 are the generator's top byte, so the
    // data shrinks well but its chunks still have some substance to damage.
    bytes[i] = static_cast<uint8_t>((i % 64 < 48) ? 'a' + (i % 7) : (x >> 24));
  }
  return bytes;
}

// Reads four bytes, lowest first, as a signed number: FB FF FF FF gives -5. The top byte is
// widened to unsigned before its shift because 128 or more shifted by 24 does not fit an int. The
// caller must make sure that At + 3 lies inside the vector.
int32_t LE32(const std::vector<uint8_t>& B, size_t At) {
  return static_cast<int32_t>(B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) |
                              (static_cast<uint32_t>(B[At + 3]) << 24));
}

// Tests build their files with Make and compare them with All; Embed puts a copy between two
// markers, so that a copy starting or ending at the wrong byte shows up.
class Copies : public TTempFolderTest {
 protected:

  // A created file holding the bytes, left open at its end.
  std::unique_ptr<TEngineFile> Make(const std::string& Name, bool InMemory,
                                    const std::vector<uint8_t>& Bytes = {}) {
    auto file = std::make_unique<TEngineFile>();
    file->SetInMemory(InMemory);
    file->SetFileName(Path(Name));
    file->CreateFile();
    if (!Bytes.empty()) file->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    return file;
  }
  // Reads the file whole and leaves its position at the end, so a caller that goes on to read a
  // copy from the file must seek again first. An empty file skips the read.
  static std::vector<uint8_t> All(TEngineFile& File) {
    std::vector<uint8_t> bytes(static_cast<size_t>(File.GetSize()));
    EXPECT_GE(File.Seek(0, SeekFromStart), 0);
    if (!bytes.empty()) File.Read(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    return bytes;
  }
  // A memory file holding "HDR", a compressed (or plain) copy of `Source`, "END".
  std::unique_ptr<TEngineFile> Embed(const std::vector<uint8_t>& Source, uint8_t Level) {
    // The source handle stands at its end after Make, yet the copy holds the whole file: CopyTo
    // does not start from the source's position. The destination does count from its position,
    // which puts the copy right behind the three bytes of "HDR".
    auto from = Make("src.dat", true, Source);
    auto to = Make("backup.bak", true);
    to->Write("HDR", 3);
    from->CopyTo(*to, Level, nullptr, nullptr, 0);
    to->Write("END", 3);
    return to;
  }

  TEngineInstanceUser FEngine;
};

TEST_F(Copies, CompressedLayoutIsPinnedByteByByte) {
  const auto source = Contents(200000);
  auto backup = Embed(source, 6);
  const auto bytes = All(*backup);

  // 3 bytes of header, 17 of copy prefix (a 16-byte marker and one level byte) and 3 of trailer;
  // anything beyond that is chunk data.
  ASSERT_GT(bytes.size(), 3u + 17u + 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "HDR");
  // MD5 of "KELVOR_COMP".
  const uint8_t marker[16] = {0xd9, 0x03, 0xe7, 0x28, 0x0d, 0x42, 0x79, 0xa0,
                              0xb9, 0xe3, 0xdd, 0xae, 0x73, 0xf4, 0x8b, 0xfb};
  EXPECT_EQ(std::memcmp(bytes.data() + 3, marker, 16), 0);
  EXPECT_EQ(std::memcmp(&CompressedCopyMarker(), marker, 16), 0);
  // The level byte follows the marker: 3 + 16 = 19.
  EXPECT_EQ(bytes[19], 6);

  // Chunks: a 32-bit size, then a zlib stream of up to 65536 bytes of the file.
  size_t at = 20;
  std::vector<size_t> sizes;
  std::vector<uint8_t> restored;
  // Goes on while a four-byte size still fits before the trailer; at + 3 is that size's last byte.
  while (at + 3 < bytes.size() - 3) {
    const int32_t n = LE32(bytes, at);
    ASSERT_GT(n, 0);
    ASSERT_LE(at + 4 + static_cast<size_t>(n), bytes.size() - 3);
    EXPECT_EQ(bytes[at + 4] & 0x0F, 8);  // RFC 1950 header: deflate
    std::vector<uint8_t> out(65536);
    // uncompress takes the buffer's capacity here and puts the produced length in its place, so it
    // has to be set anew for the next chunk.
    uLongf outSize = out.size();
    ASSERT_EQ(uncompress(out.data(), &outSize, bytes.data() + at + 4, static_cast<uLong>(n)), Z_OK);
    sizes.push_back(outSize);
    restored.insert(restored.end(), out.begin(), out.begin() + static_cast<long>(outSize));
    at += 4 + static_cast<size_t>(n);
  }
  // The last chunk touches the trailer: the layout has no end mark, and a reader has to know the
  // uncompressed total to tell where to stop.
  EXPECT_EQ(at, bytes.size() - 3);
  // 3 * 65536 = 196608, which leaves 3392 of the 200000 bytes for the last chunk.
  EXPECT_EQ(sizes, (std::vector<size_t>{65536, 65536, 65536, 3392}));
  EXPECT_EQ(restored, source);

  // Restored from the embedded copy, and skipped to exactly its end.
  auto target = Make("restored.dat", true, Contents(300000));
  EXPECT_GE(backup->Seek(3, SeekFromStart), 0);
  // The count is the uncompressed size, not the length of the stored copy. CopyFrom is not told
  // the level and has to find the marker at the source's position, hence the seek to 3.
  target->CopyFrom(*backup, 200000, nullptr, nullptr, 0);
  // The target held 300000 bytes before, so equality also proves that the restore cut it down to
  // 200000.
  EXPECT_EQ(All(*target), source);
  EXPECT_EQ(backup->GetPos(), static_cast<int64_t>(bytes.size()) - 3);
  EXPECT_GE(backup->Seek(3, SeekFromStart), 0);
  target->SkipFrom(*backup, 200000);
  EXPECT_EQ(backup->GetPos(), static_cast<int64_t>(bytes.size()) - 3);
}

TEST_F(Copies, PlainEmbeddedCopiesAreTheBytesAsTheyAre) {
  const auto source = Contents(70000);
  auto backup = Embed(source, 0);
  const auto bytes = All(*backup);
  // 3 + 70000 + 3: a plain copy has neither marker nor level byte.
  ASSERT_EQ(bytes.size(), 70006u);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), bytes.begin() + 3));

  auto target = Make("restored.dat", true);
  EXPECT_GE(backup->Seek(3, SeekFromStart), 0);
  target->SkipFrom(*backup, 70000);
  EXPECT_EQ(backup->GetPos(), 70003);
  EXPECT_GE(backup->Seek(3, SeekFromStart), 0);
  target->CopyFrom(*backup, 70000, nullptr, nullptr, 0);
  EXPECT_EQ(All(*target), source);
  EXPECT_EQ(backup->GetPos(), 70003);
}

// Collects progress reports. Report is static because the copy calls take a plain function pointer
// and a separate context pointer, which comes back as Log; the object must outlive the copy.
struct TProgressLog {
  std::vector<uint16_t> Percents;
  AnsiString Name;
  static void Report(void* Log, const AnsiString& AName, uint16_t Percent) {
    static_cast<TProgressLog*>(Log)->Name = AName;
    static_cast<TProgressLog*>(Log)->Percents.push_back(Percent);
  }
};

TEST_F(Copies, WholeFilesByNameRoundTripWithProgress) {
  const auto source = Contents(300000);
  for (const bool inMemory : {false, true}) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{9}}) {
      SCOPED_TRACE(std::string(inMemory ? "memory" : "disk") + " level " + std::to_string(level));
      auto from = Make("from.dat", inMemory, source);
      TProgressLog out;
      // The 25 is the smallest step between reports, in percent; the first and the last report are
      // exempt from it.
      from->CopyToFile(Path("copy.cpy"), level, &out, &TProgressLog::Report, 25);
      EXPECT_EQ(out.Name, Path("from.dat"));
      ASSERT_GE(out.Percents.size(), 3u);
      EXPECT_EQ(out.Percents.front(), 0);
      EXPECT_EQ(out.Percents.back(), 100);
      EXPECT_TRUE(std::is_sorted(out.Percents.begin(), out.Percents.end()));
      // Leaves out the last report, since 100 comes however small the remaining step: 0, 43, 87,
      // 100 passes although the final step is 13.
      for (size_t i = 1; i + 1 < out.Percents.size(); ++i)
        EXPECT_GE(out.Percents[i], out.Percents[i - 1] + 25);

      // Into a larger file: it ends where the copy ends.
      auto into = Make("into.dat", inMemory, Contents(400000));
      TProgressLog in;
      // Neither level nor size is passed: a copy read by name is a whole file and has to tell both
      // by itself.
      into->CopyFromFile(Path("copy.cpy"), &in, &TProgressLog::Report, 0);
      EXPECT_EQ(in.Name, Path("into.dat"));
      EXPECT_EQ(in.Percents.front(), 0);
      EXPECT_EQ(in.Percents.back(), 100);
      EXPECT_EQ(All(*into), source);

      // The copy is closed: it can be deleted, and the source is still in use.
      TEngineFile copy;
      // The copy is looked for among files of the source's kind: copying a memory file by name
      // gives a memory file.
      copy.SetInMemory(inMemory);
      copy.SetFileName(Path("copy.cpy"));
      copy.DeleteFile();
      EXPECT_FALSE(copy.Exists());
      // "into.dat" is still open through its own handle, so it must not be overwritten as a
      // destination.
      EXPECT_EQ(ErrorOf([&] { from->CopyToFile(Path("into.dat"), level, nullptr, nullptr, 0); }),
                KELVOR_OSEACCES);
      // Both handles are closed before the deletes, because a file in use cannot be deleted, and
      // the next round creates the same names again.
      from->CloseFile();
      into->CloseFile();
      from->DeleteFile();
      into->DeleteFile();
    }
  }
}

TEST_F(Copies, CompressionLevelsOutsideOneToNineAreRefused) {
  auto from = Make("from.dat", true, Contents(1000));
  auto to = Make("to.dat", true);
  for (const uint8_t level : {uint8_t{10}, uint8_t{255}}) {
    EXPECT_EQ(ErrorOf([&] { from->CopyTo(*to, level, nullptr, nullptr, 0); }), KELVOR_COMPRESS);
    EXPECT_EQ(ErrorOf([&] { from->CopyToFile(Path("n.cpy"), level, nullptr, nullptr, 0); }),
              KELVOR_COMPRESS);
    // The level has to be checked before the destination is created, or a refused copy would leave
    // an empty file behind.
    EXPECT_FALSE(FileRegistryOf(GetDataEngine()).FileExists(Path("n.cpy"), true, false));
  }
  // Nothing was written, not even the marker.
  EXPECT_EQ(to->GetSize(), 0);
}

TEST_F(Copies, CompressionGoesThroughTheEngineHook) {
  auto from = Make("from.dat", true, Contents(1000));
  auto to = Make("to.dat", true);
  auto& hooks = GetDataEngine().Hooks();
  // An exception out of the host's callback must not reach the caller as it is; the copy turns it
  // into its own compression error, naming the file CopyTo was called on.
  hooks.SetCompressCallback(nullptr, [](void*, const void*, int32_t, uint8_t, void*&, int32_t&) {
    throw std::runtime_error("host compression failed");
  });
  EXPECT_EQ(ErrorOf([&] { from->CopyTo(*to, 6, nullptr, nullptr, 0); }), KELVOR_COMPRESS);
  EXPECT_EQ(GetDataEngine().LastErrorTableName(), Path("from.dat"));
  // Null callbacks bring back the engine's own compression, as the copy below shows.
  hooks.SetCompressCallback(nullptr, nullptr);
  // The failed copy may have moved the destination, so the next one is made to start at byte 0,
  // where the restore will look for the marker.
  EXPECT_GE(to->Seek(0, SeekFromStart), 0);
  from->CopyTo(*to, 6, nullptr, nullptr, 0);
  EXPECT_GE(to->Seek(0, SeekFromStart), 0);
  hooks.SetDecompressCallback(nullptr, [](void*, const void*, int32_t, void*&, int32_t&) {
    throw std::runtime_error("host decompression failed");
  });
  auto back = Make("back.dat", true);
  // The error names the file being restored, not the one holding the copy.
  EXPECT_EQ(ErrorOf([&] { back->CopyFrom(*to, 1000, nullptr, nullptr, 0); }), KELVOR_UNCOMPRESS);
  EXPECT_EQ(GetDataEngine().LastErrorTableName(), Path("back.dat"));
  hooks.SetDecompressCallback(nullptr, nullptr);
}

TEST_F(Copies, DamagedCompressedCopiesAreRefused) {
  const auto source = Contents(200000);
  const auto good = All(*Embed(source, 6));
  // 3 bytes of "HDR", 16 of marker and 1 of level come before the first chunk's size.
  const size_t firstChunk = 20;
  const int32_t firstSize = LE32(good, firstChunk);
  // Steps over the first chunk's four size bytes and its stream, so secondChunk - 1 is the last
  // byte of that stream's zlib checksum.
  const size_t secondChunk = firstChunk + 4 + static_cast<size_t>(firstSize);

  struct TCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Damage;
    int64_t TotalBytes;
    uint16_t Error;
  };
  // Gives back a function that overwrites a chunk size, lowest byte first: 131073 becomes 01 00 02
  // 00. Position and value are captured by copy because the function runs after setSize has
  // returned.
  auto setSize = [](size_t At, int32_t N) {
    return [At, N](std::vector<uint8_t>& B) {
      for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(static_cast<uint32_t>(N) >> (8 * i));
    };
  };
  // A size of 131072 is the largest accepted, so it gets as far as the read and fails there, while
  // 131073 is refused outright. The last two cases leave the data whole and change the expected
  // total: with 100000 the second chunk brings the output to 131072, too much; with 250000 the
  // data runs out at 200000.
  const std::vector<TCase> cases = {
      {"flipped data byte", [&](auto& B) { B[firstChunk + 4 + 100] ^= 0x5A; }, 200000, KELVOR_UNCOMPRESS},
      {"flipped checksum", [&](auto& B) { B[secondChunk - 1] ^= 0x01; }, 200000, KELVOR_UNCOMPRESS},
      {"size beyond 131072", setSize(firstChunk, 131073), 200000, KELVOR_UNCOMPRESS},
      {"negative size", setSize(firstChunk, -5), 200000, KELVOR_UNCOMPRESS},
      {"zero size before the end", setSize(secondChunk, 0), 200000, KELVOR_UNCOMPRESS},
      {"size past the data", setSize(secondChunk, 131072), 200000, KELVOR_READERR},
      {"more output than expected", [](auto&) {}, 100000, KELVOR_UNCOMPRESS},
      {"copy ends early", [](auto&) {}, 250000, KELVOR_READERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto bytes = good;
    bytes.erase(bytes.end() - 3, bytes.end());  // no trailer: the copy runs to the end of the file
    c.Damage(bytes);
    auto backup = Make("damaged.bak", true, bytes);
    auto target = Make("target.dat", true);
    EXPECT_GE(backup->Seek(3, SeekFromStart), 0);
    EXPECT_EQ(ErrorOf([&] { target->CopyFrom(*backup, c.TotalBytes, nullptr, nullptr, 0); }), c.Error);
    EXPECT_EQ(GetDataEngine().LastErrorTableName(), Path("target.dat"));
    EXPECT_GE(backup->Seek(3, SeekFromStart), 0);
    // A skip must report the same errors as a restore. That obliges it to unpack the chunks, since
    // hopping from size to size would miss a flipped data or checksum byte.
    EXPECT_EQ(ErrorOf([&] { target->SkipFrom(*backup, c.TotalBytes); }), c.Error);
    backup->CloseFile();
    target->CloseFile();
    backup->DeleteFile();
    target->DeleteFile();
  }

  // A whole damaged copy by name, likewise.
  auto bytes = good;
  bytes.erase(bytes.begin(), bytes.begin() + 3);
  bytes.erase(bytes.end() - 3, bytes.end());
  // Without "HDR" the first chunk's size sits at 17, so this hits a byte 50 into its stream, at
  // 71.
  bytes[firstChunk - 3 + 4 + 50] ^= 0x33;
  Make("bad.cpy", false, bytes)->CloseFile();
  auto target = Make("t2.dat", false);
  EXPECT_EQ(ErrorOf([&] { target->CopyFromFile(Path("bad.cpy"), nullptr, nullptr, 0); }),
            KELVOR_UNCOMPRESS);
  // The source was closed again on the way out.
  TEngineFile bad;
  bad.SetFileName(Path("bad.cpy"));
  // The delete would be refused if the failed copy had kept its handle on the file.
  bad.DeleteFile();
}

// Makes transfers of one kind come back short (or fail) while it lives.
class TShortTransfers {
 public:
  // Both arguments are captured by copy, as the hook goes on being called after the constructor
  // returns. Transfers of another kind get a default fault, which changes nothing.
  TShortTransfers(TFileTransfer Kind, bool Fail)
      : FScope(TOSHooks{{}, {}, [Kind, Fail](TFileTransfer T, int32_t, int64_t, int32_t Count) {
                          TFileFault fault;
                          if (T != Kind) return fault;
                          if (Fail)
                            fault.Error = oserr::IoDevice;
                          else
                            fault.MaxCount = Count > 1 ? Count / 2 : 0;
                          // A short transfer moves half of what was asked, 100 becoming 50, and a
                          // single byte becomes none, so a retry for the rest cannot creep to
                          // completion.
                          return fault;
                        }}) {}

 private:
  // Holds the hook in place; the fault ends with the object, which is why the tests below wrap it
  // in its own block.
  TOSHooksScope FScope;
};

TEST_F(Copies, ShortOrFailedTransfersFailTheCopy) {
  const auto source = Contents(150000);
  for (const bool fail : {false, true}) {
    for (const uint8_t level : {uint8_t{0}, uint8_t{6}}) {
      SCOPED_TRACE(std::string(fail ? "failing" : "short") + " level " + std::to_string(level));
      // Reads of a disk source.
      auto diskFrom = Make("from.dat", false, source);
      auto memoryTo = Make("to.dat", true);
      {
        TShortTransfers faults(TFileTransfer::Read, fail);
        // A short read and a failed one must end in the same error: a copy that took a short read
        // for the end of the source would lose data silently.
        EXPECT_EQ(ErrorOf([&] { diskFrom->CopyTo(*memoryTo, level, nullptr, nullptr, 0); }),
                  KELVOR_READERR);
        EXPECT_EQ(GetDataEngine().LastErrorTableName(), Path("from.dat"));
        EXPECT_EQ(ErrorOf([&] {
                    diskFrom->CopyToFile(Path("x.cpy"), level, nullptr, nullptr, 0);
                  }),
                  KELVOR_READERR);
      }
      // Writes to a disk destination.
      auto memoryFrom = Make("m.dat", true, source);
      auto diskTo = Make("d.dat", false);
      {
        TShortTransfers faults(TFileTransfer::Write, fail);
        EXPECT_EQ(ErrorOf([&] { memoryFrom->CopyTo(*diskTo, level, nullptr, nullptr, 0); }),
                  KELVOR_WRITEERR);
      }
      // Reads of an embedded copy on disk, and writes of its restoration to disk.
      EXPECT_GE(diskTo->Seek(0, SeekFromStart), 0);
      // Empties the destination, as the failed copy may have left part of its output there. The
      // good copy then starts at byte 0, so that the same file also serves as a copy read by name.
      diskTo->Write(nullptr, 0);
      memoryFrom->CopyTo(*diskTo, level, nullptr, nullptr, 0);
      auto restored = Make("r.dat", true);
      auto diskRestored = Make("dr.dat", false);
      {
        TShortTransfers faults(TFileTransfer::Read, fail);
        EXPECT_GE(diskTo->Seek(0, SeekFromStart), 0);
        EXPECT_EQ(ErrorOf([&] { restored->CopyFrom(*diskTo, 150000, nullptr, nullptr, 0); }),
                  KELVOR_READERR);
        EXPECT_EQ(ErrorOf([&] {
                    // The open is refused before any read takes place, so the read fault plays no
                    // part in this error.
                    diskRestored->CopyFromFile(Path("d.dat"), nullptr, nullptr, 0);
                  }),
                  KELVOR_OSEACCES);  // still open here
      }
      // With the handle gone the copy can be opened by name, and the faults below reach its
      // transfers.
      diskTo->CloseFile();
      {
        TShortTransfers faults(TFileTransfer::Read, fail);
        EXPECT_EQ(ErrorOf([&] {
                    diskRestored->CopyFromFile(Path("d.dat"), nullptr, nullptr, 0);
                  }),
                  KELVOR_READERR);
      }
      {
        TShortTransfers faults(TFileTransfer::Write, fail);
        EXPECT_EQ(ErrorOf([&] {
                    diskRestored->CopyFromFile(Path("d.dat"), nullptr, nullptr, 0);
                  }),
                  KELVOR_WRITEERR);
      }
      // Without faults everything works again and nothing stayed locked.
      diskRestored->CopyFromFile(Path("d.dat"), nullptr, nullptr, 0);
      // The failed attempts wrote to this target too; the good restore has to replace whatever
      // they left.
      EXPECT_EQ(All(*diskRestored), source);
      for (auto* f : {diskFrom.get(), memoryTo.get(), memoryFrom.get(), restored.get(),
                      diskRestored.get()}) {
        f->CloseFile();
        f->DeleteFile();
      }
      // This handle was closed above, so it is left out of the loop.
      diskTo->DeleteFile();
      // A failed copy by name may or may not leave its destination behind; a leftover is removed
      // before the next round uses the name.
      if (FileRegistryOf(GetDataEngine()).FileExists(Path("x.cpy"), false, false)) {
        TEngineFile x;
        x.SetFileName(Path("x.cpy"));
        x.DeleteFile();
      }
    }
  }
}

}  // namespace
}  // namespace filecopy_test

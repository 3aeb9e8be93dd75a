// The file registries: one object per name whatever its case, creation, opening,
// closing, renaming and deleting of files in use and not, temporary files and
// names, and the memory registry's name listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/fileregistry.h"
#include "foundation/os/os.h"
#include "tempfolder.h"

namespace fs = std::filesystem;

namespace fileregistry_test {
namespace {

using namespace kelvor;

// Each test drives the registry that FileRegistryOf returns for the fixture's engine, using names
// inside the test's own folder. A successful create or open answers a positive handle and sets a
// TBaseFile pointer; CloseFile needs both, plus the same memory flag. Disk and memory files go
// through the same calls, so several tests run their steps in a loop, once per kind, with
// SCOPED_TRACE naming the kind that failed. The order of closes matters throughout, because a file
// counts as in use until its last handle is closed.
constexpr int32_t InUse = -static_cast<int32_t>(KELVOR_OSEACCES);
// Failures come back as negated error codes, so a handle and an error share one int32_t and the
// sign tells them apart. The cast precedes the minus to keep the negation signed.
constexpr int32_t Missing = -static_cast<int32_t>(KELVOR_OSENOENT);

class Registry : public TTempFolderTest {
 protected:
  TFileRegistry& Files() { return FileRegistryOf(FEngine.Engine()); }

  // Opens shared and non-temporary unless told otherwise, and drops the marked and read-only
  // results, which no test here looks at.
  int32_t Open(const AnsiString& Name, bool Memory, TBaseFile*& File, bool Exclusive = false,
               bool Temporary = false) {
    bool marked = false;
    bool readOnly = false;
    return Files().OpenFile(Name, File, marked, readOnly,
                            {.IsMemory = Memory, .IsExclusive = Exclusive, .IsTemporary = Temporary});
  }
  // Writes behind the registry's back, so the file exists on disk with no registered object. The
  // unnamed stream is destroyed at the end of the statement, which flushes and closes it before
  // the test goes on.
  void WriteDisk(const std::string& Name, const std::string& Contents) {
    std::ofstream(Path(Name), std::ios::binary) << Contents;
  }

  TEngineInstanceUser FEngine;
};

TEST_F(Registry, LookupsIgnoreCaseAndTheDelimiterKind) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    TBaseFile* created = nullptr;
    const int32_t h1 = Files().CreateFile(Path("Mixed.Dat"), created, {.IsMemory = memory});
    ASSERT_GT(h1, 0);
    size_t pos = 0;
    {
      // FindFile runs with the list's section held; the block ends before FileExists and
      // CloseFile, which are called without it.
      std::lock_guard guard(Files().List(memory).Section());
      EXPECT_TRUE(Files().FindFile(Path("MIXED.DAT"), memory, pos));
      EXPECT_TRUE(Files().FindFile(Path("mixed.dat"), memory, pos));
      // One letter short of the registered name: a mere prefix must not match.
      EXPECT_FALSE(Files().FindFile(Path("mixed.da"), memory, pos));
    }
    EXPECT_TRUE(Files().FileExists(Path("mIxEd.dAt"), memory, false));
    AnsiString backslashed = Path("MIXED.DAT");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_TRUE(Files().FileExists(backslashed, memory, false));
    // The name keeps the case it was created with.
    EXPECT_EQ(created->FileName(), Path("Mixed.Dat"));
    EXPECT_EQ(Files().CloseFile(created, memory, h1), 0);
  }
  // Case and delimiter differ at once here, and the names still compare equal.
  EXPECT_EQ(CompareFileNames("a\\B.dat", "A/b.DAT"), 0);
  EXPECT_LT(CompareFileNames("a.dat", "b.dat"), 0);
}

TEST_F(Registry, CreatingAFileInUseIsRefusedAndLaterRecreatesItEmpty) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    TBaseFile* file = nullptr;
    const int32_t h = Files().CreateFile(Path("c.dat"), file, {.IsMemory = memory});
    ASSERT_GT(h, 0);
    // Creation gives exclusive use although the options never asked for it.
    EXPECT_TRUE(file->Exclusive());
    ASSERT_EQ(file->Write(h, "hello", 5), 5);
    TBaseFile* again = nullptr;
    EXPECT_EQ(Files().CreateFile(Path("C.DAT"), again, {.IsMemory = memory}), InUse);
    // A refused create still hands out the registered object, so a non-null pointer is no sign of
    // success; only the result is.
    EXPECT_EQ(again, file);
    ASSERT_EQ(Files().CloseFile(file, memory, h), 0);
    // A handle closes once; a second close no longer finds it.
    EXPECT_EQ(Files().CloseFile(file, memory, h), Missing);

    const int32_t h2 = Files().CreateFile(Path("c.dat"), again, {.IsMemory = memory});
    ASSERT_GT(h2, 0);
    // The five bytes written before are gone, also for the memory file, whose contents would
    // otherwise outlive the close.
    EXPECT_EQ(again->FileSize(), 0);
    EXPECT_EQ(Files().CloseFile(again, memory, h2), 0);
  }
}

TEST_F(Registry, SharedOpensShareOneObjectAndExclusiveOnesAreRefused) {
  WriteDisk("o.dat", "data");
  TBaseFile* a = nullptr;
  TBaseFile* b = nullptr;
  TBaseFile* c = nullptr;
  const int32_t ha = Open(Path("o.dat"), false, a);
  const int32_t hb = Open(Path("O.dat"), false, b);
  ASSERT_GT(ha, 0);
  ASSERT_GT(hb, 0);
  EXPECT_EQ(a, b);
  // One object serves both opens, but each has its own handle and must be closed with it.
  EXPECT_NE(ha, hb);
  EXPECT_EQ(Open(Path("o.dat"), false, c, true), InUse);
  EXPECT_EQ(Files().CloseFile(a, false, ha), 0);
  EXPECT_EQ(Files().CloseFile(b, false, hb), 0);
  // The last close unregistered the disk file; an exclusive open works again.
  const int32_t hc = Open(Path("o.dat"), false, c, true);
  ASSERT_GT(hc, 0);
  // The refusal works both ways: a shared open fails while an exclusive one is held.
  EXPECT_EQ(Open(Path("o.dat"), false, a), InUse);
  EXPECT_EQ(Files().CloseFile(c, false, hc), 0);

  EXPECT_EQ(Open(Path("absent.dat"), false, a), Missing);
  // Finding no file leaves the pointer null, unlike a create refused because the file is in use.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(Open(Path("absent.dat"), true, a), Missing);
}

TEST_F(Registry, LastCloseDeletesTemporaryFilesAndKeepsMemoryTables) {
  TBaseFile* file = nullptr;
  int32_t h = Files().CreateFile(Path("tmp.dat"), file, {.IsTemporary = true});
  ASSERT_GT(h, 0);
  EXPECT_TRUE(fs::exists(Path("tmp.dat")));
  EXPECT_EQ(Files().CloseFile(file, false, h), 0);
  EXPECT_FALSE(fs::exists(Path("tmp.dat")));

  h = Files().CreateFile(Path("mtmp.dat"), file, {.IsMemory = true, .IsTemporary = true});
  ASSERT_GT(h, 0);
  EXPECT_EQ(Files().CloseFile(file, true, h), 0);
  EXPECT_FALSE(Files().FileExists(Path("mtmp.dat"), true, false));

  h = Files().CreateFile(Path("table.dat"), file, {.IsMemory = true});
  ASSERT_EQ(file->Write(h, "kept", 4), 4);
  EXPECT_EQ(Files().CloseFile(file, true, h), 0);
  EXPECT_TRUE(Files().FileExists(Path("table.dat"), true, false));
  TBaseFile* again = nullptr;
  h = Open(Path("TABLE.dat"), true, again);
  ASSERT_GT(h, 0);
  // The same pointer shows that the object stayed registered after its last close and was not
  // rebuilt.
  EXPECT_EQ(again, file);
  char buf[4];
  // The new handle starts reading at the beginning, although the earlier one had written four
  // bytes.
  EXPECT_EQ(again->Read(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "kept");
  EXPECT_EQ(Files().CloseFile(again, true, h), 0);
}

TEST_F(Registry, RenameAndDeleteOfFilesInUseAreRefused) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    TBaseFile* a = nullptr;
    TBaseFile* b = nullptr;
    const int32_t ha = Files().CreateFile(Path("a.dat"), a, {.IsMemory = memory});
    const int32_t hb = Files().CreateFile(Path("b.dat"), b, {.IsMemory = memory});
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    EXPECT_EQ(Files().RenameFile(Path("a.dat"), memory, Path("c.dat")), InUse);
    EXPECT_EQ(Files().DeleteFile(Path("a.dat"), memory), InUse);
    EXPECT_EQ(Files().CloseFile(a, memory, ha), 0);
    // The target name is registered (and open).
    EXPECT_EQ(Files().RenameFile(Path("a.dat"), memory, Path("B.DAT")), InUse);
    EXPECT_EQ(Files().CloseFile(b, memory, hb), 0);
    // With both files closed the rename goes through, but to a fresh name, since b.dat still
    // exists until it is deleted below.
    EXPECT_EQ(Files().RenameFile(Path("a.dat"), memory, Path("c.dat")), 0);
    EXPECT_FALSE(Files().FileExists(Path("a.dat"), memory, false));
    EXPECT_TRUE(Files().FileExists(Path("C.dat"), memory, false));
    EXPECT_EQ(Files().DeleteFile(Path("c.dat"), memory), 0);
    EXPECT_FALSE(Files().FileExists(Path("c.dat"), memory, false));
    EXPECT_EQ(Files().DeleteFile(Path("b.dat"), memory), 0);
  }
  EXPECT_EQ(Files().DeleteFile(Path("none.dat"), true), Missing);
  EXPECT_EQ(Files().RenameFile(Path("none.dat"), true, Path("x.dat")), Missing);
  EXPECT_EQ(Files().DeleteFile(Path("none.dat"), false), Missing);
}

TEST_F(Registry, UnregisteredDiskFilesMoveOnDiskButNeverOverAnother) {
  WriteDisk("old.dat", "1");
  WriteDisk("other.dat", "2");
  EXPECT_EQ(Files().RenameFile(Path("old.dat"), false, Path("new.dat")), 0);
  EXPECT_TRUE(fs::exists(Path("new.dat")));
  EXPECT_FALSE(fs::exists(Path("old.dat")));
  // The target is not registered, yet its presence on disk is enough to refuse, and the source
  // must stay where it was.
  EXPECT_EQ(Files().RenameFile(Path("new.dat"), false, Path("other.dat")), InUse);
  EXPECT_TRUE(fs::exists(Path("new.dat")));
}

TEST_F(Registry, TemporaryNames) {
  // At most five leading digits of the number are kept, then the attempt counter is appended:
  // 123456789 with 0 gives 12345 and 0.
  EXPECT_EQ(TempFileNameCandidate("/t", 123456789, 0, ".dat"), "/t/123450.dat");
  // The sign is dropped, and a folder that already ends in a delimiter gets no second one.
  EXPECT_EQ(TempFileNameCandidate("/t/", -123456789, 1, ".dat"), "/t/123451.dat");
  // A short number is not padded: 42 with attempt 10 gives 4210.
  EXPECT_EQ(TempFileNameCandidate("/t", 42, 10, ".idx"), "/t/4210.idx");

  const AnsiString first = Files().GetTempFileName(FFolder, ".dat", false, false);
  // WriteDisk adds the folder itself, so only the last part of the name is passed.
  WriteDisk(fs::path(first).filename().string(), "taken");
  const AnsiString second = Files().GetTempFileName(FFolder, ".dat", false, false);
  EXPECT_NE(first, second);

  // Creation never replaces a file: the taken name is skipped.
  AnsiString name;
  TBaseFile* file = nullptr;
  const int32_t h = Files().CreateTempFile(FFolder, ".dat", false, false, name, file);
  ASSERT_GT(h, 0);
  // Asking for a name reserves nothing, so the creation arrives at the same free name again.
  EXPECT_EQ(name, second);
  EXPECT_TRUE(file->Temporary());
  EXPECT_EQ(Files().CloseFile(file, false, h), 0);
  EXPECT_FALSE(fs::exists(name));
  std::ifstream kept(first);
  std::string contents;
  kept >> contents;
  EXPECT_EQ(contents, "taken");

  // A temporary creation never empties a file that exists on disk.
  EXPECT_EQ(Files().CreateFile(first, file, {.IsTemporary = true}), InUse);
  // Tells this refusal, caused by a file on disk, from one caused by a registered object in use.
  EXPECT_EQ(LastOSError(), oserr::AlreadyExists);
  EXPECT_EQ(fs::file_size(first), 5u);

  const int32_t hm = Files().CreateTempFile(FFolder, ".dat", true, false, name, file);
  ASSERT_GT(hm, 0);
  EXPECT_TRUE(file->IsMemory());
  EXPECT_EQ(Files().CloseFile(file, true, hm), 0);
}

TEST_F(Registry, MemoryFileNamesMatchTheMaskWithOrWithoutPathAndExtension) {
  for (const char* name : {"Alpha.dat", "beta.DAT", "gamma.idx"}) {
    TBaseFile* file = nullptr;
    const int32_t h = Files().CreateFile(Path(name), file, {.IsMemory = true});
    ASSERT_GT(h, 0);
    // These files are not temporary, so they stay registered and can be listed after closing.
    Files().CloseFile(file, true, h);
  }
  // The old entry must vanish: each listing replaces the vector's contents.
  std::vector<AnsiString> names{"stale"};
  Files().GetFileNames(Path("*.dat"), names, {.IsMemory = true});
  // The mask ignores case, so beta.DAT matches, while the names keep their own case.
  EXPECT_EQ(names, (std::vector<AnsiString>{"Alpha", "beta"}));
  Files().GetFileNames(Path("*.dat"), names, {.IsMemory = true, .IncludeExtensions = true});
  EXPECT_EQ(names, (std::vector<AnsiString>{"Alpha.dat", "beta.DAT"}));
  Files().GetFileNames(Path("GAM*.*"), names, {.IsMemory = true, .IncludePath = true});
  // Path and extension are chosen separately: the folder is put in front and .idx is still left
  // off.
  EXPECT_EQ(names, (std::vector<AnsiString>{Path("gamma")}));
  Files().GetFileNames(Path("*"), names, {.IsMemory = true, .IncludePath = true, .IncludeExtensions = true});
  EXPECT_EQ(names.size(), 3u);

  WriteDisk("disk1.dat", "x");
  WriteDisk("disk2.idx", "x");
  Files().GetFileNames(Path("*.DAT"), names, {.IncludePath = true, .IncludeExtensions = true});
  // For disk files the bare name comes back even with IncludePath set, and the memory files
  // matching the mask are not mixed in.
  EXPECT_EQ(names, (std::vector<AnsiString>{"disk1.dat"}));
}

}  // namespace
}  // namespace fileregistry_test

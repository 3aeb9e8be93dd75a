// The database lock file: its byte layout, the exact bytes of every lock for
// both large-file settings, exclusion between lock owners in one process and
// across processes, several processes entering tables at once, stale locks of
// a killed process, and the retry and failure paths with injected sleeps.
#include "foundation/tables/lockfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/enginefile.h"
#include "foundation/os/os.h"
#include "namedlocks.h"
#include "process_helper.h"
#include "testsupport.h"

// Each test opens one or more lock owners on a fresh folder, drives them through the engine's own
// calls, and then checks the result from outside: the raw bytes of the file, a probe with its own
// handle, or a helper process. The lock and read slot hooks and the sleep recorder are scoped
// objects, so a test sets them before the calls they are meant to steer. Expected bytes and ranges
// are worked out here rather than asked of the engine, which keeps the two sides independent.
extern char** environ;

using kelvor::testing::ReleaseNamedLock;
using kelvor::testing::TakeNamedLock;
namespace fs = std::filesystem;

namespace lockfile_test {
namespace {

using namespace ::kelvor;

using TBytes = std::vector<uint8_t>;

// Appends the value low byte first, so INT32_MAX becomes FF FF FF 7F. Going through uint32_t keeps
// the shifts well defined for negative counts.
void PutInt32(TBytes& Bytes, int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  for (int shift = 0; shift < 32; shift += 8) Bytes.push_back(static_cast<uint8_t>(v >> shift));
}

// A lock file as the format lays it out, built independently of the code.
TBytes LockFileBytes(int32_t UpdateCount, const std::vector<std::string>& Names) {
  // The list size counts its own four bytes, then one length byte plus the characters of each
  // name. Alpha, Beta and Gamma give 4 + 6 + 5 + 6 = 21; the update count in front is not part of
  // it.
  int32_t listSize = 4;
  for (const auto& n : Names) listSize += 1 + static_cast<int32_t>(n.size());
  TBytes bytes;
  PutInt32(bytes, UpdateCount);
  PutInt32(bytes, listSize);
  for (const auto& n : Names) {
    // The length has a single byte, so callers must pass names of at most 255 characters; a longer
    // one would wrap here while its characters were still written in full.
    bytes.push_back(static_cast<uint8_t>(n.size()));
    bytes.insert(bytes.end(), n.begin(), n.end());
  }
  return bytes;
}

// Builds an expected list of sleeps: Repeat(4, 7) is four waits of 7 ms.
std::vector<uint32_t> Repeat(size_t Count, uint32_t Value) {
  return std::vector<uint32_t>(Count, Value);
}

// A handle of its own on a disk file that holds single bytes, as another lock
// owner would; a byte it cannot take is held by someone else.
class TProbe {
 public:
  explicit TProbe(const std::string& Path) : FFile(OpenFileHandle(Path, {})) {}
  // Gives back what is still held when an assertion leaves a test early. The body runs before
  // FFile is destroyed, so the handle is still open for these unlocks.
  ~TProbe() {
    for (const auto& [first, length] : FHeld) UnlockFileRange(FFile.Handle(), first, length);
  }
  bool IsOpen() const { return FFile.IsOpen(); }
  // Only a range that was really obtained goes into FHeld, so the destructor never unlocks one
  // that was refused.
  bool Hold(int64_t First, int64_t Length = 1) {
    if (!LockFileRange(FFile.Handle(), First, Length)) return false;
    FHeld.emplace_back(First, Length);
    return true;
  }
  // Needs the same first byte and length as the matching Hold. A different pair would be unlocked
  // but not found in FHeld, and the original entry would stay there for the destructor.
  void Release(int64_t First, int64_t Length = 1) {
    UnlockFileRange(FFile.Handle(), First, Length);
    std::erase(FHeld, std::pair<int64_t, int64_t>(First, Length));
  }
  // True when some other owner holds the byte.
  bool Taken(int64_t Byte) {
    // Tests by taking the byte for a moment, so a free byte is free again on return and FHeld is
    // not involved. Meant for bytes this probe does not hold itself, as the unlock below would not
    // update FHeld.
    if (!LockFileRange(FFile.Handle(), Byte, 1)) return true;
    UnlockFileRange(FFile.Handle(), Byte, 1);
    return false;
  }

 private:
  TFile FFile;
  std::vector<std::pair<int64_t, int64_t>> FHeld;
};

// ---------------------------------------------------------------------------
// Helper processes
// ---------------------------------------------------------------------------

// The lock-file helper program, run with pipes and bounded waits.
class THelper : public kelvor::testing::THelper {
 public:
  // Fixes the program, so a test passes only the command and its arguments, such as hold, folder,
  // table, lock and slot.
  explicit THelper(std::vector<std::string> Args) : kelvor::testing::THelper("lockfile_helper", std::move(Args)) {}
};

// ---------------------------------------------------------------------------
// Fixture
// ---------------------------------------------------------------------------

class LockFileTest : public ::testing::Test {
 protected:
  // Runs after construction, so the virtual LargeFiles() already reaches the override of a derived
  // fixture; a call from the constructor would not.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvor-locks-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string and
    // the folder name is taken from it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The trailing slash matters: LockPath() and the data file paths are made by plain appending.
    FFolder = pattern + "/";
    Engine().SetLargeFileSupport(LargeFiles());
    Engine().Initialize("kelvor.lck");
  }
  // Owners that are local to a test body are gone by now, so the engine is reset with their files
  // closed. The folder goes last, and the error_code overload keeps a failed removal from
  // throwing.
  void TearDown() override {
    Engine().Reset();
    std::error_code ignored;
    fs::remove_all(FFolder, ignored);
  }
  virtual bool LargeFiles() const { return false; }

  TDataEngine& Engine() { return FEngine.Engine(); }
  std::string LockPath() const { return FFolder + "kelvor.lck"; }

  // Opens a new lock owner on the test folder. Names is what the folder listing would report and
  // counts only when the list has to be made; when the file already holds a good list, that list
  // wins.
  std::unique_ptr<TDataDirectoryLocks> OpenLocks(std::vector<AnsiString> Names = {}) {
    auto locks = std::make_unique<TDataDirectoryLocks>(Engine(), nullptr, FFolder, false, "DB");
    locks->Open([Names](std::vector<AnsiString>& List) { List = Names; });
    return locks;
  }

  // Must stay above FNoLockRetries: members are built in declaration order, and the scope below
  // takes a reference to this engine. Destruction runs the other way, so the scope ends while the
  // engine still exists.
  TEngineInstanceUser FEngine;
  TLockRetriesScope FNoLockRetries{FEngine.Engine()};  // a lock left behind fails at once
  std::string FFolder;
};

// ---------------------------------------------------------------------------
// Lock file layout
// ---------------------------------------------------------------------------

TEST_F(LockFileTest, NewLockFileListsTheFolderTablesInListingOrder) {
  auto locks = OpenLocks({"Alpha", "Beta", "Gamma"});
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(1, {"Alpha", "Beta", "Gamma"}));
  // Written out by hand, so a mistake shared by LockFileBytes and the engine would still show. The
  // first four bytes are the count 1, the next four the list size 21, then each name follows its
  // length.
  const TBytes exact = {1,   0, 0,   0,   21,  0,   0, 0,   5,   'A', 'l', 'p', 'h',
                        'a', 4, 'B', 'e', 't', 'a', 5, 'G', 'a', 'm', 'm', 'a'};
  EXPECT_EQ(ReadFileBytes(LockPath()), exact);
  ASSERT_EQ(locks->DataTableLocksList().size(), 3u);
  // Table ids start at 1 and follow the position in the list, so entry k has id k + 1. The lock
  // bytes of a table are computed from this id.
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(locks->DataTableLocksList()[k]->TableID(), k + 1);
  EXPECT_EQ(locks->UpdateCount(), 1);
  EXPECT_FALSE(locks->ReadOnly());
}

TEST_F(LockFileTest, EnteringATableAppendsItOnceAndOthersFindIt) {
  auto first = OpenLocks({"Alpha", "Beta"});
  // Delta is new, so it goes to the end as number 3 and the rewrite raises the update count from 1
  // to 2.
  EXPECT_EQ(first->AddDataTable("Delta").TableID(), 3);
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(2, {"Alpha", "Beta", "Delta"}));
  // Found again ignoring case, without a rewrite.
  EXPECT_EQ(first->AddDataTable("ALPHA").TableID(), 1);
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(2, {"Alpha", "Beta", "Delta"}));

  // A second owner reads the list and does not rewrite it.
  auto second = OpenLocks({"Other"});
  // "Other" is not entered: the names from the folder are not merged into a list that already
  // exists.
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(2, {"Alpha", "Beta", "Delta"}));
  ASSERT_EQ(second->DataTableLocksList().size(), 3u);
  EXPECT_EQ(second->DataTableLocksList()[2]->TableName(), "Delta");
  EXPECT_EQ(second->UpdateCount(), 2);

  // An entry made by one owner is found by the other, again without a rewrite.
  EXPECT_EQ(first->AddDataTable("Eps").TableID(), 4);
  // The second owner has so far seen three tables at count 2. It has to pick up the longer list
  // before deciding that the name is new, or it would append a duplicate with id 5. The spelling
  // of the first entry, "Eps", is kept.
  EXPECT_EQ(second->AddDataTable("eps").TableID(), 4);
  EXPECT_EQ(second->DataTableLocksList()[3]->TableName(), "Eps");
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(3, {"Alpha", "Beta", "Delta", "Eps"}));
}

TEST_F(LockFileTest, UpdateCountWrapsToOne) {
  // Only the largest count is followed by 1; any other count, also one below
  // 1 that another writer left, goes up by one.
  const struct {
    int32_t count, next;
  } cases[] = {{0, 1}, {1, 2}, {41, 42}, {INT32_MAX - 1, INT32_MAX}, {INT32_MAX, 1}, {-7, -6}, {-1, 0},
               {INT32_MIN, INT32_MIN + 1}};
  for (const auto& c : cases) EXPECT_EQ(NextLockFileUpdateCount(c.count), c.next) << c.count;

  // A count of 0 on file (never written by the engine) is still read.
  WriteFileBytes(LockPath(), LockFileBytes(0, {"Z"}));
  // The temporary owner lives until the end of the full expression, so the entry that AddDataTable
  // returns is still valid when TableID() is read. "z" matches "Z", so nothing is written.
  EXPECT_EQ(OpenLocks()->AddDataTable("z").TableID(), 1);

  WriteFileBytes(LockPath(), LockFileBytes(INT32_MAX, {"A"}));
  auto locks = OpenLocks();
  EXPECT_EQ(locks->UpdateCount(), INT32_MAX);
  // B is new and forces a rewrite, and the count steps from INT32_MAX to 1 instead of overflowing.
  locks->AddDataTable("B");
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(1, {"A", "B"}));
  // Another owner that last saw the old count notices the change.
  locks->AddDataTable("C");
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(2, {"A", "B", "C"}));
}

TEST_F(LockFileTest, AnEmptyExistingFileGetsTheFolderList) {
  // The file exists but has no bytes, which is treated like a missing list: the names come from
  // the folder and the count starts at 1.
  WriteFileBytes(LockPath(), {});
  auto locks = OpenLocks({"One", "Two"});
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(1, {"One", "Two"}));
}

TEST_F(LockFileTest, ANewListSkipsDuplicateAndEmptyNamesAndCutsLongOnes) {
  // 300 characters do not fit the one length byte of an entry, whose limit is 255.
  const std::string longName(300, 'x');
  auto locks = OpenLocks({"One", "ONE", "", longName});
  // "ONE" repeats "One" when case is ignored and the empty name is dropped, so two entries are
  // left and the long name becomes number 2 rather than number 4.
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(1, {"One", std::string(255, 'x')}));
  // The lookup has to cut the name in the same way as the entry was cut. Otherwise the 300
  // characters would match nothing and the name would be entered again, raising the count to 2.
  EXPECT_EQ(locks->AddDataTable(longName).TableID(), 2);
  EXPECT_EQ(locks->UpdateCount(), 1);
}

TEST_F(LockFileTest, ADamagedListIsRebuiltFromTheFolderOnlyWhileNobodyElseHasTheFile) {
  // The true list size is 4 + 6 + 5 = 15. It is counted from offset 4, so a size of 12 ends the
  // list at offset 16, right after the length byte of Beta and its first letter.
  TBytes entryPastList = LockFileBytes(1, {"Alpha", "Beta"});
  entryPastList[4] = 12;  // list size ends inside "Beta"
  // The file has 14 bytes, while a size of 40 would put the end of the list at offset 44.
  TBytes listPastFile = LockFileBytes(1, {"Alpha"});
  listPastFile[4] = 40;
  // A size of 3 does not even cover the four bytes of the size field itself.
  TBytes listTooSmall = LockFileBytes(1, {"Alpha"});
  listTooSmall[4] = 3;
  // Byte 7 is the highest byte of the size, so 0x80 sets the sign bit and the size reads as
  // negative.
  TBytes negativeSize = LockFileBytes(1, {"Alpha"});
  negativeSize[7] = 0x80;
  // The sizes add up here, but there is one entry more than MaxLockFileTables allows.
  TBytes tooManyNames = LockFileBytes(1, std::vector<std::string>(MaxLockFileTables + 1, "T"));
  TLockFileHooksScope hooks(TLockFileHooks{.OpenAttempts = 3});
  TSleepRecorder sleeps;
  const std::vector<AnsiString> folder = {"Kunden", "Artikel"};
  for (const TBytes& bytes : {entryPastList, listPastFile, listTooSmall, negativeSize, tooManyNames}) {
    // Another database of this process has the file open (no lock held, but
    // it knows the old ids): the list stays as it is, and the error says why.
    WriteFileBytes(LockPath(), bytes);
    TEngineFile holder(Engine());
    holder.SetFileName(LockPath());
    holder.OpenFile();
    TDataDirectoryLocks refused(Engine(), nullptr, FFolder, false, "DB");
    EXPECT_EQ(ErrorOf([&] { refused.Open([&](std::vector<AnsiString>& List) { List = folder; }); }),
              KELVOR_LOCKFILECORRUPT);
    EXPECT_EQ(Engine().LastErrorDatabaseName(), "DB");
    EXPECT_TRUE(refused.DataTableLocksList().empty());
    EXPECT_EQ(ReadFileBytes(LockPath()), bytes);
    // The refused object is still alive at this point. The rebuild below can only succeed if its
    // failed Open did not keep the file open, since another user of the file forbids a new list.
    holder.CloseFile();

    // Nobody else: the list is made again from the folder.
    sleeps.Clear();
    auto locks = OpenLocks(folder);
    EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(1, {"Kunden", "Artikel"}));
    EXPECT_EQ(locks->FindDataTable("artikel"), 1);
    EXPECT_EQ(sleeps.Sleeps(), Repeat(1, 100));  // the new list is read by one more attempt
  }
}

TEST_F(LockFileTest, ADamagedListInUseByAnotherProcessIsNotRebuilt) {
  // The temporary owner creates the file and closes it at the end of the statement, so afterwards
  // the helper is the only one that has it open.
  OpenLocks({"T1"});
  THelper helper({"hold", FFolder, "T1", "read"});
  helper.Go();
  // Waiting for this line makes sure the helper has read the good list and holds its lock before
  // the file is overwritten.
  ASSERT_EQ(helper.ReadLine(), "held");
  TBytes damaged = LockFileBytes(1, {"T1"});
  // The real list size is 7 in a file of 11 bytes, so 99 points far past the end.
  damaged[4] = 99;
  WriteFileBytes(LockPath(), damaged);
  TLockFileHooksScope hooks(TLockFileHooks{.OpenAttempts = 2});
  TSleepRecorder sleeps;
  TDataDirectoryLocks refused(Engine(), nullptr, FFolder, false, "DB");
  EXPECT_EQ(ErrorOf([&] { refused.Open({}); }), KELVOR_LOCKFILECORRUPT);
  EXPECT_EQ(ReadFileBytes(LockPath()), damaged);
  // End of input tells the helper to finish. Its exit has to be awaited before the next open,
  // which may rebuild the list only once the other process is gone.
  helper.CloseInput();
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_EQ(OpenLocks({"T1", "T2"})->DataTableLocksList().size(), 2u);
  EXPECT_EQ(ReadFileBytes(LockPath()), LockFileBytes(1, {"T1", "T2"}));
}

TEST_F(LockFileTest, AListThatLostOrReorderedKnownTablesIsRefused) {
  auto locks = OpenLocks({"T1", "T2"});
  // The ids T1 = 1 and T2 = 2 are already in use for lock bytes, so they must not move. The first
  // list has lost T2; the second is longer but has swapped the two, which would make owners lock
  // different bytes for the same table.
  for (const TBytes& bytes : {LockFileBytes(5, {"T1"}), LockFileBytes(5, {"T2", "T1", "T3"})}) {
    WriteFileBytes(LockPath(), bytes);
    EXPECT_EQ(ErrorOf([&] { locks->AddDataTable("T4"); }), KELVOR_LOCKFILECORRUPT);
    // A refusal changes neither side: the entries in memory keep their names and ids, and the file
    // keeps the bytes found there.
    EXPECT_EQ(locks->DataTableLocksList().size(), 2u);
    EXPECT_EQ(locks->DataTableLocksList()[1]->TableName(), "T2");
    EXPECT_EQ(ReadFileBytes(LockPath()), bytes);
  }
  // A list that only grew is read as usual.
  WriteFileBytes(LockPath(), LockFileBytes(5, {"T1", "T2", "T3"}));
  EXPECT_EQ(locks->AddDataTable("T3").TableID(), 3);
}

TEST_F(LockFileTest, AFullListRefusesAnotherTable) {
  std::vector<std::string> names;
  // Fills the list to its limit, T1 to T4096, so the next new name would need an id that has no
  // lock bytes.
  for (int k = 1; k <= MaxLockFileTables; ++k) names.push_back("T" + std::to_string(k));
  const TBytes full = LockFileBytes(7, names);
  WriteFileBytes(LockPath(), full);
  auto locks = OpenLocks();
  ASSERT_EQ(locks->DataTableLocksList().size(), 4096u);
  EXPECT_EQ(ErrorOf([&] { locks->AddDataTable("More"); }), KELVOR_DATABASEFULL);
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "DB");
  // A full list still finds the names it has, ignoring case; only a new name is refused.
  EXPECT_EQ(locks->AddDataTable("t4096").TableID(), 4096);
  EXPECT_EQ(ReadFileBytes(LockPath()), full);
  // The list lock was given back after the failure.
  TProbe probe(LockPath());
  // This byte is the first of the writer's range. It is free only if the failed AddDataTable
  // released the list lock on its way out.
  EXPECT_FALSE(probe.Taken(locks->LockLayout().TableListWrite().First));

  // More than 4096 entries on file is a damaged list (kept: our first
  // object has the file open).
  names.push_back("T4097");
  WriteFileBytes(LockPath(), LockFileBytes(8, names));
  TLockFileHooksScope hooks(TLockFileHooks{.OpenAttempts = 1});
  TDataDirectoryLocks other(Engine(), nullptr, FFolder, false, "DB");
  EXPECT_EQ(ErrorOf([&] { other.Open({}); }), KELVOR_LOCKFILECORRUPT);
}

TEST_F(LockFileTest, TheMemoryDatabaseKeepsItsLockFileInMemory) {
  auto names = [](std::vector<AnsiString>& List) { List = {"M1"}; };
  TDataDirectoryLocks a(Engine(), nullptr, "", true, "Memory");
  // Flag and empty folder select the memory database, whose lock file is found by name inside the
  // engine and never appears on disk.
  a.Open(names);
  EXPECT_FALSE(fs::exists(FFolder + "kelvor.lck"));
  EXPECT_TRUE(a.LockFile().InMemory());
  EXPECT_EQ(a.AddDataTable("M2").TableID(), 2);

  TDataDirectoryLocks b(Engine(), nullptr, "", true, "Memory");
  // The callback offers only M1 again, but the file in memory already lists M1 and M2, so that
  // list is used as it stands.
  b.Open(names);
  ASSERT_EQ(b.DataTableLocksList().size(), 2u);
  EXPECT_EQ(b.UpdateCount(), 2);

  // The memory file's bytes follow the same layout.
  TEngineFile file(Engine());
  file.SetFileName("kelvor.lck");
  file.SetInMemory(true);
  file.OpenFile();
  TBytes bytes(static_cast<size_t>(file.GetSize()));
  file.Read(bytes.data(), static_cast<int32_t>(bytes.size()), false);
  EXPECT_EQ(bytes, LockFileBytes(2, {"M1", "M2"}));

  // The two owners exclude each other through the memory file's lock list.
  EXPECT_FALSE(a.DataTableLocksList()[0]->WriteLock(false));
  EXPECT_EQ(ErrorOf([&] { b.DataTableLocksList()[0]->ReadLock(); }), KELVOR_READLOCK);
  a.DataTableLocksList()[0]->WriteUnlock(false);
  EXPECT_TRUE(b.DataTableLocksList()[0]->ReadLock());
  b.DataTableLocksList()[0]->ReadUnlock();
}

// ---------------------------------------------------------------------------
// Lock layout: every row, both large-file settings
// ---------------------------------------------------------------------------

class LockLayoutTest : public LockFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool LargeFiles() const override { return GetParam(); }
  // H, M, T and R as the engine documents them.
  int64_t H() const { return GetParam() ? INT64_MAX : int64_t{4294967295}; }
  int64_t M() const { return GetParam() ? 1'000'000'000 : 200'000'000; }
  // T is H - 65535 in both settings: 4294967295 - 65535 = 4294901760. The table list bytes run
  // from T up to H - 1, and the transaction bytes of the tables lie directly below T.
  int64_t T() const { return GetParam() ? 9223372036854710272 : 4294901760; }
  // R is T - 4096, one byte for each possible table: 4294901760 - 4096 = 4294897664. The reader
  // and writer areas of the tables lie below R.
  int64_t R() const { return GetParam() ? 9223372036854706176 : 4294897664; }
};

INSTANTIATE_TEST_SUITE_P(LargeFileSupport, LockLayoutTest, ::testing::Bool(),
                         [](const auto& AInfo) { return AInfo.param ? "Large" : "Default"; });

TEST_P(LockLayoutTest, RangesAreThoseOfTheLayoutTable) {
  const TLockLayout layout(Engine());
  EXPECT_EQ(layout.FileLockByte(), H());
  EXPECT_EQ(layout.RecordLockRange(), M());
  EXPECT_EQ(layout.TransLockByte(), T());
  EXPECT_EQ(layout.ReadLockByte(), R());
  // Slot n of an area is at its start plus n - 1. The slots end at 65534, while a writer's range
  // has 65535 bytes, so its last byte belongs to no reader. Table t has its transaction byte at T
  // - t and its area at R - t * 65535; the database ranges span those of all 4096 tables, hence
  // 4096 * 65535 = 268431360 bytes. Records count down from H - 1, and semaphores continue below
  // record M.
  const struct {
    const char* name;
    TLockRange actual, expected;
  } rows[] = {
      {"list reader slot 1", TLockLayout::ReaderSlot(layout.TableListReaderArea(), 1), {T(), 1}},
      {"list reader slot 65534",
       TLockLayout::ReaderSlot(layout.TableListReaderArea(), 65534),
       {T() + 65533, 1}},
      {"list writer", layout.TableListWrite(), {T(), 65535}},
      {"table 1 transaction", layout.TableTrans(1), {T() - 1, 1}},
      {"table 4096 transaction", layout.TableTrans(4096), {T() - 4096, 1}},
      {"database transaction", layout.DatabaseTrans(), {T() - 4096, 4096}},
      {"table 1 reader slot 1",
       TLockLayout::ReaderSlot(layout.TableReaderArea(1), 1),
       {R() - 65535, 1}},
      {"table 1 reader slot 65534",
       TLockLayout::ReaderSlot(layout.TableReaderArea(1), 65534),
       {R() - 2, 1}},
      {"table 1 write", layout.TableWrite(1), {R() - 65535, 65535}},
      {"table 4096 write", layout.TableWrite(4096), {R() - int64_t{4096} * 65535, 65535}},
      {"database write", layout.DatabaseWrite(), {R() - int64_t{4096} * 65535, 268'431'360}},
      {"record 1", layout.Record(1), {H() - 1, 1}},
      {"record M", layout.Record(M()), {H() - M(), 1}},
      {"whole table", layout.WholeTable(), {H() - M(), M()}},
      {"semaphore 1", layout.Semaphore(1), {H() - M() - 1, 1}},
      {"semaphore 1024", layout.Semaphore(1024), {H() - M() - 1024, 1}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.actual.First, row.expected.First) << row.name;
    EXPECT_EQ(row.actual.Length, row.expected.Length) << row.name;
  }
  // Literal values of the default setting, so the rule itself is pinned too.
  if (!GetParam()) {
    // R - 65535 = 4294897664 - 65535. The other values follow in the same way, for example
    // 4294967295 - 200000000 = 4094967295 for the whole table.
    EXPECT_EQ(layout.TableWrite(1).First, 4294832129);
    EXPECT_EQ(layout.DatabaseWrite().First, 4026466304);
    EXPECT_EQ(layout.WholeTable().First, 4094967295);
    EXPECT_EQ(layout.Semaphore(1024).First, 4094966271);
  } else {
    EXPECT_EQ(layout.TableWrite(1).First, 9223372036854640641);
    EXPECT_EQ(layout.DatabaseWrite().First, 9223372036586274816);
    EXPECT_EQ(layout.WholeTable().First, 9223372035854775807);
    EXPECT_EQ(layout.Semaphore(1024).First, 9223372035854774783);
  }
}

// Each lock is taken for real while another owner holds one byte: the byte
// before the range and the byte after it never get in the way, the first and
// the last byte always do.
TEST_P(LockLayoutTest, EveryLockTakesExactlyItsBytes) {
  // A fixed slot makes the reader's byte predictable; with a slot chosen freely, the rows for
  // readers could not name the byte they expect.
  uint32_t slot = 7;
  TLockFileHooksScope hooks(TLockFileHooks{
      .ReadSlot = [&slot] { return slot; }, .TableListRetries = 0, .OpenAttempts = 1});
  // The second entry is used on purpose: with id 2, a mistake in the distance between tables
  // changes the expected bytes, which id 1 would show less clearly.
  auto locks = OpenLocks({"One", "Two"});
  TDataTableLocks& two = *locks->DataTableLocksList()[1];
  const std::string dataPath = FFolder + "two.dat";
  WriteFileBytes(dataPath, {1, 2, 3});
  TEngineFile dataFile(Engine());
  dataFile.SetFileName(dataPath);
  dataFile.OpenFile();
  TDataFileLocks dataLocks(dataFile, TLockLayout(Engine()));

  // Runs one lock: true when taken (and then given back).
  auto attempt = [](const std::function<void()>& Lock, const std::function<void()>& Unlock) {
    // The lock file calls report a refusal by raising, so the error code is turned into a bool
    // here. The functions are captured by value because the arguments are temporaries that are
    // gone when the row finally runs.
    return [Lock, Unlock] {
      if (ErrorOf(Lock) != 0) return false;
      Unlock();
      return true;
    };
  };
  // The data file locks return false instead of raising. A failed unlock also makes the result
  // false, so a lock left behind does not pass as taken.
  auto fileAttempt = [](const std::function<bool()>& Lock, const std::function<bool()>& Unlock) {
    return [Lock, Unlock] { return Lock() && Unlock(); };
  };
  // The two list rows have an empty unlock: Open and AddDataTable give back the list lock
  // themselves before they return. The reader row of table 2 shows the arithmetic: its area starts
  // at R - 2 * 65535 and slot 7 is 6 bytes further.
  const struct {
    const char* name;
    // Chooses the probe: record, table and semaphore locks lie in the data file, the others in the
    // lock file.
    bool inDataFile;
    std::function<bool()> take;
    TLockRange expected;
  } rows[] = {
      {"list reader slot 7",
       false,
       attempt([&] { TDataDirectoryLocks(Engine(), nullptr, FFolder, false, "DB").Open({}); },
               [] {}),
       {T() + 6, 1}},
      {"list writer", false, attempt([&] { locks->AddDataTable("One"); }, [] {}), {T(), 65535}},
      {"table 2 transaction",
       false,
       attempt([&] { two.TransLock(); }, [&] { two.TransUnlock(); }),
       {T() - 2, 1}},
      {"database transaction",
       false,
       attempt([&] { locks->TransLockDataDirectory(); },
               [&] { locks->TransUnlockDataDirectory(); }),
       {T() - 4096, 4096}},
      {"table 2 reader slot 7",
       false,
       attempt([&] { two.ReadLock(); }, [&] { two.ReadUnlock(); }),
       {R() - 2 * 65535 + 6, 1}},
      {"table 2 write",
       false,
       attempt([&] { two.WriteLock(false); }, [&] { two.WriteUnlock(false); }),
       {R() - 2 * 65535, 65535}},
      {"database write",
       false,
       attempt([&] { locks->TransWriteLockDataDirectory(); },
               [&] { locks->TransWriteUnlockDataDirectory(); }),
       {R() - int64_t{4096} * 65535, 268'431'360}},
      {"record 5",
       true,
       fileAttempt([&] { return dataLocks.LockRecord(5); },
                   [&] { return dataLocks.UnlockRecord(5); }),
       {H() - 5, 1}},
      {"whole table",
       true,
       fileAttempt([&] { return dataLocks.LockTable(); }, [&] { return dataLocks.UnlockTable(); }),
       {H() - M(), M()}},
      {"semaphore 3",
       true,
       fileAttempt([&] { return dataLocks.LockSemaphore(3); },
                   [&] { return dataLocks.UnlockSemaphore(3); }),
       {H() - M() - 3, 1}},
  };
  TProbe lockFileProbe(LockPath());
  TProbe dataFileProbe(dataPath);
  ASSERT_TRUE(lockFileProbe.IsOpen());
  ASSERT_TRUE(dataFileProbe.IsOpen());
  for (const auto& row : rows) {
    TProbe& probe = row.inDataFile ? dataFileProbe : lockFileProbe;
    const int64_t first = row.expected.First;
    const int64_t last = first + row.expected.Length - 1;
    // Each lock must work with nothing in the way first. Otherwise a lock that fails for some
    // other reason would look as if the two inner bytes had blocked it.
    ASSERT_TRUE(row.take()) << row.name << " with nothing held";
    // For the write range of table 2 these are R - 131071, R - 131070, R - 65536 and R - 65535.
    // When the range is one byte long, first and last coincide and that byte is tried twice.
    for (const int64_t byte : {first - 1, first, last, last + 1}) {
      const bool inside = byte >= first && byte <= last;
      // Also shows that the previous take left nothing behind, since the probe could not get an
      // inner byte that was still locked.
      ASSERT_TRUE(probe.Hold(byte)) << row.name << " byte " << byte;
      EXPECT_EQ(row.take(), !inside) << row.name << " while another owner holds byte " << byte;
      probe.Release(byte);
    }
  }
  // Numbers outside their ranges lock nothing.
  EXPECT_FALSE(dataLocks.LockRecord(0));
  EXPECT_FALSE(dataLocks.LockRecord(M() + 1));
  EXPECT_FALSE(dataLocks.LockSemaphore(0));
  EXPECT_FALSE(dataLocks.LockSemaphore(1025));
}

// ---------------------------------------------------------------------------
// Which locks exclude which: two owners in one process, or two processes
// ---------------------------------------------------------------------------

struct TExclusionCase {
  const char* held;
  uint32_t heldSlot;
  const char* tried;
  uint32_t triedSlot;
  bool otherTable;  // the tried lock is on table T2 instead of T1
  bool blocked;
};

// The outcomes follow from overlapping bytes. Readers in slots 5 and 9 lock different bytes, a
// writer covers all slots of its table, and a database lock covers the matching bytes of every
// table, so it also meets T2. Transaction bytes and read or write areas are apart, which is why
// "trans" and "write" get along while "trans" and "writetrans" do not.
const TExclusionCase kExclusionCases[] = {
    {"read", 5, "read", 9, false, false},  // readers share a table
    {"read", 5, "read", 5, false, true},   // ... unless they pick the same slot
    {"read", 5, "write", 0, false, true},
    {"write", 0, "read", 5, false, true},
    {"write", 0, "write", 0, false, true},
    {"write", 0, "write", 0, true, false},  // tables are independent
    {"trans", 0, "write", 0, false, false},
    {"trans", 0, "writetrans", 0, false, true},
    {"trans", 0, "trans", 0, false, true},
    {"trans", 0, "trans", 0, true, false},
    {"dbtrans", 0, "trans", 0, true, true},
    {"dbtrans", 0, "writetrans", 0, false, true},
    {"dbtrans", 0, "read", 5, false, false},
    {"dbtrans", 0, "dbwrite", 0, false, false},
    {"dbwrite", 0, "read", 5, true, true},
    {"dbwrite", 0, "write", 0, false, true},
    {"dbwrite", 0, "trans", 0, false, false},
    {"read", 5, "dbwrite", 0, true, true},
    {"trans", 0, "dbtrans", 0, true, true},
};

// True when the tried lock was refused.
bool TryNamedLock(TDataDirectoryLocks& Locks, TDataTableLocks& Table, const std::string& Lock) {
  if (ErrorOf([&] { TakeNamedLock(Locks, Table, Lock); }) != 0) return true;
  ReleaseNamedLock(Locks, Table, Lock);
  return false;
}

TEST_F(LockFileTest, TwoOwnersInOneProcessExcludeEachOtherAsTheProtocolSays) {
  uint32_t slot = 0;
  // The hook reads the variable at the time of each lock, so changing slot between two calls gives
  // the holder and the trier different slots.
  TLockFileHooksScope hooks(TLockFileHooks{.ReadSlot = [&slot] { return slot; }});
  auto holder = OpenLocks({"T1", "T2"});
  // A second object on the same file in the same engine counts as a separate owner; its locks must
  // be refused just as those of another process would be.
  auto trier = OpenLocks();
  for (const auto& c : kExclusionCases) {
    SCOPED_TRACE(std::string(c.held) + " then " + c.tried + (c.otherTable ? " (other table)" : ""));
    TDataTableLocks& held = *holder->DataTableLocksList()[0];
    TDataTableLocks& tried = *trier->DataTableLocksList()[c.otherTable ? 1 : 0];
    slot = c.heldSlot;
    TakeNamedLock(*holder, held, c.held);
    slot = c.triedSlot;
    EXPECT_EQ(TryNamedLock(*trier, tried, c.tried), c.blocked);
    // Holds for both outcomes: a refused lock must not mark the entry, and a granted one has been
    // released by TryNamedLock.
    EXPECT_EQ(tried.LockStates(), 0);
    ReleaseNamedLock(*holder, held, c.held);
    // The same attempt now has to succeed, which ties the earlier refusal to the held lock.
    EXPECT_FALSE(TryNamedLock(*trier, tried, c.tried)) << "once released";
  }
}

TEST_F(LockFileTest, TwoProcessesExcludeEachOtherAsTheProtocolSays) {
  uint32_t slot = 0;
  TLockFileHooksScope hooks(TLockFileHooks{.ReadSlot = [&slot] { return slot; }});
  auto locks = OpenLocks({"T1", "T2"});
  for (const auto& c : kExclusionCases) {
    SCOPED_TRACE(std::string(c.held) + " then " + c.tried + (c.otherTable ? " (other table)" : ""));
    THelper helper({"hold", FFolder, "T1", c.held, std::to_string(c.heldSlot)});
    ASSERT_TRUE(helper.Started());
    helper.Go();
    // The lock is tried only after the helper reports that it holds its own; otherwise the two
    // processes would race and an expected refusal could be missed.
    ASSERT_EQ(helper.ReadLine(), "held");
    TDataTableLocks& tried = *locks->DataTableLocksList()[c.otherTable ? 1 : 0];
    slot = c.triedSlot;
    EXPECT_EQ(TryNamedLock(*locks, tried, c.tried), c.blocked);
    helper.CloseInput();
    // The process must have ended before the lock is tried again, so that its locks are surely
    // gone.
    EXPECT_EQ(helper.Wait(), 0);
    EXPECT_FALSE(TryNamedLock(*locks, tried, c.tried)) << "once released";
  }
  // And the other way round: a lock held here keeps a helper out.
  TDataTableLocks& t1 = *locks->DataTableLocksList()[0];
  t1.WriteLock(true);
  THelper blocked({"try", FFolder, "T1", "read", "3"});
  blocked.Go();
  // A refused helper prints its error number and exits with 1; one that gets the lock exits with
  // 0.
  EXPECT_EQ(blocked.ReadLine(), "error 10225");
  EXPECT_EQ(blocked.Wait(), 1);
  t1.WriteUnlock(true);
  THelper admitted({"try", FFolder, "T1", "read", "3"});
  admitted.Go();
  EXPECT_EQ(admitted.Wait(), 0);
}

// ---------------------------------------------------------------------------
// Several processes at once
// ---------------------------------------------------------------------------

TEST_F(LockFileTest, ProcessesStartingTogetherGiveEveryTableOneID) {
  // Gives the folder three tables, so the process that creates the list has names to enter before
  // the added ones.
  for (const char* name : {"Cee.dat", "alpha.dat", "Bee.dat"}) WriteFileBytes(FFolder + name, {});
  const std::vector<std::string> added = {"N1", "N2", "N3", "N4", "N5", "ALPHA"};
  std::vector<std::unique_ptr<THelper>> helpers;
  for (int k = 0; k < 6; ++k) {
    std::vector<std::string> args = {"add", FFolder};
    // Each helper starts one name further on: helper 1 adds N2, N3, N4, N5, ALPHA, N1. They
    // therefore compete for different new names at the same time.
    for (size_t j = 0; j < added.size(); ++j) args.push_back(added[(j + k) % added.size()]);
    helpers.push_back(std::make_unique<THelper>(args));
    ASSERT_TRUE(helpers.back()->Started());
  }
  // All processes are started first and released together here, so that their opens overlap.
  for (auto& h : helpers) h->Go();  // no lock file yet: they all race to create it
  std::map<std::string, std::set<int>> ids;
  for (auto& h : helpers) {
    const auto lines = h->ReadAll();
    EXPECT_EQ(h->Wait(), 0);
    EXPECT_EQ(lines.size(), added.size());
    for (const auto& line : lines) {
      const auto space = line.find(' ');
      // Each line is a name and its id. Collecting the ids in a set leaves exactly one element
      // when all six processes got the same answer.
      ids[line.substr(0, space)].insert(std::stoi(line.substr(space + 1)));
    }
  }
  // Every process agrees on every id; the folder's tables came first, in
  // listing order; every name is entered once; one rewrite per new name.
  for (const auto& [name, set] : ids) EXPECT_EQ(set.size(), 1u) << name;
  // ALPHA is the folder's "alpha", first in listing order when case is ignored, so it must not
  // receive a new id.
  EXPECT_EQ(*ids["ALPHA"].begin(), 1);
  const TBytes bytes = ReadFileBytes(LockPath());
  auto locks = OpenLocks();
  const auto& list = locks->DataTableLocksList();
  // Three tables from the folder plus N1 to N5; ALPHA adds none.
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0]->TableName(), "alpha");
  EXPECT_EQ(list[1]->TableName(), "Bee");
  EXPECT_EQ(list[2]->TableName(), "Cee");
  for (const auto& entry : list) {
    // The lookup respects case, so only N1 to N5 are compared here. The folder's "alpha" is stored
    // under the key "ALPHA" and was checked above.
    if (ids.count(entry->TableName())) {
      EXPECT_EQ(*ids[entry->TableName()].begin(), entry->TableID());
    }
  }
  // One write creates the list with count 1, and each of the five new names adds one.
  EXPECT_EQ(locks->UpdateCount(), 6);
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry->TableName());
  // The order of N1 to N5 depends on who won each race, so the names are taken from the list and
  // only the layout and the count are compared.
  EXPECT_EQ(bytes, LockFileBytes(6, names));
}

TEST_F(LockFileTest, ALockOfAKilledProcessBlocksNobody) {
  auto locks = OpenLocks({"T1"});
  TDataTableLocks& t1 = *locks->DataTableLocksList()[0];
  // Each of these locks overlaps what WriteLock(true) needs on T1: its write range, its
  // transaction byte, or the database range that contains the write range.
  for (const char* held : {"write", "dbtrans", "dbwrite"}) {
    SCOPED_TRACE(held);
    THelper helper({"hold", FFolder, "T1", held});
    helper.Go();
    ASSERT_EQ(helper.ReadLine(), "held");
    EXPECT_EQ(ErrorOf([&] { t1.WriteLock(true); }), KELVOR_WRITELOCK);
    // The helper gets no chance to unlock. The system drops the file locks of a process that ends,
    // and the protocol relies on that instead of clearing stale locks itself.
    helper.Kill();
    // The fixture allows no retries, so this one try succeeds only if the lock is already gone
    // when Kill returns.
    EXPECT_TRUE(t1.WriteLock(true));
    t1.WriteUnlock(true);
  }
}

// ---------------------------------------------------------------------------
// Retries and failures
// ---------------------------------------------------------------------------

TEST_F(LockFileTest, ALockFileThatCannotBeOpenedIsAnError) {
  TSleepRecorder sleeps;
  TDataDirectoryLocks locks(Engine(), nullptr, FFolder + "missing/", false, "Gone");
  EXPECT_EQ(ErrorOf([&] { locks.Open({}); }), KELVOR_LOCKREADLOCK);
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "Gone");
  EXPECT_NE(Engine().LastOSErrorNumber(), 0);   // the system's reason comes along
  EXPECT_EQ(sleeps.Sleeps(), Repeat(10, 100));  // 11 attempts, 100 ms apart
  // A failed open must not be taken for a read-only lock file, because there every lock succeeds
  // without excluding anyone.
  EXPECT_FALSE(locks.ReadOnly());
  EXPECT_FALSE(locks.LockFile().IsOpen());
}

TEST_F(LockFileTest, TableListLocksRetryThenFail) {
  OpenLocks({"T1"});
  TSleepRecorder sleeps;
  uint32_t picks = 0;
  // Five retries make six tries for each open attempt, and two attempts make the 12 picks expected
  // below. The constant 7 keeps each try on the byte that the probe holds.
  TLockFileHooksScope hooks(TLockFileHooks{.ReadSlot =
                                               [&picks] {
                                                 ++picks;
                                                 return 7u;
                                               },
                                           .TableListRetries = 5,
                                           .TableListWaitTime = 3,
                                           .OpenAttempts = 2});
  TProbe probe(LockPath());
  const TLockLayout layout(Engine());
  // A reader slot taken by someone else: a new slot each try, then KELVOR_LOCKREADLOCK.
  ASSERT_TRUE(probe.Hold(layout.TableListReaderArea() + 6));
  TDataDirectoryLocks reader(Engine(), nullptr, FFolder, false, "DB");
  EXPECT_EQ(ErrorOf([&] { reader.Open({}); }), KELVOR_LOCKREADLOCK);
  // Each open attempt waits 3 ms five times, and the 100 ms in the middle is the pause before the
  // second attempt.
  std::vector<uint32_t> expected = Repeat(5, 3);
  expected.push_back(100);
  expected.insert(expected.end(), 5, 3);
  EXPECT_EQ(sleeps.Sleeps(), expected);
  EXPECT_EQ(picks, 12u);
  probe.Release(layout.TableListReaderArea() + 6);
  // The same object can be opened again after a failure, so the failed Open must have left it in a
  // usable state.
  reader.Open({});
  EXPECT_EQ(reader.DataTableLocksList().size(), 1u);

  // The writer's range taken: KELVOR_LOCKWRITELOCK after the retries; nothing entered.
  sleeps.Clear();
  const TBytes before = ReadFileBytes(LockPath());
  // The last byte of the writer's range belongs to no reader slot, so it stops only the writer and
  // leaves reading the list possible.
  ASSERT_TRUE(probe.Hold(layout.TableListWrite().First + 65534));
  EXPECT_EQ(ErrorOf([&] { reader.AddDataTable("New"); }), KELVOR_LOCKWRITELOCK);
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "DB");
  // There is no 100 ms pause here: a refused writer retries the lock itself and does not reopen
  // the file.
  EXPECT_EQ(sleeps.Sleeps(), Repeat(5, 3));
  // The name must not stay in memory when the file could not be written, or this owner would use
  // an id that no one else knows.
  EXPECT_EQ(reader.FindDataTable("New"), -1);
  EXPECT_EQ(ReadFileBytes(LockPath()), before);
}

TEST_F(LockFileTest, TableLocksRetryWithTheirSettingsThenFail) {
  auto locks = OpenLocks({"T1"});
  TDataTableLocks& t1 = *locks->DataTableLocksList()[0];
  const TLockLayout layout(Engine());
  // These settings replace the fixture's lack of retries. All numbers differ, so the recorded
  // sleeps show which pair a lock really used: 4 waits of 7 ms can only come from the read
  // settings.
  Engine().SetReadLockRetries(4);
  Engine().SetReadLockWaitTime(7);
  Engine().SetWriteLockRetries(2);
  Engine().SetWriteLockWaitTime(11);
  Engine().SetTransLockRetries(3);
  Engine().SetTransLockWaitTime(13);
  TSleepRecorder sleeps;
  uint32_t picks = 0;
  TLockFileHooksScope hooks(TLockFileHooks{.ReadSlot = [&picks] { return picks++; }});
  TProbe probe(LockPath());
  // A single byte inside the range is enough to refuse a wide lock: the transaction byte of table
  // 9 stops the database transaction, and one byte of table 4000 stops the database write. The
  // latter waits with the write settings but raises the transaction error.
  const struct {
    const char* name;
    TLockRange blocker;
    std::function<void()> lock;
    uint16_t code;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {"read", layout.TableWrite(1), [&] { t1.ReadLock(); }, KELVOR_READLOCK, Repeat(4, 7)},
      {"write",
       {layout.TableWrite(1).First + 100, 1},
       [&] { t1.WriteLock(false); },
       KELVOR_WRITELOCK,
       Repeat(2, 11)},
      {"write's transaction byte", layout.TableTrans(1), [&] { t1.WriteLock(true); },
       KELVOR_WRITELOCK, Repeat(2, 11)},
      {"transaction", layout.TableTrans(1), [&] { t1.TransLock(); }, KELVOR_TRANSLOCK,
       Repeat(3, 13)},
      {"database transaction", layout.TableTrans(9), [&] { locks->TransLockDataDirectory(); },
       KELVOR_TRANSLOCK, Repeat(3, 13)},
      {"database write",
       {layout.TableWrite(4000).First, 1},
       [&] { locks->TransWriteLockDataDirectory(); },
       KELVOR_TRANSLOCK,
       Repeat(2, 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sleeps.Clear();
    picks = 0;
    ASSERT_TRUE(probe.Hold(c.blocker.First, c.blocker.Length));
    EXPECT_EQ(ErrorOf(c.lock), c.code);
    EXPECT_EQ(sleeps.Sleeps(), c.sleeps);
    // After a failure the entry must not claim a lock, or the next call would take it for held and
    // skip locking.
    EXPECT_EQ(t1.LockStates(), 0);
    probe.Release(c.blocker.First, c.blocker.Length);
    // Nothing was left behind: the probe can take the table's whole area.
    EXPECT_FALSE(probe.Taken(layout.TableTrans(1).First));
    EXPECT_FALSE(probe.Taken(layout.TableWrite(1).First));
  }
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "DB");
  // A reader picks a new slot for every try.
  sleeps.Clear();
  picks = 0;
  ASSERT_TRUE(probe.Hold(layout.TableWrite(1).First, 65535));
  // The error is known to come and is ignored; only the number of slots picked matters. The probe
  // holds the whole area, so no slot can succeed.
  ErrorOf([&] { t1.ReadLock(); });
  // One first try plus the four retries set above.
  EXPECT_EQ(picks, 5u);
  probe.Release(layout.TableWrite(1).First, 65535);
  EXPECT_TRUE(t1.ReadLock());
  t1.ReadUnlock();
}

TEST_F(LockFileTest, AFailingWriteLockKeepsATransactionsByteAndReleasesItsOwn) {
  auto a = OpenLocks({"T1"});
  auto b = OpenLocks();
  TDataTableLocks& t1 = *a->DataTableLocksList()[0];
  const TLockLayout layout(Engine());
  TProbe probe(LockPath());

  // Another process holds the whole database in a transaction: the write lock
  // with its transaction byte fails and leaves nothing behind.
  b->TransLockDataDirectory();
  EXPECT_EQ(ErrorOf([&] { t1.WriteLock(true); }), KELVOR_WRITELOCK);
  EXPECT_EQ(Engine().LastErrorTableName(), "T1");
  EXPECT_EQ(Engine().LastErrorDatabaseName(), "DB");
  EXPECT_EQ(t1.LockStates(), 0);
  b->TransUnlockDataDirectory();
  EXPECT_FALSE(probe.Taken(layout.TableTrans(1).First));

  // The byte taken by this call goes back when the write range is refused.
  ASSERT_TRUE(probe.Hold(layout.TableReaderArea(1) + 40));
  EXPECT_EQ(ErrorOf([&] { t1.WriteLock(true); }), KELVOR_WRITELOCK);
  EXPECT_EQ(t1.LockStates(), 0);
  EXPECT_FALSE(probe.Taken(layout.TableTrans(1).First));

  // A byte held by a running transaction stays held.
  EXPECT_TRUE(t1.TransLock());
  EXPECT_EQ(ErrorOf([&] { t1.WriteLock(true); }), KELVOR_WRITELOCK);
  // The failed call must not undo what it did not do: releasing the byte here would end the
  // protection of a running transaction.
  EXPECT_EQ(t1.LockStates(), lsTransLocked);
  EXPECT_TRUE(probe.Taken(layout.TableTrans(1).First));
  probe.Release(layout.TableReaderArea(1) + 40);
  // The write lock is granted and only the transaction part is reported as not taken. A caller can
  // pass the result on to WriteUnlock to leave a transaction's byte in place.
  EXPECT_FALSE(t1.WriteLock(true));  // the byte was not taken by this call
  EXPECT_EQ(t1.LockStates(), lsTransLocked | lsWriteLocked);
  // With true the transaction byte goes back as well, even though TransLock took it; the argument
  // decides, not which call locked it.
  t1.WriteUnlock(true);
  EXPECT_EQ(t1.LockStates(), 0);
  EXPECT_FALSE(probe.Taken(layout.TableTrans(1).First));
}

TEST_F(LockFileTest, LocksDoNotNestAndStatesFollowEachCall) {
  auto locks = OpenLocks({"T1", "T2"});
  TDataTableLocks& t1 = *locks->DataTableLocksList()[0];
  TDataTableLocks& t2 = *locks->DataTableLocksList()[1];
  TProbe probe(LockPath());
  const TLockLayout layout(Engine());

  EXPECT_TRUE(t1.ReadLock());
  // A second lock returns false and is not counted, so a single ReadUnlock ends the lock. Only the
  // caller that got true should release it.
  EXPECT_FALSE(t1.ReadLock());
  EXPECT_EQ(t1.LockStates(), lsReadLocked);
  t1.ReadUnlock();
  EXPECT_EQ(t1.LockStates(), 0);
  EXPECT_FALSE(probe.Taken(layout.TableWrite(1).First));  // no slot left held
  // The slot was chosen without a hook here, so bytes spread over the reader area are tried, one
  // in every 4096.
  for (int64_t byte = layout.TableReaderArea(1); byte < layout.TableReaderArea(1) + 65534;
       byte += 4096)
    EXPECT_FALSE(probe.Taken(byte));
  t1.ReadUnlock();  // not held: nothing happens

  EXPECT_TRUE(t1.WriteLock(true));
  EXPECT_FALSE(t1.WriteLock(true));
  EXPECT_FALSE(t1.ReadLock());  // a write lock covers reading
  EXPECT_EQ(t1.LockStates(), lsWriteLocked | lsTransLocked);
  // With false only the write range is released, and the transaction byte stays until TransUnlock.
  t1.WriteUnlock(false);
  EXPECT_EQ(t1.LockStates(), lsTransLocked);
  EXPECT_FALSE(t1.TransLock());
  t1.TransUnlock();
  EXPECT_EQ(t1.LockStates(), 0);

  // Database-wide locks mark every entry, including one entered meanwhile.
  locks->TransLockDataDirectory();
  locks->TransWriteLockDataDirectory();
  // The bytes of table 3 are already covered by the two database ranges, so the new entry must
  // start with both states set. The references t1 and t2 stay valid because the list holds its
  // entries by pointer.
  TDataTableLocks& t3 = locks->AddDataTable("T3");
  for (const auto* t : {&t1, &t2, &t3}) EXPECT_EQ(t->LockStates(), lsTransLocked | lsWriteLocked);
  // Already covered by the database lock, so no byte is locked separately and the result is false.
  EXPECT_FALSE(t3.TransLock());
  locks->TransWriteUnlockDataDirectory();
  locks->TransUnlockDataDirectory();
  for (const auto* t : {&t1, &t2, &t3}) EXPECT_EQ(t->LockStates(), 0);
  EXPECT_FALSE(probe.Taken(layout.DatabaseTrans().First));
  EXPECT_FALSE(probe.Taken(layout.DatabaseWrite().First));
}

TEST_F(LockFileTest, UnlocksThatFailRaiseAndKeepTheirState) {
  const struct {
    const char* lock;
    uint16_t code;
  } cases[] = {{"read", KELVOR_READUNLOCK},
               {"write", KELVOR_WRITEUNLOCK},
               {"trans", KELVOR_TRANSUNLOCK},
               {"dbtrans", KELVOR_TRANSUNLOCK},
               {"dbwrite", KELVOR_TRANSUNLOCK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    auto locks = OpenLocks({"T1"});
    TDataTableLocks& t1 = *locks->DataTableLocksList()[0];
    TakeNamedLock(*locks, t1, c.lock);
    const TLockStates states = t1.LockStates();
    // Makes the unlock fail in a controlled way, since there is no open file left to unlock in.
    locks->LockFile().CloseFile();  // the lock file's handle is gone
    EXPECT_EQ(ErrorOf([&] { ReleaseNamedLock(*locks, t1, c.lock); }), c.code);
    // The state still says locked, so a failed unlock is not mistaken for a released lock.
    EXPECT_EQ(t1.LockStates(), states);
  }
}

TEST_F(LockFileTest, ClosingAnOwnerGivesBackItsLocks) {
  // This owner keeps the lock file open in the process. The locks of the owner below must
  // therefore be released by its own destructor and cannot merely vanish with the last close.
  auto other = OpenLocks({"T1", "T2"});
  {
    auto owner = OpenLocks();
    EXPECT_TRUE(owner->DataTableLocksList()[0]->ReadLock());
    EXPECT_TRUE(owner->DataTableLocksList()[1]->WriteLock(true));
  }
  // The lock file stays open in this process through the other owner.
  ASSERT_TRUE(other->LockFile().IsOpen());
  // The database write range covers both tables, so one call shows that the read slot on T1 and
  // the write range on T2 are both free. The transaction lock that follows does the same for the
  // transaction byte of T2.
  EXPECT_EQ(ErrorOf([&] { other->TransWriteLockDataDirectory(); }), 0);
  other->TransWriteUnlockDataDirectory();
  EXPECT_EQ(ErrorOf([&] { other->TransLockDataDirectory(); }), 0);
  other->TransUnlockDataDirectory();
  {
    auto owner = OpenLocks();
    owner->TransLockDataDirectory();
    owner->TransWriteLockDataDirectory();
  }
  // Needs the write range and the transaction byte of T2, so it would fail if either database lock
  // of the closed owner had survived.
  EXPECT_TRUE(other->DataTableLocksList()[1]->WriteLock(true));
  other->DataTableLocksList()[1]->WriteUnlock(true);
  EXPECT_TRUE(fs::exists(LockPath()));  // never deleted
}

TEST_F(LockFileTest, AReadOnlyLockFileTakesNoLocks) {
  OpenLocks({"T1"});
  const TBytes before = ReadFileBytes(LockPath());
  // Without write permission the file can be opened for reading only, which is what puts the
  // owners below into read-only mode.
  fs::permissions(LockPath(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto a = OpenLocks({"Ignored"});
  auto b = OpenLocks({"Ignored"});
  EXPECT_TRUE(a->ReadOnly());
  EXPECT_TRUE(a->DataTableLocksList().empty());  // the list is not read
  // Every lock succeeds without excluding anyone.
  TDataTableLocks& t1 = a->AddDataTable("T1");
  EXPECT_TRUE(t1.WriteLock(true));
  // The first owner has T1 write-locked at this moment, and a normal lock file would refuse this
  // call.
  EXPECT_TRUE(b->AddDataTable("T1").WriteLock(true));
  a->TransWriteLockDataDirectory();
  b->TransWriteLockDataDirectory();
  a->TransWriteUnlockDataDirectory();
  t1.WriteUnlock(true);
  EXPECT_EQ(ReadFileBytes(LockPath()), before);
}

}  // namespace
}  // namespace lockfile_test

// The operating-system layer: error numbers, files by handle and by name, byte-range
// locks and share modes (within the process and against a second process), name
// resolution, events, ticks and the test seam.
#include "foundation/os/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/sanitizers.h"
#include "foundation/os/fewflushes.h"
#include "foundation/os/osinternal.h"
#include "process_helper.h"

namespace fs = std::filesystem;

namespace os_test {
namespace {

using namespace kelvor;

// A fresh folder per test, removed afterwards.
class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelvor-os-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern + "/";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(FFolder, ignored);
  }
  AnsiString Path(const std::string& Name) const { return FFolder + Name; }
  void MakeFile(const std::string& Name, const std::string& Contents = "x") {
    TFile f(CreateFileHandle(Path(Name)));
    ASSERT_TRUE(f.IsOpen()) << Name << " error " << LastOSError();
    ASSERT_EQ(WriteFileHandle(f.Handle(), Contents.data(), static_cast<int32_t>(Contents.size())),
              static_cast<int32_t>(Contents.size()));
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FFolder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string FFolder;
};

// A process leaves no temporary folder behind: the engine object's end
// removes it with the files left in it (a link, not what it points at), and
// one asked for with no engine goes at exit.
TEST_F(OsFiles, AProcessLeavesNoTemporaryFolderBehind) {
  MakeFile("target", "kept");
  kelvor::testing::THelper helper("tempfolder_helper", {FFolder + "target"});
  ASSERT_FALSE(helper.TempRoot().empty());
  const int status = helper.Started() ? helper.Wait() : -2;
  EXPECT_EQ(status, 0);
  // The helper's TMPDIR, which the helper object removes only when it goes.
  EXPECT_TRUE(std::filesystem::is_empty(helper.TempRoot()));
  EXPECT_EQ(Entries(), std::vector<std::string>{"target"});
}

// A killed process's temporary folder goes when the next process makes its
// own; the folder of a process still running, a folder without an owner file
// (made by someone else or before owner files) and other names stay.
TEST_F(OsFiles, AKilledProcesssTemporaryFolderGoesAtTheNextStart) {
  const std::string base = FFolder.substr(0, FFolder.size() - 1);
  const auto folderOf = [](kelvor::testing::THelper& Helper) {
    const std::string path = Helper.ReadLine().value_or("");
    return path.empty() ? fs::path() : fs::path(path).parent_path();
  };
  kelvor::testing::THelper running("tempfolder_owner_helper", {base});
  const fs::path kept = folderOf(running);
  kelvor::testing::THelper killed("tempfolder_owner_helper", {base});
  const fs::path left = folderOf(killed);
  ASSERT_FALSE(kept.empty());
  ASSERT_FALSE(left.empty());
  killed.Kill();
  ASSERT_TRUE(fs::exists(left / "spill-1.tmp"));
  fs::create_directory(FFolder + "kelvor-nolock");
  MakeFile("kelvor-nolock/spill-1.tmp");
  fs::create_directory(FFolder + "kelvor-other-name");

  kelvor::testing::THelper next("tempfolder_owner_helper", {base});
  const fs::path made = folderOf(next);
  ASSERT_FALSE(made.empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
  EXPECT_TRUE(fs::exists(kept / "spill-1.tmp"));
  EXPECT_TRUE(fs::exists(FFolder + "kelvor-nolock/spill-1.tmp"));
  next.Send("end");
  EXPECT_EQ(next.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  running.Send("end");
  EXPECT_EQ(running.Wait(), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"kelvor-nolock", "kelvor-other-name"}));
}

// Runs the lock helper once to its end: its exit status (0 or the error number it
// met), -2 when it could not start.
int RunHelper(std::vector<std::string> Args) {
  kelvor::testing::THelper helper("os_lock_helper", std::move(Args));
  return helper.Started() ? helper.Wait() : -2;
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

TEST(OsErrors, SystemNumbersMapToEngineCodes) {
  const struct { int32_t os; int32_t code; } cases[] = {
      {2, 11010}, {3, 11010}, {4, 11012}, {5, 11013}, {32, 11013}, {65, 11013}, {183, 11013},
      {6, 11014}, {8, 11016}, {14, 11016}, {15, 11023}, {17, 11025}, {0, 11047}, {87, 11047},
      {158, 11047}};
  for (const auto& c : cases) {
    SetLastOSError(c.os);
    EXPECT_EQ(LastOSError(), c.os);
    EXPECT_EQ(LastOSErrorCode(), c.code) << c.os;
  }
}

TEST(OsErrors, ErrnoMapsToWindowsNumbers) {
  const struct { int err; int32_t os; } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EBADF, 6},
      {ENOMEM, 8}, {EXDEV, 17}, {EAGAIN, 32}, {EEXIST, 183}};
  for (const auto& c : cases) EXPECT_EQ(OSErrorOfErrno(c.err), c.os) << c.err;
}

TEST(OsErrors, LastErrorIsPerThread) {
  SetLastOSError(183);
  int32_t seenByOther = -1;
  std::thread([&] {
    seenByOther = LastOSError();
    SetLastOSError(5);
  }).join();
  EXPECT_EQ(seenByOther, 0);
  EXPECT_EQ(LastOSError(), 183);
}

// ---------------------------------------------------------------------------
// Files by handle
// ---------------------------------------------------------------------------

// A judged open shows its judge the file a name finally leads to, before
// anything is made or emptied: through a chain of links, a dangling link (the
// file a create would make), another letter case. A refused one changes
// nothing; an allowed one writes through the link.
TEST_F(OsFiles, AJudgedOpenSeesWhereANameFinallyLeads) {
  MakeFile("ziel.dat", "Tabelle");
  fs::create_symlink("ziel.dat", FFolder + "alias.txt");
  fs::create_symlink("alias.txt", FFolder + "kette.txt");
  fs::create_symlink("neu.dat", FFolder + "leer.txt");
  const std::string real = fs::canonical(FFolder).string() + "/";
  struct TCase {
    const char* Name;
    bool Create;
    const char* Final;
  };
  for (const TCase& c : {TCase{"alias.txt", true, "ziel.dat"}, TCase{"KETTE.TXT", false, "ziel.dat"},
                         TCase{"kette.txt", true, "ziel.dat"}, TCase{"leer.txt", true, "neu.dat"},
                         TCase{"leer.txt", false, "neu.dat"}, TCase{"frei.txt", true, "frei.txt"}}) {
    std::vector<std::string> seen;
    const TJudgedOpen opened = OpenJudgedFile(Path(c.Name), c.Create, [&](const AnsiString& Final) {
      seen.push_back(Final);
      return false;
    });
    EXPECT_TRUE(opened.Refused) << c.Name;
    EXPECT_EQ(opened.Handle, InvalidFileHandle) << c.Name;
    EXPECT_EQ(LastOSError(), oserr::AccessDenied) << c.Name;
    EXPECT_EQ(seen, std::vector<std::string>{real + c.Final}) << c.Name;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"alias.txt", "kette.txt", "leer.txt", "ziel.dat"}));
  EXPECT_EQ(fs::file_size(FFolder + "ziel.dat"), 7u);

  const auto allowed = [](const AnsiString&) { return true; };
  {
    const TJudgedOpen made = OpenJudgedFile(Path("leer.txt"), true, allowed);
    TFile file(made.Handle);
    ASSERT_TRUE(file.IsOpen()) << LastOSError();
    EXPECT_EQ(WriteFileHandle(file.Handle(), "neu", 3), 3);
  }
  EXPECT_EQ(fs::file_size(FFolder + "neu.dat"), 3u);
  {
    TFile emptied(OpenJudgedFile(Path("kette.txt"), true, allowed).Handle);
    ASSERT_TRUE(emptied.IsOpen()) << LastOSError();
  }
  EXPECT_EQ(fs::file_size(FFolder + "ziel.dat"), 0u);
  // Only plain files: a FIFO is refused without waiting for a writer; a link
  // loop ends; a missing file is not made for reading.
  ASSERT_EQ(mkfifo((FFolder + "rohr").c_str(), 0600), 0);
  fs::create_directory(FFolder + "ordner");
  fs::create_symlink("schleife", FFolder + "schleife");
  for (const char* name : {"rohr", "ordner", "schleife", "fehlt.txt"}) {
    const TJudgedOpen opened = OpenJudgedFile(Path(name), false, allowed);
    EXPECT_EQ(opened.Handle, InvalidFileHandle) << name;
    EXPECT_FALSE(opened.Refused) << name;
  }
  EXPECT_FALSE(fs::exists(FFolder + "fehlt.txt"));
  // A second name of a file (a hard link) cannot tell what the file is: refused
  // for reading and writing, and the file is left as it was.
  MakeFile("tabelle.dat", "Daten");
  fs::create_hard_link(FFolder + "tabelle.dat", FFolder + "zweit.txt");
  for (const bool create : {true, false}) {
    const TJudgedOpen opened = OpenJudgedFile(Path("zweit.txt"), create, allowed);
    EXPECT_TRUE(opened.Refused) << create;
    EXPECT_EQ(opened.Handle, InvalidFileHandle) << create;
  }
  EXPECT_EQ(fs::file_size(FFolder + "tabelle.dat"), 5u);
}

TEST_F(OsFiles, ReadWriteSeekTruncateWith64BitPositions) {
  TFile f(CreateFileHandle(Path("data.dat")));
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(WriteFileHandle(f.Handle(), "hello world", 11), 11);
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, 6), 6);
  char text[32] = {};
  EXPECT_EQ(ReadFileHandle(f.Handle(), text, 32), 5);  // short at end of file
  EXPECT_STREQ(text, "world");
  EXPECT_EQ(ReadFileHandle(f.Handle(), text, 32), 0);
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromCurrent, -6), 5);
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromEnd, -1), 10);
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, -1), -1);
  EXPECT_EQ(LastOSError(), oserr::NegativeSeek);

  const int64_t far = (int64_t{1} << 32) + 10;  // a sparse write past 4 GB
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, far), far);
  EXPECT_EQ(WriteFileHandle(f.Handle(), "Z", 1), 1);
  EXPECT_EQ(FileHandleSize(f.Handle()), far + 1);
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, far), far);
  char z = 0;
  EXPECT_EQ(ReadFileHandle(f.Handle(), &z, 1), 1);
  EXPECT_EQ(z, 'Z');

  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, 5), 5);
  EXPECT_TRUE(TruncateFileHandle(f.Handle()));
  EXPECT_EQ(FileHandleSize(f.Handle()), 5);
  EXPECT_TRUE(FlushFileHandle(f.Handle()));
}

// A positioned read reads where it is told and leaves the handle's own
// position alone; the fault hook is offered that position.
TEST_F(OsFiles, PositionedReadsLeaveTheHandlesPositionAlone) {
  MakeFile("a.dat", "0123456789");
  TFile f(OpenFileHandle(Path("a.dat"), {}));
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, 2), 2);
  char text[16] = {};
  EXPECT_EQ(ReadFileHandleAt(f.Handle(), 7, text, 10), 3);  // short at end of file
  EXPECT_STREQ(text, "789");
  EXPECT_EQ(ReadFileHandleAt(f.Handle(), 10, text, 4), 0);
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromCurrent, 0), 2);
  EXPECT_EQ(ReadFileHandleAt(f.Handle(), -1, text, 1), -1);
  EXPECT_EQ(LastOSError(), oserr::InvalidParameter);
  int64_t offered = -1;
  {
    TOSHooksScope hooks({.FileFault = [&](TFileTransfer, int32_t, int64_t Position, int32_t) {
      offered = Position;
      return TFileFault{.MaxCount = 2};
    }});
    EXPECT_EQ(ReadFileHandleAt(f.Handle(), 4, text, 5), 2);
  }
  EXPECT_EQ(offered, 4);
  EXPECT_EQ(std::string(text, 2), "45");
  const TFileHandle stale = f.Handle();
  f.Close();
  EXPECT_EQ(ReadFileHandleAt(stale, 0, text, 1), -1);
  EXPECT_EQ(LastOSError(), oserr::InvalidHandle);
}

// A file in the test's folder on this machine lies on a local file system.
// The test hook makes a file count as remote while it is installed; a stale
// handle never counts as local.
TEST_F(OsFiles, FilesOnThisMachineCountAsLocal) {
  MakeFile("a.dat");
  MakeFile("b.dat");
  TFile a(OpenFileHandle(Path("a.dat"), {}));
  TFile b(OpenFileHandle(Path("b.dat"), {.ReadOnly = true}));
  ASSERT_TRUE(a.IsOpen() && b.IsOpen());
  EXPECT_TRUE(FileHandleIsLocal(a.Handle()));
  EXPECT_TRUE(FileHandleIsLocal(b.Handle()));
  {
    TOSHooksScope remote({.RemoteFile = [&](int32_t Handle) { return Handle == a.Handle(); }});
    EXPECT_FALSE(FileHandleIsLocal(a.Handle()));
    EXPECT_TRUE(FileHandleIsLocal(b.Handle()));
  }
  EXPECT_TRUE(FileHandleIsLocal(a.Handle()));
  const TFileHandle stale = a.Handle();
  a.Close();
  EXPECT_FALSE(FileHandleIsLocal(stale));
  EXPECT_EQ(LastOSError(), oserr::InvalidHandle);
}

TEST_F(OsFiles, StaleAndReadOnlyHandlesFail) {
  MakeFile("a.dat", "abc");
  TFileHandle h = OpenFileHandle(Path("a.dat"), {.ReadOnly = true});
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(WriteFileHandle(h, "x", 1), -1);
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
  EXPECT_FALSE(TruncateFileHandle(h));
  EXPECT_TRUE(CloseFileHandle(h));
  char c;
  EXPECT_EQ(ReadFileHandle(h, &c, 1), -1);
  EXPECT_EQ(LastOSError(), oserr::InvalidHandle);
  EXPECT_FALSE(CloseFileHandle(h));

  EXPECT_EQ(OpenFileHandle(Path("missing.dat"), {}), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);
  EXPECT_EQ(LastOSErrorCode(), 11010);
  EXPECT_EQ(OpenFileHandle(FFolder, {.ReadOnly = true}), InvalidFileHandle);  // a folder
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
}

TEST_F(OsFiles, FaultHooksFailOrShortenTransfers) {
  MakeFile("a.dat", "0123456789");
  TFile f(OpenFileHandle(Path("a.dat"), {}));
  ASSERT_TRUE(f.IsOpen());
  char text[16] = {};
  {
    TOSHooksScope hooks({.FileFault = [](TFileTransfer T, int32_t, int64_t Position, int32_t) {
      if (T == TFileTransfer::Read) return TFileFault{.MaxCount = 3};
      return Position == 0 ? TFileFault{.Error = oserr::DiskFull} : TFileFault{.MaxCount = 2};
    }});
    EXPECT_EQ(ReadFileHandle(f.Handle(), text, 10), 3);
    EXPECT_STREQ(text, "012");
    EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, 0), 0);
    EXPECT_EQ(WriteFileHandle(f.Handle(), "abcd", 4), -1);
    EXPECT_EQ(LastOSError(), oserr::DiskFull);
    EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, 4), 4);
    EXPECT_EQ(WriteFileHandle(f.Handle(), "abcd", 4), 2);
    EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromCurrent, 0), 6);
  }
  EXPECT_EQ(SeekFileHandle(f.Handle(), SeekFromStart, 0), 0);
  EXPECT_EQ(ReadFileHandle(f.Handle(), text, 10), 10);
  EXPECT_EQ(std::string(text, 10), "0123ab6789");
}

// Flushes of several handles go together: the fault hook is offered them in
// order and a fault or a stale handle stops the list there, reported by its
// position and error, as flushing one after the other would.
TEST_F(OsFiles, FlushesTogetherStopAtTheFirstFailure) {
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) MakeFile(name);
  TFile a(OpenFileHandle(Path("a.dat"), {}));
  TFile b(OpenFileHandle(Path("b.dat"), {}));
  TFile c(OpenFileHandle(Path("c.dat"), {.ReadOnly = true}));
  ASSERT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen());
  const TFileHandle all[] = {a.Handle(), b.Handle(), c.Handle()};
  EXPECT_EQ(FlushFileHandles(all, 3), 3U);
  EXPECT_EQ(FlushFileHandles(all, 0), 0U);
  std::vector<TFileHandle> offered;
  {
    TOSHooksScope hooks({.FileFault = [&](TFileTransfer T, int32_t Handle, int64_t, int32_t) {
      if (T == TFileTransfer::Flush) offered.push_back(Handle);
      return Handle == b.Handle() ? TFileFault{.Error = oserr::IoDevice} : TFileFault{};
    }});
    EXPECT_EQ(FlushFileHandles(all, 3), 1U);
    EXPECT_EQ(LastOSError(), oserr::IoDevice);
  }
  EXPECT_EQ(offered, (std::vector<TFileHandle>{a.Handle(), b.Handle()}));
  const TFileHandle stale = b.Release();
  ASSERT_TRUE(CloseFileHandle(stale));
  const TFileHandle withStale[] = {a.Handle(), c.Handle(), stale};
  EXPECT_EQ(FlushFileHandles(withStale, 3), 2U);
  EXPECT_EQ(LastOSError(), oserr::InvalidHandle);
}

// More handles than are kept in place: the same order, stop and position.
TEST_F(OsFiles, FlushesTogetherOfManyHandlesKeepTheirOrder) {
  MakeFile("many.dat");
  std::vector<TFile> files;
  std::vector<TFileHandle> handles;
  for (size_t i = 0; i < kFewFlushes + 4; ++i) {
    files.emplace_back(OpenFileHandle(Path("many.dat"), {}));
    ASSERT_TRUE(files.back().IsOpen());
    handles.push_back(files.back().Handle());
  }
  EXPECT_EQ(FlushFileHandles(handles.data(), handles.size()), handles.size());
  const size_t failing = kFewFlushes + 2;
  std::vector<TFileHandle> offered;
  {
    TOSHooksScope hooks({.FileFault = [&](TFileTransfer T, int32_t Handle, int64_t, int32_t) {
      if (T == TFileTransfer::Flush) offered.push_back(Handle);
      return Handle == handles[failing] ? TFileFault{.Error = oserr::IoDevice} : TFileFault{};
    }});
    EXPECT_EQ(FlushFileHandles(handles.data(), handles.size()), failing);
    EXPECT_EQ(LastOSError(), oserr::IoDevice);
  }
  EXPECT_EQ(offered, std::vector<TFileHandle>(handles.begin(), handles.begin() + failing + 1));
}

// Jobs run together are under way at once (each waits until all have begun,
// up to the caller and its three helpers), on as many threads; calls from
// several threads at once each run every one of their jobs once.
TEST(OsTogether, JobsRunAtOnceAndEachOnce) {
  struct TMeeting {
    std::mutex Lock;                  // guards the members below
    std::condition_variable Arrived;  // a job arrived
    size_t Count = 0;
    size_t Here = 0;
    size_t Met = 0;
    std::set<std::thread::id> Threads;
  };
  for (const size_t count : {size_t{1}, size_t{2}, size_t{4}}) {
    TMeeting meeting;
    meeting.Count = count;
    RunTogether(
        count,
        [](void* Context, size_t) {
          TMeeting& m = *static_cast<TMeeting*>(Context);
          std::unique_lock lock(m.Lock);
          ++m.Here;
          m.Threads.insert(std::this_thread::get_id());
          m.Arrived.notify_all();
          if (m.Arrived.wait_for(lock, std::chrono::seconds(20), [&] { return m.Here == m.Count; })) ++m.Met;
        },
        &meeting);
    EXPECT_EQ(meeting.Met, count);
    EXPECT_EQ(meeting.Threads.size(), count);
  }
  constexpr size_t kCallers = 4, kJobs = 16;
  std::vector<std::atomic<int>> runs(kCallers * kJobs);
  std::vector<std::thread> callers;
  for (size_t caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&runs, caller] {
      RunTogether(
          kJobs,
          [](void* Context, size_t Job) {
            static_cast<std::atomic<int>*>(Context)[Job].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          },
          &runs[caller * kJobs]);
    });
  }
  for (std::thread& thread : callers) thread.join();
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
}

// A child forked after the helpers started has none of their threads: its
// jobs run on its own thread (never waiting for a helper or a lock a parent's
// thread held), and its exit neither waits for the parent's helpers nor tears
// down what they wait on.
TEST(OsTogether, AForkedChildRunsItsJobsAndExits) {
  std::atomic<int> runs{0};
  const auto count = [](void* Context, size_t) { static_cast<std::atomic<int>*>(Context)->fetch_add(1); };
  RunTogether(4, count, &runs);
  ASSERT_EQ(runs.load(), 4);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> childRuns{0};
    RunTogether(4, count, &childRuns);
    const int code = childRuns.load() == 4 ? 0 : 1;
    // The leak check the address sanitizer runs at exit may hang in a child
    // forked from threads it still lists: there the child ends at once.
    if (kAddressSanitizer) _exit(code);
    std::exit(code);
  }
  int status = -1;
  pid_t ended = 0;
  for (int tries = 0; tries < 600 && ended == 0; ++tries) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked child did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The thread identifier names temporary files and tables: each thread has
// its own, and a forked child's thread is not its parent's, even when the
// parent's thread asked for its own before the fork.
TEST(OsIdentity, ThreadsAndForkedChildrenHaveTheirOwnThreadIDs) {
  const uint32_t mine = CurrentThreadID();
  EXPECT_EQ(CurrentThreadID(), mine);
  uint32_t other = 0;
  std::thread([&] { other = CurrentThreadID(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's only thread has the process's number.
    const int code = CurrentThreadID() != mine && CurrentThreadID() == CurrentProcessID() ? 0 : 1;
    if (kAddressSanitizer) _exit(code);
    std::exit(code);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(CurrentThreadID(), mine);
}

TEST_F(OsFiles, TransferRunningWhileItsHandleClosesStaysOnItsFile) {
  MakeFile("a.dat", "original");
  MakeFile("b.dat", "intruder");
  const TFileHandle h = OpenFileHandle(Path("a.dat"), {.ReadOnly = true});
  ASSERT_NE(h, InvalidFileHandle);
  TFileHandle other = InvalidFileHandle;
  bool closed = false;
  char text[9] = {};
  {
    // The close, and an open that could take over the closed descriptor's number,
    // happen while the read is under way.
    TOSHooksScope hooks({.FileFault = [&](TFileTransfer, int32_t, int64_t, int32_t) {
      if (!closed) {
        closed = CloseFileHandle(h);
        other = OpenFileHandle(Path("b.dat"), {.ReadOnly = true});
      }
      return TFileFault{};
    }});
    EXPECT_EQ(ReadFileHandle(h, text, 8), 8);
  }
  EXPECT_TRUE(closed);
  EXPECT_STREQ(text, "original");
  EXPECT_EQ(ReadFileHandle(h, text, 1), -1);
  EXPECT_EQ(LastOSError(), oserr::InvalidHandle);
  ASSERT_NE(other, InvalidFileHandle);
  EXPECT_EQ(ReadFileHandle(other, text, 8), 8);
  EXPECT_STREQ(text, "intruder");
  EXPECT_TRUE(CloseFileHandle(other));
}

// ---------------------------------------------------------------------------
// Byte-range locks within the process
// ---------------------------------------------------------------------------

TEST_F(OsFiles, RangeLocksConflictAcrossHandlesAndWithinOne) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  TFile b(OpenFileHandle(Path("t.dat"), {}));
  ASSERT_TRUE(a.IsOpen() && b.IsOpen());
  EXPECT_TRUE(LockFileRange(a.Handle(), 100, 10));
  EXPECT_FALSE(LockFileRange(b.Handle(), 105, 1));
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  EXPECT_FALSE(LockFileRange(a.Handle(), 109, 5));  // same handle: still refused
  EXPECT_FALSE(LockFileRange(a.Handle(), 100, 10));
  EXPECT_TRUE(LockFileRange(b.Handle(), 110, 5));   // adjacent ranges do not overlap
  EXPECT_TRUE(LockFileRange(a.Handle(), 90, 10));
  EXPECT_TRUE(LockFileRange(a.Handle(), 1000000, 1));  // far beyond the end of file
}

TEST_F(OsFiles, UnlockFreesExactlyTheRangeLocked) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  TFile b(OpenFileHandle(Path("t.dat"), {}));
  ASSERT_TRUE(LockFileRange(a.Handle(), 0, 10));
  ASSERT_TRUE(LockFileRange(a.Handle(), 10, 10));  // the kernel would merge these two

  EXPECT_FALSE(UnlockFileRange(a.Handle(), 0, 20));  // never locked as one range
  EXPECT_EQ(LastOSError(), oserr::NotLocked);
  EXPECT_FALSE(UnlockFileRange(a.Handle(), 0, 5));   // part of a range
  EXPECT_FALSE(UnlockFileRange(a.Handle(), 50, 1));  // never locked
  EXPECT_FALSE(UnlockFileRange(b.Handle(), 0, 10));  // locked through another handle

  EXPECT_TRUE(UnlockFileRange(a.Handle(), 0, 10));
  EXPECT_FALSE(UnlockFileRange(a.Handle(), 0, 10));  // only once
  EXPECT_TRUE(LockFileRange(b.Handle(), 0, 10));     // freed ...
  EXPECT_FALSE(LockFileRange(b.Handle(), 10, 1));    // ... and the neighbour still held
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), "15", "1"}), oserr::SharingViolation);
}

TEST_F(OsFiles, LockOffsetsReachTheTopOf64Bits) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  TFile b(OpenFileHandle(Path("t.dat"), {}));
  const int64_t top = INT64_MAX - 1;  // 2^63 - 2
  EXPECT_TRUE(LockFileRange(a.Handle(), top, 2));
  EXPECT_FALSE(LockFileRange(b.Handle(), INT64_MAX, 1));
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), std::to_string(top), "1"}),
            oserr::SharingViolation);
  EXPECT_TRUE(UnlockFileRange(a.Handle(), top, 2));
  EXPECT_TRUE(LockFileRange(b.Handle(), INT64_MAX, 1));

  EXPECT_FALSE(LockFileRange(a.Handle(), INT64_MAX, 2));  // past 2^63 - 1
  EXPECT_EQ(LastOSError(), oserr::InvalidParameter);
  EXPECT_FALSE(LockFileRange(a.Handle(), 0, 0));
  EXPECT_FALSE(LockFileRange(a.Handle(), (int64_t{1} << 62) - 1, 2));  // the share byte
}

TEST_F(OsFiles, ClosingAHandleDropsItsLocks) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  TFile b(OpenFileHandle(Path("t.dat"), {}));
  ASSERT_TRUE(LockFileRange(a.Handle(), 0, 10));
  {
    TFile c(OpenFileHandle(Path("t.dat"), {}));  // another handle's close ...
  }
  EXPECT_FALSE(LockFileRange(b.Handle(), 0, 10));  // ... leaves a's lock alone
  a.Close();
  EXPECT_TRUE(LockFileRange(b.Handle(), 0, 10));
}

TEST_F(OsFiles, ReadOnlyHandlesKeepWritersOutWithSharedLocks) {
  MakeFile("t.dat");
  TFile r1(OpenFileHandle(Path("t.dat"), {.ReadOnly = true}));
  TFile r2(OpenFileHandle(Path("t.dat"), {.ReadOnly = true}));
  TFile w(OpenFileHandle(Path("t.dat"), {}));
  EXPECT_FALSE(LockFileRange(r1.Handle(), 0, 10, TRangeLock::Exclusive));
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
  EXPECT_TRUE(LockFileRange(r1.Handle(), 0, 10, TRangeLock::KeepWritersOut));
  EXPECT_TRUE(LockFileRange(r2.Handle(), 5, 10, TRangeLock::KeepWritersOut));
  EXPECT_FALSE(LockFileRange(r1.Handle(), 5, 1, TRangeLock::KeepWritersOut));  // own overlap
  EXPECT_FALSE(LockFileRange(w.Handle(), 12, 1, TRangeLock::KeepWritersOut));
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), "0", "1"}), oserr::SharingViolation);
  EXPECT_TRUE(UnlockFileRange(r1.Handle(), 0, 10));
  EXPECT_TRUE(UnlockFileRange(r2.Handle(), 5, 10));
  EXPECT_TRUE(LockFileRange(w.Handle(), 12, 1));
}

// A transaction holds a lock for every record it touched: thousands of adjacent
// one-byte ranges through one handle, freed one by one in another order than taken.
TEST_F(OsFiles, ManyAdjacentRangesLockAndUnlockOneByOne) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  TFile b(OpenFileHandle(Path("t.dat"), {}));
  constexpr int64_t kBase = int64_t{1} << 40;
  constexpr int64_t kCount = 5000;
  for (int64_t i = 0; i < kCount; ++i) ASSERT_TRUE(LockFileRange(a.Handle(), kBase + i, 1)) << i;
  EXPECT_FALSE(LockFileRange(b.Handle(), kBase + kCount - 1, 2));
  EXPECT_FALSE(LockFileRange(a.Handle(), kBase - 1, 2));
  EXPECT_TRUE(LockFileRange(b.Handle(), kBase + kCount, 1));
  for (int64_t i = 0; i < kCount; i += 2) ASSERT_TRUE(UnlockFileRange(a.Handle(), kBase + i, 1)) << i;
  EXPECT_FALSE(UnlockFileRange(a.Handle(), kBase, 2));
  EXPECT_TRUE(LockFileRange(b.Handle(), kBase + 2, 1));  // freed, between two still held
  EXPECT_FALSE(LockFileRange(b.Handle(), kBase + 2, 2));
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), std::to_string(kBase + 3), "1"}), oserr::SharingViolation);
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), std::to_string(kBase + 4), "1"}), 0);
  for (int64_t i = kCount - 1; i > 0; i -= 2) ASSERT_TRUE(UnlockFileRange(a.Handle(), kBase + i, 1)) << i;
  EXPECT_TRUE(LockFileRange(b.Handle(), kBase + 3, kCount - 3));
}

// ---------------------------------------------------------------------------
// A second process
// ---------------------------------------------------------------------------

TEST_F(OsFiles, SecondProcessIsRefusedAHeldRangeUntilReleased) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  ASSERT_TRUE(LockFileRange(a.Handle(), 4096, 512));
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), "4000", "100"}), oserr::SharingViolation);
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), "4608", "1"}), 0);  // just past it
  ASSERT_TRUE(UnlockFileRange(a.Handle(), 4096, 512));
  EXPECT_EQ(RunHelper({"lock", Path("t.dat"), "4000", "100"}), 0);
}

TEST_F(OsFiles, RangeHeldByASecondProcessFreesWhenItEnds) {
  MakeFile("t.dat");
  TFile a(OpenFileHandle(Path("t.dat"), {}));
  // The helper holds the range until its standard input closes.
  kelvor::testing::THelper helper("os_lock_helper", {"hold", Path("t.dat"), "200", "50"});
  ASSERT_EQ(helper.ReadLine().value_or(""), "held");
  EXPECT_FALSE(LockFileRange(a.Handle(), 249, 1));
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  EXPECT_TRUE(LockFileRange(a.Handle(), 250, 1));
  helper.CloseInput();
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_TRUE(LockFileRange(a.Handle(), 200, 50));
}

TEST_F(OsFiles, ShareModesHoldBetweenProcesses) {
  MakeFile("t.dat");
  {
    TFile exclusive(OpenFileHandle(Path("t.dat"), {.Exclusive = true}));
    ASSERT_TRUE(exclusive.IsOpen());
    EXPECT_EQ(RunHelper({"open", Path("t.dat"), "shared"}), oserr::SharingViolation);
  }
  TFile shared(OpenFileHandle(Path("t.dat"), {}));
  ASSERT_TRUE(shared.IsOpen());
  EXPECT_EQ(RunHelper({"open", Path("t.dat"), "exclusive"}), oserr::SharingViolation);
  EXPECT_EQ(RunHelper({"open", Path("t.dat"), "shared"}), 0);
}

// ---------------------------------------------------------------------------
// Share modes, rename and delete within the process
// ---------------------------------------------------------------------------

TEST_F(OsFiles, ExclusiveOpensShutOutEveryOtherUse) {
  MakeFile("t.dat", "keep");
  TFile shared(OpenFileHandle(Path("t.dat"), {.ReadOnly = true}));
  ASSERT_TRUE(shared.IsOpen());
  EXPECT_TRUE(TFile(OpenFileHandle(Path("t.dat"), {})).IsOpen());
  EXPECT_EQ(OpenFileHandle(Path("t.dat"), {.Exclusive = true}), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  EXPECT_EQ(OpenFileHandle(Path("t.dat"), {.ReadOnly = true, .Exclusive = true}), InvalidFileHandle);
  EXPECT_EQ(CreateFileHandle(Path("t.dat")), InvalidFileHandle);  // would empty it
  EXPECT_FALSE(RemoveFile(Path("t.dat")));
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  EXPECT_FALSE(RenameFilePath(Path("t.dat"), Path("u.dat")));
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  EXPECT_EQ(FileHandleSize(shared.Handle()), 4);
  shared.Close();

  TFile exclusive(OpenFileHandle(Path("t.dat"), {.Exclusive = true}));
  ASSERT_TRUE(exclusive.IsOpen());
  EXPECT_EQ(OpenFileHandle(Path("t.dat"), {.ReadOnly = true}), InvalidFileHandle);
  exclusive.Close();
  TFile exclusiveReader(OpenFileHandle(Path("t.dat"), {.ReadOnly = true, .Exclusive = true}));
  ASSERT_TRUE(exclusiveReader.IsOpen());
  EXPECT_EQ(OpenFileHandle(Path("t.dat"), {.ReadOnly = true}), InvalidFileHandle);
  EXPECT_EQ(RunHelper({"open", Path("t.dat"), "shared"}), oserr::SharingViolation);
  exclusiveReader.Close();
  EXPECT_TRUE(RemoveFile(Path("t.dat")));
  EXPECT_FALSE(FileIsPresent(Path("t.dat")));
}

TEST_F(OsFiles, RenameNeverReplaces) {
  MakeFile("old.dat", "old");
  MakeFile("Taken.dat", "taken");
  EXPECT_FALSE(RenameFilePath(Path("old.dat"), Path("Taken.dat")));
  EXPECT_EQ(LastOSError(), oserr::AlreadyExists);
  EXPECT_FALSE(RenameFilePath(Path("old.dat"), Path("TAKEN.DAT")));  // a case variant exists
  EXPECT_EQ(LastOSError(), oserr::AlreadyExists);
  EXPECT_EQ(LastOSErrorCode(), 11013);
  EXPECT_FALSE(RenameFilePath(Path("none.dat"), Path("x.dat")));
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);

  EXPECT_TRUE(RenameFilePath(Path("old.dat"), Path("New.dat")));
  EXPECT_TRUE(RenameFilePath(Path("new.dat"), Path("NEW.dat")));  // a change of case alone
  EXPECT_EQ(Entries(), (std::vector<std::string>{"NEW.dat", "Taken.dat"}));
  TFile f(OpenFileHandle(Path("new.DAT"), {.ReadOnly = true}));
  char text[8] = {};
  EXPECT_EQ(ReadFileHandle(f.Handle(), text, 8), 3);
  EXPECT_STREQ(text, "old");
}

TEST_F(OsFiles, CreateNewRefusesAnyExistingName) {
  MakeFile("a.tmp");
  EXPECT_EQ(CreateNewFileHandle(Path("A.TMP")), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::AlreadyExists);
  ASSERT_EQ(symlink((FFolder + "target").c_str(), (FFolder + "link.tmp").c_str()), 0);
  EXPECT_EQ(CreateNewFileHandle(Path("link.tmp")), InvalidFileHandle);
  EXPECT_FALSE(fs::exists(FFolder + "target"));
  TFile f(CreateNewFileHandle(Path("b.tmp")));
  EXPECT_TRUE(f.IsOpen());
}

// A unique name resolves its folder's case only; the held file goes by its
// own handle, and only when the name is still that file's.
TEST_F(OsFiles, UniqueFilesAreMadeAndRemovedThroughTheirHandle) {
  fs::create_directory(FFolder + "Sub");
  MakeFile("Sub/j.rbj");
  TFile f(CreateUniqueFileHandle(Path("SUB/J.RBJ")));
  ASSERT_TRUE(f.IsOpen()) << LastOSError();
  EXPECT_TRUE(fs::exists(FFolder + "Sub/J.RBJ"));
  EXPECT_EQ(CreateUniqueFileHandle(Path("sub/J.RBJ")), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::AlreadyExists);
  EXPECT_FALSE(RemoveFile(Path("Sub/J.RBJ")));  // held exclusively
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);

  EXPECT_FALSE(RemoveHeldFile(f.Handle(), Path("Sub/j.rbj")));  // another file's name
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);
  EXPECT_TRUE(fs::exists(FFolder + "Sub/j.rbj"));
  EXPECT_TRUE(RemoveHeldFile(f.Handle(), Path("sub/J.RBJ")));
  EXPECT_FALSE(fs::exists(FFolder + "Sub/J.RBJ"));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_FALSE(RemoveHeldFile(f.Handle(), Path("sub/J.RBJ")));
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);
}

TEST_F(OsFiles, ReadOnlyComesFromTheModeBits) {
  MakeFile("ro.dat");
  MakeFile("rw.dat");
  ASSERT_EQ(chmod((FFolder + "ro.dat").c_str(), 0444), 0);
  EXPECT_EQ(FileIsReadOnly(Path("ro.dat")), 1);
  EXPECT_EQ(FileIsReadOnly(Path("rw.dat")), 0);
  EXPECT_EQ(FileIsReadOnly(Path("none.dat")), -1);
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);
  // Refused even where the process could write (tests may run as root).
  EXPECT_EQ(OpenFileHandle(Path("ro.dat"), {}), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
  EXPECT_EQ(CreateFileHandle(Path("ro.dat")), InvalidFileHandle);
  EXPECT_FALSE(RemoveFile(Path("ro.dat")));
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
  EXPECT_TRUE(TFile(OpenFileHandle(Path("ro.dat"), {.ReadOnly = true, .Exclusive = true})).IsOpen());
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST_F(OsFiles, NamesResolveWithoutRegardToCase) {
  fs::create_directory(FFolder + "Sub");
  MakeFile("Sub/Table.DAT", "t");
  TFile f(OpenFileHandle(Path("sub/table.dat"), {.ReadOnly = true}));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_TRUE(FileIsPresent(Path("SUB\\TABLE.dat")));  // '\' is a delimiter
  TFile g(CreateFileHandle(Path("SUB/NewOne.Idx")));    // created with the case given
  EXPECT_TRUE(g.IsOpen());
  EXPECT_TRUE(fs::exists(FFolder + "Sub/NewOne.Idx"));
  EXPECT_FALSE(RemoveFile(Path("sub/newone.idx")));  // still open
  g.Close();
  EXPECT_TRUE(RemoveFile(Path("sub/newone.idx")));
  EXPECT_FALSE(fs::exists(FFolder + "Sub/NewOne.Idx"));

  // Windows-1252 names reach the file system as UTF-8 and match across case.
  MakeFile("\xC4rger.dat");  // "Ärger"
  EXPECT_TRUE(fs::exists(FFolder + "\xC3\x84rger.dat"));
  EXPECT_TRUE(FileIsPresent(Path("\xE4RGER.DAT")));  // "äRGER"

  // A create under a case variant reuses the existing file.
  MakeFile("once.dat", "first");
  MakeFile("ONCE.DAT", "2");
  EXPECT_EQ(fs::file_size(FFolder + "once.dat"), 1u);
  EXPECT_FALSE(fs::exists(FFolder + "ONCE.DAT"));

  // Two entries differing only in case (made outside the engine): only the exact
  // names open.
  MakeFile("twin.dat");
  ASSERT_TRUE(fs::copy_file(FFolder + "twin.dat", FFolder + "TWIN.dat"));
  EXPECT_TRUE(FileIsPresent(Path("TWIN.dat")));
  EXPECT_FALSE(FileIsPresent(Path("Twin.dat")));
}

TEST_F(OsFiles, FileAgeDosGivesLocalWriteTimeAndRefusesFolders) {
  MakeFile("a.dat");
  fs::create_directory(FFolder + "folder.dat");
  EXPECT_EQ(FileAgeDos(Path("folder.dat")), -1);
  EXPECT_FALSE(FileIsPresent(Path("folder.dat")));
  EXPECT_EQ(FileAgeDos(Path("none.dat")), -1);

  struct tm when{};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 6;  // July
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 31;
  when.tm_isdst = -1;
  const time_t stamp = mktime(&when);
  const timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (FFolder + "a.dat").c_str(), times, 0), 0);
  const uint32_t expected = (41u << 25) | (7u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u;
  EXPECT_EQ(static_cast<uint32_t>(FileAgeDos(Path("a.dat"))), expected);
  EXPECT_EQ(static_cast<uint32_t>(FileAgeDos(Path("*.DAT"))), expected);  // first match: a.dat
  EXPECT_TRUE(FileIsPresent(Path("A.DAT")));
}

TEST_F(OsFiles, ListMatchingFilesWithAndWithoutExtensions) {
  MakeFile("Customers.dat");
  MakeFile("orders.DAT");
  MakeFile("orders.idx");
  MakeFile("readme");
  fs::create_directory(FFolder + "folder.dat");
  std::vector<AnsiString> list{"stale"};
  ListMatchingFiles(list, Path("*.dat"), true);
  EXPECT_EQ(list, (std::vector<AnsiString>{"Customers.dat", "orders.DAT"}));
  ListMatchingFiles(list, Path("*.dat"), false);
  EXPECT_EQ(list, (std::vector<AnsiString>{"Customers", "orders"}));
  ListMatchingFiles(list, Path("ORDERS.*"), true);
  EXPECT_EQ(list, (std::vector<AnsiString>{"orders.DAT", "orders.idx"}));
  ListMatchingFiles(list, Path("*.*"), false);
  EXPECT_EQ(list, (std::vector<AnsiString>{"Customers", "orders", "orders", "readme"}));
  ListMatchingFiles(list, Path("?eadme"), true);
  EXPECT_EQ(list, (std::vector<AnsiString>{"readme"}));
  ListMatchingFiles(list, Path("nothing/*.dat"), true);
  EXPECT_TRUE(list.empty());
}

TEST(OsFolders, TempFolderIsPrivateAndStable) {
  const AnsiString temp = TempDirectoryText();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  EXPECT_EQ(TempDirectoryText(), temp);
  struct stat st{};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(CurrentDirectoryText().empty());
  const AnsiString host = ComputerNameText();
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), 15u);
}

// ---------------------------------------------------------------------------
// Synchronisation, time, identity
// ---------------------------------------------------------------------------

TEST(OsSync, EventsResetAutomatically) {
  TEventHandle event = NewEvent();
  EXPECT_EQ(WaitForEvent(event, 0), WaitTimedOut);
  SignalEvent(event);
  EXPECT_EQ(WaitForEvent(event, 0), WaitSignalled);
  EXPECT_EQ(WaitForEvent(event, 0), WaitTimedOut);

  std::thread signaller([event] { SignalEvent(event); });
  EXPECT_EQ(WaitForEvent(event, InfiniteWait), WaitSignalled);
  signaller.join();
  CloseAndNilHandle(event);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(WaitForEvent(event, 0), WaitFailed);
  CloseAndNilHandle(event);  // nullptr stays nullptr
}

TEST(OsTime, TicksWrapAndCanBeInjected) {
  EXPECT_EQ(TicksElapsed(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_EQ(TicksElapsed(5, 5), 0u);
  uint32_t fake = 0xFFFFFFFEu;
  std::vector<uint32_t> slept;
  TOSHooksScope hooks({.TickCount = [&] { return fake; },
                       .Sleep = [&](uint32_t Ms) { slept.push_back(Ms); fake += Ms; }});
  const uint32_t start = CurrentTickCount();
  SleepMilliseconds(250);
  EXPECT_EQ(TicksElapsed(start, CurrentTickCount()), 250u);
  EXPECT_EQ(slept, std::vector<uint32_t>{250});
}

TEST(OsTime, ClockAndFixedSystemFacts) {
  const uint32_t a = CurrentTickCount();
  SleepMilliseconds(2);
  EXPECT_GE(TicksElapsed(a, CurrentTickCount()), 1u);
  const double now = UTCNow();
  EXPECT_GT(now, 44927.0);  // after 1 January 2023
  EXPECT_LT(now, 80000.0);
  EXPECT_EQ(WindowsVersionNumber(), 100000);
  EXPECT_EQ(WindowsPlatformID(), 2);
  EXPECT_EQ(CurrentProcessID(), static_cast<uint32_t>(getpid()));
  uint32_t otherThread = 0;
  std::thread([&] { otherThread = CurrentThreadID(); }).join();
  EXPECT_NE(otherThread, CurrentThreadID());
}

TEST(OsIdentity, GuidsAreVersion4InBraces) {
  const AnsiString a = NewGUIDText();
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F'))
          << a;
    }
  }
  EXPECT_EQ(a[15], '4');
  EXPECT_NE(std::string("89AB").find(a[20]), std::string::npos);
  EXPECT_NE(NewGUIDText(), a);
}

TEST(OsLocale, IdentifiersAndInstalledLocales) {
  static_assert(MakeLocaleID(0x0407, 1) == 0x10407);
  static_assert(MakeLanguageID(0x07, 0x01) == 0x0407);
  static_assert(PrimaryLanguageOf(0x0807) == 0x07);
  static_assert(SubLanguageOf(0x0807) == 0x02);
  EXPECT_TRUE(IsInstalledLocale(0));
  EXPECT_TRUE(IsInstalledLocale(0x0409));
  EXPECT_TRUE(IsInstalledLocale(0x0407));
  EXPECT_TRUE(IsInstalledLocale(0x10407));  // German phone-book order
  EXPECT_FALSE(IsInstalledLocale(0x7FFF));
}

}  // namespace os_test

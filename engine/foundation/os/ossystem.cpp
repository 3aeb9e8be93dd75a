// The operating-system layer over Linux: events, sleeps, the
// tick count and UTC clock, GUIDs, and the facts of the machine and process.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/localetable.h"
#include "foundation/os/os.h"
#include "foundation/os/osinternal.h"

namespace kelvor {

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

struct TEvent {
  std::mutex Mutex;                 // guards Signalled
  std::condition_variable Changed;  // Signalled was set
  bool Signalled = false;
};

TEventHandle NewEvent() { return new TEvent(); }

void SignalEvent(TEventHandle Event) {
  if (Event == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(Event->Mutex);
    Event->Signalled = true;
  }
  Event->Changed.notify_one();
}

int32_t WaitForEvent(TEventHandle Event, uint32_t Milliseconds) {
  if (Event == nullptr) {
    SetLastOSError(oserr::InvalidHandle);
    return WaitFailed;
  }
  std::unique_lock<std::mutex> lock(Event->Mutex);
  const auto isSet = [Event] { return Event->Signalled; };
  if (Milliseconds == InfiniteWait) {
    Event->Changed.wait(lock, isSet);
  } else if (!Event->Changed.wait_for(lock, std::chrono::milliseconds(Milliseconds), isSet)) {
    return WaitTimedOut;
  }
  Event->Signalled = false;  // auto-reset: this wait consumes the signal
  return WaitSignalled;
}

void CloseAndNilHandle(TEventHandle& Event) {
  delete Event;
  Event = nullptr;
}

void SleepMilliseconds(uint32_t Milliseconds) {
  if (const auto hooks = CurrentOSHooks(); hooks && hooks->Sleep) {
    hooks->Sleep(Milliseconds);
    return;
  }
  timespec remaining{static_cast<time_t>(Milliseconds / 1000),
                     static_cast<long>(Milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// Locales
// ---------------------------------------------------------------------------

bool IsInstalledLocale(uint32_t LocaleID) {
  // Byte order, and the locales of the engine's locale table,
  // each backed by ICU collation data.
  return LocaleID == 0 || IsKnownLocaleID(LocaleID);
}

// ---------------------------------------------------------------------------
// Folders, machine, process
// ---------------------------------------------------------------------------

AnsiString CurrentDirectoryText() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    SetLastOSErrorFromErrno(errno);
    return AnsiString();
  }
  AnsiString text = Utf8ToAnsi(buffer);
  if (text.size() > static_cast<size_t>(MaxPathLength)) {
    SetLastOSError(oserr::FileNameTooLong);
    return AnsiString();
  }
  return text;
}

namespace {

// The process's temporary folder. Reached through a function, not a global:
// objects built before main (the component layer's default session) ask for
// it before the globals of this file would be constructed. Never destroyed,
// so the clean-up at exit and the holds released after it can still use it.
struct TTempFolderState {
  std::mutex Section;  // guards every member below
  std::string Path;      // with its trailing '/'; empty while there is none
  std::string LastPath;  // a removed folder's path, made again when free
  pid_t Maker = 0;       // the process that made Path (a forked child did not)
  int OwnerLock = -1;    // the held lock of Path's owner file; -1 while none
  int Holds = 0;
  bool ExitHandlerSet = false;
  bool Swept = false;    // the leftovers of killed processes were looked for
};

TTempFolderState& TempFolderState() {
  static TTempFolderState& state = *new TTempFolderState;
  return state;
}

void RemoveTempFolder(TTempFolderState& State);

// Each temporary folder holds an owner file, locked (flock) by the process
// that made it for as long as the folder is its own. The lock goes with the
// process however it ends, so a folder whose owner file can be locked by
// someone else was left behind by a killed process. The file gets its name
// only once locked: a folder without it (being made, or made by a version
// without owner files) is never taken for a leftover.
constexpr const char* kTempOwnerName = "owner.lck";
constexpr const char* kTempOwnerDraft = "owner.new";
// The folders' names: the prefix and mkdtemp's six characters.
constexpr std::string_view kTempFolderPrefix = "kelvor-";
constexpr size_t kTempFolderNameLength = 13;

// Removes the files and links in the open folder Handle (a link goes, never
// what it points at); folders inside stay. Closes Handle.
void RemoveFolderFiles(int Handle) {
  DIR* listing = fdopendir(Handle);
  if (listing == nullptr) {
    close(Handle);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (fstatat(Handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode))
      names.emplace_back(name);
  }
  for (const std::string& name : names) unlinkat(Handle, name.c_str(), 0);
  closedir(listing);  // closes the handle too
}

// Takes Folder for this process: its owner file made and locked under a
// draft name, then named. -1 when that fails (the folder still serves, only
// a later sweep cannot tell it was left behind).
int LockTempFolder(const std::string& Folder) {
  const std::string draft = Folder + "/" + kTempOwnerDraft;
  const int handle = open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle < 0) return -1;
  if (flock(handle, LOCK_EX | LOCK_NB) != 0 || rename(draft.c_str(), (Folder + "/" + kTempOwnerName).c_str()) != 0) {
    unlink(draft.c_str());
    close(handle);
    return -1;
  }
  return handle;
}

// Removes the temporary folders in Base that killed processes of this user
// left behind: those whose owner file nobody holds. A running process's
// folder, another user's, and anything without an owner file stay.
void SweepTempFolders(const std::string& Base) {
  const int base = open(Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return;
  DIR* listing = fdopendir(base);
  if (listing == nullptr) {
    close(base);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == kTempFolderNameLength && name.substr(0, kTempFolderPrefix.size()) == kTempFolderPrefix)
      candidates.emplace_back(name);
  }
  for (const std::string& name : candidates) {
    const int folder = openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat status {};
    const int owner = fstat(folder, &status) == 0 && status.st_uid == geteuid()
                          ? openat(folder, kTempOwnerName, O_RDWR | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
    if (owner < 0 || flock(owner, LOCK_EX | LOCK_NB) != 0) {
      if (owner >= 0) close(owner);
      close(folder);
      continue;
    }
    // Held until the folder is gone: no other sweep takes it meanwhile.
    RemoveFolderFiles(folder);
    unlinkat(base, name.c_str(), AT_REMOVEDIR);
    close(owner);
  }
  closedir(listing);  // closes the base handle too
}

// Under State.Section. The folder is made with mode 0700; a path used before
// is taken again when nothing stands there, so that a path handed out earlier
// stays good.
const std::string& MakeTempFolder(TTempFolderState& State) {
  if (!State.Path.empty()) return State.Path;
  std::string folder;
  if (!State.LastPath.empty()) {
    folder = State.LastPath.substr(0, State.LastPath.size() - 1);
    if (mkdir(folder.c_str(), 0700) != 0) folder.clear();  // taken meanwhile: a new name
  }
  if (folder.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    // The leftovers of killed processes go at a process's first folder.
    if (!State.Swept) {
      State.Swept = true;
      SweepTempFolders(pattern);
    }
    pattern += std::string(kTempFolderPrefix) + "XXXXXX";
    static_assert(sizeof("kelvor-XXXXXX") - 1 == kTempFolderNameLength);
    if (mkdtemp(pattern.data()) == nullptr) return State.Path;  // mkdtemp makes it with mode 0700
    folder = std::move(pattern);
  }
  State.Path = folder + "/";
  State.Maker = getpid();
  State.OwnerLock = LockTempFolder(folder);
  if (!State.ExitHandlerSet) {
    State.ExitHandlerSet = true;
    // An unheld folder goes at exit; a held one when its last hold goes.
    std::atexit([] {
      TTempFolderState& state = TempFolderState();
      std::lock_guard guard(state.Section);
      if (state.Holds == 0) RemoveTempFolder(state);
    });
  }
  return State.Path;
}

// Under State.Section. Removes the folder if this process made it, with the
// files and links in it (a link goes, never what it points at). A folder
// someone made inside stays, and with it the temporary folder. The owner
// lock goes last: no sweep takes the folder while it is being removed.
void RemoveTempFolder(TTempFolderState& State) {
  if (State.Path.empty() || State.Maker != getpid()) return;
  const std::string folder = State.Path.substr(0, State.Path.size() - 1);
  const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle >= 0) RemoveFolderFiles(handle);
  if (rmdir(folder.c_str()) != 0 && errno != ENOENT) return;
  if (State.OwnerLock >= 0) close(State.OwnerLock);
  State.OwnerLock = -1;
  State.LastPath = State.Path;
  State.Path.clear();
}

}  // namespace

AnsiString TempDirectoryText() {
  TTempFolderState& state = TempFolderState();
  std::string folder;
  {
    std::lock_guard guard(state.Section);
    folder = MakeTempFolder(state);
  }
  if (folder.empty()) {
    SetLastOSError(oserr::PathNotFound);
    return AnsiString();
  }
  return Utf8ToAnsi(folder);
}

TTempFolderHold::TTempFolderHold() {
  TTempFolderState& state = TempFolderState();
  std::lock_guard guard(state.Section);
  ++state.Holds;
  // Made again at once if an earlier owner's end removed it: paths handed
  // out before (a session's private folder) point into it. A failure shows
  // when the folder is asked for.
  if (!state.LastPath.empty()) MakeTempFolder(state);
}

TTempFolderHold::~TTempFolderHold() {
  TTempFolderState& state = TempFolderState();
  std::lock_guard guard(state.Section);
  assert(state.Holds > 0);
  if (--state.Holds == 0) RemoveTempFolder(state);
}

AnsiString ComputerNameText() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) {
    SetLastOSErrorFromErrno(errno);
    return AnsiString();
  }
  AnsiString name = Utf8ToAnsi(buffer);
  if (name.size() > 15) name.resize(15);
  return name;
}

uint32_t CurrentProcessID() { return static_cast<uint32_t>(getpid()); }

namespace {
// The calling thread's identifier, asked of the system once (every statement
// names its result table with it). A forked child's thread is another
// thread: the fork handler has it ask again.
thread_local uint32_t threadID = 0;
void ForgetThreadID() { threadID = 0; }
}  // namespace

uint32_t CurrentThreadID() {
  if (threadID == 0) {
    // Registered before the first identifier is kept.
    static const bool forgottenAtFork = pthread_atfork(nullptr, nullptr, ForgetThreadID) == 0;
    const auto id = static_cast<uint32_t>(syscall(SYS_gettid));
    if (forgottenAtFork) threadID = id;
    return id;
  }
  return threadID;
}

// ---------------------------------------------------------------------------
// System facts, time, identity
// ---------------------------------------------------------------------------

int32_t WindowsVersionNumber() { return 100000; }

int32_t WindowsPlatformID() { return 2; }

uint32_t CurrentTickCount() {
  if (const auto hooks = CurrentOSHooks(); hooks && hooks->TickCount) return hooks->TickCount();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps every 49.7 days, as callers expect
}

double UTCNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 as a day count
  const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return kUnixEpochDay + seconds / 86400.0;
}

double LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return UTCNow();
  // The local wall-clock seconds since 1970, as if the local time were UTC.
  const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(local.tm_gmtoff) +
                         static_cast<double>(now.tv_nsec) / 1e9;
  constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 as a day count
  return kUnixEpochDay + seconds / 86400.0;
}

AnsiString NewGUIDText() {
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source cannot fail once it is seeded
    }
    filled += static_cast<size_t>(got);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", digits in upper case; written
  // by hand, as a formatted print costs more than the rest of a commit's name.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[38];
  size_t out = 0;
  text[out++] = '{';
  for (size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
    text[out++] = kDigits[bytes[i] >> 4];
    text[out++] = kDigits[bytes[i] & 0x0F];
  }
  text[out++] = '}';
  assert(out == sizeof text);
  return AnsiString(text, sizeof text);
}

}  // namespace kelvor

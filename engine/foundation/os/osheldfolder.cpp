// A folder held open by descriptor over POSIX: every step relative to it
// (openat, renameat, unlinkat), so that no name is looked up again from the
// root once the folder is held.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "foundation/os/heldfolder.h"
#include "foundation/os/osinternal.h"

namespace kelvor {

namespace {

// Whether Name may name an entry: one part, neither "." nor "..", no zero
// byte, not longer than a path. Sets 123 when not.
bool IsEntryName(const AnsiString& Name) {
  const bool valid = !Name.empty() && Name != "." && Name != ".." &&
                     Name.size() <= static_cast<size_t>(MaxPathLength) &&
                     Name.find_first_of(std::string_view("/\\\0", 3)) == AnsiString::npos;
  if (!valid) SetLastOSError(oserr::InvalidName);
  return valid;
}

// The entry of the folder FolderFd that the system name Wanted resolves to
// (ResolveCase for one part).
std::string ResolveEntry(int FolderFd, const std::string& Wanted) {
  struct stat st {};
  if (fstatat(FolderFd, Wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Wanted;
  return FindIgnoringCaseAt(FolderFd, Wanted).value_or(Wanted);
}

// Holds a file entry for a rename or removal (OpenForMoveAt) when it is a
// plain file; a link or another kind of entry is moved as it is. False with
// the error set when the entry may not be moved or is in use.
bool HoldForMove(int FolderFd, const std::string& Entry, TDescriptor& Held) {
  struct stat st {};
  if (fstatat(FolderFd, Entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !HasWriteBit(st))) {
    SetLastOSError(oserr::AccessDenied);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return true;
  Held.Reset(OpenForMoveAt(FolderFd, Entry));
  return Held.Get() >= 0;
}

}  // namespace

THeldFolder::~THeldFolder() { Close(); }

THeldFolder::THeldFolder(THeldFolder&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}

THeldFolder& THeldFolder::operator=(THeldFolder&& Other) noexcept {
  if (this != &Other) {
    Close();
    FFd = std::exchange(Other.FFd, -1);
  }
  return *this;
}

void THeldFolder::Close() {
  if (FFd >= 0) close(std::exchange(FFd, -1));
}

bool THeldFolder::Open(const AnsiString& Path) {
  Close();
  const bool tooLong = Path.size() > static_cast<size_t>(MaxPathLength);
  if (tooLong || Path.find('\0') != AnsiString::npos) {
    SetLastOSError(tooLong ? oserr::FileNameTooLong : oserr::InvalidName);
    return false;
  }
  const std::string path = Path.empty() ? std::string(".") : ResolveCase(SystemPath(Path));
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  FFd = fd;
  return true;
}

bool THeldFolder::OpenBelow(const THeldFolder& Base, const AnsiString& Relative) {
  Close();
  if (!Base.IsOpen()) {
    SetLastOSError(oserr::InvalidHandle);
    return false;
  }
  const std::string relative = SystemPath(Relative);
  if (!relative.empty() && relative.front() == '/') {
    SetLastOSError(oserr::InvalidName);
    return false;
  }
  TDescriptor folder(fcntl(Base.FFd, F_DUPFD_CLOEXEC, 0));
  for (size_t start = 0; folder.Get() >= 0 && start < relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string::npos) {
      SetLastOSError(oserr::InvalidName);
      return false;
    }
    const int next =
        openat(folder.Get(), ResolveEntry(folder.Get(), part).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      SetLastOSErrorFromErrno(errno);
      return false;
    }
    folder.Reset(next);
  }
  if (folder.Get() < 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  FFd = folder.Release();
  return true;
}

AnsiString THeldFolder::RealPath() const { return IsOpen() ? Utf8ToAnsi(DescriptorPath(FFd)) : AnsiString(); }

bool THeldFolder::LiesInside(const THeldFolder& Base) const {
  const AnsiString path = RealPath();
  const AnsiString base = Base.RealPath();
  if (path.empty() || base.empty()) return false;
  if (base == "/" || path == base) return true;
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

AnsiString THeldFolder::EntryName(const AnsiString& Entry) const {
  if (!IsOpen()) {
    SetLastOSError(oserr::InvalidHandle);
    return {};
  }
  if (!IsEntryName(Entry)) return {};
  return Utf8ToAnsi(ResolveEntry(FFd, AnsiToUtf8(Entry)));
}

bool THeldFolder::EntryIsLink(const AnsiString& Entry) const {
  const AnsiString entry = EntryName(Entry);
  struct stat st {};
  return !entry.empty() && fstatat(FFd, AnsiToUtf8(entry).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

TFileHandle THeldFolder::CreateNewFile(const AnsiString& Entry) const {
  const AnsiString entry = EntryName(Entry);
  if (entry.empty()) return InvalidFileHandle;
  const int fd =
      openat(FFd, AnsiToUtf8(entry).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOSErrorFromErrno(errno);
    return InvalidFileHandle;
  }
  return FinishOpenedFile(fd, false, true, [] { return -1; });
}

TFileHandle THeldFolder::OpenForReading(const AnsiString& Entry, bool FollowLink) const {
  const AnsiString entry = EntryName(Entry);
  if (entry.empty()) return InvalidFileHandle;
  // Opened without waiting (a FIFO would wait for a writer), checked to be a
  // plain file, and only then made to wait again.
  TDescriptor fd(openat(FFd, AnsiToUtf8(entry).c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (FollowLink ? 0 : O_NOFOLLOW)));
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) {
    SetLastOSErrorFromErrno(errno);
    return InvalidFileHandle;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastOSError(oserr::AccessDenied);
    return InvalidFileHandle;
  }
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  // The writable descriptor of the share lock is this very file, opened
  // again through the descriptor, never through a name.
  const int opened = fd.Release();
  return FinishOpenedFile(opened, true, true, [opened] {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", opened);
    return open(self, O_RDWR | O_CLOEXEC);
  });
}

bool THeldFolder::ReplaceFile(const AnsiString& Source, const AnsiString& Target) const {
  const AnsiString source = EntryName(Source);
  const AnsiString target = EntryName(Target);
  if (source.empty() || target.empty()) return false;
  if (const int32_t fault = ApplyNameFault(TNameChange::Rename, RealPath() + "/" + source)) {
    SetLastOSError(fault);
    return false;
  }
  const std::string from = AnsiToUtf8(source);
  const std::string to = AnsiToUtf8(target);
  TDescriptor heldSource;
  TDescriptor heldTarget;
  struct stat st {};
  if (!HoldForMove(FFd, from, heldSource)) return false;
  if (fstatat(FFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !HoldForMove(FFd, to, heldTarget))
    return false;
  if (renameat(FFd, from.c_str(), FFd, to.c_str()) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  // The new name reaches the disk with the folder.
  fsync(FFd);
  return true;
}

bool THeldFolder::RemoveFile(const AnsiString& Entry) const {
  const AnsiString entry = EntryName(Entry);
  if (entry.empty()) return false;
  if (const int32_t fault = ApplyNameFault(TNameChange::Remove, RealPath() + "/" + entry)) {
    SetLastOSError(fault);
    return false;
  }
  const std::string name = AnsiToUtf8(entry);
  TDescriptor held;
  if (!HoldForMove(FFd, name, held)) return false;
  if (unlinkat(FFd, name.c_str(), 0) != 0) {
    SetLastOSErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace kelvor

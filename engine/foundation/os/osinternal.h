// Shared plumbing of the operating-system layer's sources (os.cpp, osfiles.cpp,
// osfolders.cpp, osheldfolder.cpp); not for other modules.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/os/os.h"

namespace kelvor {

struct TOSHooks;

// The installed test hooks, or nullptr (the common case, without taking a lock).
std::shared_ptr<const TOSHooks> CurrentOSHooks();

// An engine name as the system's, unchecked: '\' taken as '/', in UTF-8.
std::string SystemPath(const AnsiString& Name);

// Resolves each component of a system path that does not exist as written to
// the single entry that matches it ignoring case; from the first component with
// no such entry on, the rest stays as given (so a new file gets the case its
// creator chose). Every name the layer opens goes through it.
std::string ResolveCase(const std::string& Path);

// Closes a system descriptor on every early return, until it is handed on.
class TDescriptor {
 public:
  explicit TDescriptor(int Fd = -1) : FFd(Fd) {}
  ~TDescriptor() { Reset(); }
  TDescriptor(TDescriptor&& Other) noexcept : FFd(Other.Release()) {}
  TDescriptor& operator=(TDescriptor&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  // Closes the descriptor held and takes Fd.
  void Reset(int Fd = -1);

 private:
  int FFd;
};

// Whether a file's mode lets anyone write it (else it counts as read-only).
bool HasWriteBit(const struct stat& St);

// The single entry of the folder open as FolderFd whose name equals Wanted
// ignoring case, as ResolveCase matches a component; nothing when there is
// none or more than one.
std::optional<std::string> FindIgnoringCaseAt(int FolderFd, const std::string& Wanted);

// Where an open descriptor really is, as the kernel keeps it: every link and
// letter case already resolved. Empty when that cannot be told.
std::string DescriptorPath(int Fd);

// Finishes the open of a file descriptor: refuses folders and, for writing,
// read-only files, takes the share lock and registers the handle. An
// exclusive read-only open holds its share lock through a writable
// descriptor of the same file from OpenWritable (-1 when there is none).
// Closes Fd on failure.
TFileHandle FinishOpenedFile(int Fd, bool ReadOnly, bool Exclusive, const std::function<int()>& OpenWritable);

// Opens the plain file Entry of the folder FolderFd (AT_FDCWD: Entry is a
// path) for a rename or a delete, without following a link, and holds it
// exclusively meanwhile; -1 on failure with the last error set.
int OpenForMoveAt(int FolderFd, const std::string& Entry);

// The fault a test hook decides for a change of a file's name, 0 for none.
int32_t ApplyNameFault(TNameChange Change, const AnsiString& Name);

// The canonical path of an existing system path (every link followed), or empty.
std::string CanonicalPath(const std::string& Path);
// The name the symbolic link at a system path holds, a relative one taken
// from the link's own folder; false (the error noted) when Path is no link.
bool LinkTarget(const std::string& Path, std::string& Target);
// The system's own bound on the links one name may pass through.
inline constexpr int kMaxLinkHops = 40;

// Records errno, mapped to its Windows number, as the thread's last error.
void SetLastOSErrorFromErrno(int ErrnoValue);

// Runs Job(Context, 0) to Job(Context, Count - 1), as many of them at once as
// the layer's helper threads allow (the rest, and at least one, on the
// calling thread), and returns once every one has ended. Jobs must not throw.
using TTogetherJob = void (*)(void* Context, size_t Job);
void RunTogether(size_t Count, TTogetherJob Job, void* Context);

}  // namespace kelvor

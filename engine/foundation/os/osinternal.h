// Shared plumbing of the operating-system layer's sources, defined in os.cpp;
// not for other modules.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kelvor {

struct TOSHooks;

// The installed test hooks, or nullptr (the common case, without taking a lock).
std::shared_ptr<const TOSHooks> CurrentOSHooks();

// Resolves each component of a system path that does not exist as written to
// the single entry that matches it ignoring case; from the first component with
// no such entry on, the rest stays as given (so a new file gets the case its
// creator chose). Every name the layer opens goes through it.
std::string ResolveCase(const std::string& Path);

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

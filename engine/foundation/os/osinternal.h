// Shared plumbing of the operating-system layer's sources, defined in os.cpp;
// not for other modules.
#pragma once

#include <cstddef>
#include <memory>

namespace kelvor {

struct TOSHooks;

// The installed test hooks, or nullptr (the common case, without taking a lock).
std::shared_ptr<const TOSHooks> CurrentOSHooks();

// Records errno, mapped to its Windows number, as the thread's last error.
void SetLastOSErrorFromErrno(int ErrnoValue);

// Runs Job(Context, 0) to Job(Context, Count - 1), as many of them at once as
// the layer's helper threads allow (the rest, and at least one, on the
// calling thread), and returns once every one has ended. Jobs must not throw.
using TTogetherJob = void (*)(void* Context, size_t Job);
void RunTogether(size_t Count, TTogetherJob Job, void* Context);

}  // namespace kelvor

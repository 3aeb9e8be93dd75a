// Jobs run together: a few helper threads of the operating-system layer let a
// caller have several blocking system calls under way at once (the flushes of
// a commit's files, which the device can then complete together) and wait for
// all of them. The helpers start on first use and stay for the process; the
// caller runs jobs too, so a job never waits for a helper that is busy.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/os/osinternal.h"

namespace kelvor {
namespace {

// At most this many helpers: with the caller, as many flushes at once as a
// commit of one table has files.
constexpr size_t kMaxHelpers = 3;

// One call of RunTogether; its jobs are claimed one at a time, under the
// helpers' lock, by the caller and the helpers.
struct TBatch {
  size_t Count = 0;
  TTogetherJob Job = nullptr;
  void* Context = nullptr;
  size_t Next = 0;     // the first job not claimed yet
  size_t Running = 0;  // jobs claimed by helpers and not ended yet
};

// Set once the helpers have ended at the process's exit: later calls run
// their jobs on the calling thread.
std::atomic<bool> gHelpersEnded{false};

// Made once and never destroyed: a forked child, which has none of the
// threads and may have copied the lock held, must neither wait for them nor
// tear down the lock and the conditions they were waiting on. The process's
// owner stops and joins them at its exit.
class THelpers {
 public:
  THelpers() : FOwner(getpid()) {}
  THelpers(const THelpers&) = delete;
  THelpers& operator=(const THelpers&) = delete;

  // Whether this process made the helpers (false in a forked child).
  bool Owned() const { return getpid() == FOwner; }

  // At the owner's exit: the helpers end their claimed jobs and are joined;
  // a caller still under way claims the jobs left itself.
  void Stop() {
    gHelpersEnded.store(true);
    if (!Owned()) return;
    {
      std::lock_guard lock(FLock);
      FStopping = true;
    }
    FWork.notify_all();
    for (std::thread& thread : FThreads) thread.join();
  }

  void Run(TBatch& Batch) {
    {
      std::lock_guard lock(FLock);
      if (!FStopping) {
        FOpen.push_back(&Batch);
        const size_t wanted = std::min(Batch.Count - 1, kMaxHelpers);
        while (FThreads.size() < wanted) {
          try {
            FThreads.emplace_back([this] { Serve(); });
          } catch (...) {
            break;  // no thread now: the caller runs the jobs left
          }
        }
      }
    }
    FWork.notify_all();
    for (;;) {
      size_t job = 0;
      {
        std::lock_guard lock(FLock);
        if (!Claim(Batch, job)) break;
      }
      Batch.Job(Batch.Context, job);
    }
    std::unique_lock lock(FLock);
    FDone.wait(lock, [&] { return Batch.Running == 0; });
  }

 private:
  // The next job of Batch, which leaves the open list with its last one;
  // false when every job is claimed. Under FLock.
  bool Claim(TBatch& Batch, size_t& Job) {
    if (Batch.Next == Batch.Count) return false;
    Job = Batch.Next++;
    if (Batch.Next == Batch.Count) std::erase(FOpen, &Batch);
    return true;
  }

  void Serve() {
    std::unique_lock lock(FLock);
    for (;;) {
      FWork.wait(lock, [&] { return FStopping || !FOpen.empty(); });
      if (FStopping) return;
      TBatch& batch = *FOpen.front();
      size_t job = 0;
      Claim(batch, job);
      ++batch.Running;
      lock.unlock();
      batch.Job(batch.Context, job);
      lock.lock();
      // The caller waits for this under FLock before its batch goes.
      if (--batch.Running == 0) FDone.notify_all();
    }
  }

  const pid_t FOwner;
  // Guards FOpen, FThreads, FStopping and the counters of the open batches.
  std::mutex FLock;
  std::condition_variable FWork;  // a batch has jobs to claim, or the helpers stop
  std::condition_variable FDone;  // a helper ended a job
  std::vector<TBatch*> FOpen;     // batches with jobs not claimed yet
  std::vector<std::thread> FThreads;
  bool FStopping = false;
};

THelpers& Helpers() {
  static THelpers& helpers = *new THelpers;
  return helpers;
}

}  // namespace

void RunTogether(size_t Count, TTogetherJob Job, void* Context) {
  if (Count <= 1 || gHelpersEnded.load()) {
    for (size_t i = 0; i < Count; ++i) Job(Context, i);
    return;
  }
  THelpers& helpers = Helpers();
  static const bool stopsAtExit = std::atexit([] { Helpers().Stop(); }) == 0;
  (void)stopsAtExit;
  // In a forked child the helpers are gone: the caller runs every job.
  if (!helpers.Owned()) {
    for (size_t i = 0; i < Count; ++i) Job(Context, i);
    return;
  }
  TBatch batch;
  batch.Count = Count;
  batch.Job = Job;
  batch.Context = Context;
  helpers.Run(batch);
}

}  // namespace kelvor

// Interval timers on their own threads.
#include "foundation/os/threadtimer.h"

#include <algorithm>

namespace kelvor {

// ---------------------------------------------------------------------------
// TTimerThread
// ---------------------------------------------------------------------------

TTimerThread::TTimerThread(TThreadTimer* timer, uint32_t interval)
    : FEvent(NewEvent()), FTimer(timer), FInterval(interval) {}

TTimerThread::~TTimerThread() { CloseAndNilHandle(FEvent); }

void TTimerThread::Start(const std::shared_ptr<TTimerThread>& self) {
  self->FThread = std::thread([self] {
    self->Execute();
    self->FFinished.store(true);
  });
}

void TTimerThread::Stop() {
  FStopped.store(true);
  SignalEvent(FEvent);
}

void TTimerThread::JoinOrDetach() {
  if (!FThread.joinable()) return;
  if (FThread.get_id() == std::this_thread::get_id()) {
    FThread.detach();  // destroyed from its own handler: it ends once the handler returns
  } else {
    FThread.join();
  }
}

void TTimerThread::Execute() {
  // Once stopped, the timer may be gone: the loop touches it only through FireFrom,
  // which refuses stopped threads under the timer's lock.
  while (!FStopped.load()) {
    if (WaitForEvent(FEvent, FInterval) != WaitTimedOut) break;
    if (!FTimer->FireFrom(*this)) break;
  }
}

// ---------------------------------------------------------------------------
// TThreadTimer
// ---------------------------------------------------------------------------

TThreadTimer::~TThreadTimer() {
  std::vector<std::shared_ptr<TTimerThread>> threads;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FDestroying = true;
    FEnabled = false;
    RestartThread();  // stops the running thread
    threads.swap(FStoppedThreads);
  }
  // A handler still running holds no lock; wait for it, so none outlives the timer.
  for (const auto& thread : threads) thread->JoinOrDetach();
}

bool TThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FEnabled;
}

void TThreadTimer::SetEnabled(bool value) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (value == FEnabled) return;
  FEnabled = value;
  RestartThread();
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FInterval;
}

void TThreadTimer::SetInterval(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (milliseconds == FInterval) return;
  FInterval = milliseconds;
  RestartThread();
}

TThreadTimer::TNotifyEvent TThreadTimer::OnTimer() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FOnTimer;
}

void TThreadTimer::SetOnTimer(TNotifyEvent handler) {
  std::lock_guard<std::mutex> lock(FMutex);
  FOnTimer = std::move(handler);
  RestartThread();
}

void TThreadTimer::FireTimer() {
  TNotifyEvent handler = OnTimer();
  if (handler) handler(*this);
}

bool TThreadTimer::FireFrom(const TTimerThread& thread) {
  TNotifyEvent handler;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (thread.Stopped()) return false;
    handler = FOnTimer;
  }
  // Without the lock: the handler may change or destroy this timer.
  if (handler) handler(*this);
  return true;
}

void TThreadTimer::RestartThread() {
  if (FThread) {
    FThread->Stop();
    FStoppedThreads.push_back(std::move(FThread));
    FThread.reset();
  }
  // Threads that have ended are joined now, so they do not pile up.
  std::erase_if(FStoppedThreads, [](const std::shared_ptr<TTimerThread>& thread) {
    if (!thread->Finished()) return false;
    thread->JoinOrDetach();
    return true;
  });
  if (FDestroying || !FEnabled || FInterval == 0 || !FOnTimer) return;
  FThread = std::make_shared<TTimerThread>(this, FInterval);
  TTimerThread::Start(FThread);
}

}  // namespace kelvor

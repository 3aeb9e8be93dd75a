// Interval timers on their own threads.
#include "foundation/os/threadtimer.h"

#include <algorithm>

namespace kelvor {

// ---------------------------------------------------------------------------
// TTimerThread
// ---------------------------------------------------------------------------

TTimerThread::TTimerThread(TThreadTimer* NewTimer, uint32_t NewInterval)
    : FEvent(NewEvent()), FTimer(NewTimer), FInterval(NewInterval) {}

TTimerThread::~TTimerThread() { CloseAndNilHandle(FEvent); }

void TTimerThread::Start(const std::shared_ptr<TTimerThread>& Self) {
  Self->FThread = std::thread([Self] {
    Self->Execute();
    Self->FFinished.store(true);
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

void TThreadTimer::SetEnabled(bool Value) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (Value == FEnabled) return;
  FEnabled = Value;
  RestartThread();
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FInterval;
}

void TThreadTimer::SetInterval(uint32_t Milliseconds) {
  std::lock_guard<std::mutex> lock(FMutex);
  if (Milliseconds == FInterval) return;
  FInterval = Milliseconds;
  RestartThread();
}

TThreadTimer::TNotifyEvent TThreadTimer::OnTimer() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FOnTimer;
}

void TThreadTimer::SetOnTimer(TNotifyEvent Handler) {
  std::lock_guard<std::mutex> lock(FMutex);
  FOnTimer = std::move(Handler);
  RestartThread();
}

void TThreadTimer::FireTimer() {
  TNotifyEvent handler = OnTimer();
  if (handler) handler(*this);
}

bool TThreadTimer::FireFrom(const TTimerThread& Thread) {
  TNotifyEvent handler;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (Thread.Stopped()) return false;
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
  std::erase_if(FStoppedThreads, [](const std::shared_ptr<TTimerThread>& Thread) {
    if (!Thread->Finished()) return false;
    Thread->JoinOrDetach();
    return true;
  });
  if (FDestroying || !FEnabled || FInterval == 0 || !FOnTimer) return;
  FThread = std::make_shared<TTimerThread>(this, FInterval);
  TTimerThread::Start(FThread);
}

}  // namespace kelvor

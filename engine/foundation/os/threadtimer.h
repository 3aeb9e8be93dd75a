// An interval timer that needs no message loop: its own thread waits on an event
// for the interval and calls the handler there. Remote sessions use it for their
// keep-alive pings, the database server for its timers.
//
// Every change of Enabled, Interval or OnTimer starts a fresh thread (the first
// call comes one full interval after the change); the old thread is told to stop
// and is not waited for. The interval counts from the end of the previous call, so
// a slow handler stretches the period and missed periods are not made up.
// Destroying the timer waits for its threads, so a handler never runs after its
// timer is gone; a handler may destroy its own timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/os/os.h"

namespace kelvor {

class TThreadTimer;

// The thread behind a timer.
class TTimerThread {
 public:
  TTimerThread(TThreadTimer* NewTimer, uint32_t NewInterval);
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Starts the thread; it keeps `Self` alive until it ends.
  static void Start(const std::shared_ptr<TTimerThread>& Self);
  // Asks the thread to end: no further handler call begins. Does not wait.
  void Stop();
  bool Finished() const { return FFinished.load(); }
  // Waits for the thread to end; on the thread itself, lets it end on its own.
  void JoinOrDetach();

  TThreadTimer* Timer() const { return FTimer; }
  uint32_t Interval() const { return FInterval; }
  bool Stopped() const { return FStopped.load(); }

 private:
  void Execute();

  TEventHandle FEvent;
  TThreadTimer* FTimer;
  uint32_t FInterval;
  std::atomic<bool> FStopped{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

class TThreadTimer {
 public:
  using TNotifyEvent = std::function<void(TThreadTimer& Sender)>;

  TThreadTimer() = default;  // interval 1000 ms, disabled, no handler
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const;
  // Restarts the timer when the value changes.
  void SetEnabled(bool Value);
  uint32_t Interval() const;
  // Restarts the timer when the value changes; 0 stops it.
  void SetInterval(uint32_t Milliseconds);
  TNotifyEvent OnTimer() const;
  // Stores the handler and restarts the timer, also when it is the same handler.
  void SetOnTimer(TNotifyEvent Handler);

  // Calls the handler, when one is set, on the calling thread.
  void FireTimer();

 private:
  friend class TTimerThread;

  // A call from `Thread`: false when that thread has been stopped.
  bool FireFrom(const TTimerThread& Thread);
  // Runs a fresh thread when enabled with an interval and a handler, else none.
  // FMutex held.
  void RestartThread();

  // Guards every member below; the handler is called without it.
  mutable std::mutex FMutex;
  uint32_t FInterval = 1000;
  bool FEnabled = false;
  bool FDestroying = false;
  TNotifyEvent FOnTimer;
  std::shared_ptr<TTimerThread> FThread;
  std::vector<std::shared_ptr<TTimerThread>> FStoppedThreads;  // not yet joined
};

}  // namespace kelvor

// The signals that ask a program to stop (SIGINT from a terminal, SIGTERM
// from the system): a server program's main thread blocks waiting for one
// while its worker threads serve; a program with an event loop watches for
// them on a thread of their own.
#pragma once

#include <functional>
#include <memory>

namespace kelvor {

// Blocks the stop signals in the calling thread and in every thread it makes
// from now on, so that only WaitForStopSignal receives them. Call before the
// first thread is made.
void BlockStopSignals();
// Waits for a stop signal; returns its number.
int WaitForStopSignal();

// Runs OnStop on a thread of its own each time the process receives a stop
// signal, for as long as the watcher lives: a program with an event loop
// (the booking program) hands the request to its main thread from there and
// shuts down in order. The signals are caught, not blocked, so programs the
// process starts get the default dispositions with their exec. One watcher
// at a time; the dispositions before it come back when it goes.
class TStopSignalWatcher {
 public:
  explicit TStopSignalWatcher(std::function<void(int Signal)> OnStop);
  ~TStopSignalWatcher();
  TStopSignalWatcher(const TStopSignalWatcher&) = delete;
  TStopSignalWatcher& operator=(const TStopSignalWatcher&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace kelvor

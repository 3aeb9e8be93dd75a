// The server's scheduled events at work: a timer checks every event once a
// minute (from the server's creation on, whether its listener runs or not)
// and starts each due one on a thread of its own, below normal priority; the
// run hands the event's name to the host, which says whether the work
// completed. A completed run records its start of run as the event's last
// run (anchored to the scheduled start time for daily, weekly, monthly and
// once events, so they keep their time); a failed or incomplete one leaves
// it, so the event is due again at a later check.
//
// The time comes from the server's clock (tests replace it), and a test may
// run a check itself and wait for the runs it started.
//
// Going away stops the timer and waits for the runs under way: no run
// outlives the server it reports to.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "foundation/base/codepage.h"
#include "foundation/os/threadtimer.h"

namespace kelvor {

class TServerCore;

class TScheduledEvents {
 public:
  // The check's period.
  static constexpr uint32_t kCheckInterval = 60000;

  explicit TScheduledEvents(TServerCore& Core);
  ~TScheduledEvents();
  TScheduledEvents(const TScheduledEvents&) = delete;
  TScheduledEvents& operator=(const TScheduledEvents&) = delete;

  // Starts (or, with 0, stops) the periodic check.
  void SetCheckInterval(uint32_t Milliseconds);

  // One pass over every event, in name order: each due event that is not in
  // progress is started; the pass does not wait for the runs.
  void CheckScheduledEvents();
  // Runs the event on a thread of its own.
  void StartScheduledEvent(const AnsiString& EventName);
  // Waits until no run is under way.
  void WaitForRuns();
  int32_t RunningCount() const;

 private:
  struct TRun {
    std::thread Thread;
    bool Finished = false;
  };
  // One run of one event (on its thread).
  void RunScheduledEvent(const AnsiString& EventName);
  // Joins the threads whose runs ended. FSection held.
  void ReapFinished();

  TServerCore& FCore;
  TThreadTimer FTimer;
  // Guards FRuns and FRunning; FRunEnded: a run ended (WaitForRuns).
  mutable std::mutex FSection;
  std::condition_variable FRunEnded;
  std::list<TRun> FRuns;
  int32_t FRunning = 0;
};

}  // namespace kelvor

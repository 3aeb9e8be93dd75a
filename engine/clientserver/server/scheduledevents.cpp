// The scheduled-event check and the runs it starts.
#include "clientserver/server/scheduledevents.h"

#include <exception>
#include <vector>

#include "foundation/os/sockets.h"
#include "clientserver/server/eventschedule.h"
#include "clientserver/sessions/servercore.h"

namespace kelvor {

// Checks the configured events on a timer and runs each due one on a thread of its own, so a long
// event does not hold up the check. An in-progress mark in the configuration keeps an event from
// being started twice, while FRuns and FRunning, guarded by FSection, track the threads. Finished
// threads are joined at the next start or in the destructor.
TScheduledEvents::TScheduledEvents(TServerCore& Core) : FCore(Core) {
  FTimer.SetOnTimer([this](TThreadTimer&) { CheckScheduledEvents(); });
}

// The order matters: no new checks, then the wait for running events, then the joins, since
// destroying a std::thread that is still joinable ends the program.
TScheduledEvents::~TScheduledEvents() {
  FTimer.SetEnabled(false);
  WaitForRuns();
  std::lock_guard lock(FSection);
  ReapFinished();
}

void TScheduledEvents::SetCheckInterval(uint32_t Milliseconds) {
  FTimer.SetInterval(Milliseconds);
  FTimer.SetEnabled(Milliseconds != 0);
}

void TScheduledEvents::CheckScheduledEvents() {
  TConfiguration& configuration = FCore.Configuration();
  std::vector<AnsiString> names;
  configuration.GetEventList(names);
  for (const AnsiString& name : names) {
    TConfigEvent event;
    // Deleted since the list was taken, or still running from an earlier check.
    if (!configuration.GetEvent(name, event) || event.InProgress) continue;
    if (IsEventDue(event, FCore.Now())) StartScheduledEvent(name);
  }
}

void TScheduledEvents::StartScheduledEvent(const AnsiString& EventName) {
  std::lock_guard lock(FSection);
  ReapFinished();
  // The run marks itself in progress; until its thread has done so, a second
  // check must not start it again, so the mark is set here already.
  FCore.Configuration().ModifyEventInProgress(EventName, true, FCore.Now());
  // The thread keeps a reference to this element, so FRuns must not move its elements when others
  // are added or erased.
  TRun& run = FRuns.emplace_back();
  // Counted before the thread exists and under the lock, so WaitForRuns cannot see zero while a
  // run is about to begin.
  ++FRunning;
  run.Thread = std::thread([this, EventName, &run] {
    LowerCurrentThreadPriority();
    RunScheduledEvent(EventName);
    std::lock_guard lock(FSection);
    run.Finished = true;
    --FRunning;
    FRunEnded.notify_all();
  });
}

void TScheduledEvents::RunScheduledEvent(const AnsiString& EventName) {
  TConfiguration& configuration = FCore.Configuration();
  FCore.LogEvent(lcInformation, leScheduledEvent, "Scheduled event " + EventName + " started");
  try {
    // Stays false when no hook is set, so such a run is logged as not completed.
    bool completed = false;
    if (FCore.Hooks().ScheduledEvent) FCore.Hooks().ScheduledEvent(EventName, completed);
    if (completed) {
      // Only a completed run moves the last-run time. A run-once event that fails keeps LastRun 0
      // and is due again at a later check within its windows.
      configuration.ModifyEventLastRun(EventName);
      FCore.LogEvent(lcInformation, leScheduledEvent, "Scheduled event " + EventName + " completed");
    } else {
      FCore.LogEvent(lcWarning, leScheduledEvent, "Scheduled event " + EventName + " did not complete");
    }
  } catch (const std::exception& e) {
    FCore.LogEvent(lcError, leScheduledEvent, "Scheduled event " + EventName + " error [" + e.what() + "]");
  } catch (...) {
    FCore.LogEvent(lcError, leScheduledEvent, "Scheduled event " + EventName + " error [unknown failure]");
  }
  configuration.ModifyEventInProgress(EventName, false, FCore.Now());
}

void TScheduledEvents::WaitForRuns() {
  std::unique_lock lock(FSection);
  FRunEnded.wait(lock, [this] { return FRunning == 0; });
}

int32_t TScheduledEvents::RunningCount() const {
  std::lock_guard lock(FSection);
  return FRunning;
}

void TScheduledEvents::ReapFinished() {
  for (auto run = FRuns.begin(); run != FRuns.end();) {
    if (run->Finished) {
      // Joining under FSection cannot deadlock: the thread sets Finished while holding the lock
      // and needs it no more after releasing it.
      run->Thread.join();
      run = FRuns.erase(run);
    } else {
      ++run;
    }
  }
}

}  // namespace kelvor

// Dispatch of the cursor's report callbacks.
#include "cursor/base/reportcallbacks.h"

namespace kelvor {

void TReportCallbacks::DoSteppedProgress(const AnsiString& Step, uint16_t PercentDone) const {
  if (FSteppedProgress.Routine != nullptr) FSteppedProgress.Routine(FSteppedProgress.ClientData, Step, PercentDone);
}

void TReportCallbacks::DoLog(const AnsiString& LogMessage) const {
  if (FLog.Routine != nullptr) FLog.Routine(FLog.ClientData, LogMessage);
}

void TReportCallbacks::DoProgress(uint16_t PercentDone) const {
  if (FProgress.Routine != nullptr) FProgress.Routine(FProgress.ClientData, PercentDone);
}

// Both flags are passed on by reference, so the caller must set them before the call: without a
// routine they come back unchanged.
void TReportCallbacks::DoDataLost(uint8_t Cause, const AnsiString& ContextInfo, bool& Continue,
                                  bool& StopAsking) const {
  if (FDataLost.Routine != nullptr) FDataLost.Routine(FDataLost.ClientData, Cause, ContextInfo, Continue, StopAsking);
}

void TReportCallbacks::DoAbortProgress(uint16_t PercentDone) const {
  if (FAbortProgress.Routine == nullptr) return;
  // Starts false, so a routine that leaves the flag alone lets the pass go on.
  bool abort = false;
  FAbortProgress.Routine(FAbortProgress.ClientData, PercentDone, abort);
  if (abort) throw EFilterPassAborted();
}

// Only the client objects change, not the routines. The pairs are listed by hand, so a new kind of
// callback needs its own line here.
void TReportCallbacks::CheckCallbacks(void* NewClientData) {
  if (FSteppedProgress.Routine != nullptr) FSteppedProgress.ClientData = NewClientData;
  if (FLog.Routine != nullptr) FLog.ClientData = NewClientData;
  if (FProgress.Routine != nullptr) FProgress.ClientData = NewClientData;
  if (FDataLost.Routine != nullptr) FDataLost.ClientData = NewClientData;
  if (FAbortProgress.Routine != nullptr) FAbortProgress.ClientData = NewClientData;
}

// Assigning a fresh object sets each pair back to its null defaults, and covers pairs added to the
// class later.
void TReportCallbacks::Clear() { *this = TReportCallbacks(); }

}  // namespace kelvor

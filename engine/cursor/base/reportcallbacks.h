// The report callbacks of a cursor: long operations (repair, upgrade,
// optimise, copy, import, export, index builds) report their progress, their
// log lines and the data they could not keep through them, and the filters'
// record-by-record passes ask the abort-progress callback now and then
// whether to go on. Each is a routine with the client object handed back to
// it; without a routine the report is dropped. Closing the cursor clears
// them all.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"

namespace kelvor {

// The stepped-progress and log routines are the database's own kinds
// (pSteppedProgressCallback, pLogCallback); these two are the cursor's.
using pProgressCallback = void (*)(void* ClientData, uint16_t PercentDone);
// Cause says what was lost, ContextInfo where; the routine may clear Continue
// to stop the operation and set StopAsking to hear of no further losses.
using pDataLostCallback = void (*)(void* ClientData, uint8_t Cause, const AnsiString& ContextInfo, bool& Continue,
                                   bool& StopAsking);
// The routine may set Abort to stop the operation under way (the SQL
// engine's statements report their row loops through the same kind).
using pAbortProgressCallback = void (*)(void* ClientData, uint16_t PercentDone, bool& Abort);

// Thrown (not an error: nothing is reported) where the abort-progress
// callback stopped a filter's record-by-record pass. The filter's set is
// then half built: whoever set the callback drops the cursor's filters.
class EFilterPassAborted {};

// What a data-lost report is about (one byte).
enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

class TReportCallbacks {
 public:
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Routine) {
    FSteppedProgress = {Routine, ClientData};
  }
  void SetLogCallback(void* ClientData, pLogCallback Routine) { FLog = {Routine, ClientData}; }
  void SetProgressCallback(void* ClientData, pProgressCallback Routine) { FProgress = {Routine, ClientData}; }
  void SetDataLostCallback(void* ClientData, pDataLostCallback Routine) { FDataLost = {Routine, ClientData}; }
  void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Routine) {
    FAbortProgress = {Routine, ClientData};
  }

  void DoSteppedProgress(const AnsiString& Step, uint16_t PercentDone) const;
  void DoLog(const AnsiString& LogMessage) const;
  void DoProgress(uint16_t PercentDone) const;
  // Continue and StopAsking keep their values when no routine is set.
  void DoDataLost(uint8_t Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking) const;
  // Raises EFilterPassAborted when the routine asks to stop.
  void DoAbortProgress(uint16_t PercentDone) const;

  // Every routine that is set gets NewClientData as its client object.
  void CheckCallbacks(void* NewClientData);
  void Clear();

  bool HasSteppedProgress() const { return FSteppedProgress.Routine != nullptr; }
  bool HasLog() const { return FLog.Routine != nullptr; }
  bool HasProgress() const { return FProgress.Routine != nullptr; }
  bool HasDataLost() const { return FDataLost.Routine != nullptr; }

 private:
  template <class TRoutine>
  struct TPair {
    TRoutine Routine = nullptr;
    void* ClientData = nullptr;
  };

  TPair<pSteppedProgressCallback> FSteppedProgress;
  TPair<pLogCallback> FLog;
  TPair<pProgressCallback> FProgress;
  TPair<pDataLostCallback> FDataLost;
  TPair<pAbortProgressCallback> FAbortProgress;
};

}  // namespace kelvor

// Progress of a record-by-record copy (optimise, copy, rebuilds): after each
// record the percentage done, truncated, is reported when it has grown by at
// least the session's step since the last report; the end reports 100 unless
// that was the last value reported. So with a step of 5 and 1000 records the
// reports are 5, 10, ... 100, and an empty table reports 100 once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cursor/base/progresssteps.h"

namespace kelvor {

class TCopyProgress {
 public:
  TCopyProgress(const TReportCallbacks& Callbacks, uint16_t Step, int32_t Total)
      : FSteps(Callbacks, Step, true), FTotal(Total) {}

  // Record Count (1-based) has been copied.
  void RecordCopied(int32_t Count) { FSteps.Report(std::min(Count, FTotal), FTotal); }
  void Finish() { FSteps.Finish(); }

 private:
  TProgressSteps FSteps;
  const int32_t FTotal;
};

}  // namespace kelvor

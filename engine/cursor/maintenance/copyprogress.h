// Progress of a record-by-record copy (optimise, copy, rebuilds): after each
// record the percentage done, truncated, is reported when it has grown by at
// least the session's step since the last report; the end reports 100 unless
// that was the last value reported. So with a step of 5 and 1000 records the
// reports are 5, 10, ... 100, and an empty table reports 100 once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cursor/base/reportcallbacks.h"

namespace kelvor {

class TCopyProgress {
 public:
  TCopyProgress(const TReportCallbacks& Callbacks, uint16_t Step, int32_t Total)
      : FCallbacks(Callbacks), FStep(Step), FTotal(Total) {}

  // Record Count (1-based) has been copied.
  void RecordCopied(int32_t Count) {
    if (FTotal <= 0) return;
    const auto percent =
        static_cast<uint16_t>(std::min<int64_t>(100, static_cast<int64_t>(Count) * 100 / FTotal));
    if (percent < FLast + FStep) return;
    Report(percent);
  }
  void Finish() {
    if (!FReported || FLast != 100) Report(100);
  }

 private:
  void Report(uint16_t Percent) {
    FCallbacks.DoProgress(Percent);
    FLast = Percent;
    FReported = true;
  }

  const TReportCallbacks& FCallbacks;
  const int32_t FStep;
  const int32_t FTotal;
  int32_t FLast = 0;
  bool FReported = false;
};

}  // namespace kelvor

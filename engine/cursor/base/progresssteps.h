// Whole-percent progress of a long cursor operation (streams, import,
// export): a percent is reported when it reaches the last reported one plus
// the session's step, and 100 once at the end unless it was reported already.
#pragma once

#include <cstdint>

#include "cursor/base/reportcallbacks.h"

namespace kelvor {

class TProgressSteps {
 public:
  // Reports nothing unless Enabled.
  TProgressSteps(const TReportCallbacks& Callbacks, uint16_t Step, bool Enabled)
      : FCallbacks(Callbacks), FStep(Step), FEnabled(Enabled) {}

  // Done of Total; nothing while Total is not above 0.
  void Report(int64_t Done, int64_t Total) {
    if (!FEnabled || Total <= 0) return;
    const auto percent = static_cast<int32_t>(Done * 100 / Total);
    if (percent >= FLast + FStep) {
      FLast = percent;
      FCallbacks.DoProgress(static_cast<uint16_t>(percent));
    }
  }
  void Finish() {
    if (!FEnabled || FLast == 100) return;
    FLast = 100;
    FCallbacks.DoProgress(100);
  }

 private:
  const TReportCallbacks& FCallbacks;
  int32_t FStep;
  bool FEnabled;
  int32_t FLast = 0;
};

}  // namespace kelvor

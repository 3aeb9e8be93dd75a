// The questions a long operation asks about data it cannot keep (records or
// values of a restructure, records of an index build): each loss goes to the
// data-lost callback with its cause and context until the callback sets
// StopAsking; a Continue answered false stops the operation. Without a
// callback nothing is asked and the answer is always to go on.
#pragma once

#include <cstdint>

#include "cursor/base/reportcallbacks.h"
#include "foundation/base/codepage.h"

namespace kelvor {

class TDataLossAsker {
 public:
  // Answered: the losses were asked about before; none is asked again.
  explicit TDataLossAsker(const TReportCallbacks& Callbacks, bool Answered = false)
      : FCallbacks(Callbacks), FStopAsking(Answered) {}

  // Reports a loss unless StopAsking is set; answers whether the operation
  // goes on.
  bool Report(uint8_t Cause, const AnsiString& Context) {
    if (!FStopAsking) FCallbacks.DoDataLost(Cause, Context, FContinue, FStopAsking);
    return FContinue;
  }
  // A callback is set: losses are questions, not errors.
  bool Asking() const { return FCallbacks.HasDataLost(); }
  bool Continue() const { return FContinue; }
  bool StopAsking() const { return FStopAsking; }

 private:
  const TReportCallbacks& FCallbacks;
  bool FContinue = true;
  bool FStopAsking = false;
};

}  // namespace kelvor

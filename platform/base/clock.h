// The program's clock: a millisecond tick count that wraps at 2^32 and short
// sleeps. Waits in the program (delays, rolling panels) go through it, so tests
// replace it with a clock they drive.
#pragma once

#include <cstdint>

#include "platform/base/service.h"

namespace kelvor::platform {

class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds of a monotonic clock, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  // Gives up the processor for about `Milliseconds`; 0 gives up the rest of the
  // time slice.
  virtual void Sleep(uint32_t Milliseconds) = 0;

  // The machine's clock.
  static TClock& System();
};

using TClockScope = TServiceScope<TClock>;

// The current clock (the machine's unless a test installed another).
inline TClock& Clock() { return TClockScope::Current(); }

// Stop - Start in wrapping 32-bit arithmetic: right across the wrap at 2^32.
constexpr uint32_t TicksBetween(uint32_t Start, uint32_t Stop) { return Stop - Start; }

}  // namespace kelvor::platform

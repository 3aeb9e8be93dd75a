// The machine's clock: the monotonic clock in milliseconds, cut to 32 bits.
#include "platform/base/clock.h"

#include <chrono>
#include <thread>

namespace kelvor::platform {

namespace {

class TSystemClock final : public TClock {
 public:
  uint32_t TickCount() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
  void Sleep(uint32_t Milliseconds) override {
    if (Milliseconds == 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
  }
};

}  // namespace

TClock& TClock::System() {
  static TSystemClock clock;
  return clock;
}

}  // namespace kelvor::platform

// Small aids shared by the foundation's tests: the engine error an action
// raises, a log that collects the findings of header checks, and a recorder
// that stands in for the sleeps of retry loops.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/engine/engineerror.h"
#include "foundation/os/os.h"
#include "foundation/tables/repairlog.h"

namespace kelvor {

// The engine error code an action raises, 0 when it raises none.
inline uint16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKELVOREngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Collects the findings of a header check or repair, one line each.
class TCollectingLog : public TRepairLog {
 public:
  void DoLog(const AnsiString& Message) override { Messages.push_back(Message); }
  std::vector<AnsiString> Messages;
};

// Records the sleeps of retry loops instead of sleeping, while it lives.
class TSleepRecorder {
 public:
  TSleepRecorder()
      : FScope(TOSHooks{.Sleep = [this](uint32_t ms) {
          std::lock_guard<std::mutex> lock(FMutex);
          FSleeps.push_back(ms);
        }}) {}
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSleeps;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FMutex);
    FSleeps.clear();
  }

 private:
  std::mutex FMutex;
  std::vector<uint32_t> FSleeps;
  TOSHooksScope FScope;
};

}  // namespace kelvor

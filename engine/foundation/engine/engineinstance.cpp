// The reference-counted process-wide engine instance and GetDataEngine.
#include "foundation/engine/engineinstance.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace kelvor {
namespace {

// Guards gUserCount and the instance's creation and destruction, so there
// is never more than one engine; GetDataEngine reads the published pointer
// without it.
std::mutex gInstanceMutex;
int32_t gUserCount = 0;
std::atomic<TKELVOREngineInstance*> gInstance{nullptr};

}  // namespace

TKELVOREngineInstance& TKELVOREngineInstance::Acquire() {
  std::lock_guard<std::mutex> lock(gInstanceMutex);
  TKELVOREngineInstance* instance = gInstance.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = new TKELVOREngineInstance();
    gInstance.store(instance, std::memory_order_release);
  }
  ++gUserCount;
  return *instance;
}

void TKELVOREngineInstance::Release() {
  std::lock_guard<std::mutex> lock(gInstanceMutex);
  if (gUserCount == 0) throw std::logic_error("engine instance released without a user");
  if (--gUserCount > 0) return;
  // The engine stays reachable while it stops, so that what it frees can
  // still find it; a concurrent Acquire waits and then creates a new one.
  TKELVOREngineInstance* last = gInstance.load(std::memory_order_relaxed);
  delete last;
  gInstance.store(nullptr, std::memory_order_release);
}

TKELVOREngineInstance* TKELVOREngineInstance::Current() {
  return gInstance.load(std::memory_order_acquire);
}

TDataEngine& GetDataEngine() {
  TKELVOREngineInstance* instance = TKELVOREngineInstance::Current();
  if (instance == nullptr) throw std::logic_error("no engine instance: the engine is not created");
  return instance->Handle();
}

}  // namespace kelvor

// The registry of live validated objects.
#include "foundation/base/safeobject.h"

#include <mutex>
#include <unordered_set>

namespace kelvor {

namespace {

// Holds the addresses of live objects under one mutex: the TSafeObject constructor adds its
// address, the destructor removes it, and IsObject only looks the pointer up.
struct TLiveObjects {
  std::mutex Mutex;
  std::unordered_set<const void*> Objects;
};

// Never destroyed, so objects that outlive static destruction still unregister safely.
TLiveObjects& LiveObjects() {
  // Created on first use, so objects built during static initialization can register too.
  static TLiveObjects* live = new TLiveObjects();
  return *live;
}

}  // namespace

TSafeObject::TSafeObject() {
  TLiveObjects& live = LiveObjects();
  std::lock_guard<std::mutex> lock(live.Mutex);
  live.Objects.insert(static_cast<const void*>(this));
}

TSafeObject::~TSafeObject() {
  TLiveObjects& live = LiveObjects();
  std::lock_guard<std::mutex> lock(live.Mutex);
  live.Objects.erase(static_cast<const void*>(this));
}

bool TSafeObject::IsObject(const TSafeObject* Object) {
  // The cast selects the void pointer overload; without it this function would call itself
  // endlessly.
  return IsObject(static_cast<const void*>(Object));
}

bool TSafeObject::IsObject(const void* Handle) {
  if (Handle == nullptr) return false;
  TLiveObjects& live = LiveObjects();
  std::lock_guard<std::mutex> lock(live.Mutex);
  return live.Objects.count(Handle) != 0;
}

}  // namespace kelvor

// Replaceable services: each service class has the system's implementation, and
// a test installs its own for a scope (TServiceScope), so the program's logic
// runs without a screen, a real clock or a person answering dialogs. Services
// are used from the GUI thread only.
#pragma once

#include <utility>

namespace kelvor::platform {

// Installs `Replacement` as the current TService while it lives and puts the
// previous one back after. TService provides `static TService& System()`.
template <class TService>
class TServiceScope {
 public:
  explicit TServiceScope(TService& Replacement) : FPrevious(std::exchange(Slot(), &Replacement)) {}
  ~TServiceScope() { Slot() = FPrevious; }
  TServiceScope(const TServiceScope&) = delete;
  TServiceScope& operator=(const TServiceScope&) = delete;

  // The installed service, or the system's.
  static TService& Current() {
    TService* installed = Slot();
    return installed ? *installed : TService::System();
  }

 private:
  static TService*& Slot() {
    static TService* slot = nullptr;
    return slot;
  }
  TService* FPrevious;
};

}  // namespace kelvor::platform

// The process-wide engine instance: holds the one TDataEngine of the process.
// It is created with its first user and freed with its last; GetDataEngine
// returns its engine. The component layer's engine components are its users.
#pragma once

#include "foundation/engine/dataengine.h"

namespace kelvor {

class TKELVOREngineInstance {
 public:
  TKELVOREngineInstance(const TKELVOREngineInstance&) = delete;
  TKELVOREngineInstance& operator=(const TKELVOREngineInstance&) = delete;

  // Adds a user: the first creates the instance and its engine.
  static TKELVOREngineInstance& Acquire();
  // Removes a user: the last frees the instance and its engine. Every Acquire
  // is matched by exactly one Release.
  static void Release();
  // The instance while it has users, else nullptr.
  static TKELVOREngineInstance* Current();

  // The one engine object of the process.
  TDataEngine& Handle() { return FHandle; }

 private:
  TKELVOREngineInstance() = default;
  ~TKELVOREngineInstance() = default;

  TDataEngine FHandle;
};

// One user of the engine instance for its lifetime.
class TEngineInstanceUser {
 public:
  TEngineInstanceUser() : FInstance(TKELVOREngineInstance::Acquire()) {}
  ~TEngineInstanceUser() { TKELVOREngineInstance::Release(); }
  TEngineInstanceUser(const TEngineInstanceUser&) = delete;
  TEngineInstanceUser& operator=(const TEngineInstanceUser&) = delete;

  TKELVOREngineInstance& Instance() const { return FInstance; }
  TDataEngine& Engine() const { return FInstance.Handle(); }

 private:
  TKELVOREngineInstance& FInstance;
};

}  // namespace kelvor

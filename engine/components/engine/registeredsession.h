// What the engine instance knows of a session component: its name, whether it
// is the default session (the first registered), and its activity. The
// session component (components/session) derives from this class; it is
// registered with the engine instance from its construction to its
// destruction, so databases and datasets find their session by name.
#pragma once

#include <QString>

#include "platform/data/core/component.h"

namespace kelvor::components {

class TRegisteredSession : public platform::TComponent {
 public:
  // Registers with the engine instance, which must exist (an engine component lives).
  explicit TRegisteredSession(platform::TComponent* AOwner);
  // Unregisters (when the derived class has not yet).
  ~TRegisteredSession() override;

  // Read without a lock: only the session's own thread renames it.
  const QString& SessionName() const { return FSessionName; }
  // The first session registered with the instance: the one an empty
  // session name stands for.
  bool IsDefault() const { return FDefault; }

  virtual bool Active() const = 0;
  virtual void SetActive(bool Value) = 0;

 protected:
  // Renames the session under the instance's registry lock: other threads
  // (a server's connection threads make session components for their
  // sessions) read every registered name while they search the registry.
  void StoreSessionName(const QString& Value);
  // Leaves the registry; the derived class calls it from its destructor once
  // the session is inactive.
  void Unregister();

 private:
  friend class TKELVOREngineInstance;
  QString FSessionName;
  bool FDefault = false;
  bool FRegistered = false;
};

}  // namespace kelvor::components

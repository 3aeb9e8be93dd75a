// Registration of session components with the engine instance.
#include "components/engine/registeredsession.h"

#include <stdexcept>

#include "components/engine/engineinstance.h"

namespace kelvor::components {

TRegisteredSession::TRegisteredSession(platform::TComponent* AOwner) : TComponent(AOwner) {
  TKELVOREngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) throw std::logic_error("a session component needs a living engine component");
  // Runs while the derived session is not yet constructed, so AddSession must not call Active or
  // SetActive on it.
  instance->AddSession(this);
  FRegistered = true;
}

TRegisteredSession::~TRegisteredSession() { Unregister(); }

void TRegisteredSession::StoreSessionName(const QString& Value) {
  TKELVOREngineInstance* instance = FRegistered ? GetEngineInstance() : nullptr;
  if (instance != nullptr) instance->RenameSession(*this, Value);
  else FSessionName = Value;
}

void TRegisteredSession::Unregister() {
  if (!FRegistered) return;
  // Cleared before the removal, so the base destructor's call does nothing after the derived class
  // has already unregistered. If the engine instance is gone by then, there is no registry left to
  // leave.
  FRegistered = false;
  if (TKELVOREngineInstance* instance = GetEngineInstance()) instance->RemoveSession(this);
}

}  // namespace kelvor::components

// The default engine component and the "Default" session, made when the
// program starts and freed when it ends.
#include "components/session/startup.h"

#include <memory>

#include "components/engine/enginecomponent.h"
#include "components/session/session.h"

namespace kelvor::components {

namespace {

// The session components that OpenSession makes: no owner, the given name.
TRegisteredSession* MakeSession(const QString& SessionName) {
  auto session = std::make_unique<TKELVORSession>(nullptr);
  session->SetSessionName(SessionName);
  return session.release();
}

// The unit's components: it watches both, so a program that frees the
// default session itself leaves no dangling default behind.
class TComponentsUnit : public platform::TComponent {
 public:
  TComponentsUnit() : TComponent(nullptr) {
    TKELVOREngineInstance::SetSessionFactory(MakeSession);
    FEngine = new TKELVOREngine(nullptr);
    FreeNotification(FEngine);
    FSession = new TKELVORSession(nullptr);
    FreeNotification(FSession);
    FSession->SetSessionName(QStringLiteral("Default"));
  }
  ~TComponentsUnit() override {
    // When this is the last engine component, the instance frees the
    // "Default" session with every other one.
    delete FEngine;
  }

  TKELVOREngine* FEngine = nullptr;
  TKELVORSession* FSession = nullptr;

 protected:
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation != platform::TOperation::opRemove) return;
    if (AComponent == FEngine) FEngine = nullptr;
    if (AComponent == FSession) FSession = nullptr;
  }
};

TComponentsUnit gUnit;

}  // namespace

// Named by the library's link options, so every program that links the
// component layer takes this file, and with it the start-up, from the archive.
extern "C" void kelvor_components_startup() {}

TKELVOREngine* GetDefaultEngine() { return gUnit.FEngine; }
TKELVORSession* GetDefaultSession() { return gUnit.FSession; }

}  // namespace kelvor::components

// The engine component: the instance's lifetime and the streamed Active value.
#include "components/engine/enginecomponent.h"

#include "components/base/streamedactive.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor::components {

namespace {

// The instance for a new engine component, counted for it.
TKELVOREngineInstance& AcquireFor(const platform::TComponent& Component) {
  const bool second = TKELVOREngineInstance::ComponentCount() == 1;
  TKELVOREngineInstance& instance = TKELVOREngineInstance::Acquire();
  if (second && Component.IsDesigning()) {
    TUndoOnError release([] { TKELVOREngineInstance::Release(); });
    instance.SetActive(false);
    instance.ResetToDefaults();
    release.Done();
  }
  return instance;
}

}  // namespace

TKELVOREngine::TKELVOREngine(platform::TComponent* AOwner) : TComponent(AOwner), FInstance(AcquireFor(*this)) {}

TKELVOREngine::~TKELVOREngine() {
  Destroying();
  TKELVOREngineInstance::Release();
}

void TKELVOREngine::SetActive(bool Value) {
  if (IsReading()) {
    FStreamedActive = Value;
    FInstance.SetActive(false);
    return;
  }
  FInstance.SetActive(Value);
}

void TKELVOREngine::Loaded() {
  TComponent::Loaded();
  ApplyStreamedActive(*this, FStreamedActive, [this](bool Value) { SetActive(Value); });
}

}  // namespace kelvor::components

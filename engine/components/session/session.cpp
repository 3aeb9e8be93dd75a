// Session components: naming, activation and deactivation.
#include "components/session/session.h"

#include "components/base/streamedactive.h"
#include "components/base/texts.h"
#include "components/engine/engineinstance.h"
#include "foundation/database/datasession.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::components {

TKELVORSession::TKELVORSession(platform::TComponent* AOwner) : TRegisteredSession(AOwner) {}

TKELVORSession::~TKELVORSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    platform::ApplicationHandleCurrentException();
  }
  Unregister();
}

void TKELVORSession::SetActive(bool Value) {
  if (IsReading()) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) Activate();
  else Deactivate();
}

TDataSession& TKELVORSession::Handle() {
  SetActive(true);
  return *FHandle;
}

void TKELVORSession::SetSessionName(const QString& Value) {
  if (Value == SessionName()) return;
  if (Active()) platform::DatabaseError(QString::fromUtf8(SSessionActive));
  const TRegisteredSession* same = Value.isEmpty() ? nullptr : EngineInstance().FindSession(Value);
  if (same != nullptr && same != this)
    platform::DatabaseErrorFmt(QString::fromUtf8(SDuplicateSessionName), {Value});
  StoreSessionName(Value);
}

void TKELVORSession::Activate() {
  // Through the instance: the default engine component's Active is the instance's.
  EngineInstance().SetActive(true);
  if (OnStartup) OnStartup(this);
  if (SessionName().isEmpty()) platform::DatabaseError(QString::fromUtf8(SSessionNameMissing));
  if (!IsDefault()) {
    if (auto* session = EngineInstance().FindSession(QString())) session->SetActive(true);
  }
  TDataEngine& engine = EngineInstance().Handle();
  TDataSession& handle = StartDataSession(engine);
  FHandle = &handle;
  try {
    handle.SetName(platform::ToAnsi(SessionName() + QLatin1Char('_') + platform::IntToStr(FSessionNumber)));
    handle.SetIsRemote(false);
  } catch (...) {
    Deactivate();
    throw;
  }
}

void TKELVORSession::Deactivate() {
  TDataSession* handle = FHandle;
  FHandle = nullptr;
  if (TKELVOREngineInstance* instance = GetEngineInstance()) CloseDataSession(instance->Handle(), handle);
  if (OnShutdown) OnShutdown(this);
}

void TKELVORSession::Loaded() {
  TComponent::Loaded();
  ApplyStreamedActive(*this, FStreamedActive, [this](bool Value) {
    if (Value) SetActive(true);
  });
}

}  // namespace kelvor::components

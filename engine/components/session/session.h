// The session component TKELVORSession: one engine session (TDataSession)
// for the databases and datasets that name it. It is registered with the
// engine instance for its whole life; activating it starts the engine (through
// the default engine component) and the default session first, then creates
// its engine session named "<SessionName>_<number>"; deactivating it frees the
// engine session.
#pragma once

#include <cstdint>

#include <QString>

#include "components/engine/registeredsession.h"
#include "platform/data/core/object.h"

namespace kelvor {
class TDataSession;
}

namespace kelvor::components {

class TKELVORSession : public TRegisteredSession {
 public:
  explicit TKELVORSession(platform::TComponent* AOwner);
  ~TKELVORSession() override;

  bool Active() const override { return FHandle != nullptr; }
  // While read from a form resource the value waits for Loaded.
  void SetActive(bool Value) override;
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // The engine session; reading it activates the session.
  TDataSession& Handle();

  // Only while inactive; a name another session has is refused.
  void SetSessionName(const QString& Value);
  // The automatic session number (-1: none); the default session's engine
  // session is "<name>_-1".
  int32_t SessionNumber() const { return FSessionNumber; }

  platform::TNotifyEvent OnStartup, OnShutdown;

 protected:
  void Loaded() override;

 private:
  void Activate();
  void Deactivate();

  TDataSession* FHandle = nullptr;
  int32_t FSessionNumber = -1;
  bool FStreamedActive = false;
};

}  // namespace kelvor::components

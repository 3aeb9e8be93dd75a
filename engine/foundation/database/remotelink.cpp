// One remote request exchange and the trace record's texts.
#include "foundation/database/remotelink.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/scopedrelease.h"

namespace kelvor {

void SetTraceText(char (&Field)[256], std::string_view Text) {
  // A text of 300 characters is cut to 255, the most the length byte can state, and then fills
  // bytes 1 to 255 exactly.
  const size_t length = std::min<size_t>(Text.size(), 255);
  std::memset(Field, 0, sizeof(Field));
  Field[0] = static_cast<char>(length);
  std::memcpy(Field + 1, Text.data(), length);
}

TRemoteRequest::TRemoteRequest(TRemoteSessionSite& Session, uint16_t Code)
    : FSession(Session), FLink(Session.RemoteLink()) {
  FLink.StartRemoteRequest();
  // A constructor that throws never reaches its destructor, so this guard leaves the request lock
  // if a step below fails; after Done the destructor does it.
  TUndoOnError end([this] { FLink.EndRemoteRequest(); });
  FLink.CheckForConnection(true);
  FLink.SendDeferredReleases();
  FLink.BeginPack(Code);
  end.Done();
}

TRemoteRequest::~TRemoteRequest() { FLink.EndRemoteRequest(); }

TDataEngine& TRemoteRequest::DataEngine() const { return FSession.DataEngine(); }

void TRemoteRequest::Exchange(TRemoteCallbackHandler* Handler) {
  Transmit(Handler);
  FLink.CheckForException();
}

void TRemoteRequest::Transmit(TRemoteCallbackHandler* Handler) {
  FLink.EndPack();
  FLink.SendReceive(Handler);
}

void ReleaseRemoteObject(TRemoteSessionSite& Session, uint16_t Code, int32_t Handle) noexcept {
  bool answered = false;
  try {
    TRemoteRequest request(Session, Code);
    // Transmit rather than Exchange: a server error is still an answer and must not defer the
    // release. Only an exception before the next line leaves answered false.
    request.Put(Handle).Transmit();
    answered = true;
  } catch (...) {
  }
  if (answered) return;
  try {
    Session.RemoteLink().DeferRelease(Code, Handle);
  } catch (...) {
    // No link: nothing was ever made on a server.
  }
}

}  // namespace kelvor

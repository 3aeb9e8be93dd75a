// One remote request exchange and the trace record's texts.
#include "foundation/database/remotelink.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/scopedrelease.h"

namespace kelvor {

void SetTraceText(char (&Field)[256], std::string_view Text) {
  const size_t length = std::min<size_t>(Text.size(), 255);
  std::memset(Field, 0, sizeof(Field));
  Field[0] = static_cast<char>(length);
  std::memcpy(Field + 1, Text.data(), length);
}

TRemoteRequest::TRemoteRequest(TRemoteSessionSite& Session, uint16_t Code)
    : FSession(Session), FLink(Session.RemoteLink()) {
  FLink.StartRemoteRequest();
  TUndoOnError end([this] { FLink.EndRemoteRequest(); });
  FLink.CheckForConnection(true);
  FLink.BeginPack(Code);
  end.Done();
}

TRemoteRequest::~TRemoteRequest() { FLink.EndRemoteRequest(); }

TDataEngine& TRemoteRequest::DataEngine() const { return FSession.DataEngine(); }

TRemoteRequest& TRemoteRequest::PutNames(const std::vector<AnsiString>& Names) {
  Put(static_cast<int32_t>(Names.size()));
  for (const AnsiString& name : Names) PutString(name);
  return *this;
}

void TRemoteRequest::Exchange(TRemoteCallbackHandler* Handler) {
  FLink.EndPack();
  FLink.SendReceive(Handler);
  FLink.CheckForException();
}

std::vector<AnsiString> TRemoteRequest::GetNames() {
  const auto count = Get<int32_t>();
  std::vector<AnsiString> names;
  // Each name takes at least its 4-byte length: a count the reply cannot
  // hold is refused before anything is reserved.
  if (count < 0 || static_cast<size_t>(count) > FLink.RemainingReply().size() / 4)
    FSession.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) names.push_back(GetString());
  return names;
}

}  // namespace kelvor

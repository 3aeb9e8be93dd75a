// The connection base.
#include "platform/data/db/connection.h"

#include <algorithm>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/dataset.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

// Switches a connection on and off and keeps the lists of who uses it. Open, Close and Loaded lead
// to SetConnected, which wraps the virtual DoConnect and DoDisconnect in events and client
// notices. Datasets sit in a list apart from the other clients, and SendConnectEvent does not call
// them. A value set while the component is being read waits until Loaded applies it.
TCustomConnection::TCustomConnection(TComponent* AOwner) : TComponent(AOwner) {}

TCustomConnection::~TCustomConnection() {
  Destroying();
  FClients.clear();
  FDataSets.clear();
}

void TCustomConnection::SetConnected(bool Value) {
  if (IsReading()) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    // Clients hear of a connect once DoConnect has succeeded; if it raises, neither they nor
    // AfterConnect are called.
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    const bool events = !IsDestroying();
    if (events && BeforeDisconnect) BeforeDisconnect(this);
    // The notice precedes DoDisconnect, so clients can still use the open connection.
    SendConnectEvent(false);
    DoDisconnect();
    if (events && AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::RegisterClient(TObject* Client, TConnectChangeEvent Event) {
  if (auto* dataset = dynamic_cast<TDataSet*>(Client)) {
    // Registering a dataset twice keeps one entry, and its Event is dropped.
    if (std::find(FDataSets.begin(), FDataSets.end(), dataset) == FDataSets.end()) FDataSets.push_back(dataset);
    return;
  }
  const auto it = std::find_if(FClients.begin(), FClients.end(), [Client](const TClient& C) { return C.Object == Client; });
  if (it == FClients.end()) FClients.push_back(TClient{Client, std::move(Event)});
  else it->Event = std::move(Event);
}

void TCustomConnection::UnRegisterClient(TObject* Client) {
  // Both lists are searched by pointer alone; an unknown Client changes nothing.
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), Client), FDataSets.end());
  FClients.erase(std::remove_if(FClients.begin(), FClients.end(), [Client](const TClient& C) { return C.Object == Client; }),
                 FClients.end());
}

TDataSet* TCustomConnection::DataSets(int Index) const {
  if (Index < 0 || Index >= DataSetCount()) throw EListError(FormatText(SListIndexError, {IntToStr(Index)}));
  return FDataSets[static_cast<size_t>(Index)];
}

void TCustomConnection::SendConnectEvent(bool Connecting) {
  // A copy: a client may unregister while it is told.
  const std::vector<TClient> clients = FClients;
  for (const TClient& client : clients)
    if (client.Event) client.Event(this, Connecting);
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (!FStreamedConnected) return;
  try {
    SetConnected(true);
  } catch (...) {
    // While designing, the error is shown and loading goes on.
    if (!IsDesigning()) throw;
    ApplicationHandleCurrentException();
  }
}

}  // namespace kelvor::platform

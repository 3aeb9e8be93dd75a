// TCustomConnection: the base of components that connect datasets to a data
// store. It runs the connect and disconnect sequences with their Before and
// After events, keeps a streamed Connected value until Loaded, and keeps the
// datasets and other clients that registered with it (a client may ask to be
// told when the connection opens or closes).
#pragma once

#include <functional>
#include <vector>

#include "platform/data/core/component.h"

namespace kelvor::platform {

class TDataSet;

using TConnectChangeEvent = std::function<void(QObject* Sender, bool Connecting)>;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* AOwner);
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() const { return GetConnected(); }
  // Connect: BeforeConnect, DoConnect, the clients' notices, AfterConnect;
  // disconnect likewise (no events while the component is destroyed).
  void SetConnected(bool Value);

  // Datasets and other objects that use the connection.
  void RegisterClient(TObject* Client, TConnectChangeEvent Event = nullptr);
  void UnRegisterClient(TObject* Client);
  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  TDataSet* DataSets(int Index) const;

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  // Roles of the concrete connection.
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void SendConnectEvent(bool Connecting);
  void Loaded() override;

 private:
  struct TClient {
    TObject* Object;
    TConnectChangeEvent Event;
  };
  std::vector<TDataSet*> FDataSets;
  std::vector<TClient> FClients;
  bool FStreamedConnected = false;
};

}  // namespace kelvor::platform

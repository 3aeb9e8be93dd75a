// The server on loopback with remote engine sessions of this process as its
// clients: the engine's remote sessions go through the session link, and
// each test may ask for a session logged in as "meyer".
#pragma once

#include <functional>

#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "clientserver/link/sessionlink.h"
#include "serverfixture.h"

namespace kelvor::wiretest {

// The engine error Step raised, 0 when it went through.
inline uint16_t CodeOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EKELVOREngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class RemoteTest : public ServerTest {
 protected:
  void StartServer(const std::function<void(TConfiguration&)>& Configure = {}) {
    ServerTest::StartServer(Configure);
    InstallRemoteSessions(Engine());
  }
  void TearDown() override {
    // Only this test's client sessions: the server's sessions share the engine.
    for (TDataSession* session : FClients) CloseDataSession(Engine(), session);
    FClients.clear();
    ServerTest::TearDown();
  }

  // A new local session of the engine, closed at the end of the test.
  TDataSession& NewSession() {
    FClients.push_back(&StartDataSession(Engine()));
    return *FClients.back();
  }

  // The settings of a remote session to this server.
  void ConfigureRemote(TDataSession& Session, const AnsiString& User, const AnsiString& Password) {
    Session.SetIsRemote(true);
    Session.SetAddress("127.0.0.1");
    Session.SetPort(Port);
    Session.SetUserName(User);
    Session.SetPassword(Password);
    Session.SetTimeOut(20);
  }

  // A new remote session, connected and logged in as "meyer".
  TDataSession& RemoteSession() {
    TDataSession& session = NewSession();
    ConfigureRemote(session, "meyer", "Geheim1");
    session.Connect();
    return session;
  }

 private:
  std::vector<TDataSession*> FClients;
};

}  // namespace kelvor::wiretest

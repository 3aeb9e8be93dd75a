// The connection base and the session dialogs.
#include <gtest/gtest.h>

#include "platform/data/tests/eventlog.h"
#include "platform/data/db/connection.h"
#include "platform/data/db/session.h"

namespace kelvor::platform::testing {
namespace connection_test {
namespace {

// Drives the connection base through a fake that logs its connect and disconnect steps and flips a
// flag, and the session dialogs through a stub session that collects passwords. Events, the
// registered client and the fake write into one log, so the comparisons fix the order of the steps
// and not just their outcome. The dialogs are state of the whole program, which is why the session
// test takes out again what it installed.
class TFakeConnection : public TCustomConnection {
 public:
  explicit TFakeConnection(TLog& EventLog) : TCustomConnection(nullptr), Log(EventLog) {}
  ~TFakeConnection() override {
    // The connection is closed here and not left to the base class, because after this destructor
    // the override of DoDisconnect can no longer be reached. The log is held by reference and must
    // outlive the connection.
    Destroying();
    Close();
  }
  TLog& Log;
  bool Fail = false;

 protected:
  void DoConnect() override {
    Log.emplace_back("DoConnect");
    // Raised before FOpen is set, so a failed connect leaves the connection closed.
    if (Fail) DatabaseError(QStringLiteral("Ordner fehlt"));
    FOpen = true;
  }
  void DoDisconnect() override {
    Log.emplace_back("DoDisconnect");
    FOpen = false;
  }
  bool GetConnected() const override { return FOpen; }

 private:
  bool FOpen = false;
};

TEST(Connection, ConnectAndDisconnectSequences) {
  TLog log;
  TFakeConnection db(log);
  db.BeforeConnect = [&](QObject*) { log.emplace_back("BeforeConnect"); };
  db.AfterConnect = [&](QObject*) { log.emplace_back("AfterConnect"); };
  db.BeforeDisconnect = [&](QObject*) { log.emplace_back("BeforeDisconnect"); };
  db.AfterDisconnect = [&](QObject*) { log.emplace_back("AfterDisconnect"); };
  TObject client;
  db.RegisterClient(&client, [&](QObject*, bool Connecting) { log.push_back(Connecting ? "client:on" : "client:off"); });
  db.Open();
  // The second Open finds the connection open and adds nothing to the log.
  db.Open();
  EXPECT_EQ(log, (TLog{"BeforeConnect", "DoConnect", "client:on", "AfterConnect"}));
  log.clear();
  db.Close();
  // The client is told before DoDisconnect, while the connection is still open.
  EXPECT_EQ(log, (TLog{"BeforeDisconnect", "client:off", "DoDisconnect", "AfterDisconnect"}));
  // A failed connect leaves it closed and skips the after event.
  log.clear();
  db.Fail = true;
  EXPECT_EQ(ErrorText([&] { db.Open(); }), QStringLiteral("Ordner fehlt"));
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(log, (TLog{"BeforeConnect", "DoConnect"}));
  db.UnRegisterClient(&client);
  db.Fail = false;
  log.clear();
  // The failed attempt does not stand in the way of a new one, and the client, now unregistered,
  // is missing from the sequence.
  db.Open();
  EXPECT_EQ(log, (TLog{"BeforeConnect", "DoConnect", "AfterConnect"}));
}

TEST(Connection, DataSetsRegisterAndAStreamedConnectionOpensWhenLoaded) {
  TLog log;
  TFakeConnection db(log);
  TMemDataSet a, b;
  db.RegisterClient(&a);
  db.RegisterClient(&b);
  // Registering the same dataset twice counts once, so the count stays 2.
  db.RegisterClient(&a);
  EXPECT_EQ(db.DataSetCount(), 2);
  EXPECT_EQ(db.DataSets(1), &b);
  db.UnRegisterClient(&a);
  EXPECT_EQ(db.DataSets(0), &b);
  {
    TComponentLoading loading({&db});
    // While the connection is loading, the request is only kept; it takes effect once loading has
    // finished.
    db.SetConnected(true);
    EXPECT_FALSE(db.Connected());
    loading.Finish();
  }
  EXPECT_TRUE(db.Connected());
}

struct TSessionStub : IDBSession {
  QStringList Passwords;
  void AddPassword(const QString& Password) override { Passwords << Password; }
  void RemovePassword(const QString& Password) override { Passwords.removeAll(Password); }
  void RemoveAllPasswords() override { Passwords.clear(); }
};

TEST(Session, DialogsAnswerNoUntilInstalled) {
  TSessionStub session;
  QString user = QStringLiteral("admin"), password;
  // These checks hold only if no earlier test in the same program has left a dialog installed.
  EXPECT_FALSE(HasPasswordDialog());
  EXPECT_FALSE(PasswordDialog(session));
  EXPECT_FALSE(RemoteLoginDialog(user, password));
  const TPasswordDialog previous = SetPasswordDialog([](IDBSession& S) {
    S.AddPassword(QStringLiteral("geheim"));
    return true;
  });
  SetRemoteLoginDialog([](QString& U, QString& P) {
    U = U.toUpper();
    P = QStringLiteral("pw");
    return true;
  });
  EXPECT_TRUE(PasswordDialog(session));
  EXPECT_EQ(session.Passwords, QStringList{QStringLiteral("geheim")});
  EXPECT_TRUE(RemoteLoginDialog(user, password));
  EXPECT_EQ(user, QStringLiteral("ADMIN"));
  EXPECT_EQ(password, QStringLiteral("pw"));
  // The dialog returned at the first installation was an empty one, so putting it back uninstalls
  // the test's dialog, just as nullptr does for the login.
  SetPasswordDialog(previous);
  SetRemoteLoginDialog(nullptr);
  EXPECT_FALSE(HasPasswordDialog());
  EXPECT_FALSE(HasRemoteLoginDialog());
}

}  // namespace
}  // namespace connection_test
}  // namespace kelvor::platform::testing

// The administration port on loopback, spoken to by a raw client: connect
// refusals (version before encryption, always enciphered, blocked
// addresses), logins of administrators only, the requests of every kind with
// their reply layouts, the errors they raise, and what an administrator sets
// up being used at once by a client of the main port.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "serverfixture.h"

namespace kelvor::wiretest {
namespace adminserver_test {
namespace {

// Drives the administration port through TRawClient and compares reply codes, parameter bytes, log
// lines and server state with what is expected. A test starts the servers with StartBoth, opens
// its connections and packs each request field by field, so the packing order is itself part of
// what is tested. Replies are read in order from the client's last answer, either as typed values
// or through Params as raw bytes. Several tests build on their own earlier steps, so their
// statements cannot be freely reordered.
class AdminServerTest : public ServerTest {
 protected:
  // An administration client connected (enciphered) and logged in.
  std::unique_ptr<TRawClient> Admin(const AnsiString& User = "chef", const AnsiString& Password = "Root!",
                                    int64_t Version = KELVOR_ENGINE_VERSION) {
    auto client = std::make_unique<TRawClient>(Engine(), AdminPort);
    EXPECT_EQ(client->Connect(Version, true).Code, 0);
    EXPECT_EQ(client->Login(User, Password).Code, 0);
    return client;
  }

  static std::vector<AnsiString> Names(TMessageReader& Reply) {
    // The count comes first on the wire and sizes the vector. Reading uses the reply up, so a
    // second call would not see the same names.
    std::vector<AnsiString> names(static_cast<size_t>(Reply.UnpackCount()));
    for (AnsiString& name : names) Reply.UnpackString(name);
    return names;
  }
  static void PackNames(TMessageWriter& W, const std::vector<AnsiString>& Names) {
    // The count goes out as 32 bits, the width the server's own lists use in the configuration
    // reply.
    W.PackValue<int32_t>(static_cast<int32_t>(Names.size()));
    for (const AnsiString& name : Names) W.PackString(name);
  }
  // The reply's remaining parameters as their bytes, in order.
  static std::vector<std::vector<uint8_t>> Params(TMessageReader& Reply) {
    std::vector<std::vector<uint8_t>> params;
    while (Reply.RemainingSize() > 0) params.push_back(Reply.UnpackBytes());
    return params;
  }
  template <class T>
  static std::vector<uint8_t> Bytes(T Value) {
    // The template argument sets the width compared: Bytes<uint8_t>(4) is one byte,
    // Bytes<double>(45000) eight. The bytes are taken as they lie in memory, so the comparison
    // expects the wire to use the machine's byte order.
    std::vector<uint8_t> bytes(sizeof Value);
    std::memcpy(bytes.data(), &Value, sizeof Value);
    return bytes;
  }
  static std::vector<uint8_t> Text(const std::string& Value) { return {Value.begin(), Value.end()}; }
};

TEST_F(AdminServerTest, ConnectRefusals) {
  StartBoth([](TConfiguration& Config) {
    TServerSettings settings = Config.GetServer();
    // Not the address the test's clients come from, so the refusals below have other causes than
    // blocking.
    settings.BlockedAddresses = {"127.0.0.2"};
    Config.ModifyServer(settings);
  });
  // The first case, 39999 without encryption, breaks both rules, and the code it expects shows
  // which is tested first. The second has encryption and a version too high; the third has only
  // the encryption wrong.
  struct TCase {
    int64_t Version;
    bool Encrypted;
    uint16_t Code;
  };
  // The version is checked before the encryption; the main server's
  // encrypted-only setting is off, yet a plain connection is refused.
  for (const TCase& c : {TCase{39999, false, KELVOR_REMOTEVERSION}, TCase{50000, true, KELVOR_REMOTEVERSION},
                         TCase{KELVOR_ENGINE_VERSION, false, KELVOR_REMOTEENCRYPTREQ}}) {
    SCOPED_TRACE(c.Version);
    TRawClient client(Engine(), AdminPort);
    EXPECT_EQ(client.Connect(c.Version, c.Encrypted).Code, c.Code);
    // A refusal is a bare code without parameters, after which the server closes the connection.
    EXPECT_EQ(client.Reply().RemainingSize(), 0);
    EXPECT_TRUE(client.ClosedByServer());
  }
  TRawClient plainReconnect(Engine(), AdminPort);
  // The same unknown session is tried twice: unencrypted it fails on the encryption, encrypted it
  // gets as far as the session lookup and fails there.
  EXPECT_EQ(plainReconnect.Reconnect(1234).Code, KELVOR_REMOTEENCRYPTREQ);
  TRawClient unknownSession(Engine(), AdminPort);
  EXPECT_EQ(unknownSession.Reconnect(1234, "WS014711", 0x5EC2E7, true).Code, KELVOR_REMOTECONNECT);
  EXPECT_TRUE(Logged("Admin connection rejected, encrypted connection required"));
  EXPECT_TRUE(Logged("Admin re-connection rejected, session not found"));

  // Starts from the current settings and changes one field, so the others survive. The servers are
  // already running, so the next connection shows that the block list takes effect without a
  // restart.
  Server().Configuration().ModifyServer([&] {
    TServerSettings settings = Server().Configuration().GetServer();
    settings.BlockedAddresses = {"127.0.0.1"};
    return settings;
  }());
  TRawClient blocked(Engine(), AdminPort);
  // Version and encryption are both in order here, which leaves the address as the only ground for
  // refusal.
  EXPECT_EQ(blocked.Connect(KELVOR_ENGINE_VERSION, true).Code, KELVOR_REMOTEADDRESSBLOCK);
}

TEST_F(AdminServerTest, OnlyAdministratorsLogInAndEveryRequestChecksTheRight) {
  StartBoth();
  TRawClient client(Engine(), AdminPort);
  ASSERT_EQ(client.Connect(KELVOR_ENGINE_VERSION, true).Code, 0);
  // One connection is used for the whole sequence: a refused request or login must leave it open
  // for the next try.
  EXPECT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, KELVOR_REMOTEINVREQUEST);  // before login
  EXPECT_EQ(client.Login("chef", "root!").Code, KELVOR_REMOTEINVLOGIN);     // passwords keep their case
  // Has its own code, unlike the wrong password above: the login is known but lacks the
  // administrator's right.
  EXPECT_EQ(client.Login("meyer", "Geheim1").Code, KELVOR_REMOTENOTADMIN);
  EXPECT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, KELVOR_REMOTEINVREQUEST);  // still not logged in
  ASSERT_EQ(client.Login("CHEF", "Root!").Code, 0);                          // names without case
  EXPECT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_EQ(client.Ask(REQUEST_READNEXTRECORDBLOCK).Code, KELVOR_REMOTEINVREQUEST);  // a main-port request
  EXPECT_EQ(client.Ask(REQUEST_SESSIONPARAMS, [](TMessageWriter& W) { W.PackValue<uint8_t>(1); }).Code, 0);
  // Demoted meanwhile: the next request is refused.
  ASSERT_TRUE(Server().Configuration().ModifyUser("chef", "Root!", "", false, 100));
  // The code is not the one given before login: the connection still counts as logged in, and it
  // is the right that is missing now.
  EXPECT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, KELVOR_REMOTENOTADMIN);
  EXPECT_TRUE(Logged("Invalid admin login"));
}

TEST_F(AdminServerTest, AnAdministratorSetsUpAUserADatabaseAndAnEventAClientThenUses) {
  StartBoth();
  auto admin = Admin();
  // The fields are name, password, description, administrator flag and connection limit, here 0
  // for no administrator and a limit of 2.
  ASSERT_EQ(admin->Ask(REQUEST_ADDUSER, [](TMessageWriter& W) {
    W.PackString("schulz");
    W.PackString("Sommer24");
    W.PackString("Empfang");
    W.PackValue<uint8_t>(0);
    W.PackValue<uint16_t>(2);
  }).Code, 0);
  ASSERT_EQ(admin->Ask(REQUEST_ADDDB, [&](TMessageWriter& W) {
    W.PackString("Empfang");
    W.PackString("Raeume");
    W.PackString(Path("empfang"));
  }).Code, 0);
  ASSERT_EQ(admin->Ask(REQUEST_ADDDBUSER, [](TMessageWriter& W) {
    W.PackString("Empfang");
    W.PackString("schulz");
    W.PackValue<int32_t>(0x0F);
  }).Code, 0);
  // The fields follow the order in which the event reply gives them back: description, run type,
  // dates, times, interval, days, day of month, day of week and months, with the event's name in
  // front.
  ASSERT_EQ(admin->Ask(REQUEST_ADDEVENT, [](TMessageWriter& W) {
    W.PackString("Nacht");
    W.PackString("Abgleich");
    W.PackValue<uint8_t>(2);        // daily
    W.PackValue<double>(45000);     // 15 March 2023
    W.PackValue<double>(47000);
    W.PackValue<double>(0.0);
    W.PackValue<double>(0.999);
    W.PackValue<uint16_t>(1);
    const std::array<uint8_t, 7> days{};
    // Packed as one parameter of seven bytes, not as seven parameters; the twelve months below go
    // the same way.
    W.Pack(days.data(), 7);
    W.PackValue<uint8_t>(0);
    W.PackValue<uint8_t>(0);
    const std::array<uint8_t, 12> months{};
    W.Pack(months.data(), 12);
  }).Code, 0);

  // The new user opens the new database on the main port.
  TRawClient client(Engine(), Port);
  ASSERT_EQ(client.Connect().Code, 0);
  ASSERT_EQ(client.Login("schulz", "Sommer24").Code, 0);
  uint16_t code = 0;
  EXPECT_NE(client.OpenDatabase("Empfang", &code), 0) << code;
  // Planung exists, but schulz was given no rights to it. The server answers as for an unknown
  // database, so the client does not learn that it is there.
  EXPECT_EQ(client.OpenDatabase("Planung", &code), 0);
  EXPECT_EQ(code, KELVOR_REMOTENODB);

  // The new event runs at the next check (no host work: it does not complete).
  Server().Core().SetClock([] { return 46000.5; });
  Server().ScheduledEvents().CheckScheduledEvents();
  // Without this wait the log could be read before the run has written its second line.
  Server().ScheduledEvents().WaitForRuns();
  EXPECT_TRUE(Logged("Scheduled event Nacht started"));
  EXPECT_TRUE(Logged("Scheduled event Nacht did not complete"));

  // The administrator sees the session of the new user.
  ASSERT_EQ(admin->Ask(REQUEST_GETSESSIONS).Code, 0);
  // Only the main port's client is counted: the administrator's own session is kept in a separate
  // list.
  EXPECT_EQ(admin->Reply().UnpackValue<int32_t>(), 1);
  ASSERT_EQ(admin->Ask(REQUEST_GETSESSIONINFO, [](TMessageWriter& W) { W.PackValue<int32_t>(1); }).Code, 0);
  auto info = Params(admin->Reply());
  // A found flag and the seven fields of TSessionInfo in their order. The creation time, at index
  // 2, is not compared, and of the last connection time only the size is, since its value depends
  // on the clock.
  ASSERT_EQ(info.size(), 8u);
  EXPECT_EQ(info[0], Bytes<uint8_t>(1));
  EXPECT_EQ(info[1], Bytes<int32_t>(client.SessionID()));
  EXPECT_EQ(info[3].size(), 8u);
  EXPECT_EQ(info[4], Text("schulz"));
  EXPECT_EQ(info[5], Text("127.0.0.1"));
  // The client connected to the main port without encryption.
  EXPECT_EQ(info[6], Bytes<uint8_t>(0));
  EXPECT_EQ(info[7], Text("127.0.0.1"));
  ASSERT_EQ(admin->Ask(REQUEST_GETSESSIONINFO, [](TMessageWriter& W) { W.PackValue<int32_t>(0); }).Code, 0);
  // Session numbers start at 1, so 0 finds nothing. The reply is then the flag alone, still with
  // code 0.
  EXPECT_EQ(Params(admin->Reply()), std::vector<std::vector<uint8_t>>{Bytes<uint8_t>(0)});
  ASSERT_EQ(admin->Ask(REQUEST_REMOVESESSION, [&](TMessageWriter& W) { W.PackValue<int32_t>(client.SessionID()); })
                .Code,
            0);
  EXPECT_EQ(admin->Reply().UnpackValue<uint8_t>(), 1);
  // Removal reaches the client at once: its connection is ended, not just its entry in the list.
  EXPECT_TRUE(client.ClosedByServer());
}

TEST_F(AdminServerTest, ReplyLayoutsAndNoPasswordComesBack) {
  StartBoth([](TConfiguration& Config) {
    TConfigEventSchedule schedule;
    schedule.Description = "Monat";
    schedule.RunType = rtMonthly;
    schedule.StartDate = 45000;
    schedule.EndDate = 46000;
    schedule.StartTime = 0.25;
    schedule.EndTime = 0.5;
    schedule.Interval = 3;
    // Only the first day and, below, the last month are set, so a reversed or shifted array would
    // show in the reply.
    schedule.Days[0] = true;
    schedule.DayOfMonth = 36;
    schedule.DayOfWeek = 6;
    schedule.Months[11] = true;
    Config.AddEvent("Abschluss", schedule);
  });
  auto admin = Admin();
  ASSERT_EQ(admin->Ask(REQUEST_GETUSER, [](TMessageWriter& W) { W.PackString("meyer"); }).Code, 0);
  // The empty first parameter stands in the password's place. The rest are description,
  // administrator flag and connection limit.
  EXPECT_EQ(Params(admin->Reply()), (std::vector<std::vector<uint8_t>>{
                                        {}, Text("Planung"), Bytes<uint8_t>(0), Bytes<uint16_t>(4)}));

  // The event was added as Abschluss: event names are found without regard to case.
  ASSERT_EQ(admin->Ask(REQUEST_GETEVENT, [](TMessageWriter& W) { W.PackString("abschluss"); }).Code, 0);
  std::vector<uint8_t> days(7, 0);
  days[0] = 1;
  std::vector<uint8_t> months(12, 0);
  months[11] = 1;
  EXPECT_EQ(Params(admin->Reply()),
            (std::vector<std::vector<uint8_t>>{Text("Monat"), Bytes<uint8_t>(4), Bytes<double>(45000),
                                               Bytes<double>(46000), Bytes<double>(0.25), Bytes<double>(0.5),
                                               Bytes<uint16_t>(3), days, Bytes<uint8_t>(36), Bytes<uint8_t>(6),
                                               months, Bytes<double>(0)}));

  // A time-out of 10 is stored as 60; the lists come back as sent.
  ASSERT_EQ(admin->Ask(REQUEST_MODIFYCONFIG, [](TMessageWriter& W) {
    W.PackValue<uint8_t>(1);
    W.PackValue<uint16_t>(12);
    W.PackValue<uint16_t>(10);
    W.PackValue<uint16_t>(45);
    W.PackValue<uint16_t>(600);
    W.PackValue<uint16_t>(9);
    W.PackString("");
    PackNames(W, {"127.0.0.*", "10.*"});
    PackNames(W, {"10.0.0.9"});
  }).Code, 0);
  ASSERT_EQ(admin->Ask(REQUEST_GETCONFIG).Code, 0);
  auto config = Params(admin->Reply());
  // Six numbers and one string, then each list as its count followed by its entries: 6 + 1 + (1 +
  // 2) + (1 + 1) = 12. The second list's count is therefore at index 10, and would move if the
  // first list had another length.
  ASSERT_EQ(config.size(), 12u);
  EXPECT_EQ(config[0], Bytes<uint8_t>(1));
  EXPECT_EQ(config[1], Bytes<uint16_t>(12));
  EXPECT_EQ(config[2], Bytes<uint16_t>(60));
  EXPECT_EQ(config[3], Bytes<uint16_t>(45));
  EXPECT_EQ(config[4], Bytes<uint16_t>(600));
  EXPECT_EQ(config[5], Bytes<uint16_t>(9));
  EXPECT_EQ(config[7], Bytes<int32_t>(2));
  EXPECT_EQ(config[8], Text("127.0.0.*"));
  EXPECT_EQ(config[10], Bytes<int32_t>(1));
  EXPECT_EQ(config[11], Text("10.0.0.9"));

  ASSERT_EQ(admin->Ask(REQUEST_GETLOGRECORD, [](TMessageWriter& W) { W.PackValue<int32_t>(1); }).Code, 0);
  // One parameter of fixed size, expected here as all zeros and with code 0 rather than an error.
  EXPECT_EQ(Params(admin->Reply()), std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(416, 0)});
  ASSERT_EQ(admin->Ask(REQUEST_GETADMINPORT).Code, 0);
  EXPECT_EQ(admin->Reply().UnpackValue<int32_t>(), AdminPort);
  ASSERT_EQ(admin->Ask(REQUEST_GETUPTIME).Code, 0);
  EXPECT_GE(admin->Reply().UnpackValue<int64_t>(), 0);
  ASSERT_EQ(admin->Ask(REQUEST_STOPSERVER).Code, 0);
  ASSERT_EQ(admin->Ask(REQUEST_GETUPTIME).Code, 0);
  // Stopping affects the main server only: the administration port goes on answering and reports
  // -1 as the uptime until the start request below.
  EXPECT_EQ(admin->Reply().UnpackValue<int64_t>(), -1);
  ASSERT_EQ(admin->Ask(REQUEST_STARTSERVER).Code, 0);
  EXPECT_TRUE(Server().MainServerActive());
}

TEST_F(AdminServerTest, ErrorsOfTheConfigurationRequests) {
  StartBoth();
  auto admin = Admin();
  // Packs the texts first and then whatever More adds, which suits requests whose numbers follow
  // their strings. Only the code is returned; the reply itself stays with admin for a later read.
  const auto ask = [&](uint16_t Code, std::vector<AnsiString> Texts, std::function<void(TMessageWriter&)> More = {}) {
    return admin->Ask(Code, [&](TMessageWriter& W) {
      for (const AnsiString& text : Texts) W.PackString(text);
      if (More) More(W);
    }).Code;
  };
  const auto user = [](TMessageWriter& W) {
    W.PackValue<uint8_t>(0);
    W.PackValue<uint16_t>(5);
  };
  const auto rights = [](TMessageWriter& W) { W.PackValue<int32_t>(1); };
  const std::string folder = Path("neu");
  struct TCase {
    const char* What;
    uint16_t Got;
    uint16_t Expected;
  };
  // The requests run while the array is being filled, in the order written, and are compared
  // afterwards. They share one server, so a case that succeeded by mistake could change the
  // outcome of later ones.
  const TCase cases[] = {
      {"blank user", ask(REQUEST_ADDUSER, {"", "x", ""}, user), KELVOR_REMOTEINVUSER},
      {"existing user", ask(REQUEST_ADDUSER, {"MEYER", "x", ""}, user), KELVOR_REMOTEDUPUSER},
      {"unknown user", ask(REQUEST_MODIFYUSER, {"niemand", "x", ""}, user), KELVOR_REMOTENOUSER},
      {"get unknown user", ask(REQUEST_GETUSER, {"niemand"}), KELVOR_REMOTENOUSER},
      {"Memory", ask(REQUEST_ADDDB, {"memory", "", folder}), KELVOR_REMOTEINVDB},
      {"Remote_Query", ask(REQUEST_ADDDB, {"REMOTE_QUERY", "", folder}), KELVOR_REMOTEINVDB},
      {"blank database", ask(REQUEST_ADDDB, {"", "", folder}), KELVOR_REMOTEINVDB},
      {"existing database", ask(REQUEST_ADDDB, {"planung", "", folder}), KELVOR_REMOTEDUPDB},
      {"unknown database", ask(REQUEST_DELETEDB, {"Archiv"}), KELVOR_REMOTENODB},
      {"user of unknown database", ask(REQUEST_ADDDBUSER, {"Archiv", "meyer"}, rights), KELVOR_REMOTENODB},
      {"blank database user", ask(REQUEST_ADDDBUSER, {"Planung", ""}, rights), KELVOR_REMOTEINVDBUSER},
      {"listed database user", ask(REQUEST_ADDDBUSER, {"Planung", "meyer"}, rights), KELVOR_REMOTEDUPDBUSER},
      {"unlisted database user", ask(REQUEST_GETDBUSER, {"Planung", "chef"}), KELVOR_REMOTENODBUSER},
      {"blank procedure", ask(REQUEST_ADDPROC, {"", ""}), KELVOR_REMOTEINVPROC},
      {"unknown procedure", ask(REQUEST_GETPROC, {"Abgleich"}), KELVOR_REMOTENOPROC},
      {"user of unknown procedure", ask(REQUEST_ADDPROCUSER, {"Abgleich", "meyer"}, rights), KELVOR_REMOTENOPROC},
      {"delete unknown event", ask(REQUEST_DELETEEVENT, {"Nacht"}), KELVOR_REMOTENOEVENT},
      {"unknown event", ask(REQUEST_GETEVENT, {"Nacht"}), KELVOR_REMOTENOEVENT},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.What;
  // The procedure road, then its duplicate and its users.
  EXPECT_EQ(ask(REQUEST_ADDPROC, {"Abgleich", "nachts"}), 0);
  EXPECT_EQ(ask(REQUEST_ADDPROC, {"abgleich", ""}), KELVOR_REMOTEDUPPROC);
  EXPECT_EQ(ask(REQUEST_ADDPROCUSER, {"Abgleich", "meyer"}, rights), 0);
  EXPECT_EQ(ask(REQUEST_ADDPROCUSER, {"Abgleich", "meyer"}, rights), KELVOR_REMOTEDUPPROCUSER);
  // The user chef exists but is not on this procedure's list, which is enough for the refusal.
  EXPECT_EQ(ask(REQUEST_DELETEPROCUSER, {"Abgleich", "chef"}), KELVOR_REMOTENOPROCUSER);
  ASSERT_EQ(ask(REQUEST_GETPROCUSERNAMES, {"Abgleich"}), 0);
  EXPECT_EQ(Names(admin->Reply()), std::vector<AnsiString>{"meyer"});
  // A failed request leaves the connection open.
  EXPECT_EQ(admin->Ask(REQUEST_GETUSERNAMES).Code, 0);
  // Still the two users from the start: the refused additions left nothing behind.
  EXPECT_EQ(Names(admin->Reply()), (std::vector<AnsiString>{"chef", "meyer"}));
}

TEST_F(AdminServerTest, AnOlderClientSendsNoConnectionLimit) {
  StartBoth();
  // Version 40800 passes the check that turns 39999 away, yet uses a shorter user layout.
  auto admin = Admin("chef", "Root!", 40800);
  ASSERT_EQ(admin->Ask(REQUEST_ADDUSER, [](TMessageWriter& W) {
    W.PackString("alt");
    W.PackString("pw");
    W.PackString("");
    // The request ends with the administrator flag. The server has to supply the missing limit,
    // and the test expects 100.
    W.PackValue<uint8_t>(1);
  }).Code, 0);
  AnsiString description;
  bool administrator = false;
  uint16_t maxConnections = 0;
  ASSERT_TRUE(Server().Configuration().GetUser("alt", description, administrator, maxConnections));
  EXPECT_TRUE(administrator);
  EXPECT_EQ(maxConnections, 100);
  ASSERT_EQ(admin->Ask(REQUEST_GETUSER, [](TMessageWriter& W) { W.PackString("alt"); }).Code, 0);
  // The reply follows the asking client's version too: three parameters, where a current client
  // gets four.
  EXPECT_EQ(Params(admin->Reply()).size(), 3u);
}

TEST_F(AdminServerTest, ALostAdministrationConnectionIsTakenUpAgainAndLogoutEndsIt) {
  StartBoth();
  int32_t sessionID = 0;
  {
    // Leaving the block destroys the client without a logout, so the connection is lost while the
    // session stays.
    auto admin = Admin();
    sessionID = admin->SessionID();
  }
  // The server notices the loss on its own time; reconnecting earlier could meet a session that is
  // still attached.
  ASSERT_TRUE(Eventually([&] { return Logged("Admin connection closed"); }));
  TRawClient stranger(Engine(), AdminPort);
  // Identity and process text are right and only the tag differs, yet the code is the one for a
  // session that does not exist.
  EXPECT_EQ(stranger.Reconnect(sessionID, "WS014711", 0x0BAD, true).Code, KELVOR_REMOTECONNECT);
  // The process text counts letter for letter.
  TRawClient otherCase(Engine(), AdminPort);
  EXPECT_EQ(otherCase.Reconnect(sessionID, "ws014711", 0x5EC2E7, true).Code, KELVOR_REMOTECONNECT);
  TRawClient again(Engine(), AdminPort);
  // Succeeds after two refused tries, so those did not harm the waiting session.
  ASSERT_EQ(again.Reconnect(sessionID, "WS014711", 0x5EC2E7, true).Code, 0);
  EXPECT_EQ(again.Ask(REQUEST_GETEVENTNAMES).Code, 0);  // logged in as before
  // Sent without reading a reply, as the server answers a logout by closing the connection.
  again.Send(REQUEST_LOGOUT);
  EXPECT_TRUE(again.ClosedByServer());
  // Unlike a lost connection, a logout leaves no dead session. The count is polled because the
  // server may finish removing it after the client sees the close.
  EXPECT_TRUE(Eventually([&] { return Server().AdminSessions().SessionCount() == 0; }));
}

}  // namespace
}  // namespace adminserver_test
}  // namespace kelvor::wiretest

// The server on loopback answering a raw client: connect, login, databases,
// transactions, passwords, lists, logout; the refusals of connect, reconnect
// and login; handles of other sessions and closed databases; in-memory
// databases apart per session; backup files kept inside the database folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/files/enginefile.h"
#include "serverfixture.h"

namespace kelvor::wiretest {
namespace serverrequests_test {
namespace {

using ServerRequestsTest = ServerTest;

// The reply holds a count and then that many strings. Reading moves through the reply, so a list
// can be taken from it once, and whatever follows the list is read next.
std::vector<AnsiString> Names(TMessageReader& Reply) {
  std::vector<AnsiString> names(static_cast<size_t>(Reply.UnpackCount()));
  for (AnsiString& name : names) Reply.UnpackString(name);
  return names;
}

// One client walks through a whole session on a single connection, so the steps depend on each
// other. ASSERT guards the steps whose handle or reply later lines read, EXPECT the rest.
TEST_F(ServerRequestsTest, AClientConnectsLogsInWorksOnADatabaseAndLogsOut) {
  StartServer();
  std::filesystem::create_directories(Path("planung"));
  // One byte is enough: the table list names the file without its extension and does not need a
  // readable table behind it.
  std::ofstream(Path("planung/Kunden.dat")).put('x');
  TRawClient client(Engine(), Port);
  ASSERT_EQ(client.Connect().Code, 0);
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), KELVOR_SERVER_BUILD);
  EXPECT_NE(client.SessionID(), 0);
  EXPECT_EQ(Server().Sessions().SessionCount(), 1);
  EXPECT_EQ(Server().Sessions().ConnectedSessionCount(), 1);
  // User names are matched in any letter case: the same user is asked for below as "meyer".
  // Passwords are not, as LoginRefusals shows.
  ASSERT_EQ(client.Login("MEYER", "Geheim1").Code, 0);

  // The lower-case name opens the database that the server lists as "Planung". The helper gives
  // back the handle, or 0 when the open is refused.
  const int32_t database = client.OpenDatabase("planung");
  ASSERT_NE(database, 0);
  // The handle has already been taken from this reply; the byte read here comes after it.
  EXPECT_EQ(client.Reply().UnpackValue<uint8_t>(), 0);
  ASSERT_EQ(client.WithHandle(REQUEST_GETTABLENAMES, database).Code, 0);
  EXPECT_EQ(Names(client.Reply()), std::vector<AnsiString>{"Kunden"});

  EXPECT_EQ(client.Ask(REQUEST_STARTTRANS, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(database);
    W.PackValue<int32_t>(0);
  }).Code, 0);
  EXPECT_EQ(client.Ask(REQUEST_COMMITTRANS, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(database);
    W.PackValue<uint8_t>(0);
    W.PackValue<uint8_t>(1);
  }).Code, 0);
  // The explicit types fix the width of each field: three bytes, a word, a byte and a word, 3 + 2
  // + 1 + 2 = 8 bytes. A bare literal would be packed as an int and shift everything behind it.
  EXPECT_EQ(client.Ask(REQUEST_SESSIONPARAMS, [](TMessageWriter& W) {
    W.PackValue<uint8_t>(1);
    W.PackValue<uint8_t>(0);
    W.PackValue<uint8_t>(3);
    W.PackValue<uint16_t>(50);
    W.PackValue<uint8_t>(1);
    W.PackValue<uint16_t>(10);
  }).Code, 0);
  EXPECT_EQ(client.Ask(REQUEST_ADDPASSWORD, [](TMessageWriter& W) { W.PackString("Tabelle"); }).Code, 0);
  EXPECT_EQ(client.Ask(REQUEST_DELALLPASSWORDS).Code, 0);

  ASSERT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_EQ(Names(client.Reply()), std::vector<AnsiString>{"Planung"});
  ASSERT_EQ(client.Ask(REQUEST_GETDBUSER, [](TMessageWriter& W) {
    W.PackString("Planung");
    W.PackString("meyer");
  }).Code, 0);
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), kMeyerRights);
  ASSERT_EQ(client.Ask(REQUEST_GETSERVERNAME).Code, 0);
  EXPECT_EQ(client.Reply().UnpackString(), "KVSRVR");

  // A closed database's handle names nothing any more.
  EXPECT_EQ(client.WithHandle(REQUEST_CLOSEDATADIR, database).Code, 0);
  EXPECT_EQ(client.WithHandle(REQUEST_GETTABLENAMES, database).Code, KELVOR_REMOTEINVREQUEST);

  // A logout has no reply: the server closes the connection.
  ASSERT_TRUE(client.Send(REQUEST_LOGOUT));
  EXPECT_TRUE(client.ClosedByServer());
  // The client can see its connection close before the session has left the server's list, so the
  // count is polled instead of read once.
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 0; }));
  EXPECT_TRUE(Logged("Connection accepted"));
  EXPECT_TRUE(Logged("Login"));
  EXPECT_TRUE(Logged("Logout"));
}

// The refusals of connect: the reply carries the code and nothing else, and
// the connection closes.
TEST_F(ServerRequestsTest, ConnectRefusals) {
  StartServer([](TConfiguration& Config) {
    TServerSettings settings = Config.GetServer();
    // The settings are a local copy; the limit counts only once ModifyServer hands them back.
    settings.MaxConnections = 2;
    Config.ModifyServer(settings);
  });
  struct TCase {
    int64_t Version;
    uint16_t Code;
  };
  // 39999 lies just below the accepted 40000, 50000 above it, and -40000 has the right digits with
  // the wrong sign. The accepted version comes last, which shows that the refusals before it did
  // not hinder a later client.
  for (const TCase& c : {TCase{39999, KELVOR_REMOTEVERSION}, TCase{50000, KELVOR_REMOTEVERSION},
                         TCase{-40000, KELVOR_REMOTEVERSION}, TCase{40000, 0}}) {
    SCOPED_TRACE(c.Version);
    TRawClient client(Engine(), Port);
    const TReply reply = client.Connect(c.Version);
    EXPECT_EQ(reply.Code, c.Code);
    if (c.Code != 0) {
      EXPECT_EQ(client.Reply().RemainingSize(), 0);
      EXPECT_TRUE(client.ClosedByServer());
    }
  }
  // Two connected sessions fill the server.
  auto first = LoggedInClient();
  auto second = LoggedInClient();
  // The third connect proves something only when both sessions count as connected: with the limit
  // at 2, it is then the one too many.
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().ConnectedSessionCount() == 2; }));
  TRawClient third(Engine(), Port);
  EXPECT_EQ(third.Connect().Code, KELVOR_REMOTEMAXCONNECT);
  EXPECT_TRUE(Logged("Connection rejected, max connections reached"));
  EXPECT_TRUE(Logged("Connection rejected, incorrect client version"));
}

// Both refusals apply to every client here, so the code that comes back shows the order of the
// checks: encryption is asked for first, and only a client that offers it gets as far as the
// address check.
TEST_F(ServerRequestsTest, BlockedAddressesAndEncryptionRequired) {
  Options.EncryptedOnly = true;
  StartServer([](TConfiguration& Config) {
    TServerSettings settings = Config.GetServer();
    settings.BlockedAddresses = {"127.0.0.1"};
    Config.ModifyServer(settings);
  });
  TRawClient plain(Engine(), Port);
  EXPECT_EQ(plain.Connect(KELVOR_ENGINE_VERSION, false).Code, KELVOR_REMOTEENCRYPTREQ);
  TRawClient encrypted(Engine(), Port);
  EXPECT_EQ(encrypted.Connect(KELVOR_ENGINE_VERSION, true).Code, KELVOR_REMOTEADDRESSBLOCK);
  TRawClient reconnecting(Engine(), Port);
  // No session 12345 was ever made, yet the answer is the encryption refusal and not that of an
  // unknown session: a reconnect, too, is checked for encryption before its session is looked up.
  EXPECT_EQ(reconnecting.Reconnect(12345).Code, KELVOR_REMOTEENCRYPTREQ);
}

// Server and client must hold the same password, since each derives its key from its own copy. The
// option is set before StartServer so that the server starts with it.
TEST_F(ServerRequestsTest, AnEncryptedConnectionCarriesItsRequestsEnciphered) {
  Options.EncryptionPassword = "Leitung";
  StartServer();
  TRawClient client(Engine(), Port, "Leitung");
  ASSERT_EQ(client.Connect(KELVOR_ENGINE_VERSION, true).Code, 0);
  ASSERT_EQ(client.Login("meyer", "Geheim1").Code, 0);
  ASSERT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_EQ(Names(client.Reply()), std::vector<AnsiString>{"Planung"});

  // A login enciphered under another key is not understood.
  TRawClient wrongKey(Engine(), Port, "anders");
  // The differing key does not show at connect, which succeeds; it shows first at the login, whose
  // credentials are enciphered.
  ASSERT_EQ(wrongKey.Connect().Code, 0);
  EXPECT_EQ(wrongKey.Login("meyer", "Geheim1").Code, KELVOR_REMOTEINVLOGIN);
  // The server warns in its log when it runs on the default password. With one of its own set, the
  // warning must be absent.
  EXPECT_FALSE(Logged("Server uses the default encryption password; encrypted connections and logins are not private"));
}

// A request that comes too early is refused but leaves the connection usable: the same client
// connects after its first refusal and goes on asking after the second. Only the repeated connect
// ends the connection.
TEST_F(ServerRequestsTest, RequestsBeforeConnectOrLoginAreUnknown) {
  StartServer();
  TRawClient client(Engine(), Port);
  EXPECT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, KELVOR_REMOTEINVREQUEST);
  ASSERT_EQ(client.Connect().Code, 0);
  EXPECT_EQ(client.Ask(REQUEST_GETDBNAMES).Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(client.OpenDatabase("Planung"), 0);
  // A second connect on a connection with a session is refused and ends it.
  EXPECT_EQ(client.Connect().Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 0; }));
}

TEST_F(ServerRequestsTest, LoginRefusals) {
  StartServer();
  TRawClient client(Engine(), Port);
  ASSERT_EQ(client.Connect().Code, 0);
  // The password differs from the right one only in the case of its first letter. An unknown user
  // gets the same code below, so the reply does not tell which of the two was wrong.
  EXPECT_EQ(client.Login("meyer", "geheim1").Code, KELVOR_REMOTEINVLOGIN);
  EXPECT_EQ(client.Login("niemand", "Geheim1").Code, KELVOR_REMOTEINVLOGIN);
  // The third invalid login is the last on this connection.
  EXPECT_EQ(client.Login("meyer", "").Code, KELVOR_REMOTEINVLOGIN);
  EXPECT_TRUE(client.ClosedByServer());

  // Logins denied: refused even with the right password.
  TServerSettings settings = Server().Configuration().GetServer();
  settings.DenyLogins = true;
  // The server is already running: the change applies to the next login without a restart. The
  // denied client later logs in on the same connection, so a denial does not close it.
  Server().Configuration().ModifyServer(settings);
  TRawClient denied(Engine(), Port);
  ASSERT_EQ(denied.Connect().Code, 0);
  EXPECT_EQ(denied.Login("meyer", "Geheim1").Code, KELVOR_REMOTENOLOGIN);
  settings.DenyLogins = false;
  Server().Configuration().ModifyServer(settings);
  EXPECT_EQ(denied.Login("meyer", "Geheim1").Code, 0);

  // A credential block of another size than announced is refused; one whose
  // lengths run past its end is an invalid login.
  TRawClient broken(Engine(), Port);
  ASSERT_EQ(broken.Connect().Code, 0);
  std::vector<uint8_t> block = broken.CredentialBlock("meyer", "Geheim1");
  // Eight bytes are announced but the whole block is sent. The name and password alone have 5 + 7
  // = 12 characters, so the sizes cannot agree.
  EXPECT_EQ(broken.Ask(REQUEST_LOGIN, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(8);
    W.Pack(block.data(), static_cast<int32_t>(block.size()));
  }).Code, KELVOR_UNCOMPRESS);
  std::vector<uint8_t> overrun(8, 0);
  // The block starts with a length of 200 although only eight bytes exist. A reader that took the
  // length at its word would run past the end.
  overrun[0] = 200;
  TCipherState key = Server().Core().NewConnectionCipher();
  // The block is enciphered with the server's own connection cipher so that deciphering gives back
  // the length 200. Sent as it stands, it would decipher to other bytes and the length would not
  // be what is tested.
  Engine().Hooks().Encrypt(key, overrun.data(), 8);
  EXPECT_EQ(broken.Ask(REQUEST_LOGIN, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(8);
    W.Pack(overrun.data(), 8);
  }).Code, KELVOR_REMOTEINVLOGIN);
  EXPECT_TRUE(Logged("Invalid login"));
  EXPECT_TRUE(Logged("Login denied"));
}

TEST_F(ServerRequestsTest, OwnPasswordAndOwnRightsOnly) {
  StartServer();
  auto client = LoggedInClient();
  // Request 840 takes a user name and a new password. It refuses a name other than that of the
  // logged-in user and, further down, accepts the user's own in another letter case.
  EXPECT_EQ(client->Ask(840, [](TMessageWriter& W) {
    W.PackString("chef");
    W.PackString("neu");
  }).Code, KELVOR_REMOTENOUSER);
  EXPECT_EQ(client->Ask(REQUEST_GETDBUSER, [](TMessageWriter& W) {
    W.PackString("Planung");
    W.PackString("chef");
  }).Code, KELVOR_REMOTENODBUSER);
  EXPECT_EQ(client->Ask(REQUEST_GETDBUSER, [](TMessageWriter& W) {
    W.PackString("Archiv");
    W.PackString("meyer");
  }).Code, KELVOR_REMOTENODB);
  EXPECT_EQ(client->Ask(840, [](TMessageWriter& W) {
    W.PackString("MEYER");
    W.PackString("Neu2");
  }).Code, 0);
  // The configuration is asked directly, so the test sees that the new password is stored and does
  // not rely on the reply code alone.
  EXPECT_TRUE(Server().Configuration().LoginUser("meyer", "Neu2"));
  uint16_t code = 0;
  EXPECT_EQ(client->OpenDatabase("Archiv", &code), 0);
  EXPECT_EQ(code, KELVOR_REMOTENODB);
}

// Handles name objects of their own session only.
TEST_F(ServerRequestsTest, HandlesOfAnotherSessionNameNothing) {
  StartServer();
  auto first = LoggedInClient("WS01");
  auto second = LoggedInClient("WS02");
  const int32_t database = first->OpenDatabase("Planung");
  ASSERT_NE(database, 0);
  // Both clients are logged in to the same server, and the handle is valid at this moment, only
  // not in the second session. The refusal therefore comes from whose handle it is, not from its
  // being closed.
  EXPECT_EQ(second->WithHandle(REQUEST_GETTABLENAMES, database).Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(second->WithHandle(REQUEST_CLOSEDATADIR, database).Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(second->WithHandle(REQUEST_ROLLBACKTRANS, -7).Code, KELVOR_REMOTEINVREQUEST);
  // The other session's refused close must have had no effect: the database still answers its
  // owner.
  EXPECT_EQ(first->WithHandle(REQUEST_GETTABLENAMES, database).Code, 0);
}

// The client's cursors and statements are its session's: freed with their
// handle, or before the last close of their database frees it; a handle of
// either names nothing afterwards.
TEST_F(ServerRequestsTest, CursorAndStatementHandlesGoWithTheirObjects) {
  StartServer();
  auto client = LoggedInClient();
  const int32_t database = client->OpenDatabase("Planung");
  ASSERT_NE(database, 0);
  // Opening the same database again gives the same handle and counts one more use: two opens need
  // two closes before the handle ends.
  ASSERT_EQ(client->OpenDatabase("Planung"), database) << "a second use of the same database";
  const auto make = [&](uint16_t Code) {
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a lambda that
    // returns a handle cannot do.
    EXPECT_EQ(client->WithHandle(Code, database).Code, 0);
    return client->Reply().UnpackValue<int32_t>();
  };
  const int32_t freed = make(REQUEST_CREATECURSOR);
  const int32_t cursor = make(REQUEST_CREATECURSOR);
  const int32_t statement = make(REQUEST_CREATESTMT);
  EXPECT_EQ(client->WithHandle(REQUEST_FREECURSOR, freed).Code, 0);
  EXPECT_EQ(client->WithHandle(REQUEST_CLOSECURSOR, freed).Code, KELVOR_REMOTEINVREQUEST);

  // The first close leaves the database to its other use, with everything on it.
  EXPECT_EQ(client->WithHandle(REQUEST_CLOSEDATADIR, database).Code, 0);
  // Closing a cursor is not freeing it: its handle stays valid. The same request is refused after
  // the second close of the database, and that close is all that lies between.
  EXPECT_EQ(client->WithHandle(REQUEST_CLOSECURSOR, cursor).Code, 0);
  EXPECT_EQ(client->WithHandle(REQUEST_CLOSEDATADIR, database).Code, 0);
  EXPECT_EQ(client->WithHandle(REQUEST_CLOSECURSOR, cursor).Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(client->WithHandle(REQUEST_FREESTMT, statement).Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(client->WithHandle(REQUEST_FREECURSOR, cursor).Code, KELVOR_REMOTEINVREQUEST);
}

// "Memory", in any case, is the session's own in-memory database: a table of
// one session is not seen by another, even of the same client process.
TEST_F(ServerRequestsTest, InMemoryDatabasesAreApartPerSession) {
  StartServer();
  auto first = LoggedInClient("WS01");
  // Both clients use the same process name on purpose, so only the session can keep the databases
  // apart.
  auto second = LoggedInClient("WS01");
  const int32_t mine = first->OpenDatabase("memory");
  const int32_t theirs = second->OpenDatabase("MEMORY");
  ASSERT_NE(mine, 0);
  ASSERT_NE(theirs, 0);
  char folder[32];
  // A session's in-memory tables lie under a folder named after its ID in eight hex digits: ID 26
  // gives "session-0000001a/". That is 17 characters and the terminator, well within the 32. The
  // cast gives %x the unsigned value it needs.
  std::snprintf(folder, sizeof folder, "session-%08x/", static_cast<uint32_t>(first->SessionID()));
  TEngineFile table;
  table.SetInMemory(true);
  table.SetFileName(AnsiString(folder) + "Kunden.dat");
  // The server runs in this process, so a file made here in memory is one it can list. It outlives
  // CloseFile and is found by its name.
  table.CreateFile();
  table.CloseFile();
  ASSERT_EQ(first->WithHandle(REQUEST_GETTABLENAMES, mine).Code, 0);
  EXPECT_EQ(Names(first->Reply()), std::vector<AnsiString>{"Kunden"});
  ASSERT_EQ(second->WithHandle(REQUEST_GETTABLENAMES, theirs).Code, 0);
  EXPECT_TRUE(Names(second->Reply()).empty());

  // The tables go with their session.
  ASSERT_TRUE(first->Send(REQUEST_LOGOUT));
  EXPECT_TRUE(first->ClosedByServer());
  // The logout is awaited before the file is looked for, because the tables go only with the
  // session. The count stops at 1, the second client's session.
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 1; }));
  TEngineFile gone;
  gone.SetInMemory(true);
  gone.SetFileName(AnsiString(folder) + "Kunden.dat");
  EXPECT_FALSE(gone.Exists());
}

TEST_F(ServerRequestsTest, BackupFilesStayInsideTheDatabaseFolder) {
  StartServer();
  std::filesystem::create_directories(Path("planung"));
  std::filesystem::create_directories(Path("anderswo"));
  // The link lies inside the database folder but leads out of it. The name "link/x.bak" looks
  // harmless as text, so the refusal has to come from where the path really ends.
  std::filesystem::create_directory_symlink(Path("anderswo"), Path("planung/link"));
  auto client = LoggedInClient();
  const int32_t database = client->OpenDatabase("Planung");
  const auto backup = [&](const AnsiString& File) {
    return client->Ask(REQUEST_BACKUP, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(database);
      W.PackString(File);
      W.PackString("Sicherung");
      W.PackValue<uint8_t>(0);
      W.PackValue<int32_t>(0);
      W.PackValue<uint8_t>(0);
      W.PackValue<uint8_t>(0);
    }).Code;
  };
  for (const AnsiString& file : {Path("anderswo/x.bak"), AnsiString("../anderswo/x.bak"), AnsiString("link/x.bak"),
                                AnsiString("..\\x.bak"), AnsiString("")}) {
    EXPECT_EQ(backup(file), KELVOR_REMOTENOTAUTH) << file;
  }
  // A refusal must also come before any writing: nothing may have reached the folder that three of
  // the names point to.
  EXPECT_TRUE(std::filesystem::is_empty(Path("anderswo")));
  // A plain name is taken relative to the database folder, so the file appears as
  // planung/sicherung.bak.
  EXPECT_EQ(backup("sicherung.bak"), 0);
  EXPECT_EQ(client->Reply().UnpackValue<uint8_t>(), 1);
  EXPECT_TRUE(std::filesystem::exists(Path("planung/sicherung.bak")));
  ASSERT_EQ(client->Ask(REQUEST_BACKUPINFO, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(database);
    W.PackString("sicherung.bak");
  }).Code, 0);
  EXPECT_EQ(client->Reply().UnpackValue<uint8_t>(), 1);
  // The text given as the second string of the backup request is stored in the file and comes back
  // here.
  EXPECT_EQ(client->Reply().UnpackString(), "Sicherung");
}

// The file name is a plain one inside the folder and the open succeeds, so the refusal can come
// only from the user's rights, which are cut to 0x01 before the login.
TEST_F(ServerRequestsTest, BackupNeedsItsRight) {
  StartServer([](TConfiguration& Config) { Config.ModifyDatabaseUser("Planung", "meyer", 0x01); });
  auto client = LoggedInClient();
  const int32_t database = client->OpenDatabase("Planung");
  ASSERT_NE(database, 0);
  EXPECT_EQ(client->Ask(REQUEST_BACKUP, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(database);
    W.PackString("x.bak");
    W.PackString("");
    W.PackValue<uint8_t>(0);
    W.PackValue<int32_t>(0);
    W.PackValue<uint8_t>(0);
    W.PackValue<uint8_t>(0);
  }).Code, KELVOR_REMOTENOTAUTH);
}

// A lost connection leaves the session for a reconnect by the same client;
// the user's connection count follows the connections.
TEST_F(ServerRequestsTest, ReconnectTakesTheSessionBackAndCountsStayRight) {
  // The last argument allows the user a single connection, so a lost connection that was still
  // counted would show as a refusal.
  StartServer([](TConfiguration& Config) { Config.ModifyUser("meyer", "Geheim1", "", false, 1); });
  auto first = LoggedInClient("WS01", 77);
  const int32_t session = first->SessionID();
  const int32_t database = first->OpenDatabase("Planung");
  // Destroying the client drops its connection without a logout; the session stays behind with its
  // open database.
  first.reset();
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().ConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server().Sessions().SessionCount(), 1);

  struct TCase {
    const char* Process;
    uint32_t Tag;
    int32_t Session;
    uint16_t Code;
  };
  // Each refused case differs from the last one in one point: tag, process, session number, or
  // letter case. The matching case must come last, because its logout ends the session.
  for (const TCase& c : {TCase{"WS01", 78, session, KELVOR_REMOTECONNECT},
                         TCase{"WS02", 77, session, KELVOR_REMOTECONNECT},
                         TCase{"WS01", 77, session + 1, KELVOR_REMOTECONNECT},
                         TCase{"ws01", 77, session, KELVOR_REMOTECONNECT},
                         TCase{"WS01", 77, session, 0}}) {
    TRawClient client(Engine(), Port);
    EXPECT_EQ(client.Reconnect(c.Session, c.Process, c.Tag).Code, c.Code) << c.Process << " " << c.Tag;
    if (c.Code != 0) continue;
    // The session's database is still open under its handle.
    EXPECT_EQ(client.WithHandle(REQUEST_GETTABLENAMES, database).Code, 0);
    // The only connection the user may have is this one.
    TRawClient other(Engine(), Port);
    ASSERT_EQ(other.Connect().Code, 0);
    // The limit is applied at login, not at connect. The count runs 1 at the first login, 0 after
    // the loss, 1 after the reconnect, so this login would make 2. The logout brings it back to 0,
    // and the same client then gets in.
    EXPECT_EQ(other.Login("meyer", "Geheim1").Code, KELVOR_REMOTEMAXCONNECT);
    ASSERT_TRUE(client.Send(REQUEST_LOGOUT));
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_EQ(other.Login("meyer", "Geheim1").Code, 0);
  }
  EXPECT_TRUE(Logged("Re-connection rejected, session not found"));
  EXPECT_TRUE(Logged("Re-connection accepted"));
}

// A reconnect takes a session only with the process text it was made with,
// letter for letter: one in another letter case neither closes the owner's
// live connection nor gets the session.
TEST_F(ServerRequestsTest, AReconnectInAnotherLetterCaseLeavesTheOwnersConnection) {
  StartServer();
  auto owner = LoggedInClient("WS01", 77);
  const int32_t database = owner->OpenDatabase("Planung");
  ASSERT_NE(database, 0);
  TRawClient stranger(Engine(), Port);
  // Session number and tag are right and only the letter case of the process differs, while the
  // owner is still connected. The two checks that follow show that its connection was left alone.
  EXPECT_EQ(stranger.Reconnect(owner->SessionID(), "ws01", 77).Code, KELVOR_REMOTECONNECT);
  EXPECT_EQ(owner->WithHandle(REQUEST_GETTABLENAMES, database).Code, 0);
  EXPECT_EQ(Server().Sessions().ConnectedSessionCount(), 1);
}

}  // namespace
}  // namespace serverrequests_test
}  // namespace kelvor::wiretest

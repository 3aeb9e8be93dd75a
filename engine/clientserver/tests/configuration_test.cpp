// The server configuration: its file byte for byte and back, files of older
// versions, damaged files and wrong keys failing closed, the backup copy, and
// the checks the server makes with it (addresses, logins, rights).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "foundation/base/blowfish.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tests/testsupport.h"
#include "foundation/tests/tempfolder.h"
#include "clientserver/config/configfile.h"
#include "clientserver/config/configuration.h"
#include "wiretestsupport.h"

namespace kelvor {
namespace configuration_test {
namespace {

using wiretest::TByteBuilder;
using wiretest::TBytes;

// Every test gets its own temporary folder, engine and log list. All configurations made through
// NewConfiguration share one file name and one log list, so a test can write with one object and
// read with another.
class ConfigurationTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    FConfig = NewConfiguration();
  }

  // Makes a separate configuration on the same srv.scf. Nothing is loaded until the test calls
  // ReadFromFile. The log callback captures the fixture, so the object must not outlive it.
  std::unique_ptr<TConfiguration> NewConfiguration(const AnsiString& Password = "Schluessel") {
    auto config = std::make_unique<TConfiguration>(
        FUser.Engine(), [this](TLogCategory Category, TLogEventType, const AnsiString& Text, const TLogClient&) {
          // Keeps the category number and the text, as in "2 Configuration file ..."; event type
          // and client are dropped, so tests can't check those here.
          Logged.push_back(std::to_string(Category) + " " + Text);
        });
    config->SetFileName(Path("srv.scf"));
    config->SetPassword(Password);
    return config;
  }

  // A configuration with something of every kind.
  void Fill(TConfiguration& Config) {
    bool directoryError = false;
    // Designated initializers must stay in the order the struct declares its members, or this
    // doesn't compile.
    Config.ModifyServer({.DenyLogins = true,
                         .MaxConnections = 40,
                         .Timeout = 120,
                         .DeadSessionInterval = 15,
                         .DeadSessionExpires = 600,
                         .MaxDeadSessions = 8,
                         .TemporaryDirectory = Path("tmp"),
                         .AuthorizedAddresses = {"192.168.*", "127.0.0.1"},
                         .BlockedAddresses = {"192.168.1.66"}});
    ASSERT_TRUE(Config.AddUser("meyer", "Geheim1", "Planung", false, 3));
    ASSERT_TRUE(Config.AddUser("Admin", "Root!", "", true, 100));
    ASSERT_TRUE(Config.AddDatabase("Planung", "Buchungen", Path("daten/planung"), directoryError));
    // Both this pattern and the "*" below match "meyer", with different rights, so the rights test
    // can tell which entry was used.
    ASSERT_TRUE(Config.AddDatabaseUser("Planung", "m*", 0x0F));
    ASSERT_TRUE(Config.AddDatabaseUser("Planung", "*", 0x01));
    ASSERT_TRUE(Config.AddProcedure("Abgleich", "nachts"));
    ASSERT_TRUE(Config.AddProcedureUser("Abgleich", "meyer", KELVOR_PROCEDURE_EXECUTE));
    TConfigEventSchedule schedule;
    schedule.Description = "Sicherung";
    schedule.RunType = rtMonthly;
    schedule.StartDate = 45000;
    schedule.EndDate = 47000;
    // Times are fractions of a day: 2.0 / 24 is 02:00, and the window ends at 03:00.
    schedule.StartTime = 2.0 / 24;
    schedule.EndTime = 3.0 / 24;
    // The largest unsigned 16-bit value: taken as signed 16-bit anywhere on the way to the file
    // and back, it would return as -1.
    schedule.Interval = 65535;
    schedule.Days = {true, false, true, false, false, false, true};
    schedule.DayOfMonth = 36;
    schedule.DayOfWeek = 6;
    schedule.Months = {true, true, false, false, false, false, false, false, false, false, false, true};
    ASSERT_TRUE(Config.AddEvent("Monatsende", schedule));
    // 45123.1 is day 45123 plus 0.1 * 24 = 2.4 hours, so 02:24. ModifyEventLastRun is given no
    // time of its own, so this call has to come first.
    ASSERT_TRUE(Config.ModifyEventInProgress("Monatsende", true, 45123.1));
    ASSERT_TRUE(Config.ModifyEventLastRun("Monatsende"));
  }

  // Declared before FConfig so that it is destroyed after it: the configuration is built on this
  // object's engine.
  TEngineInstanceUser FUser;
  std::unique_ptr<TConfiguration> FConfig;
  std::vector<std::string> Logged;
};

// Takes the file apart step by step instead of calling ReadFromFile, so a mistake made alike in
// writing and reading would still show.
TEST_F(ConfigurationTest, TheFileIsAVersionThenTheEncipheredCompressedBody) {
  Fill(*FConfig);
  const TBytes file = ReadFileBytes(Path("srv.scf"));
  // Guards the iterator arithmetic below, which needs the eight version bytes and at least one
  // byte of body.
  ASSERT_GT(file.size(), 8u);
  // The version stands in clear, ahead of the enciphered part, as a 64-bit integer.
  EXPECT_EQ(TBytes(file.begin(), file.begin() + 8), TByteBuilder().I64(43100).Result());
  TBytes packed(file.begin() + 8, file.end());
  TBlowfishCipher("Schluessel").DecipherBuffer(packed.data(), packed.size());
  const std::vector<uint8_t> body =
      FUser.Engine().Hooks().Decompress(packed.data(), static_cast<int32_t>(packed.size()), 1 << 20);
  EXPECT_EQ(body, FConfig->BuildBody());
  // Passwords are kept as digests: neither text is in the body.
  const std::string text(body.begin(), body.end());
  EXPECT_EQ(text.find("Geheim1"), std::string::npos);
  EXPECT_EQ(text.find("Root!"), std::string::npos);
  // This text being found shows that texts are readable in the body, which gives the two password
  // searches above their meaning. The stored path uses backslashes although Fill passes a forward
  // slash.
  EXPECT_NE(text.find("daten\\planung"), std::string::npos);
}

TEST_F(ConfigurationTest, AWrittenFileReadsBackToTheSameBytes) {
  Fill(*FConfig);
  const TBytes written = ReadFileBytes(Path("srv.scf"));
  auto read = NewConfiguration();
  ASSERT_TRUE(read->ReadFromFile());
  // Loading must not count as a change, or a configuration just read would look as if it still had
  // to be written.
  EXPECT_FALSE(read->IsDirty());
  // Equal bodies cover all that is stored; the checks after this one go through the accessors,
  // with names in other letter case.
  EXPECT_EQ(read->BuildBody(), FConfig->BuildBody());
  EXPECT_EQ(read->GetServer(), FConfig->GetServer());
  TConfigEvent event;
  ASSERT_TRUE(read->GetEvent("MONATSENDE", event));
  EXPECT_EQ(event.Schedule.Interval, 65535);
  // 02:24 on the day of the run is after the start time: the run counts from 02:00 that day.
  EXPECT_DOUBLE_EQ(event.LastRun, 45123 + 2.0 / 24);
  uint16_t maxConnections = 0;
  AnsiString description;
  bool administrator = true;
  ASSERT_TRUE(read->GetUser("MEYER", description, administrator, maxConnections));
  EXPECT_EQ(maxConnections, 3);
  // The file holds only a digest, so this shows the digest survives the round trip and still
  // matches the typed password.
  EXPECT_TRUE(read->LoginUser("Meyer", "Geheim1"));

  // A change written by the second writes what the first wrote, and the
  // first file is kept as the backup.
  read->ModifyProcedure("Abgleich", "nachts");
  EXPECT_EQ(ReadFileBytes(Path("srv.scf")), written);
  EXPECT_EQ(ReadFileBytes(Path("srv.scb")), written);
}

TEST_F(ConfigurationTest, AMissingFileGivesAFreshServersDefaultsAndWritesNothing) {
  // False is also the result for a damaged file; the two differ in what follows. Here any address
  // may connect, there none may.
  ASSERT_FALSE(FConfig->ReadFromFile());
  EXPECT_FALSE(std::filesystem::exists(Path("srv.scf")));
  EXPECT_TRUE(FConfig->CheckIPAddress("10.1.2.3"));
  std::vector<AnsiString> users;
  FConfig->GetUserList(users);
  EXPECT_TRUE(users.empty());
  EXPECT_EQ(FConfig->Timeout(), 300);
  EXPECT_EQ(FConfig->MaxConnections(), 5);
  EXPECT_EQ(FConfig->DeadSessionExpires(), 43200);

  // With an initial password the host names, the user "Admin".
  auto withAdmin = NewConfiguration();
  // Set before the read, because it is the read that finds no file and falls back to defaults.
  // FConfig above, without this password, ends up with no users.
  withAdmin->SetInitialAdminPassword("Anfang!7");
  withAdmin->ReadFromFile();
  EXPECT_TRUE(withAdmin->LoginUser("admin", "Anfang!7"));
  EXPECT_TRUE(withAdmin->CheckForAdministrator("ADMIN"));
  // User names ignore letter case, passwords don't.
  EXPECT_FALSE(withAdmin->LoginUser("Admin", "anfang!7"));

  // The first write leaves no backup.
  withAdmin->AddUser("neu", "x", "", false, 1);
  // AddUser writes at once, and with no earlier srv.scf there is nothing to keep as srv.scb.
  EXPECT_TRUE(std::filesystem::exists(Path("srv.scf")));
  EXPECT_FALSE(std::filesystem::exists(Path("srv.scb")));
}

// A file that cannot be read starts the server closed: no address passes, no
// user logs in, and the log says why.
TEST_F(ConfigurationTest, DamagedFilesAndWrongKeysFailClosed) {
  Fill(*FConfig);
  const TBytes good = ReadFileBytes(Path("srv.scf"));
  // File is a function so that each case builds its bytes when it runs; the lambdas refer to the
  // local good, which outlives them.
  struct TCase {
    const char* Name;
    std::function<TBytes()> File;
    AnsiString Key = "Schluessel";
  };
  // The cases damage different layers: the key, the enciphered body, the length of the file and
  // the version in clear.
  const TCase cases[] = {
      {"a wrong key", [&] { return good; }, "Schlussel"},
      {"a key in other letter case", [&] { return good; }, "schluessel"},
      {"a flipped byte", [&] {
         TBytes b = good;
         // Flips a single bit in the middle of the file, well behind the version.
         b[b.size() / 2] ^= 0x20;
         return b;
       }},
      {"cut short", [&] { return TBytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)); }},
      {"only a version", [&] { return TBytes(good.begin(), good.begin() + 8); }},
      {"a version before 4.00", [&] {
         TBytes b = good;
         // Low byte first, 0x10 0x27 is 0x2710 = 10000. The version 43100 fits in two bytes
         // (0xA85C), so changing these two replaces the whole number.
         b[0] = 0x10;
         b[1] = 0x27;
         return b;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Path("srv.scf"), c.File());
    // Cleared for each case because the final check compares the whole list, not just its last
    // entry.
    Logged.clear();
    auto read = NewConfiguration(c.Key);
    // With a missing file this password would create "Admin". After a damaged one it must not, or
    // ruining the file would be enough to get in with it.
    read->SetInitialAdminPassword("Anfang!7");
    EXPECT_FALSE(read->ReadFromFile());
    // This address is authorized in the good file and would also pass with no file at all, so a
    // refusal can only come from the closed state.
    EXPECT_FALSE(read->CheckIPAddress("127.0.0.1"));
    EXPECT_FALSE(read->LoginUser("Admin", "Anfang!7"));
    EXPECT_FALSE(read->LoginUser("meyer", "Geheim1"));
    // Exactly one entry, with the same text whatever the cause.
    EXPECT_EQ(Logged, std::vector<std::string>{
                          "2 Configuration file corrupted or invalid, server starting using default settings"});
  }
}

// Bodies written by hand: older versions lack fields; damaged counts and
// lengths are refused whole.
TEST_F(ConfigurationTest, BodiesOfOlderVersionsAndDamagedBodies) {
  // The server settings: one authorized address "*" as count, length and text, no blocked ones,
  // logins not denied, then 16-bit numbers including 5 connections and a timeout of 300, and an
  // empty temporary directory.
  const auto head = [] {
    TByteBuilder b;
    b.I32(1).I32(1).Bytes({'*'}).I32(0).Byte(0).U16(5).U16(300).U16(30).U16(43200).U16(64).I32(0);
    return b;
  };
  // 4.04: users without max connections, no procedures section; a plain password.
  TByteBuilder v404 = head();
  // One user, "alter". Counts and text lengths are 32-bit, and the record stops after the single
  // byte, with no connection limit.
  v404.I32(1).I32(5).Bytes({'a', 'l', 't', 'e', 'r'}).I32(0).I32(2).Bytes({'p', 'w'}).I32(0).Byte(0);
  // One database "DB" at "c:", with one user entry "*" holding right 1. No description is present,
  // which is why an empty one is expected below.
  v404.I32(1).I32(2).Bytes({'D', 'B'}).I32(2).Bytes({'c', ':'}).I32(1).I32(1).Bytes({'*'}).I32(1);
  // The count of events follows the databases directly, since this version has no procedures
  // between them.
  v404.I32(0);
  // The version lies outside the body, so it is passed separately and tells the parser which
  // fields to expect.
  FConfig->ParseBody(v404.Result(), 40400);
  uint16_t maxConnections = 0;
  AnsiString description;
  bool administrator = false;
  ASSERT_TRUE(FConfig->GetUser("alter", description, administrator, maxConnections));
  // The value filled in when the file has no limit for the user.
  EXPECT_EQ(maxConnections, 100);
  EXPECT_TRUE(FConfig->LoginUser("alter", "pw"));
  AnsiString path;
  ASSERT_TRUE(FConfig->GetDatabase("db", description, path));
  EXPECT_EQ(path, "c:");
  EXPECT_EQ(description, "");
  // The plain password is written as a digest.
  const std::vector<uint8_t> body = FConfig->BuildBody();
  // The explicit length 3 makes the zero byte part of the search; without it the text would end at
  // "pw".
  EXPECT_EQ(std::string(body.begin(), body.end()).find("pw\x00", 0, 3), std::string::npos);

  struct TCase {
    const char* Name;
    TBytes Body;
  };
  // Each body must be refused before its counts or lengths are relied on. The 8 zero bytes give
  // the length cases something to read, so that the length itself is at fault: 50 against 8 left.
  const TCase damaged[] = {
      {"a count beyond the rest", TByteBuilder().I32(100000).Result()},
      {"a negative count", TByteBuilder().I32(-1).Result()},
      {"a negative length", TByteBuilder().I32(1).I32(-5).Zeros(8).Result()},
      {"a length beyond the rest", TByteBuilder().I32(1).I32(50).Zeros(8).Result()},
      {"bytes after the events", TByteBuilder().Bytes(v404.Result()).Byte(0).Result()},
      {"an empty body", {}},
  };
  for (const TCase& c : damaged) {
    SCOPED_TRACE(c.Name);
    // "alter" comes from the good body parsed above and must still log in after each refusal, so a
    // failed parse leaves the earlier state whole.
    EXPECT_THROW(FConfig->ParseBody(c.Body, 40400), std::runtime_error);
    // Nothing of it was taken.
    EXPECT_TRUE(FConfig->LoginUser("alter", "pw"));
  }
}

TEST_F(ConfigurationTest, AKeyChangedOnlyInLetterCaseIsApplied) {
  FConfig->SetPassword("Geheim");
  // If the new key were compared with the old one ignoring case, this call would be taken as no
  // change and the file would still be enciphered with "Geheim".
  FConfig->SetPassword("geheim");
  // Any change will do here: it makes the configuration write its file with the current key.
  FConfig->AddUser("meyer", "x", "", false, 1);
  EXPECT_FALSE(NewConfiguration("Geheim")->ReadFromFile());
  EXPECT_TRUE(NewConfiguration("geheim")->ReadFromFile());
}

TEST_F(ConfigurationTest, AddressesLoginsAndRights) {
  Fill(*FConfig);
  struct TAddress {
    const char* Address;
    bool Allowed;
  };
  for (const TAddress& a : {TAddress{"192.168.1.5", true}, TAddress{"192.168.1.66", false},
                            TAddress{"127.0.0.1", true}, TAddress{"10.0.0.1", false}})
    EXPECT_EQ(FConfig->CheckIPAddress(a.Address), a.Allowed) << a.Address;
  TServerSettings settings = FConfig->GetServer();
  settings.AuthorizedAddresses = {"*"};
  settings.BlockedAddresses = {"127.*"};
  FConfig->ModifyServer(settings);
  EXPECT_FALSE(FConfig->CheckIPAddress("127.0.0.1"));
  // An empty authorized list lets nobody in, even with nothing blocked; open access needs "*".
  settings.AuthorizedAddresses.clear();
  settings.BlockedAddresses.clear();
  FConfig->ModifyServer(settings);
  EXPECT_FALSE(FConfig->CheckIPAddress("127.0.0.1"));

  EXPECT_TRUE(FConfig->LoginUser("MEYER", "Geheim1"));
  EXPECT_FALSE(FConfig->LoginUser("meyer", "geheim1"));
  EXPECT_FALSE(FConfig->LoginUser("niemand", ""));

  // Entries in name order, the first match decides: "*" before "m*".
  EXPECT_EQ(FConfig->GetDatabaseRights("meyer", "planung"), 0x01);
  // An administrator gets all rights without any entry, even for a database that doesn't exist.
  EXPECT_EQ(FConfig->GetDatabaseRights("admin", "unbekannt"), KELVOR_ALL_DATABASE_RIGHTS);
  AnsiString folder;
  ASSERT_TRUE(FConfig->CheckForDatabase("meyer", "Planung", folder));
  EXPECT_EQ(folder, Path("daten/planung"));
  // Without bit 0x01 the database is closed to "meyer". The "*" entry still decides, so the 0x0F
  // under "m*" doesn't help him; the administrator is unaffected.
  FConfig->ModifyDatabaseUser("Planung", "*", 0x02);
  EXPECT_FALSE(FConfig->CheckForDatabase("meyer", "Planung", folder));
  EXPECT_TRUE(FConfig->CheckForDatabase("admin", "Planung", folder));
  EXPECT_TRUE(FConfig->CheckForProcedure("meyer", "abgleich"));
  EXPECT_FALSE(FConfig->CheckForProcedure("schulz", "abgleich"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("daten/planung")));

  // The user's connections are counted up to his limit.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FConfig->CheckUserMaxConnections("meyer"));
  EXPECT_FALSE(FConfig->CheckUserMaxConnections("meyer"));
  FConfig->DisconnectUser("meyer");
  // The refused fourth call must not have been counted: 3 less 1 leaves 2, so one more fits. Had
  // it counted, 4 less 1 would still be at the limit.
  EXPECT_TRUE(FConfig->CheckUserMaxConnections("meyer"));
  EXPECT_FALSE(FConfig->CheckUserMaxConnections("niemand"));
}

TEST_F(ConfigurationTest, AFailedWriteIsLoggedAndStaysDirty) {
  // The folder doesn't exist yet, so the write that AddUser starts has to fail.
  FConfig->SetFileName(Path("fehlt/srv.scf"));
  FConfig->AddUser("meyer", "x", "", false, 1);
  EXPECT_TRUE(FConfig->IsDirty());
  ASSERT_EQ(Logged.size(), 1u);
  // rfind from position 0 tests for a prefix only; the reason after the dash is left open.
  EXPECT_EQ(Logged[0].rfind("2 Server could not save configuration file to disk - ", 0), 0u) << Logged[0];
  std::filesystem::create_directory(Path("fehlt"));
  // The change was kept in memory, so once the folder exists a plain retry saves it and clears the
  // dirty mark.
  FConfig->WriteToFile();
  EXPECT_FALSE(FConfig->IsDirty());
}

}  // namespace
}  // namespace configuration_test
}  // namespace kelvor

namespace kelvor {
namespace configuration_test {
namespace {

// The log record the host keeps and request 1080 carries: its bytes.
TEST(LogRecordTest, TextsAreCutToTheirFieldsAndTheRequestNamed) {
  TLogClient client;
  client.Version = 43100;
  // 70 characters for a field of 60; the user below has 40 for 30 and the message 300 for 255, so
  // each is cut.
  client.Address = std::string(70, '1');
  client.Encrypted = true;
  client.User = std::string(40, 'u');
  client.Request = 1181;
  // Four different bytes, so a wrong byte order would show.
  client.Thread = 0x01020304;
  client.Session = -2;
  const TDataLogRecord record = MakeLogRecord(45000.25, lcWarning, leMaxConnect, std::string(300, 't'), client);
  // The record is compared as raw memory, so padding between fields would fail the test: the
  // expected bytes add up to 416.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  wiretest::TByteBuilder expected;
  double time = 45000.25;
  expected.Bytes(wiretest::TBytes(reinterpret_cast<uint8_t*>(&time), reinterpret_cast<uint8_t*>(&time) + 8));
  // Category and event type take one byte each. Texts are a length byte followed by a field of
  // fixed size.
  expected.Byte(1).Byte(11).Byte(255).Bytes(wiretest::TBytes(255, 't'));
  expected.I64(43100).I64(43100).Byte(60).Bytes(wiretest::TBytes(60, '1')).Byte(1);
  expected.Byte(30).Bytes(wiretest::TBytes(30, 'u')).U16(1181);
  // The name found for request 1181, cut to its 30 characters.
  const std::string name = "REQUEST_GETADMINTHREADCACHESIZ";
  expected.Byte(30).Bytes(wiretest::TBytes(name.begin(), name.end()));
  expected.I32(0x01020304).I32(-2);
  EXPECT_EQ(wiretest::TBytes(bytes, bytes + sizeof record), expected.Result());

  // Without a client: request 0 is named as the connect request, the rest empty.
  const TDataLogRecord plain = MakeLogRecord(1, lcInformation, leServerStart, "Start", {});
  EXPECT_EQ(LogRecordText(plain.ClientRequestName), "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(LogRecordText(plain.ClientAddress), "");
  // Index 0 holds the length, so this is the first character: the unused part of the field is
  // zero, not leftover memory.
  EXPECT_EQ(plain.ClientAddress[1], 0);
}

}  // namespace
}  // namespace configuration_test
}  // namespace kelvor

// The layouts of the session, database and connection requests both ends
// share, byte for byte: what the remote session packs is the message written
// out by hand, and the server's reader takes it back (and the other way
// round for replies); the values that depend on the peer's version come and
// go with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/protocol/adminwire.h"
#include "foundation/protocol/databasewire.h"
#include "foundation/protocol/sessionwire.h"
#include "foundation/tests/testsupport.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wiresessionlayouts_test {
namespace {

// The expected table names in the order they travel. Names() below writes out the same two by
// hand, so a change here has to be made there as well, or each comparison that uses both fails.
const std::vector<AnsiString> kTables = {"Kunden", "Orte"};

// Appends the table list as the wire has it: a four-byte count of 2, then one string value for
// each name. It returns the builder it was given, so a caller can put values before it and chain
// more after it, as the backup layout does.
TByteBuilder& Names(TByteBuilder& Params) { return Params.I32Param(2).StringParam("Kunden").StringParam("Orte"); }

using WireSessionLayoutsTest = WireLayoutTest;

// Each layout is checked in two independent halves: Pack is compared with hand-written bytes, and
// Read is fed those same hand-written bytes rather than Pack's output. If both sides swapped two
// values alike, a plain round trip would still succeed; this fails.
TEST_F(WireSessionLayoutsTest, TheSessionSettingsAndADatabasesOpenCarryTheirValuesInOrder) {
  // The two flags differ and so do the numbers next to each other, so a swap of neighbours changes
  // the bytes.
  const TWireSessionParams params{.ForceBufferFlush = true,
                                  .StrictChangeDetection = false,
                                  .LockRetries = 15,
                                  .LockWait = 100,
                                  .LockProtocol = 1,
                                  .Progress = 20};
  TByteBuilder settings;
  // The widths are part of the layout: the retries take one byte and can't exceed 255 on the wire,
  // while the lock wait and the progress value take two.
  settings.U8Param(1).U8Param(0).U8Param(15).U16Param(100).U8Param(1).U16Param(20);
  EXPECT_EQ(Packed(REQUEST_SESSIONPARAMS, [&](TMessageWriter& W) { params.Pack(W); }),
            PlainMessage(REQUEST_SESSIONPARAMS, settings.Result()));
  const TWireSessionParams read = TWireSessionParams::Read(Reader(REQUEST_SESSIONPARAMS, settings));
  EXPECT_TRUE(read.ForceBufferFlush && !read.StrictChangeDetection);
  EXPECT_EQ(read.LockRetries, 15);
  EXPECT_EQ(read.LockWait, 100);
  EXPECT_EQ(read.LockProtocol, 1);
  EXPECT_EQ(read.Progress, 20);

  const TWireOpenDatabase open{.Name = "Buchung", .KeepTablesOpen = true};
  // Both elements must have the same type for the braced list to compile, hence the explicit
  // int64_t. The second one keeps the test on the current version when that moves on.
  for (const int64_t version : {int64_t{40000}, KELVOR_ENGINE_VERSION}) {
    // The expectation comes from the same threshold constant that names the change, not from the
    // version number in the loop, so it stays right whichever side of the threshold a version is
    // on.
    const bool keep = version >= wireversion::KeepTablesOpen;
    TByteBuilder bytes;
    bytes.StringParam("Buchung");
    if (keep) bytes.U8Param(1);
    EXPECT_EQ(Packed(REQUEST_OPENDATADIR, [&](TMessageWriter& W) { open.Pack(W, version); }),
              PlainMessage(REQUEST_OPENDATADIR, bytes.Result()))
        << version;
    const TWireOpenDatabase opened = TWireOpenDatabase::Read(Reader(REQUEST_OPENDATADIR, bytes), version);
    EXPECT_EQ(opened.Name, "Buchung");
    // A peer below the threshold never gets the flag, so the reader has to give false although the
    // packed request had true. It must not try to read a value that isn't in the message.
    EXPECT_EQ(opened.KeepTablesOpen, keep);
  }

  TByteBuilder reply;
  // A reply is built with 0 in the place of a request code. The handle comes first, then the
  // read-only flag.
  reply.I32Param(7).U8Param(1);
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { TWireOpenedDatabase{.Handle = 7, .ReadOnly = true}.Pack(W); }),
            PlainMessage(0, reply.Result()));
  const TWireOpenedDatabase opened = TWireOpenedDatabase::Read(Reader(0, reply));
  EXPECT_EQ(opened.Handle, 7);
  EXPECT_TRUE(opened.ReadOnly);
}

// The table list is a count followed by the names wherever it appears. What differs is where it
// stands: alone in a transaction start, before the two flags in a backup or restore, and last in
// the backup information.
TEST_F(WireSessionLayoutsTest, TransactionsBackupsAndRestoresCarryTheirTablesAsANameList) {
  for (const int64_t version : {int64_t{40500}, KELVOR_ENGINE_VERSION}) {
    const bool tables = version >= wireversion::TransactionTables;
    TByteBuilder start;
    // Below the threshold the request has no parameters at all, not even a count of 0, so the
    // expected message is built from an empty builder.
    if (tables) Names(start);
    EXPECT_EQ(Packed(REQUEST_STARTTRANS, [&](TMessageWriter& W) { wiretransaction::PackTables(W, version, kTables); }),
              PlainMessage(REQUEST_STARTTRANS, start.Result()))
        << version;
    // The reader gets the version too, since nothing in an empty message could tell it that the
    // list is left out. For such a peer it returns an empty list and does not fail on the absent
    // count.
    EXPECT_EQ(wiretransaction::ReadTables(Reader(REQUEST_STARTTRANS, start), version),
              tables ? kTables : std::vector<AnsiString>{});
  }

  TByteBuilder commit;
  // The release flag comes before the flush flag. It is left at its default in the packed value,
  // and it still takes its place as 0.
  commit.U8Param(0).U8Param(1);
  EXPECT_EQ(Packed(REQUEST_COMMITTRANS, [&](TMessageWriter& W) { TWireCommit{.ForceFlush = true}.Pack(W); }),
            PlainMessage(REQUEST_COMMITTRANS, commit.Result()));
  const TWireCommit committed = TWireCommit::Read(Reader(REQUEST_COMMITTRANS, commit));
  EXPECT_TRUE(!committed.ReleaseLocks && committed.ForceFlush);

  // One value serves both codes: it is filled for a backup, and the restore pass shows which of
  // its members that request leaves out.
  const TWireBackup backup{.FileName = "sicherung.bak",
                           .Description = "Abend",
                           .Compression = 6,
                           .Tables = kTables,
                           .SendProgress = true,
                           .SendLog = false};
  struct TCase {
    uint16_t Code;
    TBytes Params;
  };
  TByteBuilder backupBytes;
  // Names() is called in the middle of the chain because the list sits between the compression and
  // the two flags.
  Names(backupBytes.StringParam("sicherung.bak").StringParam("Abend").U8Param(6)).U8Param(1).U8Param(0);
  TByteBuilder restoreBytes;
  // A restore goes from the file name straight to the tables. Sending the description or the
  // compression here would shift everything after them.
  Names(restoreBytes.StringParam("sicherung.bak")).U8Param(1).U8Param(0);
  const TCase cases[] = {{REQUEST_BACKUP, backupBytes.Result()}, {REQUEST_RESTORE, restoreBytes.Result()}};
  for (const TCase& c : cases) {
    EXPECT_EQ(Packed(c.Code, [&](TMessageWriter& W) { backup.Pack(W, c.Code); }), PlainMessage(c.Code, c.Params))
        << c.Code;
    const TWireBackup read = TWireBackup::Read(Reader(c.Code, c.Params), c.Code);
    EXPECT_EQ(read.FileName, "sicherung.bak");
    // What a restore does not carry comes back as an empty description and compression 0, not as
    // the values the sender had set.
    EXPECT_EQ(read.Description, c.Code == REQUEST_BACKUP ? "Abend" : "");
    EXPECT_EQ(read.Compression, c.Code == REQUEST_BACKUP ? 6 : 0);
    EXPECT_EQ(read.Tables, kTables);
    EXPECT_TRUE(read.SendProgress && !read.SendLog);
  }

  const TWireBackupInfo info{.Done = true, .Description = "Abend", .BackupTime = 1.5, .Tables = kTables};
  TByteBuilder infoBytes;
  // The time is framed by hand: I32(8) is the bare length, and Bytes adds the eight bytes without
  // a length of their own. 1.5 as a double is 0x3FF8000000000000, which in little-endian order
  // ends in F8 3F.
  Names(infoBytes.U8Param(1).StringParam("Abend").I32(8).Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { info.Pack(W); }), PlainMessage(0, infoBytes.Result()));
  const TWireBackupInfo readInfo = TWireBackupInfo::Read(Reader(0, infoBytes));
  EXPECT_TRUE(readInfo.Done);
  EXPECT_EQ(readInfo.Description, "Abend");
  EXPECT_EQ(readInfo.BackupTime, 1.5);
  EXPECT_EQ(readInfo.Tables, kTables);

  // A table count the bytes left cannot hold is refused before anything is made.
  TMessageReader& reader = Reader(REQUEST_RESTORE, TByteBuilder().StringParam("x").I32Param(99999).U8Param(0));
  // Even at one byte a name, 99999 names could not fit, as a single flag value is all that follows
  // the count. The check has to come before the list is sized, or a short message could ask for a
  // huge allocation.
  EXPECT_EQ(ErrorOf([&] { TWireBackup::Read(reader, REQUEST_RESTORE); }), KELVOR_UNCOMPRESS);
}

TEST_F(WireSessionLayoutsTest, TheAdministrationsDatabaseEntrySettingsAndSessionReport) {
  TByteBuilder entryBytes;
  entryBytes.StringParam("Buchungen").StringParam("/srv/daten");
  const TWireDatabaseEntry entry{.Description = "Buchungen", .Path = "/srv/daten"};
  EXPECT_EQ(Packed(REQUEST_GETDB, [&](TMessageWriter& W) { entry.Pack(W); }),
            PlainMessage(REQUEST_GETDB, entryBytes.Result()));
  const TWireDatabaseEntry readEntry = TWireDatabaseEntry::Read(Reader(REQUEST_GETDB, entryBytes));
  EXPECT_EQ(readEntry.Description, "Buchungen");
  EXPECT_EQ(readEntry.Path, "/srv/daten");

  // A user's entry on a database or procedure: the rights only where they are set.
  const TWireRightsEntry rights{.User = "Anna", .Rights = 0x1F};
  // The codes are a database and a procedure variant of each kind: two that set rights and two
  // that name a user without them.
  for (const uint16_t code : {REQUEST_ADDDBUSER, REQUEST_MODIFYPROCUSER, REQUEST_GETDBUSER, REQUEST_DELETEPROCUSER}) {
    const bool carried = code == REQUEST_ADDDBUSER || code == REQUEST_MODIFYPROCUSER;
    TByteBuilder bytes;
    bytes.StringParam("Anna");
    if (carried) bytes.I32Param(0x1F);
    EXPECT_EQ(Packed(code, [&](TMessageWriter& W) { rights.Pack(W, code); }), PlainMessage(code, bytes.Result()))
        << code;
    const TWireRightsEntry read = TWireRightsEntry::Read(Reader(code, bytes), code);
    EXPECT_EQ(read.User, "Anna");
    // For the codes without rights the reader gives 0, although the packed entry held 0x1F. A
    // caller can't take that 0 for rights the peer sent.
    EXPECT_EQ(read.Rights, carried ? 0x1F : 0) << code;
  }

  const TWireServerConfig config{.Config = {.DenyLogins = true,
                                            .MaxConnections = 5,
                                            .ConnectTimeout = 300,
                                            .DeadSessionInterval = 30,
                                            .DeadSessionExpires = 43200,
                                            .MaxDeadSessions = 64,
                                            .TempDirectory = "/tmp"},
                                 .AuthorizedAddresses = {"10.*"},
                                 .BlockedAddresses = {}};
  TByteBuilder configBytes;
  // The numbers of the configuration are two bytes each and have to be read unsigned: 43200 is
  // above 32767, and as a signed value it would come back as -22336.
  configBytes.U8Param(1).U16Param(5).U16Param(300).U16Param(30).U16Param(43200).U16Param(64).StringParam("/tmp");
  // Each address list is its own count and then its strings. The empty list still sends its count
  // of 0; without it the reader would find the message ended where the second list should begin.
  configBytes.I32Param(1).StringParam("10.*").I32Param(0);
  EXPECT_EQ(Packed(REQUEST_MODIFYCONFIG, [&](TMessageWriter& W) { config.Pack(W); }),
            PlainMessage(REQUEST_MODIFYCONFIG, configBytes.Result()));
  const TWireServerConfig readConfig = TWireServerConfig::Read(Reader(REQUEST_MODIFYCONFIG, configBytes));
  EXPECT_TRUE(readConfig.Config.DenyLogins);
  EXPECT_EQ(readConfig.Config.ConnectTimeout, 300);
  EXPECT_EQ(readConfig.Config.DeadSessionExpires, 43200);
  EXPECT_EQ(readConfig.Config.MaxDeadSessions, 64);
  EXPECT_EQ(readConfig.Config.TempDirectory, "/tmp");
  EXPECT_EQ(readConfig.AuthorizedAddresses, std::vector<AnsiString>{"10.*"});
  EXPECT_TRUE(readConfig.BlockedAddresses.empty());

  const TSessionInfo info{.SessionID = 12,
                          .CreatedOn = 1.5,
                          .LastConnectedOn = 1.5,
                          .UserName = "Admin",
                          .UserAddress = "",
                          .IsEncrypted = true,
                          .LastAddress = "10.0.0.2"};
  // The eight little-endian bytes of the double 1.5, used for both times of the report.
  const TBytes onePointFive = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  TByteBuilder infoBytes;
  // The leading 1 is the found flag, not a member of the report. The values follow only when it is
  // set, which is why Pack takes a pointer and Read returns a bool.
  infoBytes.U8Param(1).I32Param(12).I32(8).Bytes(onePointFive).I32(8).Bytes(onePointFive);
  // The empty address is sent as an empty string rather than skipped, so the encryption flag and
  // the last address keep their places.
  infoBytes.StringParam("Admin").StringParam("").U8Param(1).StringParam("10.0.0.2");
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { wiresessioninfo::Pack(W, &info); }),
            PlainMessage(0, infoBytes.Result()));
  TSessionInfo read;
  EXPECT_TRUE(wiresessioninfo::Read(Reader(0, infoBytes), read));
  EXPECT_EQ(read.SessionID, 12);
  EXPECT_EQ(read.LastConnectedOn, 1.5);
  EXPECT_EQ(read.UserName, "Admin");
  EXPECT_TRUE(read.IsEncrypted);
  EXPECT_EQ(read.LastAddress, "10.0.0.2");
  // No session of the number: the found flag alone, and the caller's values stay.
  EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { wiresessioninfo::Pack(W, nullptr); }),
            PlainMessage(0, TByteBuilder().U8Param(0).Result()));
  TSessionInfo untouched;
  // A recognisable value set beforehand, so the check below can tell that Read left it alone.
  untouched.SessionID = 4;
  EXPECT_FALSE(wiresessioninfo::Read(Reader(0, TByteBuilder().U8Param(0)), untouched));
  EXPECT_EQ(untouched.SessionID, 4);
}

// The record travels as its memory image in a single value, so the struct's offsets are the wire
// format. Moving, widening or realigning a member of TDataLogRecord changes what the peer reads.
TEST_F(WireSessionLayoutsTest, ALogEntryIsOneValueOfExactlyItsSize) {
  // The braces zero the record. The whole image is compared, so leftover bytes in the unused text
  // would make the test fail.
  TDataLogRecord record{};
  record.DateTime = 1.5;
  record.Category = lcWarning;
  record.EventType = leLogin;
  // The text starts with its length byte: 2, then the two characters. The rest of its room stays
  // zero and is sent too.
  record.Text[0] = 2;
  record.Text[1] = 'o';
  record.Text[2] = 'k';
  record.ClientRequest = REQUEST_GETLOGRECORD;
  record.ClientSession = 9;
  // The expected image is written by offset: the time at 0 to 7, the category at 8, the event type
  // at 9, and the text from 10 with its length byte first.
  TBytes entry(416, 0);
  const TBytes onePointFive = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  std::copy(onePointFive.begin(), onePointFive.end(), entry.begin());
  entry[8] = 1;
  entry[9] = 6;
  entry[10] = 2;
  entry[11] = 'o';
  entry[12] = 'k';
  // The request code is split low byte first: a code of 0x1234 would put 0x34 at 375 and 0x12 at
  // 376. The odd offset shows that no padding aligns this member.
  entry[375] = REQUEST_GETLOGRECORD & 0xFF;
  entry[376] = REQUEST_GETLOGRECORD >> 8;
  // The session number begins at 412 and the entry ends at 416, so the 9 is the low byte and the
  // three zeros after it complete the value.
  entry[412] = 9;
  const TBytes params = TByteBuilder().Param(entry).Result();
  EXPECT_EQ(Packed(REQUEST_GETLOGRECORD, [&](TMessageWriter& W) { wirelogrecord::Pack(W, record); }),
            PlainMessage(REQUEST_GETLOGRECORD, params));
  const TDataLogRecord read = wirelogrecord::Read(Reader(REQUEST_GETLOGRECORD, params));
  EXPECT_EQ(std::memcmp(&read, entry.data(), entry.size()), 0);

  // A short entry is not zero-filled, nor a long one cut.
  for (const size_t size : {size_t{0}, size_t{415}, size_t{417}}) {
    // The reader is made outside the lambda, so the expected error can come only from reading the
    // record. The sizes are an empty entry and one byte to either side of 416.
    TMessageReader& reader = Reader(REQUEST_GETLOGRECORD, TByteBuilder().Param(TBytes(size, 1)));
    EXPECT_EQ(ErrorOf([&] { wirelogrecord::Read(reader); }), KELVOR_UNCOMPRESS) << size;
  }
}

// Setting up a connection takes three steps here: the client's parameters, the server's reply and
// the credentials. The first two are plain values; the third is a padded block with its size sent
// ahead of it.
TEST_F(WireSessionLayoutsTest, AConnectionsSetUpCarriesTheVersionsAndTheSizedCredentials) {
  const TWireConnect connect{.Version = 42300, .SessionID = 77, .Encrypted = true, .Process = "PC1/123", .Tag = 9};
  for (const uint16_t code : {REQUEST_CONNECTPARAMS, REQUEST_RECONNECT}) {
    TByteBuilder params;
    params.I64Param(42300);
    // The session number goes between the version and the encryption flag, not at the end. Reading
    // a message under the other code would therefore misplace every value after the version.
    if (code == REQUEST_RECONNECT) params.I32Param(77);
    params.U8Param(1).StringParam("PC1/123").I32Param(9);
    EXPECT_EQ(Packed(code, [&](TMessageWriter& W) { connect.Pack(W, code); }), PlainMessage(code, params.Result()))
        << code;
    const TWireConnect read = TWireConnect::Read(Reader(code, params), code);
    EXPECT_EQ(read.Version, 42300);
    // A first connection has no session to name, so the reader gives 0 there although the packed
    // value held 77.
    EXPECT_EQ(read.SessionID, code == REQUEST_RECONNECT ? 77 : 0);
    EXPECT_TRUE(read.Encrypted);
    EXPECT_EQ(read.Process, "PC1/123");
    EXPECT_EQ(read.Tag, 9u);
  }

  // The build number goes to a client that knows it, and is read from a server that sends it.
  for (const int64_t version : {int64_t{42200}, int64_t{42300}}) {
    const TWireConnected connected{.SessionID = 5, .EngineVersion = version, .BuildNumber = 1234};
    TByteBuilder reply;
    reply.I32Param(5).I64Param(version);
    if (version >= wireversion::BuildNumber) reply.I32Param(1234);
    EXPECT_EQ(Packed(0, [&](TMessageWriter& W) { connected.Pack(W, version); }), PlainMessage(0, reply.Result()))
        << version;
    // Unlike Pack, Read is given no version: whether a build number follows has to be found out
    // from the reply itself. When it is absent, the result is 0.
    const TWireConnected read = TWireConnected::Read(Reader(0, reply));
    EXPECT_EQ(read.SessionID, 5);
    EXPECT_EQ(read.EngineVersion, version);
    EXPECT_EQ(read.BuildNumber, version >= wireversion::BuildNumber ? 1234 : 0);
  }

  const TBytes block = wirecredentials::MakeBlock("Anna", "geheim");
  // Each string has a length byte before it: 1 + 4 + 1 + 6 = 12 bytes, filled up with zeros to 16.
  EXPECT_EQ(block, TBytes({4, 'A', 'n', 'n', 'a', 6, 'g', 'e', 'h', 'e', 'i', 'm', 0, 0, 0, 0}));
  AnsiString user;
  AnsiString password;
  // The parser goes by the two length bytes, so the zeros at the end do not become part of the
  // password.
  EXPECT_TRUE(wirecredentials::ParseBlock(block, user, password));
  EXPECT_EQ(user, "Anna");
  EXPECT_EQ(password, "geheim");
  // The second length says 9, but two bytes are left. The parser reports false instead of reading
  // past the end of the block.
  EXPECT_FALSE(wirecredentials::ParseBlock(TBytes({4, 'A', 'n', 'n', 'a', 9, 'g', 'e'}), user, password));
  // A length byte can count to 255 at most, so two overlong strings of 300 give 2 * (1 + 255) =
  // 512 bytes. That is also the largest block expected, and the refused size of 520 below lies
  // above it.
  EXPECT_EQ(wirecredentials::MakeBlock(std::string(300, 'u'), std::string(300, 'p')).size(), 512u);

  TByteBuilder login;
  // The size is sent as a value of its own, before the block that has its own length. The reader
  // needs the two to agree.
  login.I32Param(16).Param(block);
  EXPECT_EQ(Packed(REQUEST_LOGIN, [&](TMessageWriter& W) { wirecredentials::Pack(W, block); }),
            PlainMessage(REQUEST_LOGIN, login.Result()));
  EXPECT_EQ(wirecredentials::Read(Reader(REQUEST_LOGIN, login)), block);
  // Four blocks to refuse: an empty one, one of 12 bytes that lacks the padding, one of 520 that
  // is over the 512 limit, and one announced as 16 that brings only 8.
  const TBytes sizes[] = {TByteBuilder().I32Param(0).Param({}).Result(),
                          TByteBuilder().I32Param(12).Param(TBytes(12)).Result(),
                          TByteBuilder().I32Param(520).Param(TBytes(520)).Result(),
                          TByteBuilder().I32Param(16).Param(TBytes(8)).Result()};
  for (const TBytes& params : sizes) {
    TMessageReader& reader = Reader(REQUEST_LOGIN, params);
    EXPECT_EQ(ErrorOf([&] { wirecredentials::Read(reader); }), KELVOR_UNCOMPRESS) << Hex(params);
  }
}

}  // namespace
}  // namespace wiresessionlayouts_test
}  // namespace kelvor::wiretest

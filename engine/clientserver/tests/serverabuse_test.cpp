// The server against clients that misbehave: bad signatures, sizes out of
// bounds, parameters past their end, bombs, stalls, unknown requests, a flood
// of 10,000 bad requests (no thread or memory kept for them), callbacks nested
// without end, and a client process killed while logged in, whose session
// the sweep removes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <malloc.h>

#include <filesystem>
#include <functional>

#include "foundation/database/datadirectory.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/tests/process_helper.h"
#include "clientserver/connections/listener.h"
#include "cursor/facade/localcursor.h"
#include "cursor/tests/cursortables.h"
#include "remotefixture.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace serverabuse_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator counts what is live (their runtime defines it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

int32_t ProcessThreads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int32_t>(std::distance(begin(tasks), end(tasks)));
}

class ServerAbuseTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Options.Limits.MaxMessageSize = 1 << 20;
    StartServer([](TConfiguration& Config) {
      TServerSettings settings = Config.GetServer();
      settings.Timeout = 1;
      Config.ModifyServer(settings);
    });
  }
};

// A message as the header states it, padded to a multiple of 8.
TBytes Stated(int32_t TotalSize, uint8_t Compression, uint16_t Code, int32_t ParamSize, const TBytes& Body) {
  TByteBuilder b;
  b.Header(TotalSize, Compression, Code, ParamSize).Bytes(Body);
  b.Zeros((8 - b.Size() % 8) % 8);
  return b.Result();
}

struct TBadRequest {
  const char* Name;
  TBytes Bytes;
  // The reply's code, or 0 when the server closes the connection instead.
  uint16_t ReplyCode;
};

std::vector<TBadRequest> BadRequests() {
  const TBytes bomb = ZlibOf(TBytes(4 << 20, 0));
  const TBytes garbage = {0x78, 0x9C, 1, 2, 3, 4, 5, 6, 7, 8};
  TBytes foreign = PlainMessage(REQUEST_GETSERVERNAME, {});
  foreign[3] ^= 1;
  return {
      {"a foreign signature", foreign, 0},
      {"a negative total size", Stated(-8, 0, REQUEST_GETSERVERNAME, 0, {}), 0},
      {"a huge total size", Stated(0x7FFFFFF8, 0, REQUEST_GETSERVERNAME, 0, {}), 0},
      {"a total size beyond the limit", Stated((1 << 20) + 8, 0, REQUEST_GETSERVERNAME, 0, {}), 0},
      {"a total size not a multiple of 8", Stated(36, 0, REQUEST_GETSERVERNAME, 0, TBytes(4)), 0},
      {"a parameter size beyond the message", Stated(32, 0, REQUEST_GETSERVERNAME, 900, {}), KELVOR_UNCOMPRESS},
      {"a negative parameter size", Stated(32, 0, REQUEST_GETSERVERNAME, -1, {}), KELVOR_UNCOMPRESS},
      {"a decompression bomb", Stated(wire::TotalSizeFor(static_cast<int32_t>(bomb.size())), 9, REQUEST_GETSERVERNAME,
                                      static_cast<int32_t>(bomb.size()), bomb),
       KELVOR_UNCOMPRESS},
      {"a damaged compressed area", Stated(40, 1, REQUEST_GETSERVERNAME, 10, garbage), KELVOR_UNCOMPRESS},
      {"a parameter past the end", PlainMessage(REQUEST_OPENDATADIR, TByteBuilder().I32(500).Zeros(6).Result()),
       KELVOR_UNCOMPRESS},
      {"a negative parameter length", PlainMessage(REQUEST_OPENDATADIR, TByteBuilder().I32(-9).Zeros(6).Result()),
       KELVOR_UNCOMPRESS},
      {"a count beyond the message",
       PlainMessage(REQUEST_STARTTRANS, TByteBuilder().I32Param(0).I32Param(0x40000000).Result()),
       KELVOR_REMOTEINVREQUEST},
      {"an unknown request", PlainMessage(4711, {}), KELVOR_REMOTEINVREQUEST},
      {"an answer without a callback", PlainMessage(REQUEST_CALLBACKRESPONSE, TByteBuilder().U8Param(1).Result()),
       KELVOR_REMOTEINVREQUEST},
      {"an administration request", PlainMessage(REQUEST_ADDUSER, {}), KELVOR_REMOTEINVREQUEST},
  };
}

// Each bad request gets its error reply on a logged-in connection that goes
// on serving, or has its connection closed; the server serves others after.
TEST_F(ServerAbuseTest, BadRequestsGetAnErrorReplyOrAClosedConnection) {
  for (const TBadRequest& bad : BadRequests()) {
    SCOPED_TRACE(bad.Name);
    auto client = LoggedInClient();
    ASSERT_TRUE(client->SendBytes(bad.Bytes));
    if (bad.ReplyCode == 0) {
      EXPECT_TRUE(client->ClosedByServer());
    } else {
      EXPECT_EQ(client->Receive().Code, bad.ReplyCode);
      EXPECT_EQ(client->Ask(REQUEST_GETSERVERNAME).Code, 0);
    }
  }
  auto other = LoggedInClient();
  EXPECT_EQ(other->Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_TRUE(Logged("Engine error [KELVOR Engine Error # 15002 Error uncompressing data]"));
}

// A client that stops inside a message, or says nothing, loses its
// connection after the time-out (1 s here).
TEST_F(ServerAbuseTest, StalledAndSilentClientsAreDroppedAfterTheTimeout) {
  const TBytes whole = PlainMessage(REQUEST_GETSERVERNAME, {});
  for (const size_t cut : {size_t{0}, size_t{10}, size_t{16}, size_t{24}}) {
    SCOPED_TRACE(cut);
    TRawClient client(Engine(), Port);
    ASSERT_TRUE(client.SendBytes(TBytes(whole.begin(), whole.begin() + static_cast<long>(cut))));
    EXPECT_TRUE(client.ClosedByServer(10000));
  }
  auto silentLoggedIn = LoggedInClient();
  EXPECT_TRUE(silentLoggedIn->ClosedByServer(10000));
  // Its session stays, dead, for a reconnect.
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().ConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server().Sessions().SessionCount(), 1);
}

// 10,000 bad requests, on connections that stay and on new ones: the threads
// go back to the cache and the memory back to what it was.
TEST_F(ServerAbuseTest, TenThousandBadRequestsLeaveNoThreadsOrMemoryBehind) {
  const std::vector<TBadRequest> bad = BadRequests();
  auto staying = LoggedInClient("WS01");
  // The host keeps the log, not the server: here the test would keep it.
  KeepLog(false);
  int32_t sent = 0;
  const auto flood = [&](int32_t Count) {
    for (int32_t i = 0; i < Count; ++i, ++sent) {
      const TBadRequest& request = bad[static_cast<size_t>(sent) % bad.size()];
      if (request.ReplyCode != 0) {
        ASSERT_TRUE(staying->SendBytes(request.Bytes));
        ASSERT_EQ(staying->Receive().Code, request.ReplyCode) << request.Name;
        continue;
      }
      TRawClient client(Engine(), Port);
      ASSERT_TRUE(client.SendBytes(request.Bytes));
      ASSERT_TRUE(client.ClosedByServer()) << request.Name;
    }
  };
  flood(600);
  ASSERT_TRUE(Eventually([&] { return Server().MainThreadCount() <= 3; }));
  const int32_t threadsBefore = ProcessThreads();
  const size_t bytesBefore = AllocatedBytes();
  flood(10000);
  ASSERT_TRUE(Eventually([&] { return Server().MainThreadCount() <= 3; }));
  EXPECT_LE(ProcessThreads(), threadsBefore);
  const auto growth = static_cast<int64_t>(AllocatedBytes()) - static_cast<int64_t>(bytesBefore);
  EXPECT_LT(growth, 2 << 20) << "bytes kept after the flood";
  RecordProperty("BytesKept", static_cast<int>(growth));
  RecordProperty("ThreadsBefore", threadsBefore);
  RecordProperty("ThreadsAfter", ProcessThreads());
  // The logged-in connection was served throughout, and still is.
  EXPECT_EQ(staying->Ask(REQUEST_GETDBNAMES).Code, 0);
  EXPECT_EQ(Server().Sessions().SessionCount(), 1);
}

// Until its login or reconnect a peer's request may inflate to 64 KiB only
// (a stranger cannot make the server inflate the whole limit); afterwards
// the same request is served.
TEST_F(ServerAbuseTest, BeforeLoginARequestInflatesOnlyToTheHandshakeLimit) {
  const TBytes packed = ZlibOf(TBytes(256 << 10, 0));
  const TBytes large = Stated(wire::TotalSizeFor(static_cast<int32_t>(packed.size())), 9, REQUEST_GETSERVERNAME,
                              static_cast<int32_t>(packed.size()), packed);
  int32_t sessionID = 0;
  {
    TRawClient client(Engine(), Port);
    ASSERT_TRUE(client.SendBytes(large));
    EXPECT_EQ(client.Receive().Code, KELVOR_UNCOMPRESS);
    ASSERT_EQ(client.Connect().Code, 0);
    ASSERT_TRUE(client.SendBytes(large));
    EXPECT_EQ(client.Receive().Code, KELVOR_UNCOMPRESS);
    ASSERT_EQ(client.Login("meyer", "Geheim1").Code, 0);
    ASSERT_TRUE(client.SendBytes(large));
    EXPECT_EQ(client.Receive().Code, 0);
    sessionID = client.SessionID();
  }
  TRawClient again(Engine(), Port);
  ASSERT_TRUE(again.SendBytes(large));
  EXPECT_EQ(again.Receive().Code, KELVOR_UNCOMPRESS);
  ASSERT_EQ(again.Reconnect(sessionID).Code, 0);
  ASSERT_TRUE(again.SendBytes(large));
  EXPECT_EQ(again.Receive().Code, 0);
}

// Each connection is closed after three tries, whether they were checked
// (invalid) or refused unchecked while failed logins make the address wait;
// meanwhile even the right password waits.
TEST_F(ServerAbuseTest, AFloodOfLoginsClosesEachConnectionAfterThreeTries) {
  for (int round = 0; round < 20; ++round) {
    TRawClient client(Engine(), Port);
    ASSERT_EQ(client.Connect().Code, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const uint16_t code = client.Login("meyer", "raten" + std::to_string(attempt)).Code;
      ASSERT_TRUE(code == KELVOR_REMOTEINVLOGIN || (round > 0 && code == KELVOR_REMOTENOLOGIN)) << code;
    }
    EXPECT_TRUE(client.ClosedByServer());
  }
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 0; }));
  TRawClient client(Engine(), Port);
  ASSERT_EQ(client.Connect().Code, 0);
  EXPECT_EQ(client.Login("meyer", "Geheim1").Code, KELVOR_REMOTENOLOGIN);
}

// A client process killed while logged in leaves a dead session; with no dead
// session to be kept, the next sweep removes it.
TEST_F(ServerAbuseTest, AKilledClientsSessionIsSwept) {
  testing::THelper helper("rawclient_helper", {std::to_string(Port), "meyer", "Geheim1", "Planung"});
  ASSERT_TRUE(helper.Started());
  const std::string ready = helper.ReadLine().value_or("");
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
  EXPECT_EQ(Server().Sessions().SessionCount(), 1);
  helper.Kill();
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().ConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server().Sessions().SessionCount(), 1);

  TServerSettings settings = Server().Configuration().GetServer();
  settings.MaxDeadSessions = 0;
  settings.DeadSessionInterval = 1;
  Server().Configuration().ModifyServer(settings);
  Server().SetDeadSessionInterval(1);
  EXPECT_TRUE(Eventually([&] { return Server().Sessions().SessionCount() == 0; }));
  EXPECT_TRUE(Logged("Dead session removed"));
}

// ---- Record blocks asked beyond what a message holds -----------------------------------

// A server whose messages hold 128 KiB, and a table of 300 records of about
// 1 KiB each: more than one reply can carry.
class BlockAbuseTest : public RemoteTest {
 protected:
  static constexpr int32_t kLimit = 128 << 10;
  // Enough for two replies of as many records as one message holds: the
  // read-ahead goes on where the block read ended.
  static constexpr int32_t kRecords = 500;

  void SetUp() override {
    RemoteTest::SetUp();
    Options.Limits.MaxMessageSize = kLimit;
    StartServer();
    std::filesystem::create_directories(Path("planung"));
    TDataDirectory& base = NewSession().OpenDataDirectory("Planung", Path("planung"), {.CompareNames = true});
    TDirectoryTable& table =
        base.CreateDataTable("Daten", kelvor::testing::TableParams({{"ID", fldInteger}, {"Inhalt", fldBytes, 512}}, {}),
                             false);
    base.CloseDataTable(&table);
    TLocalCursor cursor(base);
    cursor.SetTableName("Daten");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int32_t id = 1; id <= kRecords; ++id) {
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), &id);
      cursor.AppendRecord(record.data(), {.RefreshFilter = false});
    }
    RecordSize = cursor.RecordSize();
  }

  // A logged-in raw client with a cursor open on "Daten": its handle.
  int32_t OpenCursor(TRawClient& Client) {
    const int32_t database = Client.OpenDatabase("Planung");
    EXPECT_NE(database, 0);
    EXPECT_EQ(Client.WithHandle(REQUEST_CREATECURSOR, database).Code, 0);
    const auto cursor = Client.Reply().UnpackValue<int32_t>();
    EXPECT_EQ(Client.Ask(REQUEST_OPENCURSOR, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(cursor);
      W.PackString("Daten");
      W.PackValue<uint8_t>(0);
      W.PackValue<uint8_t>(0);
    }).Code, 0);
    return cursor;
  }

  int32_t RecordSize = 0;
};

// A block read or a read-ahead that asks for every record gets what one
// message holds, never a reply beyond the limit (nor the room for 65536
// records made first); a refresh block stating more records than it carries
// is refused before room is made for them. The connection goes on serving.
TEST_F(BlockAbuseTest, AHugeBlockCountGetsABoundedReplyOrARefusal) {
  auto client = LoggedInClient();
  const int32_t cursor = OpenCursor(*client);
  struct TCase {
    const char* Name;
    uint16_t Code;
    std::function<void(TMessageWriter&)> Pack;
  };
  const std::vector<TCase> reads = {
      {"a block read", REQUEST_READFIRSTRECORDBLOCK, [&](TMessageWriter& W) {
         W.PackValue<int32_t>(cursor);
         W.PackValue<int32_t>(0x7FFFFFFF);
       }},
      {"a read-ahead", REQUEST_GETNEXTRECORD, [&](TMessageWriter& W) {
         W.PackValue<int32_t>(cursor);
         W.PackString("");  // the position: before the first record
         W.PackValue<uint8_t>(1);
         W.PackValue<uint8_t>(0);
         W.PackValue<int32_t>(0x7FFFFFFF);
       }},
  };
  for (const TCase& read : reads) {
    SCOPED_TRACE(read.Name);
    ASSERT_EQ(client->Ask(read.Code, read.Pack).Code, 0);
    EXPECT_LE(client->Reply().ReceivedSize(), kLimit);
    // Still as many records as fit.
    EXPECT_GT(client->Reply().OpenedSize(), kLimit / 2);
    EXPECT_EQ(client->Ask(REQUEST_GETSERVERNAME).Code, 0);
  }
  // A well-formed block is served whole.
  ASSERT_EQ(client->Ask(REQUEST_READFIRSTRECORDBLOCK, [&](TMessageWriter& W) {
    W.PackValue<int32_t>(cursor);
    W.PackValue<int32_t>(50);
  }).Code, 0);
  client->Reply().UnpackValue<uint16_t>();
  for (int value = 0; value < 10; ++value) client->Reply().SkipUnpack();
  EXPECT_EQ(client->Reply().UnpackValue<int32_t>(), 50);
  EXPECT_EQ(client->Reply().SkipUnpack(), 50 * RecordSize);

  const auto refresh = [&](int32_t Count) {
    return client->Ask(REQUEST_REFRESHRECORDBLOCK, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(cursor);
      W.PackValue<int32_t>(Count);
    });
  };
  EXPECT_EQ(refresh(65536).Code, KELVOR_REMOTEINVREQUEST);
  EXPECT_EQ(refresh(100).Code, KELVOR_UNCOMPRESS);
  EXPECT_EQ(client->Ask(REQUEST_GETSERVERNAME).Code, 0);
}

// ---- Callbacks nested without end ----------------------------------------------------------

constexpr uint16_t kAskRequest = 4242;

// A connection whose request 4242 asks the client for a table password and
// answers with what it got.
class TAskingConnection final : public TConnection {
 public:
  using TConnection::TConnection;
  void BindEngineSession(TDataSession&) override {}

 protected:
  void HandleReceive(uint16_t Code, bool) override {
    if (Code != kAskRequest) {
      BuildUnknownRequestReply();
      return;
    }
    TRemoteCallback message;
    message.Type = ctPassword;
    const TRemoteCallbackAnswer answer = SendCallback(message);
    BeginReply();
    Reply().PackValue<uint8_t>(answer.Value);
    EndReply();
  }
};

// The client answers every callback with another request that asks again:
// four callbacks deep the server stops asking and takes the default answer,
// and every request still gets its reply.
TEST_F(ServerAbuseTest, CallbacksNestOnlyFourDeep) {
  TListener listener([&] { return std::make_unique<TAskingConnection>(Server().Core()); });
  listener.Start("127.0.0.1", 0, 1, 4);
  TRawClient client(Engine(), listener.BoundPort());
  ASSERT_TRUE(client.Send(kAskRequest));
  int32_t callbacks = 0;
  std::vector<uint8_t> answers;
  while (answers.size() < 5) {
    const TReply reply = client.Receive();
    ASSERT_TRUE(reply.Received);
    if (reply.Code == KELVOR_REMOTECALLBACK) {
      ASSERT_EQ(client.Reply().UnpackValue<uint16_t>(), ctPassword);
      ++callbacks;
      ASSERT_TRUE(client.Send(kAskRequest));
      continue;
    }
    ASSERT_EQ(reply.Code, 0);
    answers.push_back(client.Reply().UnpackValue<uint8_t>());
    // Each reply ends a nested request; its caller still waits for an answer.
    if (answers.size() < 5) {
      ASSERT_TRUE(client.Send(REQUEST_CALLBACKRESPONSE, [](TMessageWriter& W) { W.PackValue<uint8_t>(1); }));
    }
  }
  EXPECT_EQ(callbacks, 4);
  // The innermost took the default (no password), the others the client's answer.
  EXPECT_EQ(answers, (std::vector<uint8_t>{0, 1, 1, 1, 1}));

  // A client that goes away while a callback waits: the request ends with the
  // default answer, and the thread is free again.
  {
    TRawClient leaving(Engine(), listener.BoundPort());
    ASSERT_TRUE(leaving.Send(kAskRequest));
    ASSERT_EQ(leaving.Receive().Code, KELVOR_REMOTECALLBACK);
  }
  EXPECT_TRUE(Eventually([&] { return listener.IdleThreadCount() == 1; }));
  listener.Stop();
}

}  // namespace
}  // namespace serverabuse_test
}  // namespace kelvor::wiretest

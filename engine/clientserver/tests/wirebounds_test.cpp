// Everything a peer states is bounded before it is used: sizes, lengths,
// counts and the inflated size are refused with KELVOR_UNCOMPRESS, and the
// bad-message and time-out cases of the receive and the send.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/tests/testsupport.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wirebounds_test {
namespace {

using WireBoundsTest = WireTest;

// A message whose header states TotalSize, ParamSize and Compression as given,
// with Body after the header and zeros up to a multiple of 8.
TBytes Stated(int32_t TotalSize, int32_t ParamSize, uint8_t Compression, const TBytes& Body) {
  TByteBuilder b;
  b.Header(TotalSize, Compression, REQUEST_GETTABLENAMES, ParamSize).Bytes(Body);
  // The outer modulo keeps a size that is already a multiple of 8 from getting 8 more zeros. An
  // empty body gives 27 header bytes and 5 zeros, 32 in all.
  b.Zeros((8 - b.Size() % 8) % 8);
  return b.Result();
}

TEST_F(WireBoundsTest, TotalSizesOutOfBoundsAreRefused) {
  TMessageReader reader(Engine(), TWireLimits{.MaxMessageSize = 1 << 20});
  // -8, 0 and 24 are less than the 27 header bytes, 33 and 36 are no multiples of 8, and the last
  // two lie above the 1 MiB limit, the first of them by one step of 8. The channel holds 32 bytes
  // each time, so the refusal rests on the stated size alone.
  for (const int32_t total : {-8, 0, 24, 33, 36, (1 << 20) + 8, 0x7FFFFFF8}) {
    SCOPED_TRACE(total);
    TMemoryChannel channel(Stated(total, 0, 0, {}));
    EXPECT_EQ(ErrorOf([&] { reader.Receive(channel, {}); }), KELVOR_UNCOMPRESS);
    // Nothing was reserved for what was announced.
    EXPECT_LE(reader.BufferSize(), 65536);
  }
}

TEST_F(WireBoundsTest, AnAnnouncedSizeCostsMemoryOnlyAsBytesArrive) {
  TMessageReader reader(Engine());
  TByteBuilder b;
  // 200 MiB is within the reader's default limits, so Receive starts reading and ends as Bad when
  // the stream stops after 127 bytes. The buffer is still one block of 65536.
  b.Header(200 << 20, 0, REQUEST_GETTABLENAMES, 0).Zeros(100);
  TMemoryChannel channel(b.Result());
  EXPECT_EQ(reader.Receive(channel, {}), TReceiveResult::Bad);
  EXPECT_EQ(reader.BufferSize(), 65536);
}

TEST_F(WireBoundsTest, ParameterSizesThatDoNotFitTheMessageAreRefused) {
  TMessageReader reader(Engine());
  // A message of 32 bytes has 5 after its header, so 6 is one too many. Receive lets a wrong
  // parameter size through; it is Open that refuses it.
  for (const int32_t paramSize : {-1, -0x7FFFFFFF, 6, 1000}) {
    SCOPED_TRACE(paramSize);
    TMemoryChannel channel(Stated(32, paramSize, 0, {}));
    ASSERT_EQ(reader.Receive(channel, {}), TReceiveResult::Received);
    EXPECT_EQ(ErrorOf([&] { reader.Open(nullptr); }), KELVOR_UNCOMPRESS);
  }
}

// Parameter lengths: negative, past the end, or larger than where they go.
TEST_F(WireBoundsTest, ParameterLengthsAreBoundedByTheMessageAndTheDestination) {
  struct TCase {
    const char* Name;
    TBytes Params;
    std::function<void(TMessageReader&)> Read;
  };
  // Bounds are the end of the parameters, not of the padded message. A length of 9 with 8 bytes
  // behind it would just fit if the one padding byte counted (27 + 12 = 39, padded to 40). The
  // count of 3 needs at least 12 bytes for three lengths, but "a" and "b" leave only 10.
  const TCase cases[] = {
      {"negative length", TByteBuilder().I32(-4).Zeros(8).Result(), [](TMessageReader& r) { r.SkipUnpack(); }},
      {"length past the end", TByteBuilder().I32(9).Zeros(8).Result(), [](TMessageReader& r) { r.UnpackBytes(); }},
      {"huge length", TByteBuilder().I32(0x7FFFFFFF).Zeros(4).Result(), [](TMessageReader& r) { r.UnpackString(); }},
      {"length cut short", TByteBuilder().Zeros(3).Result(), [](TMessageReader& r) { r.UnpackValue<uint8_t>(); }},
      {"wider than the value", TByteBuilder().I64Param(1).Result(), [](TMessageReader& r) { r.UnpackValue<int32_t>(); }},
      {"longer than the buffer", TByteBuilder().StringParam("ABCDEFGHI").Result(),
       [](TMessageReader& r) {
         // Nine characters for eight bytes are refused, not cut to fit.
         char buffer[8] = {};
         r.Unpack(buffer, 8);
       }},
      {"negative count", TByteBuilder().I32Param(-1).Result(), [](TMessageReader& r) { r.UnpackCount(); }},
      {"count beyond the bytes left", TByteBuilder().I32Param(3).StringParam("a").StringParam("b").Result(),
       [](TMessageReader& r) { r.UnpackCount(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMessageReader reader(Engine());
    ReadBack(reader, PlainMessage(REQUEST_GETTABLENAMES, c.Params));
    EXPECT_EQ(ErrorOf([&] { c.Read(reader); }), KELVOR_UNCOMPRESS);
    // A refused read consumes nothing: the position is still the first byte after the header, even
    // for the counts, whose own four bytes could be read.
    EXPECT_EQ(reader.UnpackPosition(), 27);
  }
}

TEST_F(WireBoundsTest, ReadingOneParameterTooManyLeavesTheMessageIntact) {
  TMessageReader reader(Engine());
  ReadBack(reader, PlainMessage(REQUEST_GETTABLENAMES, TByteBuilder().StringParam("Kunden").Result()));
  EXPECT_EQ(reader.UnpackString(), "Kunden");
  // The three padding bytes after "Kunden" must not be taken for the start of another parameter.
  EXPECT_EQ(ErrorOf([&] { reader.UnpackString(); }), KELVOR_UNCOMPRESS);
  EXPECT_EQ(reader.RemainingSize(), 0);
  EXPECT_EQ(reader.Code(), REQUEST_GETTABLENAMES);
}

TEST_F(WireBoundsTest, ADecompressionBombStopsAtTheLimit) {
  const TBytes bomb = ZlibOf(TBytes(8 << 20, 0));
  // The packed size has to be harmless, so that Receive accepts the message and only the inflated
  // size, 8 MiB against a limit of 1 MiB, can be what Open refuses.
  ASSERT_LT(bomb.size(), 65536u);
  TMessageReader reader(Engine(), TWireLimits{.MaxMessageSize = 1 << 20});
  TMemoryChannel channel(Stated(wire::TotalSizeFor(static_cast<int32_t>(bomb.size())),
                                static_cast<int32_t>(bomb.size()), 9, bomb));
  ASSERT_EQ(reader.Receive(channel, {}), TReceiveResult::Received);
  EXPECT_EQ(ErrorOf([&] { reader.Open(nullptr); }), KELVOR_UNCOMPRESS);
  // Whatever the inflating reserved before it stopped is given back here, down to one block.
  reader.Shrink();
  EXPECT_EQ(reader.BufferSize(), 65536);
}

TEST_F(WireBoundsTest, ADamagedCompressedAreaIsRefused) {
  TBytes packed = ZlibOf(TByteBuilder().StringParam(std::string(500, 'q')).Result());
  // The header's sizes stay right, so the damage shows only when Open inflates the area.
  packed[packed.size() / 2] ^= 0xFF;
  TMessageReader reader(Engine());
  TMemoryChannel channel(Stated(wire::TotalSizeFor(static_cast<int32_t>(packed.size())),
                                static_cast<int32_t>(packed.size()), 1, packed));
  ASSERT_EQ(reader.Receive(channel, {}), TReceiveResult::Received);
  EXPECT_EQ(ErrorOf([&] { reader.Open(nullptr); }), KELVOR_UNCOMPRESS);
}

TEST_F(WireBoundsTest, ShortReadsAndClosedStreamsAreBadMessages) {
  const TBytes whole = PlainMessage(REQUEST_PING, {});
  // The cuts lie around the field borders: inside and at the end of the 16 signature bytes, one
  // byte short of and just after the total size at 16 to 19, and one byte short of the whole 32.
  for (const size_t cut : {size_t{1}, size_t{15}, size_t{16}, size_t{19}, size_t{20}, size_t{31}}) {
    SCOPED_TRACE(cut);
    TMemoryChannel channel(TBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    TMessageReader reader(Engine());
    EXPECT_EQ(reader.Receive(channel, {}), TReceiveResult::Bad);
  }
}

// A peer that says nothing times out; one that stops mid-message times out on
// a server and is waited for on a client.
TEST_F(WireBoundsTest, StallsBeforeAndInsideAMessage) {
  TMessageReader reader(Engine());
  TMemoryChannel silent({}, 1 << 30, true);
  // Before the first byte a time-out ends the receive even without StallEndsReceive.
  EXPECT_EQ(reader.Receive(silent, {.TimeoutMs = 5}), TReceiveResult::TimedOut);

  const TBytes whole = PlainMessage(REQUEST_GETTABLENAMES, TByteBuilder().StringParam("x").Result());
  TMemoryChannel stalled(TBytes(whole.begin(), whole.begin() + 24), 1 << 30, true);
  EXPECT_EQ(reader.Receive(stalled, {.TimeoutMs = 5, .StallEndsReceive = true}), TReceiveResult::TimedOut);

  // Two waits time out mid-message, then the rest arrives.
  struct TSlowChannel : TByteChannel {
    TMemoryChannel Inner;
    int32_t Stalls = 2;
    explicit TSlowChannel(TBytes Bytes) : Inner(std::move(Bytes), 24) {}
    TSocketWait WaitForData(uint32_t Ms) override {
      // All 32 bytes are unread at first, so the wait before the message succeeds. Once more than
      // 8 have been read, the next two waits time out.
      if (Inner.Unread() < 24 && Stalls > 0) {
        --Stalls;
        return TSocketWait::TimedOut;
      }
      return Inner.WaitForData(Ms);
    }
    int32_t Read(void* B, int32_t C) override { return Inner.Read(B, C); }
    bool Write(const void* B, int32_t C) override { return Inner.Write(B, C); }
    bool Connected() const override { return Inner.Connected(); }
  } slow(whole);
  // The same reader has just given up on half a message; a new Receive must start from nothing.
  ASSERT_EQ(reader.Receive(slow, {.TimeoutMs = 5}), TReceiveResult::Received);
  reader.Open(nullptr);
  EXPECT_EQ(reader.UnpackString(), "x");
  // Shows that both time-outs were met; without them the successful receive would prove nothing
  // about stalls.
  EXPECT_EQ(slow.Stalls, 0);

  // A terminating server thread stops waiting.
  TMemoryChannel pending(TBytes(whole.begin(), whole.begin() + 24), 1 << 30, true);
  // Without StallEndsReceive the time-out alone would not end this receive, as the slow channel
  // showed; Terminated does, and the result is Bad, not TimedOut.
  EXPECT_EQ(reader.Receive(pending, {.TimeoutMs = 5, .Terminated = [] { return true; }}), TReceiveResult::Bad);
}


TEST_F(WireBoundsTest, ASendToAPeerThatStopsReadingAsksThenGivesUp) {
  TListeningSocket listener;
  ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
  TSocket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.BoundPort()));
  ASSERT_EQ(listener.WaitForConnection(5000), TSocketWait::Ready);
  // Has to stay in scope until the write is over: a closed peer would fail the send at once
  // instead of stalling it.
  TSocket peer = listener.Accept();  // never reads

  TSocketChannel channel(client);
  int32_t asked = 0;
  // True means wait another 100 ms. The first call gives 1 < 2 and goes on, the second 2 < 2 and
  // gives up.
  channel.SetSendTimeout(100, [&] { return ++asked < 2; });
  // More than both ends' buffers hold.
  const TBytes big(size_t{64} << 20, 0x5A);
  EXPECT_FALSE(channel.Write(big.data(), static_cast<int32_t>(big.size())));
  EXPECT_EQ(asked, 2) << "asked at each stall until told to give up";
  EXPECT_EQ(client.LastError(), sockerr::TimedOut);
  // Part of the data is already on its way, so nothing sensible could follow it on this
  // connection.
  EXPECT_FALSE(channel.Connected());
}
}  // namespace
}  // namespace wirebounds_test
}  // namespace kelvor::wiretest

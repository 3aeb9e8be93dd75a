// The message format byte for byte: messages written out by hand are what the
// packer writes, and the reader gives their fields back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "foundation/base/blowfish.h"
#include "foundation/base/md5.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "clientserver/wire/messageheader.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wireformat_test {
namespace {

using WireFormatTest = WireTest;

// A connect request: client version, encrypted flag, process text, client tag.
// 37 parameter bytes make exactly 64 bytes: no padding.
TBytes ConnectRequestBytes() {
  TByteBuilder params;
  // Each parameter is a 4-byte length and its value: 12 + 5 + 12 + 8 = 37.
  params.I64Param(43100).U8Param(0).StringParam("WS014711").I32Param(0x12345678);
  TByteBuilder b;
  b.Header(64, 0, REQUEST_CONNECTPARAMS, 37).Bytes(params.Result());
  return b.Result();
}

void PackConnectRequest(TMessageWriter& Writer) {
  Writer.Begin(REQUEST_CONNECTPARAMS);
  // The expected bytes spell this version out as 43100, so a change of the constant makes the
  // comparison fail until the literals follow. The explicit types matter too, since the width of a
  // value becomes its length on the wire.
  Writer.PackValue<int64_t>(KELVOR_ENGINE_VERSION);
  Writer.PackValue<uint8_t>(0);
  Writer.PackString("WS014711");
  Writer.PackValue<int32_t>(0x12345678);
}

// Zeros inside and at the end: the record has to travel by its length, not as terminated text.
const TBytes kRecord = {'M', 'e', 'y', 'e', 'r', 0, 0, 0, 0x2A, 0, 0, 0};
const TBytes kBookmark = {1, 0, 0, 0, 9, 0, 0, 0};

// An append request: cursor handle, position block (bookmark, BOF, EOF), the
// record image, the refresh flag and a BLOB list of one BLOB.
TBytes AppendRequestBytes() {
  TByteBuilder params;
  // These six take 8 + 12 + 5 + 5 + 16 + 5 = 51 bytes, the BLOB list below 8 + 8 + 5 + 8 + 9 = 38.
  params.I32Param(7).Param(kBookmark).U8Param(0).U8Param(0).Param(kRecord).U8Param(1);
  params.I32Param(1).I32Param(3).U8Param(1).I32Param(5).StringParam("HELLO");
  // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_EQ(params.Size(), 89u);
  TByteBuilder b;
  // 27 + 89 = 116, and 4 zeros reach the next multiple of 8.
  b.Header(120, 0, REQUEST_APPENDRECORD, 89).Bytes(params.Result()).Zeros(4);
  return b.Result();
}

TEST_F(WireFormatTest, AConnectRequestIsWrittenAndReadByteForByte) {
  TMessageWriter writer(Engine());
  PackConnectRequest(writer);
  writer.Finish({});
  EXPECT_EQ(Written(writer), ConnectRequestBytes()) << Hex(Written(writer));
  EXPECT_EQ(int32_t{writer.Header().TotalSize}, 64);
  EXPECT_EQ(int32_t{writer.Header().ParamSize}, 37);

  TMessageReader reader(Engine());
  // The reader gets the bytes written by hand, not the writer's, so a mistake common to both sides
  // cannot cancel itself out.
  ReadBack(reader, ConnectRequestBytes());
  EXPECT_EQ(reader.Code(), REQUEST_CONNECTPARAMS);
  EXPECT_EQ(reader.OpenedSize(), 64);
  EXPECT_EQ(reader.UnpackValue<int64_t>(), 43100);
  EXPECT_EQ(reader.UnpackValue<uint8_t>(), 0);
  EXPECT_EQ(reader.UnpackString(), "WS014711");
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 0x12345678);
  EXPECT_EQ(reader.RemainingSize(), 0);
}

TEST_F(WireFormatTest, ARequestWithARecordAndABlobIsPaddedWithZeros) {
  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_APPENDRECORD);
  writer.PackValue<int32_t>(7);
  // Pack writes the length 8 ahead of the bytes, just as PackValue does for its value; the
  // receiver needs it to find the next parameter.
  writer.Pack(kBookmark.data(), 8);
  writer.PackValue<uint8_t>(0);
  writer.PackValue<uint8_t>(0);
  writer.Pack(kRecord.data(), static_cast<int32_t>(kRecord.size()));
  writer.PackValue<uint8_t>(1);
  writer.PackValue<int32_t>(1);
  writer.PackValue<int32_t>(3);
  writer.PackValue<uint8_t>(1);
  writer.PackValue<int32_t>(5);
  writer.PackString("HELLO");
  writer.Finish({});
  EXPECT_EQ(Written(writer), AppendRequestBytes()) << Hex(Written(writer));

  TMessageReader reader(Engine());
  ReadBack(reader, AppendRequestBytes());
  EXPECT_EQ(reader.Code(), REQUEST_APPENDRECORD);
  // Padding is dropped: the reader ends with the last parameter.
  EXPECT_EQ(reader.OpenedSize(), 27 + 89);
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 7);
  TBytes bookmark(8);
  EXPECT_EQ(reader.Unpack(bookmark.data(), 8), 8);
  EXPECT_EQ(bookmark, kBookmark);
  EXPECT_EQ(reader.UnpackValue<uint8_t>(), 0);
  EXPECT_EQ(reader.UnpackValue<uint8_t>(), 0);
  EXPECT_EQ(reader.UnpackBytes(), kRecord);
  EXPECT_EQ(reader.UnpackValue<uint8_t>(), 1);
  // The count is an ordinary 4-byte value on the wire, but UnpackCount also checks it against the
  // bytes left, 30 here for one BLOB.
  EXPECT_EQ(reader.UnpackCount(), 1);
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 3);
  EXPECT_EQ(reader.UnpackValue<uint8_t>(), 1);
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 5);
  EXPECT_EQ(reader.UnpackString(), "HELLO");
  // Had the 4 padding bytes been kept, they would be left over here.
  EXPECT_EQ(reader.RemainingSize(), 0);
}

TEST_F(WireFormatTest, AMessageWithoutParametersIsAHeaderAndFivePaddingBytes) {
  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_PING);
  writer.Finish({});
  TByteBuilder b;
  b.Header(32, 0, REQUEST_PING, 0).Zeros(5);
  EXPECT_EQ(Written(writer), b.Result());
}

TEST_F(WireFormatTest, AValueSentNarrowerThanItsFieldIsZeroExtended) {
  TByteBuilder params;
  // The top bit of the 16-bit value is set, so extending the sign would give -16657 instead of
  // 48879. The two upper bytes of the field must be cleared, not left as they were.
  params.U16Param(0xBEEF);
  TMessageReader reader(Engine());
  ReadBack(reader, PlainMessage(REQUEST_PING, params.Result()));
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 0xBEEF);
}

// The compression byte and the compressed area for the sender's level, the
// parameter bytes and the peer's version.
TEST_F(WireFormatTest, CompressionFollowsLevelSizeAndPeerVersion) {
  struct TCase {
    uint8_t Level;
    int32_t ParamBytes;  // a multiple of 4 + the one parameter's 4 length bytes, or 0
    int64_t PeerVersion;
    uint8_t CompressionByte;
  };
  // When the level used differs from the sender's, the byte is sender's level * 10 + level used:
  // 60 is level 6 sent plain, 61 level 6 packed with level 1. When both agree it is the level
  // alone. From version 41100 on, up to 16 bytes stay plain, up to 1024 use level 1 and more use
  // the sender's level. An older peer gets the bare level whatever the size, and a level of 12 is
  // lowered to 9.
  const TCase cases[] = {
      {6, 10, 43100, 60},   {6, 500, 43100, 61}, {6, 5000, 43100, 6}, {6, 16, 41100, 60},
      {6, 17, 41100, 61},   {6, 1024, 41100, 61}, {6, 1025, 41100, 6}, {6, 10, 41099, 6},
      {6, 0, 40000, 6},     {0, 5000, 43100, 0},  {1, 10, 43100, 10},  {1, 500, 43100, 1},
      {12, 5000, 43100, 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << int(c.Level) << ", " << c.ParamBytes << " bytes, peer "
                                    << c.PeerVersion);
    // Pack adds the 4 length bytes, so the value is that much shorter than the parameter area.
    TBytes value(c.ParamBytes > 0 ? static_cast<size_t>(c.ParamBytes - 4) : 0);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>('a' + i % 7);
    TMessageWriter writer(Engine());
    writer.Begin(REQUEST_GETTABLENAMES);
    // For 0 nothing may be packed at all: an empty value would still write its 4 length bytes.
    if (c.ParamBytes > 0) writer.Pack(value.data(), static_cast<int32_t>(value.size()));
    writer.Finish({.SenderLevel = c.Level, .PeerVersion = c.PeerVersion});
    EXPECT_EQ(writer.Header().Compression, c.CompressionByte);
    const bool compressed = wire::UsedLevelOf(c.CompressionByte) != 0;
    // In a compressed message this field holds the packed size, which depends on the data, so only
    // the plain cases can be compared with ParamBytes.
    if (!compressed) {
      EXPECT_EQ(int32_t{writer.Header().ParamSize}, c.ParamBytes);
    }

    TMessageReader reader(Engine());
    ReadBack(reader, Written(writer));
    // Once opened, a message has its plain size, whether it came compressed or not.
    EXPECT_EQ(reader.OpenedSize(), 27 + c.ParamBytes);
    // The reader gets back the level the sender set, even when the message itself came plain, as
    // with 60.
    EXPECT_EQ(reader.SenderLevel(), std::min<uint8_t>(c.Level, 9));
    if (c.ParamBytes > 0) {
      EXPECT_EQ(reader.UnpackBytes(), value);
    }
    EXPECT_EQ(reader.RemainingSize(), 0);
  }
}

TEST_F(WireFormatTest, ACompressedMessageIsOneZlibStreamAfterTheHeader) {
  TByteBuilder params;
  for (int i = 0; i < 60; ++i) params.StringParam("Buchung " + std::to_string(i) + " Raum A");
  const TBytes& plain = params.Result();
  // The 60 strings take 10 * 20 + 50 * 21 = 1250 bytes. At 1024 or fewer the writer would use
  // level 1 and the stream made here with level 6 would not match.
  ASSERT_GT(plain.size(), 1024u);
  // compressBound gives the largest size the result can have; compress2 replaces it with the real
  // one, to which the buffer is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  TBytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size()), 6), Z_OK);
  packed.resize(packedSize);
  const int32_t total = wire::TotalSizeFor(static_cast<int32_t>(packed.size()));
  TByteBuilder expected;
  expected.Header(total, 6, REQUEST_GETTABLENAMES, static_cast<int32_t>(packed.size())).Bytes(packed);
  expected.Zeros(static_cast<size_t>(total) - expected.Size());

  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_GETTABLENAMES);
  for (int i = 0; i < 60; ++i) writer.PackString("Buchung " + std::to_string(i) + " Raum A");
  writer.Finish({.SenderLevel = 6, .PeerVersion = KELVOR_ENGINE_VERSION});
  EXPECT_EQ(Written(writer), expected.Result());

  TMessageReader reader(Engine());
  ReadBack(reader, expected.Result());
  // On the wire this field held the packed size; Open has replaced it with the plain one.
  EXPECT_EQ(int32_t{reader.Header().ParamSize}, static_cast<int32_t>(plain.size()));
  for (int i = 0; i < 60; ++i) EXPECT_EQ(reader.UnpackString(), "Buchung " + std::to_string(i) + " Raum A");
}

// Enciphered: offsets 20 to the end in whole 8-byte blocks under the MD5
// digest of the password; the signature, the total size and the last 4 bytes
// stay plain.
TEST_F(WireFormatTest, AnEncipheredMessageLeavesTheFirst20AndLast4BytesPlain) {
  const TBytes plain = ConnectRequestBytes();
  TBytes expected = plain;
  // The test's own cipher takes the password as text, while the engine below is given its MD5
  // digest; equal bytes show that both arrive at the same key.
  TBlowfishCipher("quartzmingo").EncipherBuffer(expected.data() + 20, expected.size() - 20);
  // A total size is a multiple of 8, so 4 bytes are left over after the whole blocks. Here 44
  // bytes make five blocks, and the rest is the value of the client tag, which stays readable.
  ASSERT_EQ((expected.size() - 20) % 8, 4u);

  TMD5Digest digest;
  MD5String("quartzmingo", digest);
  TCipherState cipher = Engine().Hooks().CryptoInit(&digest, sizeof digest);
  TMessageWriter writer(Engine());
  PackConnectRequest(writer);
  writer.Finish({.Cipher = &cipher});
  const TBytes written = Written(writer);
  EXPECT_EQ(written, expected) << Hex(written);
  // The receiver has to know the signature and the total size before it can decipher anything.
  EXPECT_TRUE(std::equal(written.begin(), written.begin() + 20, plain.begin()));
  EXPECT_TRUE(std::equal(written.end() - 4, written.end(), plain.end() - 4));
  EXPECT_NE(written, plain);
  // The header kept for traces is the plain one.
  EXPECT_EQ(uint16_t{writer.Header().Code}, REQUEST_CONNECTPARAMS);

  // The cipher restarts with every message: a second one enciphers the same.
  TMessageWriter second(Engine());
  PackConnectRequest(second);
  second.Finish({.Cipher = &cipher});
  // Chaining carried over from the first message would change these bytes, and a reader that
  // missed one message could not read the next.
  EXPECT_EQ(Written(second), expected);

  TMessageReader reader(Engine());
  // The cipher state that wrote two messages also reads one, so it is not used up by either
  // direction.
  ReadBack(reader, written, &cipher);
  EXPECT_EQ(reader.UnpackValue<int64_t>(), 43100);
  EXPECT_EQ(reader.UnpackValue<uint8_t>(), 0);
  EXPECT_EQ(reader.UnpackString(), "WS014711");
}

TEST_F(WireFormatTest, CompressionComesBeforeEncipheringOnTheWayOut) {
  TMD5Digest digest;
  MD5String("anderes Kennwort", digest);
  TCipherState cipher = Engine().Hooks().CryptoInit(&digest, sizeof digest);
  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_GETTABLENAMES);
  const std::string text(3000, 'x');
  writer.PackString(text);
  writer.Finish({.SenderLevel = 9, .PeerVersion = KELVOR_ENGINE_VERSION, .Cipher = &cipher});
  // Enciphered bytes hardly compress, so 3000 equal characters come below 200 bytes only if they
  // were packed first.
  EXPECT_LT(writer.TotalSize(), 200);

  TMessageReader reader(Engine());
  // The reader goes the other way: it deciphers, then inflates.
  ReadBack(reader, Written(writer), &cipher);
  EXPECT_EQ(reader.UnpackString(), text);
}

TEST_F(WireFormatTest, AMessageArrivingInPiecesIsReadWhole) {
  const TBytes message = AppendRequestBytes();
  // Pieces of 16 and 20 bytes end exactly after the signature and after the total size, 1 and 7
  // split these fields, and 64 brings the header together with parameters.
  for (const int32_t chunk : {1, 7, 16, 20, 64}) {
    TMemoryChannel channel(message, chunk);
    TMessageReader reader(Engine());
    std::vector<int32_t> progress;
    TReceiveOptions options;
    options.Progress = [&](int32_t Done, int32_t) { progress.push_back(Done); };
    ASSERT_EQ(reader.Receive(channel, options), TReceiveResult::Received) << chunk;
    reader.Open(nullptr);
    EXPECT_EQ(reader.UnpackValue<int32_t>(), 7);
    // The last report counts the whole message, its padding included.
    EXPECT_EQ(progress.back(), 120);
  }
}

TEST_F(WireFormatTest, TheDefaultSignatureIsAcceptedByAnEngineWithAnotherOne) {
  const AnsiString saved = Engine().Signature();
  Engine().SetSignature("OTHER_SIG");
  TMessageReader reader(Engine());
  // These bytes carry the default signature, which the engine no longer has as its own.
  ReadBack(reader, ConnectRequestBytes());
  EXPECT_EQ(reader.Code(), REQUEST_CONNECTPARAMS);

  // Its own signature's digest heads what it writes, and is accepted.
  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_PING);
  writer.Finish({});
  const TBytes own = Written(writer);
  // Fixed bytes, so that a change in how the 16 header bytes come from the signature is noticed;
  // writer and reader alone would still agree with each other.
  const TBytes otherDigest = {0x5a, 0xa9, 0x28, 0x6f, 0x80, 0x6c, 0xe4, 0x62,
                              0x73, 0xfb, 0x00, 0x4f, 0x6e, 0xdc, 0x37, 0xb6};
  EXPECT_TRUE(std::equal(otherDigest.begin(), otherDigest.end(), own.begin()));
  ReadBack(reader, own);
  // With the old signature back, the message just accepted is neither the engine's own nor the
  // default. The same reader now refuses it, so the signature is looked up at each receive and not
  // kept from the reader's construction.
  Engine().SetSignature(saved);

  // A third digest is foreign: the message is bad.
  TMemoryChannel channel(own);
  EXPECT_EQ(reader.Receive(channel, {}), TReceiveResult::Bad);
}

TEST_F(WireFormatTest, TheSenderWritesInPiecesOfAtMost65536Bytes) {
  TMessageWriter writer(Engine());
  writer.Begin(REQUEST_PUTBLOB);
  const TBytes blob(200000, 0x5A);
  writer.Pack(blob.data(), static_cast<int32_t>(blob.size()));
  writer.Finish({});
  // 27 + 4 + 200000 = 200031 bytes, padded to 200032, need a fourth block of 65536.
  EXPECT_EQ(writer.BufferSize(), 4 * 65536);

  // Takes every piece as written and notes its size.
  struct TPieceChannel : TByteChannel {
    std::vector<int32_t> Pieces;
    TSocketWait WaitForData(uint32_t) override { return TSocketWait::Ready; }
    int32_t Read(void*, int32_t) override { return 0; }
    bool Write(const void*, int32_t Count) override {
      Pieces.push_back(Count);
      return true;
    }
    bool Connected() const override { return true; }
  } channel;
  ASSERT_TRUE(writer.Send(channel));
  // The last piece is the remaining 3424 bytes, not a full block: what the buffer holds beyond the
  // message is not sent.
  EXPECT_EQ(channel.Pieces, (std::vector<int32_t>{65536, 65536, 65536, 200032 - 3 * 65536}));

  // One large BLOB must not keep its memory for as long as the writer lives.
  writer.Shrink();
  EXPECT_EQ(writer.BufferSize(), 65536);
}

}  // namespace
}  // namespace wireformat_test
}  // namespace kelvor::wiretest

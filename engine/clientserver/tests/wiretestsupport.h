// What the wire tests share: an engine for the packer and reader, messages
// written out by hand as little-endian byte vectors, and a message read back
// off an in-memory channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor::wiretest {

using TBytes = std::vector<uint8_t>;

// MD5 of the default signature text "ZRZBVO_FBV", as it heads every message.
inline const TBytes kDefaultSignature = {0x90, 0x84, 0xf6, 0x93, 0xee, 0x7d, 0xa6, 0x05,
                                         0x52, 0x50, 0x1a, 0x52, 0xaa, 0xdc, 0x46, 0x2e};

// A message written out byte by byte.
class TByteBuilder {
 public:
  TByteBuilder& Bytes(const TBytes& Value) {
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
    return *this;
  }
  TByteBuilder& Byte(uint8_t Value) {
    FBytes.push_back(Value);
    return *this;
  }
  TByteBuilder& U16(uint16_t Value) { return Little(Value, 2); }
  TByteBuilder& I32(int32_t Value) { return Little(static_cast<uint32_t>(Value), 4); }
  TByteBuilder& I64(int64_t Value) { return Little(static_cast<uint64_t>(Value), 8); }
  TByteBuilder& Zeros(size_t Count) {
    FBytes.insert(FBytes.end(), Count, 0);
    return *this;
  }
  // A parameter: its 4-byte length, then its bytes.
  TByteBuilder& Param(const TBytes& Value) {
    I32(static_cast<int32_t>(Value.size()));
    return Bytes(Value);
  }
  TByteBuilder& StringParam(std::string_view Text) { return Param(TBytes(Text.begin(), Text.end())); }
  TByteBuilder& U8Param(uint8_t Value) { return I32(1).Byte(Value); }
  TByteBuilder& U16Param(uint16_t Value) { return I32(2).U16(Value); }
  TByteBuilder& I32Param(int32_t Value) { return I32(4).I32(Value); }
  TByteBuilder& I64Param(int64_t Value) { return I32(8).I64(Value); }

  // The 27-byte header with the default signature.
  TByteBuilder& Header(int32_t TotalSize, uint8_t Compression, uint16_t Code, int32_t ParamSize) {
    return Bytes(kDefaultSignature).I32(TotalSize).Byte(Compression).U16(Code).I32(ParamSize);
  }

  const TBytes& Result() const { return FBytes; }
  size_t Size() const { return FBytes.size(); }

 private:
  TByteBuilder& Little(uint64_t Value, int Width) {
    for (int i = 0; i < Width; ++i) FBytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
    return *this;
  }
  TBytes FBytes;
};

// A message of the given code around a parameter area, padded with zeros.
inline TBytes PlainMessage(uint16_t Code, const TBytes& Params) {
  const int32_t total = wire::TotalSizeFor(static_cast<int32_t>(Params.size()));
  TByteBuilder b;
  b.Header(total, 0, Code, static_cast<int32_t>(Params.size())).Bytes(Params);
  b.Zeros(static_cast<size_t>(total) - b.Size());
  return b.Result();
}

inline std::string Hex(const TBytes& Bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i != 0 && i % 16 == 0) text += '\n';
    text += kDigits[Bytes[i] >> 4];
    text += kDigits[Bytes[i] & 15];
    text += ' ';
  }
  return text;
}

inline TBytes Written(const TMessageWriter& Writer) {
  return TBytes(Writer.Data(), Writer.Data() + Writer.TotalSize());
}

// An engine (the process's one) with its default signature and password.
// Plain compressed with zlib at its best level, as a peer's compressed message carries it.
inline TBytes ZlibOf(const TBytes& Plain) {
  uLongf size = compressBound(static_cast<uLong>(Plain.size()));
  TBytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, Plain.data(), static_cast<uLong>(Plain.size()), 9), Z_OK);
  packed.resize(size);
  return packed;
}

class WireTest : public ::testing::Test {
 protected:
  TDataEngine& Engine() { return FUser.Engine(); }

  // Receives Bytes off an in-memory channel and opens them.
  void ReadBack(TMessageReader& Reader, const TBytes& Bytes, TCipherState* Cipher = nullptr) {
    TMemoryChannel channel(Bytes);
    ASSERT_EQ(Reader.Receive(channel, {}), TReceiveResult::Received);
    Reader.Open(Cipher);
  }

 private:
  TEngineInstanceUser FUser;
};

// The tests of the request layouts both ends share: the message a layout
// packs, and a reader opened on a message written out by hand.
class WireLayoutTest : public WireTest {
 protected:
  // The message of Code whose parameters Pack writes.
  TBytes Packed(uint16_t Code, const std::function<void(TMessageWriter&)>& Pack) {
    TMessageWriter writer(Engine());
    writer.Begin(Code);
    Pack(writer);
    writer.Finish({});
    return Written(writer);
  }
  // A reader opened on the message of Code around Params (the one reader
  // of the test: the next call replaces it).
  TMessageReader& Reader(uint16_t Code, const TBytes& Params) {
    FReader = std::make_unique<TMessageReader>(Engine());
    ReadBack(*FReader, PlainMessage(Code, Params));
    return *FReader;
  }
  TMessageReader& Reader(uint16_t Code, const TByteBuilder& Params) { return Reader(Code, Params.Result()); }

 private:
  std::unique_ptr<TMessageReader> FReader;
};

}  // namespace kelvor::wiretest

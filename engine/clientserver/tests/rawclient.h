// A client that speaks to the server with raw bytes on a socket: requests
// built by the packer (or by hand), replies read back by the reader. It knows
// the session requests' layouts and nothing of the engine's remote session,
// so the server is tested from outside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/blowfish.h"
#include "foundation/base/md5.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/os/sockets.h"
#include "clientserver/wire/bytechannel.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor::wiretest {

// One reply: its result code and, when received, the opened message.
struct TReply {
  bool Received = false;
  uint16_t Code = 0;
};

class TRawClient {
 public:
  // FromAddress: the client's own loopback address (127.x.y.z; empty: 127.0.0.1).
  TRawClient(TDataEngine& Engine, int32_t Port, const AnsiString& Password = {}, const AnsiString& FromAddress = {})
      : FEngine(Engine), FChannel(FSocket), FRequest(Engine), FReply(Engine) {
    FSocket.Connect("127.0.0.1", Port, FromAddress);
    TMD5Digest digest;
    MD5String(Password.empty() ? Engine.DefaultPassword() : Password, digest);
    FCipher = Engine.Hooks().CryptoInit(&digest, sizeof digest);
  }

  bool IsOpen() const { return FSocket.IsOpen(); }
  TMessageReader& Reply() { return FReply; }
  int32_t SessionID() const { return FSessionID; }

  // Sends bytes as they stand.
  bool SendBytes(const std::vector<uint8_t>& Bytes) {
    return FSocket.Send(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  }

  // Sends a request (packed by Pack), enciphered once the connection is.
  bool Send(uint16_t Code, const std::function<void(TMessageWriter&)>& Pack = {}) {
    FRequest.Begin(Code);
    if (Pack) Pack(FRequest);
    FRequest.Finish({.SenderLevel = FLevel, .PeerVersion = KELVOR_ENGINE_VERSION,
                     .Cipher = FEncrypted ? &FCipher : nullptr});
    return FRequest.Send(FChannel);
  }

  // Reads one reply (waiting at most TimeoutMs).
  TReply Receive(uint32_t TimeoutMs = 20000) {
    TReply reply;
    if (FReply.Receive(FChannel, {.TimeoutMs = TimeoutMs, .StallEndsReceive = true}) != TReceiveResult::Received)
      return reply;
    FReply.Open(FEncrypted ? &FCipher : nullptr);
    reply.Received = true;
    reply.Code = FReply.Code();
    return reply;
  }

  TReply Ask(uint16_t Code, const std::function<void(TMessageWriter&)>& Pack = {}) {
    if (!Send(Code, Pack)) return {};
    return Receive();
  }

  // True when the server closed the connection (within the wait).
  bool ClosedByServer(uint32_t TimeoutMs = 20000) {
    if (FSocket.WaitForData(TimeoutMs) != TSocketWait::Ready) return false;
    uint8_t byte;
    return FSocket.Receive(&byte, 1) <= 0;
  }

  // ---- Session requests ---------------------------------------------------------------

  TReply Connect(int64_t Version = KELVOR_ENGINE_VERSION, bool Encrypted = false,
                 const AnsiString& Process = "WS014711", uint32_t Tag = 0x5EC2E7) {
    const TReply reply = Ask(REQUEST_CONNECTPARAMS, [&](TMessageWriter& W) {
      W.PackValue<int64_t>(Version);
      W.PackValue<uint8_t>(Encrypted ? 1 : 0);
      W.PackString(Process);
      W.PackValue<uint32_t>(Tag);
    });
    if (reply.Received && reply.Code == 0) {
      FSessionID = FReply.UnpackValue<int32_t>();
      FServerVersion = FReply.UnpackValue<int64_t>();
      FEncrypted = Encrypted;
    }
    return reply;
  }

  TReply Reconnect(int32_t SessionID, const AnsiString& Process = "WS014711", uint32_t Tag = 0x5EC2E7,
                   bool Encrypted = false) {
    const TReply reply = Ask(REQUEST_RECONNECT, [&](TMessageWriter& W) {
      W.PackValue<int64_t>(KELVOR_ENGINE_VERSION);
      W.PackValue<int32_t>(SessionID);
      W.PackValue<uint8_t>(Encrypted ? 1 : 0);
      W.PackString(Process);
      W.PackValue<uint32_t>(Tag);
    });
    if (reply.Received && reply.Code == 0) {
      FSessionID = SessionID;
      FEncrypted = Encrypted;
    }
    return reply;
  }

  // The credential block: length-prefixed user and password, zero-filled to
  // a multiple of 8, enciphered whole.
  std::vector<uint8_t> CredentialBlock(const AnsiString& User, const AnsiString& Password) {
    std::vector<uint8_t> block;
    block.push_back(static_cast<uint8_t>(User.size()));
    block.insert(block.end(), User.begin(), User.end());
    block.push_back(static_cast<uint8_t>(Password.size()));
    block.insert(block.end(), Password.begin(), Password.end());
    block.resize((block.size() + 7) / 8 * 8, 0);
    FEngine.Hooks().Encrypt(FCipher, block.data(), block.size());
    return block;
  }

  TReply Login(const AnsiString& User, const AnsiString& Password) {
    const std::vector<uint8_t> block = CredentialBlock(User, Password);
    return Ask(REQUEST_LOGIN, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(static_cast<int32_t>(block.size()));
      W.Pack(block.data(), static_cast<int32_t>(block.size()));
    });
  }

  // Opens a database: its handle, or 0 with the reply's code in Code.
  int32_t OpenDatabase(const AnsiString& Name, uint16_t* Code = nullptr) {
    const TReply reply = Ask(REQUEST_OPENDATADIR, [&](TMessageWriter& W) {
      W.PackString(Name);
      W.PackValue<uint8_t>(0);
    });
    if (Code != nullptr) *Code = reply.Code;
    if (!reply.Received || reply.Code != 0) return 0;
    return FReply.UnpackValue<int32_t>();
  }

  TReply WithHandle(uint16_t Code, int32_t Handle) {
    return Ask(Code, [&](TMessageWriter& W) { W.PackValue<int32_t>(Handle); });
  }

 private:
  TDataEngine& FEngine;
  TSocket FSocket;
  TSocketChannel FChannel;
  TMessageWriter FRequest;
  TMessageReader FReply;
  TCipherState FCipher;
  bool FEncrypted = false;
  uint8_t FLevel = 0;
  int32_t FSessionID = 0;
  int64_t FServerVersion = 0;
};

}  // namespace kelvor::wiretest

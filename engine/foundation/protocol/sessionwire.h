// The layouts of setting up a connection, written down once: the remote
// session's link packs the connect, reconnect and login requests with the
// functions the server's connections read them with, and reads the reply to
// a connect with the function the server packs it with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/protocol/wirestream.h"

namespace kelvor {

// Connecting, and reconnecting to a session kept on the server:
//   engine version  int64, the client's
//   session id      int32, reconnect only: the session taken up again
//   encrypted       1 byte: the client enciphers its messages
//   process         text, the client's program as the server's log names it
//   tag             uint32
struct TWireConnect {
  int64_t Version = 0;
  int32_t SessionID = 0;
  bool Encrypted = false;
  AnsiString Process{};
  uint32_t Tag = 0;

  void Pack(TParamWriter& Writer, uint16_t Code) const;
  static TWireConnect Read(TParamReader& Reader, uint16_t Code);
};

// The reply to a connect:
//   session id      int32
//   engine version  int64, the server's
//   build number    int32, from wireversion::BuildNumber: the server packs
//                   it for a client that has it, the client reads it from
//                   a server that has it
struct TWireConnected {
  int32_t SessionID = 0;
  int64_t EngineVersion = 0;
  int32_t BuildNumber = 0;

  void Pack(TParamWriter& Writer, int64_t ClientVersion) const;
  static TWireConnected Read(TParamReader& Reader);
};

// Logging in:
//   size   int32, a multiple of 8 from 8 to kMaxBlock
//   block  the credentials enciphered with the session's key
// The block in clear: the user's name and the password, each a length byte
// and at most 255 characters, zero-filled to a multiple of 8 bytes.
namespace wirecredentials {
inline constexpr int32_t kMaxBlock = 512;
// The longest user name or password a length byte counts.
inline constexpr size_t kMaxCredentialLength = 255;

// The clear block of a user and a password, each cut at
// kMaxCredentialLength characters (the session link refuses longer ones
// before it builds a block).
std::vector<uint8_t> MakeBlock(std::string_view User, std::string_view Password);
// The user and password of a clear block; false when its lengths run past
// its end.
bool ParseBlock(std::span<const uint8_t> Block, AnsiString& User, AnsiString& Password);
void Pack(TParamWriter& Writer, std::span<const uint8_t> Block);
// A size out of bounds, or a block of another size than stated, is
// KELVOR_UNCOMPRESS.
std::vector<uint8_t> Read(TParamReader& Reader);
}  // namespace wirecredentials

}  // namespace kelvor

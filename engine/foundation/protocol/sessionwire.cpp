// Packing and reading the connection set-up's layouts.
#include "foundation/protocol/sessionwire.h"

#include <algorithm>
#include <cstring>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"

namespace kelvor {

// Carries the values exchanged while a connection is set up, and builds and takes apart the
// credentials block. The engine version leads the connect request, and the reply gives the
// server's version before the one field that depends on it. For a login, MakeBlock lays out the
// clear block and Pack sends a block as it is given; on the other side Read checks only the
// block's size, and ParseBlock interprets its contents. Enciphering and deciphering take place
// between those steps, outside these functions.
void TWireConnect::Pack(TParamWriter& Writer, uint16_t Code) const {
  wirestream::PutValue(Writer, Version);
  if (Code == REQUEST_RECONNECT) wirestream::PutValue(Writer, SessionID);
  wirestream::PutFlag(Writer, Encrypted);
  wirestream::PutText(Writer, Process);
  wirestream::PutValue(Writer, Tag);
}

// On a plain connect SessionID stays 0, as no value for it is in the request.
TWireConnect TWireConnect::Read(TParamReader& Reader, uint16_t Code) {
  TWireConnect connect;
  connect.Version = wirestream::GetValue<int64_t>(Reader);
  if (Code == REQUEST_RECONNECT) connect.SessionID = wirestream::GetValue<int32_t>(Reader);
  connect.Encrypted = wirestream::GetFlag(Reader);
  connect.Process = Reader.UnpackString();
  connect.Tag = wirestream::GetValue<uint32_t>(Reader);
  return connect;
}

void TWireConnected::Pack(TParamWriter& Writer, int64_t ClientVersion) const {
  wirestream::PutValue(Writer, SessionID);
  wirestream::PutValue(Writer, EngineVersion);
  if (PeerHas(ClientVersion, wireversion::BuildNumber)) wirestream::PutValue(Writer, BuildNumber);
}

TWireConnected TWireConnected::Read(TParamReader& Reader) {
  TWireConnected connected;
  connected.SessionID = wirestream::GetValue<int32_t>(Reader);
  connected.EngineVersion = wirestream::GetValue<int64_t>(Reader);
  // The version tested is the one read just above, so EngineVersion must be read before this
  // point. Without the field BuildNumber stays 0.
  if (PeerHas(connected.EngineVersion, wireversion::BuildNumber))
    connected.BuildNumber = wirestream::GetValue<int32_t>(Reader);
  return connected;
}

namespace wirecredentials {

std::vector<uint8_t> MakeBlock(std::string_view User, std::string_view Password) {
  User = User.substr(0, kMaxCredentialLength);
  Password = Password.substr(0, kMaxCredentialLength);
  // Two length bytes are added and the sum is rounded up to a multiple of 8. A 3-character user
  // and a 6-character password need 11 bytes and get 16: lengths at offsets 0 and 4, text at 1 to
  // 3 and 5 to 10, zeros after that. Two names of 255 give 512, which is just kMaxBlock.
  std::vector<uint8_t> block((User.size() + Password.size() + 2 + 7) / 8 * 8, 0);
  block[0] = static_cast<uint8_t>(User.size());
  std::memcpy(block.data() + 1, User.data(), User.size());
  block[1 + User.size()] = static_cast<uint8_t>(Password.size());
  std::memcpy(block.data() + 2 + User.size(), Password.data(), Password.size());
  return block;
}

// User and Password are assigned only once both lengths have passed, so a false result leaves them
// as they were. Bytes after the password are ignored.
bool ParseBlock(std::span<const uint8_t> Block, AnsiString& User, AnsiString& Password) {
  if (Block.size() < 2) return false;
  const size_t userLength = Block[0];
  // This also makes the read of the password's length byte below valid: in a block of 8 a user
  // length of 6 puts it at offset 7, the last byte, while 7 is turned down.
  if (userLength + 2 > Block.size()) return false;
  const size_t passwordLength = Block[1 + userLength];
  if (userLength + passwordLength + 2 > Block.size()) return false;
  User.assign(reinterpret_cast<const char*>(Block.data() + 1), userLength);
  Password.assign(reinterpret_cast<const char*>(Block.data() + 2 + userLength), passwordLength);
  return true;
}

void Pack(TParamWriter& Writer, std::span<const uint8_t> Block) { wirestream::PutSized(Writer, Block); }

std::vector<uint8_t> Read(TParamReader& Reader) {
  const auto size = wirestream::GetValue<int32_t>(Reader);
  std::vector<uint8_t> block = Reader.UnpackBytes();
  if (size <= 0 || size > kMaxBlock || size % 8 != 0 || static_cast<int32_t>(block.size()) != size)
    Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  return block;
}

}  // namespace wirecredentials

}  // namespace kelvor

// The typed values of a parameter area, and the reader over a kept area.
#include "foundation/protocol/wirestream.h"

#include <cstring>
#include <utility>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor {

namespace wirestream {

// Builds counted lists and sized byte runs out of single length-prefixed values, and reads such
// values back from bytes already in memory. Each Get mirrors a Put, so values must be taken in the
// order they were put. In the span reader every unpack goes through Next, which checks the prefix
// and advances FPos.
void RaiseNotCarried(TDataEngine& Engine, uint16_t ErrorCode, const TErrorContext& Context) {
  Engine.RaiseError(ErrorCode, Context);
}

void PutNames(TParamWriter& Writer, const std::vector<AnsiString>& Names) {
  PutValue<int32_t>(Writer, static_cast<int32_t>(Names.size()));
  for (const AnsiString& name : Names) PutText(Writer, name);
}

void PutSized(TParamWriter& Writer, std::span<const uint8_t> Bytes) {
  PutValue(Writer, static_cast<int32_t>(Bytes.size()));
  PutBytes(Writer, Bytes);
}

void GetExact(TParamReader& Reader, std::span<uint8_t> Buffer) {
  // Unpack itself refuses a longer value; this comparison catches a shorter one, which GetValue
  // would accept.
  if (static_cast<size_t>(Reader.Unpack(Buffer.data(), static_cast<int32_t>(Buffer.size()))) != Buffer.size())
    Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
}

int32_t GetCount(TParamReader& Reader, int32_t ItemBytes) {
  const auto count = GetValue<int32_t>(Reader);
  // With 10 bytes left and ItemBytes 4, 10 / 4 gives 2, so a count of 3 is refused before GetNames
  // sizes its vector by it.
  if (count < 0 || count > Reader.RemainingSize() / ItemBytes) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  return count;
}

std::vector<AnsiString> GetNames(TParamReader& Reader) {
  std::vector<AnsiString> names(static_cast<size_t>(GetCount(Reader)));
  for (AnsiString& name : names) name = Reader.UnpackString();
  return names;
}

std::vector<uint8_t> GetSized(TParamReader& Reader) {
  const auto size = GetValue<int32_t>(Reader);
  if (size < 0) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  std::vector<uint8_t> bytes = Reader.UnpackBytes();
  // The size travels twice, as its own value and as the prefix of the bytes; the two must agree.
  if (std::cmp_not_equal(bytes.size(), size)) Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  return bytes;
}

}  // namespace wirestream

std::span<const uint8_t> TSpanParamReader::Next() {
  // Stays -1 when fewer than four bytes are left, so a cut-off prefix fails the same test as a
  // negative length.
  int32_t length = -1;
  if (FArea.size() - FPos >= sizeof length) std::memcpy(&length, FArea.data() + FPos, sizeof length);
  if (length < 0 || FArea.size() - FPos - sizeof length < static_cast<size_t>(length))
    FEngine.RaiseError(KELVOR_UNCOMPRESS);
  const std::span<const uint8_t> value = FArea.subspan(FPos + sizeof length, static_cast<size_t>(length));
  FPos += sizeof length + value.size();
  return value;
}

int32_t TSpanParamReader::Unpack(void* Buffer, int32_t Capacity) {
  const size_t start = FPos;
  const std::span<const uint8_t> value = Next();
  if (value.size() > static_cast<size_t>(Capacity)) {
    // Next has already moved past the value; stepping back leaves it unread when the error is
    // raised.
    FPos = start;
    FEngine.RaiseError(KELVOR_UNCOMPRESS);
  }
  if (!value.empty()) std::memcpy(Buffer, value.data(), value.size());
  return static_cast<int32_t>(value.size());
}

std::vector<uint8_t> TSpanParamReader::UnpackBytes() {
  const std::span<const uint8_t> value = Next();
  return {value.begin(), value.end()};
}

AnsiString TSpanParamReader::UnpackString() {
  const std::span<const uint8_t> value = Next();
  return {reinterpret_cast<const char*>(value.data()), value.size()};
}

}  // namespace kelvor

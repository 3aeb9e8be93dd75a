// The two ends of a message's parameter area as the protocol's layouts see
// them: a writer that appends one length-prefixed value per call and a reader
// that takes them back in order. A message being built or read on either
// side of a connection is both kinds (the server's packer and reader, a
// remote session's request), so one layout function serves the client and
// the server alike.
//
// Every value travels as a signed 32-bit length and that many bytes. A
// reader refuses a value longer than its destination and a length past the
// end of the area with KELVOR_UNCOMPRESS; a fixed-width value sent shorter is
// zero-extended.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"

namespace kelvor {

class TDataEngine;

class TParamWriter {
 public:
  virtual void Pack(const void* Bytes, int32_t Count) = 0;

 protected:
  ~TParamWriter() = default;
};

class TParamReader {
 public:
  virtual TDataEngine& DataEngine() const = 0;
  // The next value into Buffer (at most Capacity bytes); its length.
  virtual int32_t Unpack(void* Buffer, int32_t Capacity) = 0;
  virtual std::vector<uint8_t> UnpackBytes() = 0;
  virtual AnsiString UnpackString() = 0;
  // Bytes of the parameter area not read yet.
  virtual int32_t RemainingSize() const = 0;

 protected:
  ~TParamReader() = default;
};

namespace wirestream {

// Raises ErrorCode with Context through Engine (Narrowed's refusal).
[[noreturn]] void RaiseNotCarried(TDataEngine& Engine, uint16_t ErrorCode, const TErrorContext& Context);

// A count or length a sender puts into a field of the request narrower than
// its own value (a 16-bit partial length, an 8-bit index count): the value
// when the field holds it, else the sender's own error for that argument,
// raised before anything is sent. A value is never cut to fit: the peer
// would act on another one.
template <class TNarrow, class TWide>
TNarrow Narrowed(TWide Value, TDataEngine& Engine, uint16_t ErrorCode, const TErrorContext& Context = {}) {
  static_assert(std::is_integral_v<TNarrow> && std::is_integral_v<TWide>);
  if (!std::in_range<TNarrow>(Value)) RaiseNotCarried(Engine, ErrorCode, Context);
  return static_cast<TNarrow>(Value);
}

// A value in its own width (integers, doubles, fixed records).
template <class T>
void PutValue(TParamWriter& Writer, const T& Value) {
  static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
  Writer.Pack(&Value, static_cast<int32_t>(sizeof(T)));
}
// A flag: one byte, 1 or 0.
inline void PutFlag(TParamWriter& Writer, bool Value) { PutValue<uint8_t>(Writer, Value ? 1 : 0); }
inline void PutText(TParamWriter& Writer, std::string_view Text) {
  Writer.Pack(Text.data(), static_cast<int32_t>(Text.size()));
}
inline void PutBytes(TParamWriter& Writer, std::span<const uint8_t> Bytes) {
  Writer.Pack(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}
// A count, then each name as a text.
void PutNames(TParamWriter& Writer, const std::vector<AnsiString>& Names);
// Bytes with their size ahead: the size as an int32, then the bytes as one
// value (an empty one too).
void PutSized(TParamWriter& Writer, std::span<const uint8_t> Bytes);

template <class T>
T GetValue(TParamReader& Reader) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};
  Reader.Unpack(&value, static_cast<int32_t>(sizeof(T)));
  return value;
}
// Any byte but 0 is true.
inline bool GetFlag(TParamReader& Reader) { return GetValue<uint8_t>(Reader) != 0; }
// A value of exactly Buffer's size; another length is KELVOR_UNCOMPRESS.
void GetExact(TParamReader& Reader, std::span<uint8_t> Buffer);
// The same for a fixed record (a definition, an array of numbers).
template <class T>
void GetExact(TParamReader& Reader, T& Value) {
  static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
  GetExact(Reader, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&Value), sizeof(T)));
}
// A 4-byte count of items that follow, each at least ItemBytes bytes on the
// wire (length prefix included): a negative count, or one the bytes left
// cannot hold, is KELVOR_UNCOMPRESS.
int32_t GetCount(TParamReader& Reader, int32_t ItemBytes = 4);
// What PutNames wrote.
std::vector<AnsiString> GetNames(TParamReader& Reader);
// What PutSized wrote: a negative size, or bytes of another size than
// stated, is KELVOR_UNCOMPRESS.
std::vector<uint8_t> GetSized(TParamReader& Reader);

}  // namespace wirestream

// A reader over a parameter area kept aside (a reply whose values are read
// out of order).
class TSpanParamReader final : public TParamReader {
 public:
  TSpanParamReader(TDataEngine& Engine, std::span<const uint8_t> Area) : FEngine(Engine), FArea(Area) {}

  TDataEngine& DataEngine() const override { return FEngine; }
  int32_t Unpack(void* Buffer, int32_t Capacity) override;
  std::vector<uint8_t> UnpackBytes() override;
  AnsiString UnpackString() override;
  int32_t RemainingSize() const override { return static_cast<int32_t>(FArea.size() - FPos); }
  // Bytes read so far.
  size_t Position() const { return FPos; }

 private:
  // The next value's bytes, checked against the bytes left; the position
  // moves past it.
  std::span<const uint8_t> Next();

  TDataEngine& FEngine;
  std::span<const uint8_t> FArea;
  size_t FPos = 0;
};

}  // namespace kelvor

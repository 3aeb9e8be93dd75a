// The engine's hooks and their built-ins: Blowfish behind the cipher hooks,
// zlib behind the compression hooks, the full-text filters, the custom function
// table and the record-change notifications.
#include "foundation/engine/hooks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "foundation/base/blowfish.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace {

// The header states the state size as a plain number, and CryptoInit allocates exactly that many
// bytes for a TBlowfishContext. If the context ever changes size, the build stops here instead of
// BlowfishInit writing past the block.
static_assert(sizeof(TBlowfishContext) == TEngineHooks::BuiltInCipherStateSize);

// Gives the typed view of a state for the built-in cipher steps. EncryptBlock, DecryptBlock and
// CryptoReset go through it whenever their own hook is off, so a state made by a CryptoInit hook
// needs the other three cipher hooks set as well, or the call ends in logic_error.
TBlowfishContext& BlowfishState(const TCipherState& Data) {
  // A state made by a hook that has since been switched off has no Blowfish
  // context behind it; using it as one would run past its end.
  if (!Data.BuiltIn())
    throw std::logic_error("cipher state made by a hook used without that hook");
  return *static_cast<TBlowfishContext*>(Data.Data());
}

// Takes over a block a hook returned: bounds its size and copies it out.
std::vector<uint8_t> TakeHookOutput(void* OutBuffer, int32_t OutBytes, int64_t MaxOutBytes) {
  // Ownership is taken before the checks, so the block is freed on every way out, including the
  // length_error below and a failed allocation of the copy.
  const THookResult owned(OutBuffer);
  // A null block is accepted only with a size of 0, which gives an empty vector. The negative test
  // must stay, because the size is used as a pointer offset below.
  if (OutBytes < 0 || OutBytes > MaxOutBytes || (OutBytes > 0 && OutBuffer == nullptr))
    throw std::length_error("hook output out of bounds");
  const auto* bytes = static_cast<const uint8_t*>(OutBuffer);
  return std::vector<uint8_t>(bytes, bytes + OutBytes);
}

// A zlib stream that ends with its scope.
struct TInflateStream {
  z_stream Stream{};
  TInflateStream() {
    if (inflateInit(&Stream) != Z_OK) throw std::runtime_error("inflateInit failed");
  }
  // Runs only when inflateInit succeeded, since a constructor that throws leaves no object to
  // destroy. ZlibDecompress can therefore throw from any point of its loop without leaking zlib's
  // internal state.
  ~TInflateStream() { inflateEnd(&Stream); }
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;
};

std::vector<uint8_t> ZlibCompress(const void* InBuffer, int32_t InBytes, uint8_t Level) {
  // Stands in for the input when InBytes is 0, where InBuffer may be null, so zlib gets a valid
  // pointer. No byte of it is read as data, and the result is still a complete zlib stream that
  // inflates to nothing.
  static const uint8_t kEmpty = 0;
  const auto* source = InBytes == 0 ? &kEmpty : static_cast<const Bytef*>(InBuffer);
  // compressBound gives the worst-case size for this input length, so one compress2 call is enough
  // and no growing loop is needed.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(InBytes)));
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, which the
  // resize below uses. A Level above 9 is refused by compress2 and ends in the exception.
  uLongf outBytes = out.size();
  if (compress2(out.data(), &outBytes, source, static_cast<uLong>(InBytes), Level) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(outBytes);
  return out;
}

// Inflates one RFC 1950 stream, never producing more than MaxOutBytes bytes.
// Bytes after the end of the stream are ignored.
std::vector<uint8_t> ZlibDecompress(const void* InBuffer, int32_t InBytes, int32_t MaxOutBytes) {
  static const uint8_t kEmpty = 0;
  TInflateStream inflater;
  z_stream& s = inflater.Stream;
  s.next_in = const_cast<Bytef*>(InBytes == 0 ? &kEmpty : static_cast<const Bytef*>(InBuffer));
  s.avail_in = static_cast<uInt>(InBytes);
  // One byte of room beyond the limit tells an output that is too large.
  const size_t limit = static_cast<size_t>(MaxOutBytes) + 1;
  std::vector<uint8_t> out;
  size_t total = 0;
  for (;;) {
    // The buffer grows only once it is full. With InBytes 100 and MaxOutBytes 10000 the sizes are
    // 1024, 2048, 4096, 8192 and then 10001, the limit. An output of exactly 10000 bytes leaves
    // the extra byte unused and passes; a full buffer of 10001 bytes without the end of the stream
    // is refused here.
    if (total == out.size()) {
      if (out.size() >= limit) throw std::length_error("inflated output beyond the expected size");
      const size_t wanted = std::max<size_t>({out.size() * 2, size_t{4} * static_cast<size_t>(InBytes), 1024});
      out.resize(std::min(limit, wanted));
    }
    // Set again on each pass because the resize may have moved the buffer; a pointer kept from the
    // pass before could refer to freed memory.
    s.next_out = out.data() + total;
    s.avail_out = static_cast<uInt>(out.size() - total);
    const int result = inflate(&s, Z_NO_FLUSH);
    total = out.size() - s.avail_out;
    // Only the end marker of the stream leaves the loop normally. Input that stops early first
    // gives Z_OK, then Z_BUF_ERROR with room left on the next pass, and fails below; an input of 0
    // bytes fails the same way.
    if (result == Z_STREAM_END) break;
    // Z_BUF_ERROR with room left means the input ended inside the stream.
    if (result != Z_OK && !(result == Z_BUF_ERROR && s.avail_out == 0))
      throw std::runtime_error("inflate failed");
  }
  // Catches the case the check in the loop cannot see: the stream ends in the same call that fills
  // the extra byte, so total is MaxOutBytes + 1.
  if (total > static_cast<size_t>(MaxOutBytes)) throw std::length_error("inflated output beyond the expected size");
  out.resize(total);
  return out;
}

// Runs a host handler with the session marked as inside the engine.
template <class TCall>
void CallInsideEngine(TInsideEngineSession* DataSession, TCall&& Call) {
  if (DataSession == nullptr) {
    Call();
    return;
  }
  // Notifications can nest: a handler may make an engine call that fires another one. The inner
  // call then finds the flag already true and must leave it so, because the outer handler is still
  // running; only the outermost call clears it.
  const bool wasInside = DataSession->InsideEngine();
  DataSession->SetInsideEngine(true);
  TScopedRelease leave([DataSession] { DataSession->SetInsideEngine(false); }, !wasInside);
  Call();
  leave.Release();
}

}  // namespace

// ---- Function definitions ---------------------------------------------------------

void TFunctionDefinition::SetName(std::string_view Value) {
  const size_t length = std::min<size_t>(Value.size(), KELVOR_MAX_FUNCTION_NAME);
  // The length byte can hold any cut length, as the maximum is 128. Bytes behind a shorter name
  // keep their old content, so readers must go by the length and not look for a terminator.
  FunctionName[0] = static_cast<uint8_t>(length);
  std::memcpy(FunctionName + 1, Value.data(), length);
}

// ---- Cipher state -----------------------------------------------------------------

TCipherState::TCipherState(TCipherState&& Other) noexcept
    : FData(Other.FData), FSize(Other.FSize), FBuiltIn(Other.FBuiltIn) {
  // The source is emptied so that its destructor does not wipe and free the block that now belongs
  // to this object.
  Other.FData = nullptr;
  Other.FSize = 0;
  Other.FBuiltIn = false;
}

TCipherState& TCipherState::operator=(TCipherState&& Other) noexcept {
  // Without this test a self-move would wipe and free the state and then keep the emptied fields.
  if (this != &Other) {
    Free();
    FData = Other.FData;
    FSize = Other.FSize;
    FBuiltIn = Other.FBuiltIn;
    Other.FData = nullptr;
    Other.FSize = 0;
    Other.FBuiltIn = false;
  }
  return *this;
}

void TCipherState::Free() noexcept {
  if (FData != nullptr) {
    // The wipe must come before the free, while the block is still ours. The size may come from a
    // hook, and a negative one cast to size_t would become a huge length, hence the test.
    if (FSize > 0) WipeBytes(FData, static_cast<size_t>(FSize));
    std::free(FData);
  }
  FData = nullptr;
  FSize = 0;
  FBuiltIn = false;
}

// ---- Cipher -------------------------------------------------------------------------

TCipherState TEngineHooks::CryptoInit(const void* Key, int32_t KeyLen) const {
  if (FCryptoInit) {
    void* data = nullptr;
    int32_t dataBytes = 0;
    FCryptoInit.Routine(FCryptoInit.ClientData, Key, KeyLen, data, dataBytes);
    return TCipherState(data, dataBytes, false);
  }
  // Allocated with calloc, not new, because TCipherState releases built-in and hook blocks alike
  // with std::free.
  void* block = std::calloc(1, BuiltInCipherStateSize);
  if (block == nullptr) throw std::bad_alloc();
  // The state owns the block before the key schedule is written, so an exception from BlowfishInit
  // would still wipe and free it.
  TCipherState state(block, BuiltInCipherStateSize, true);
  BlowfishInit(*static_cast<TBlowfishContext*>(block), Key, KeyLen);
  return state;
}

// The built-in step moves the chain in Data forward, so the result depends on the blocks ciphered
// since the last CryptoReset. Decryption has to take the blocks in the same order from the same
// starting point. One state must not serve two threads at once, even though the method is const.
void TEngineHooks::EncryptBlock(TCipherState& Data, void* BlockBuffer) const {
  if (FEncryptBlock)
    FEncryptBlock.Routine(FEncryptBlock.ClientData, Data.Data(), BlockBuffer);
  else
    BlowfishCBCEncrypt(BlowfishState(Data), BlockBuffer, BlockBuffer);
}

void TEngineHooks::DecryptBlock(TCipherState& Data, void* BlockBuffer) const {
  if (FDecryptBlock)
    FDecryptBlock.Routine(FDecryptBlock.ClientData, Data.Data(), BlockBuffer);
  else
    BlowfishCBCDecrypt(BlowfishState(Data), BlockBuffer, BlockBuffer);
}

void TEngineHooks::CryptoReset(TCipherState& Data) const {
  if (FCryptoReset)
    FCryptoReset.Routine(FCryptoReset.ClientData, Data.Data());
  else
    BlowfishReset(BlowfishState(Data));
}

// A buffer of 20 bytes has bytes 0 to 15 ciphered as two chained blocks and bytes 16 to 19 left in
// clear. A buffer shorter than 8 bytes is not changed at all.
void TEngineHooks::Encrypt(TCipherState& Data, void* Buffer, size_t BufferSize) const {
  CipherBufferBlocks(
      Buffer, BufferSize, [&](uint8_t* Block) { EncryptBlock(Data, Block); }, [&] { CryptoReset(Data); });
}

void TEngineHooks::Decrypt(TCipherState& Data, void* Buffer, size_t BufferSize) const {
  CipherBufferBlocks(
      Buffer, BufferSize, [&](uint8_t* Block) { DecryptBlock(Data, Block); }, [&] { CryptoReset(Data); });
}

// ---- Compression --------------------------------------------------------------------

std::vector<uint8_t> TEngineHooks::Compress(const void* InBuffer, int32_t InBytes, uint8_t Level) const {
  try {
    if (InBytes < 0 || (InBytes > 0 && InBuffer == nullptr)) throw std::invalid_argument("bad input buffer");
    if (FCompress) {
      void* outBuffer = nullptr;
      int32_t outBytes = 0;
      FCompress.Routine(FCompress.ClientData, InBuffer, InBytes, Level, outBuffer, outBytes);
      return TakeHookOutput(outBuffer, outBytes, std::numeric_limits<int32_t>::max());
    }
    return ZlibCompress(InBuffer, InBytes, Level);
  } catch (...) {
    // Every exception ends up here, whether from the argument check, the hook, zlib or a failed
    // allocation, and its own text is dropped. No return follows, so the method relies on Raise
    // throwing.
    FErrors.Raise(KELVOR_COMPRESS, {});
  }
}

std::vector<uint8_t> TEngineHooks::Decompress(const void* InBuffer, int32_t InBytes, int32_t MaxOutBytes) const {
  try {
    if (InBytes < 0 || (InBytes > 0 && InBuffer == nullptr) || MaxOutBytes < 0)
      throw std::invalid_argument("bad input buffer");
    if (FDecompress) {
      void* outBuffer = nullptr;
      int32_t outBytes = 0;
      FDecompress.Routine(FDecompress.ClientData, InBuffer, InBytes, outBuffer, outBytes);
      // The hook is not told MaxOutBytes, so the limit is applied only after it has built its
      // whole output. The built-in path stops inflating as soon as the limit is passed.
      return TakeHookOutput(outBuffer, outBytes, MaxOutBytes);
    }
    return ZlibDecompress(InBuffer, InBytes, MaxOutBytes);
  } catch (...) {
    FErrors.Raise(KELVOR_UNCOMPRESS, {});
  }
}

// ---- Full-text filters ----------------------------------------------------------------

TTextIndexFilterResult TEngineHooks::TextIndexFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                                     std::string_view Text) const {
  TTextIndexFilterResult result(Text);
  if (!FTextIndexFilter) return result;
  try {
    // The hook works on a copy that is stored in the result only after it returns. Text it had
    // half changed before raising is thus discarded, and the result still refers to the untouched
    // input.
    AnsiString textToIndex(Text);
    FTextIndexFilter.Routine(FTextIndexFilter.ClientData, TableName, FieldName, textToIndex);
    result.FFiltered = std::move(textToIndex);
  } catch (...) {
    // A failing filter indexes the text as it is.
  }
  return result;
}

void TEngineHooks::TextIndexTokenFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                        const AnsiString& TextIndexToken, bool& Include) const {
  if (!FTextIndexTokenFilter) {
    Include = true;
    return;
  }
  try {
    FTextIndexTokenFilter.Routine(FTextIndexTokenFilter.ClientData, TableName, FieldName, TextIndexToken, Include);
  } catch (...) {
    // The hook may have set Include to false before it raised, so the value is set again; a
    // failing filter never drops a word from the index.
    Include = true;
  }
}

// ---- Custom functions -----------------------------------------------------------------

void TEngineHooks::LoadFunctionDefinitions() {
  // The old table goes first, so it is empty while the hook runs and stays empty if the hook is
  // off or raises. Pointers from the two lookup methods end here.
  FreeFunctionDefinitions();
  if (!FGetCustomFunctions) return;
  std::vector<TFunctionDefinition> table(KELVOR_MAX_FUNCTIONS);  // zero-filled
  uint16_t count = 0;
  FGetCustomFunctions.Routine(FGetCustomFunctions.ClientData, count, table.data(), KELVOR_MAX_FUNCTIONS);
  // The count comes from the host and is not trusted: a reported 2000 becomes 1023, the number of
  // entries that really exist.
  table.resize(std::min<size_t>(count, KELVOR_MAX_FUNCTIONS));
  for (TFunctionDefinition& definition : table) {
    // Name() takes its length from this byte. A value of 200 would make it read past the 128
    // characters into the result type and parameter fields.
    definition.FunctionName[0] = std::min<uint8_t>(definition.FunctionName[0], KELVOR_MAX_FUNCTION_NAME);
    definition.ParamCount = std::min<uint8_t>(definition.ParamCount, KELVOR_MAX_FUNCTION_PARAMS);
  }
  // The work table takes 1023 times 260 bytes, about 260 KB; with 10 functions only 2600 bytes
  // need to be kept.
  table.shrink_to_fit();
  FFunctionDefinitions = std::move(table);
  // A second step after the one in FreeFunctionDefinitions, so that anything read while the table
  // was empty, for instance during the hook call, is also stale once the new definitions are in.
  ++FFunctionsStamp;
}

void TEngineHooks::FreeFunctionDefinitions() noexcept {
  ++FFunctionsStamp;
  FFunctionDefinitions.clear();
  FFunctionDefinitions.shrink_to_fit();
}

const TFunctionDefinition* TEngineHooks::GetFunctionDefinitionByPos(int32_t FunctionIndex) const {
  // The test for values below 1 comes first, because a negative index cast to size_t would be
  // meaningless. Position 1 is element 0 of the vector.
  if (FunctionIndex < 1 || static_cast<size_t>(FunctionIndex) > FFunctionDefinitions.size()) return nullptr;
  return &FFunctionDefinitions[static_cast<size_t>(FunctionIndex) - 1];
}

const TFunctionDefinition* TEngineHooks::GetFunctionDefinitionByName(std::string_view NameOfFunction) const {
  // A linear search in the order the host filled the table. When two names differ only in case the
  // first one wins, and the later one can be reached only by its position.
  for (const TFunctionDefinition& definition : FFunctionDefinitions)
    if (CompareTextAnsi(definition.Name(), NameOfFunction) == 0) return &definition;
  return nullptr;
}

void TEngineHooks::CustomFunction(const AnsiString& FunctionName, int32_t ParamCount,
                                  TFieldDefinition* const* ParamDefinitions, int32_t MaxParams, uint8_t* ParamValues,
                                  uint8_t ResultType, uint8_t ResultSubType, int32_t& ResultSize,
                                  THookResult& Result) const {
  // Frees a value left over from an earlier call even when no hook is set. ResultSize is not
  // touched here, so without a hook it keeps the caller's value and only the empty Result tells
  // that there is none.
  Result.reset();
  if (!FCustomFunction) return;
  void* result = nullptr;
  FCustomFunction.Routine(FCustomFunction.ClientData, FunctionName, ParamCount, ParamDefinitions, MaxParams,
                          ParamValues, ResultType, ResultSubType, ResultSize, result);
  // The hook fills a raw pointer, as a unique_ptr cannot be passed as void*&; ownership passes to
  // the caller's Result only once the hook has returned.
  Result.reset(result);
}

// ---- Record-change notifications ------------------------------------------------------

void TEngineHooks::Trigger(uint8_t TriggerType, TInsideEngineSession* DataSession, TDataDirectory* DataDirectory,
                           TDataCursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                           const uint8_t* OldRecordBuffer) const {
  if (!FTrigger) return;
  CallInsideEngine(DataSession, [&] {
    FTrigger.Routine(FTrigger.ClientData, TriggerType, DataSession, DataDirectory, DataCursor, RecordNumber,
                     RecordBuffer, OldRecordBuffer);
  });
}

void TEngineHooks::Error(uint8_t ErrorType, TInsideEngineSession* DataSession, TDataDirectory* DataDirectory,
                         TDataCursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                         const std::exception& E, uint8_t& Response) const {
  // Without a hook Response keeps the answer the cursor preset, so that preset decides what
  // happens to the failed operation.
  if (!FError) return;
  CallInsideEngine(DataSession, [&] {
    FError.Routine(FError.ClientData, ErrorType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer,
                   E, Response);
  });
}

}  // namespace kelvor

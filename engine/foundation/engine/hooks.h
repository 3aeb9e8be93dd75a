// The engine's hooks: services the host may replace or watch, each a pair of a
// routine and the host's client data, held by the engine object. Without a hook
// the engine uses its built-ins (Blowfish for the cipher, zlib for compression)
// or does nothing. Also the table of custom function definitions that the host
// announces through its get-functions hook.
//
// Hook pairs are set before the engine is used and read without a lock; a hook
// may be called from any thread that uses the engine. Memory a hook hands back
// (cipher state, compressed output, custom function result) is allocated with
// std::malloc; the engine takes it over and frees it with std::free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"

namespace kelvor {

struct TFieldDefinition;  // a field's definition record, with the data file
class TDataDirectory;
class TDataCursor;
class TErrorRecord;

// ---- Custom function definitions --------------------------------------------------

inline constexpr int32_t KELVOR_MAX_FUNCTIONS = 1023;
inline constexpr int32_t KELVOR_MAX_FUNCTION_NAME = 128;
inline constexpr int32_t KELVOR_MAX_FUNCTION_PARAMS = 64;

// One custom function as the host announces it (260 bytes, all single bytes):
//   offset   0  FunctionName      1 + 128  length byte, then up to 128 characters
//   offset 129  ResultType        1        field type code of the result
//   offset 130  ResultSubType     1        subtype of the result
//   offset 131  ParamCount        1        number of parameters, at most 64
//   offset 132  ParamDefinitions  64 x 2   per parameter: type code, subtype
struct TFunctionParamDefinition {
  uint8_t DataType;
  uint8_t SubType;
};
struct TFunctionDefinition {
  uint8_t FunctionName[1 + KELVOR_MAX_FUNCTION_NAME];
  uint8_t ResultType;
  uint8_t ResultSubType;
  uint8_t ParamCount;
  TFunctionParamDefinition ParamDefinitions[KELVOR_MAX_FUNCTION_PARAMS];

  // The name held by the record.
  std::string_view Name() const {
    return {reinterpret_cast<const char*>(FunctionName + 1), FunctionName[0]};
  }
  // Stores `Value`, cut to 128 characters.
  void SetName(std::string_view Value);
};
static_assert(sizeof(TFunctionParamDefinition) == 2);
static_assert(sizeof(TFunctionDefinition) == 260);
static_assert(offsetof(TFunctionDefinition, ResultType) == 129);
static_assert(offsetof(TFunctionDefinition, ParamCount) == 131);
static_assert(offsetof(TFunctionDefinition, ParamDefinitions) == 132);

// ---- Trigger and error notifications ------------------------------------------------

// What the trigger and error notifications need of the session they run for;
// the engine's session class implements it. While InsideEngine is true the
// session keeps its password callback aside and is not treated as a server
// session, so engine calls that the host's handler makes run as the host's own.
class TInsideEngineSession {
 public:
  virtual bool InsideEngine() const = 0;
  virtual void SetInsideEngine(bool Value) = 0;

 protected:
  ~TInsideEngineSession() = default;
};

// Trigger types.
enum : uint8_t {
  ttBeforeInsert = 0,
  ttAfterInsert = 1,
  ttBeforeUpdate = 2,
  ttAfterUpdate = 3,
  ttBeforeDelete = 4,
  ttAfterDelete = 5,
};
// Error types of the error notification (2 is not used).
enum : uint8_t {
  etInsert = 0,
  etUpdate = 1,
  etDelete = 3,
};
// Answers of the error notification.
enum : uint8_t {
  erFail = 0,   // the cursor raises the error again
  erAbort = 1,  // the cursor ends silently
  erRetry = 2,  // the cursor repeats the operation
};

// ---- Hook routines (the first parameter is always the client data) -------------------

// Makes a cipher state from the key: OutData a std::malloc'd block of
// OutDataBytes bytes.
using pCryptoInitCallback = void (*)(void* ClientData, const void* Key, int32_t KeyLen, void*& OutData,
                                     int32_t& OutDataBytes);
// Ciphers one 8-byte block in place with the state.
using pEncryptBlockCallback = void (*)(void* ClientData, void* Data, void* BlockBuffer);
using pDecryptBlockCallback = void (*)(void* ClientData, void* Data, void* BlockBuffer);
// Restarts the state's chain.
using pCryptoResetCallback = void (*)(void* ClientData, void* Data);
// Compress and decompress a whole buffer into a std::malloc'd OutBuffer.
using pCompressCallback = void (*)(void* ClientData, const void* InBuffer, int32_t InBytes, uint8_t Level,
                                   void*& OutBuffer, int32_t& OutBytes);
using pDecompressCallback = void (*)(void* ClientData, const void* InBuffer, int32_t InBytes, void*& OutBuffer,
                                     int32_t& OutBytes);
// Full-text index: may change the text of a field before it is split into words,
// and may drop single words.
using pTextIndexFilterCallback = void (*)(void* ClientData, const AnsiString& TableName,
                                          const AnsiString& FieldName, AnsiString& TextToIndex);
using pTextIndexTokenFilterCallback = void (*)(void* ClientData, const AnsiString& TableName,
                                               const AnsiString& FieldName, const AnsiString& TextIndexToken,
                                               bool& Include);
// Fills the first FunctionCount of the MaxCount zero-filled definitions.
using pGetFunctionsCallback = void (*)(void* ClientData, uint16_t& FunctionCount,
                                       TFunctionDefinition* FunctionDefinitions, int32_t MaxCount);
// Runs a custom function: the arguments of TEngineHooks::CustomFunction; Result
// a std::malloc'd block of ResultSize bytes, or nullptr for no value.
using pFunctionCallback = void (*)(void* ClientData, const AnsiString& FunctionName, int32_t ParamCount,
                                   TFieldDefinition* const* ParamDefinitions, int32_t MaxParams,
                                   uint8_t* ParamValues, uint8_t ResultType, uint8_t ResultSubType,
                                   int32_t& ResultSize, void*& Result);
// Record-change notifications. DataSession is the engine session the cursor
// belongs to.
using pTriggerCallback = void (*)(void* ClientData, uint8_t TriggerType, TInsideEngineSession* DataSession,
                                  TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                                  uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer);
using pErrorCallback = void (*)(void* ClientData, uint8_t ErrorType, TInsideEngineSession* DataSession,
                                TDataDirectory* DataDirectory, TDataCursor* DataCursor, int32_t RecordNumber,
                                uint8_t* RecordBuffer, const std::exception& E, uint8_t& Response);

// A hook: its routine (nullptr: off) and the client data given with it.
template <class TRoutine>
struct THook {
  TRoutine Routine = nullptr;
  void* ClientData = nullptr;
  explicit operator bool() const { return Routine != nullptr; }
};

// ---- Owned results ------------------------------------------------------------------

struct TMallocDeleter {
  void operator()(void* Block) const { std::free(Block); }
};
// A block a hook allocated, freed with it.
using THookResult = std::unique_ptr<void, TMallocDeleter>;

// A cipher state made by CryptoInit and owned by whoever asked for it (a table
// password, a remote session's traffic cipher). Its bytes are wiped when it goes,
// as they hold the key schedule. Move-only.
class TCipherState {
 public:
  TCipherState() = default;
  ~TCipherState() { Free(); }
  TCipherState(TCipherState&& Other) noexcept;
  TCipherState& operator=(TCipherState&& Other) noexcept;
  TCipherState(const TCipherState&) = delete;
  TCipherState& operator=(const TCipherState&) = delete;

  void* Data() const { return FData; }
  int32_t Size() const { return FSize; }
  // True when the built-in Blowfish made it (a 4184-byte CBC context).
  bool BuiltIn() const { return FBuiltIn; }
  explicit operator bool() const { return FData != nullptr; }

 private:
  friend class TEngineHooks;
  TCipherState(void* Data, int32_t Size, bool BuiltIn) : FData(Data), FSize(Size), FBuiltIn(BuiltIn) {}
  void Free() noexcept;

  void* FData = nullptr;
  int32_t FSize = 0;
  bool FBuiltIn = false;
};

// The outcome of TextIndexFilter: the input text itself, or the text the hook
// made of it. Text() stays valid while both this and the input live.
class TTextIndexFilterResult {
 public:
  std::string_view Text() const { return FFiltered ? std::string_view(*FFiltered) : FInput; }
  // True when Text() is the input itself.
  bool IsInput() const { return !FFiltered; }

 private:
  friend class TEngineHooks;
  explicit TTextIndexFilterResult(std::string_view Input) : FInput(Input) {}

  std::string_view FInput;
  std::optional<AnsiString> FFiltered;
};

// ---- The hooks ----------------------------------------------------------------------

class TEngineHooks {
 public:
  // `Errors` raises the compression errors.
  explicit TEngineHooks(TErrorRecord& Errors) : FErrors(Errors) {}
  TEngineHooks(const TEngineHooks&) = delete;
  TEngineHooks& operator=(const TEngineHooks&) = delete;

  // Setters: each stores the pair; a nullptr routine switches the hook off.
  void SetCryptoInitCallback(void* ClientData, pCryptoInitCallback Routine) { FCryptoInit = {Routine, ClientData}; }
  void SetEncryptBlockCallback(void* ClientData, pEncryptBlockCallback Routine) {
    FEncryptBlock = {Routine, ClientData};
  }
  void SetDecryptBlockCallback(void* ClientData, pDecryptBlockCallback Routine) {
    FDecryptBlock = {Routine, ClientData};
  }
  void SetCryptoResetCallback(void* ClientData, pCryptoResetCallback Routine) {
    FCryptoReset = {Routine, ClientData};
  }
  void SetCompressCallback(void* ClientData, pCompressCallback Routine) { FCompress = {Routine, ClientData}; }
  void SetDecompressCallback(void* ClientData, pDecompressCallback Routine) { FDecompress = {Routine, ClientData}; }
  void SetTextIndexFilterCallback(void* ClientData, pTextIndexFilterCallback Routine) {
    FTextIndexFilter = {Routine, ClientData};
  }
  void SetTextIndexTokenFilterCallback(void* ClientData, pTextIndexTokenFilterCallback Routine) {
    FTextIndexTokenFilter = {Routine, ClientData};
  }
  void SetCustomFunctionCallback(void* ClientData, pFunctionCallback Routine) {
    FCustomFunction = {Routine, ClientData};
  }
  void SetGetCustomFunctionsCallback(void* ClientData, pGetFunctionsCallback Routine) {
    FGetCustomFunctions = {Routine, ClientData};
  }
  void SetTriggerCallback(void* ClientData, pTriggerCallback Routine) { FTrigger = {Routine, ClientData}; }
  void SetErrorCallback(void* ClientData, pErrorCallback Routine) { FError = {Routine, ClientData}; }

  // ---- Cipher ---------------------------------------------------------------------

  // Size of the built-in state: the Blowfish CBC context.
  static constexpr int32_t BuiltInCipherStateSize = 4184;

  // A cipher state for the key: the hook's, or a zero-filled Blowfish CBC
  // context keyed with the KeyLen key bytes and a zero initial vector. The
  // engine's callers pass the 16 bytes of an MD5 digest.
  TCipherState CryptoInit(const void* Key, int32_t KeyLen) const;
  // One 8-byte block in place, through the hook or the Blowfish CBC step.
  void EncryptBlock(TCipherState& Data, void* BlockBuffer) const;
  void DecryptBlock(TCipherState& Data, void* BlockBuffer) const;
  // Restarts the chain: the hook, or back to the initial vector.
  void CryptoReset(TCipherState& Data) const;
  // The whole 8-byte blocks of the buffer in place, chained within the call; the
  // last BufferSize mod 8 bytes stay as they are; then CryptoReset, also when a
  // block call raised. Every buffer is thus enciphered on its own.
  void Encrypt(TCipherState& Data, void* Buffer, size_t BufferSize) const;
  void Decrypt(TCipherState& Data, void* Buffer, size_t BufferSize) const;

  // ---- Compression ----------------------------------------------------------------

  // The hook, or a zlib stream (RFC 1950) deflated at Level 0 to 9. Any failure
  // raises KELVOR_COMPRESS.
  std::vector<uint8_t> Compress(const void* InBuffer, int32_t InBytes, uint8_t Level) const;
  // The hook, or zlib inflation. The output may not exceed MaxOutBytes, the size
  // the caller expects: a larger output, like any other failure, raises KELVOR_UNCOMPRESS.
  std::vector<uint8_t> Decompress(const void* InBuffer, int32_t InBytes, int32_t MaxOutBytes) const;

  // ---- Full-text filters --------------------------------------------------------------

  // Without a hook, or when the hook raises: the input itself. With one: the text
  // the hook made of it.
  TTextIndexFilterResult TextIndexFilter(const AnsiString& TableName, const AnsiString& FieldName,
                                         std::string_view Text) const;
  // Without a hook, or when the hook raises, Include := true; else the hook
  // decides (Include keeps the caller's value unless the hook changes it).
  void TextIndexTokenFilter(const AnsiString& TableName, const AnsiString& FieldName,
                            const AnsiString& TextIndexToken, bool& Include) const;

  // ---- Custom functions -----------------------------------------------------------

  // Replaces the table with the definitions the get-functions hook fills (at
  // most 1023); empty without the hook. Names are cut to 128 characters and
  // parameter counts to 64. Called by the engine's Initialize.
  void LoadFunctionDefinitions();
  // Empties the table. Called by the engine's Reset.
  void FreeFunctionDefinitions() noexcept;
  uint16_t FunctionCount() const { return static_cast<uint16_t>(FFunctionDefinitions.size()); }
  // Changes with every load and every emptying of the table: what was read
  // from the table under one stamp (a statement's parsed tree) is stale
  // under another.
  uint64_t FunctionsStamp() const { return FFunctionsStamp; }
  // The definition at a 1-based position; nullptr for 0 or beyond the count.
  const TFunctionDefinition* GetFunctionDefinitionByPos(int32_t FunctionIndex) const;
  // The first definition with this name, compared as the engine compares names
  // (case ignored); nullptr when none. Valid until the table is freed.
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view NameOfFunction) const;

  // Result := nothing; then, with the hook, the hook runs the function with the
  // arguments unchanged. ParamDefinitions holds MaxParams + 1 entries, the first
  // ParamCount filled; ParamValues is the parameter record (null byte plus value
  // per parameter; a BLOB or long-text slot holds its 32-bit length and the
  // 64-bit address of the value, valid during the call). A result left empty
  // means the function has no value. Hook exceptions pass to the caller.
  void CustomFunction(const AnsiString& FunctionName, int32_t ParamCount, TFieldDefinition* const* ParamDefinitions,
                      int32_t MaxParams, uint8_t* ParamValues, uint8_t ResultType, uint8_t ResultSubType,
                      int32_t& ResultSize, THookResult& Result) const;

  // ---- Record-change notifications ----------------------------------------------

  // Nothing without the hook. With it the session's InsideEngine is true while
  // the hook runs and returns to false afterwards, also when the hook raised,
  // unless it was true before. Hook exceptions pass to the caller.
  void Trigger(uint8_t TriggerType, TInsideEngineSession* DataSession, TDataDirectory* DataDirectory,
               TDataCursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer,
               const uint8_t* OldRecordBuffer) const;
  // The same around the error hook, which answers Response (preset by the
  // cursor): fail, abort or retry. RecordNumber is -1 for an insert.
  void Error(uint8_t ErrorType, TInsideEngineSession* DataSession, TDataDirectory* DataDirectory,
             TDataCursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer, const std::exception& E,
             uint8_t& Response) const;

 private:
  TErrorRecord& FErrors;
  THook<pCryptoInitCallback> FCryptoInit;
  THook<pEncryptBlockCallback> FEncryptBlock;
  THook<pDecryptBlockCallback> FDecryptBlock;
  THook<pCryptoResetCallback> FCryptoReset;
  THook<pCompressCallback> FCompress;
  THook<pDecompressCallback> FDecompress;
  THook<pTextIndexFilterCallback> FTextIndexFilter;
  THook<pTextIndexTokenFilterCallback> FTextIndexTokenFilter;
  THook<pFunctionCallback> FCustomFunction;
  THook<pGetFunctionsCallback> FGetCustomFunctions;
  THook<pTriggerCallback> FTrigger;
  THook<pErrorCallback> FError;

  std::vector<TFunctionDefinition> FFunctionDefinitions;
  uint64_t FFunctionsStamp = 0;
};

}  // namespace kelvor

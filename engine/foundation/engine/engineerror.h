// The engine exception: EKELVOREngineError carries an engine failure to every
// caller with its 16-bit code, the operating-system and socket error numbers
// and the names of the objects involved, copied from the engine's last-error
// record when it is built. The component layer extends this class.
#pragma once

#include <cstdint>
#include <exception>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"

namespace kelvor {

class EKELVOREngineError : public std::exception {
 public:
  // Builds the exception for `ErrorCode` from `Record`: the message is
  // "KELVOR Engine Error # <code> <text>" with the text of the code filled
  // from the record (at most 254 characters).
  EKELVOREngineError(uint16_t ErrorCode, const TLastError& Record);

  const char* what() const noexcept override { return FMessage.c_str(); }
  const AnsiString& Message() const noexcept { return FMessage; }

  uint16_t ErrorCode() const noexcept { return FErrorCode; }
  int32_t OSErrorCode() const noexcept { return FOSErrorCode; }
  int32_t SocketErrorCode() const noexcept { return FSocketErrorCode; }
  const AnsiString& ErrorRemoteName() const noexcept { return FErrorRemoteName; }
  const AnsiString& ErrorUserName() const noexcept { return FErrorUserName; }
  const AnsiString& ErrorDatabaseName() const noexcept { return FErrorDatabaseName; }
  const AnsiString& ErrorTableName() const noexcept { return FErrorTableName; }
  const AnsiString& ErrorFieldName() const noexcept { return FErrorFieldName; }
  const AnsiString& ErrorIndexName() const noexcept { return FErrorIndexName; }
  const AnsiString& ErrorMessage() const noexcept { return FErrorMessage; }
  const AnsiString& ErrorProcedureName() const noexcept { return FErrorProcedureName; }
  const AnsiString& ErrorEventName() const noexcept { return FErrorEventName; }
  int32_t ErrorLine() const noexcept { return FErrorLine; }
  int32_t ErrorColumn() const noexcept { return FErrorColumn; }

 private:
  AnsiString FMessage;
  uint16_t FErrorCode;
  int32_t FOSErrorCode;
  int32_t FSocketErrorCode;
  AnsiString FErrorRemoteName;
  AnsiString FErrorUserName;
  AnsiString FErrorDatabaseName;
  AnsiString FErrorTableName;
  AnsiString FErrorFieldName;
  AnsiString FErrorIndexName;
  AnsiString FErrorMessage;
  AnsiString FErrorProcedureName;
  AnsiString FErrorEventName;
  int32_t FErrorLine;
  int32_t FErrorColumn;
};

// The silent abort: an operation the host's error notification answered with
// "abort" ends with it. Callers end what they were doing without showing an
// error.
class EKELVORAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Throws the engine exception for `ErrorCode` from the last-error record of
// the process's engine (GetDataEngine), as that record stands.
[[noreturn]] void RaiseEngineError(uint16_t ErrorCode);

}  // namespace kelvor

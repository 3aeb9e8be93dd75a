// The engine exception: EKELVOREngineError carries an engine failure to every
// caller with its 16-bit code, the operating-system and socket error numbers
// and the names of the objects involved, copied from the engine's last-error
// record when it is built. The component layer extends this class and installs
// a raise routine that throws its extension, so every engine error reaches its
// callers in that form while the engine still catches it as this class.
#pragma once

#include <cstdint>
#include <exception>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"

namespace kelvor {

// std::exception is a virtual base, so that an extension may also derive from
// another exception family (the form library's) and still be caught once as a
// std::exception.
class EKELVOREngineError : public virtual std::exception {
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
// error. Thrown through ThrowEngineAbort, so the host may throw its own silent
// abort that is also this class (std::exception is a virtual base as above).
class EKELVORAbort : public virtual std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The routine that throws an engine error: it builds an exception for the code
// from the record and throws it. It must not return (ThrowEngineError throws
// the plain EKELVOREngineError when it does). Safe to change from any thread.
using pRaiseEngineErrorRoutine = void (*)(uint16_t ErrorCode, const TLastError& Record);
// Installs Routine (nullptr: the default, which throws EKELVOREngineError) and
// returns the routine it replaces.
pRaiseEngineErrorRoutine SetRaiseEngineErrorRoutine(pRaiseEngineErrorRoutine Routine);

// Throws the engine exception for `ErrorCode` and `Record` through the
// installed raise routine. The one place an engine error is thrown.
[[noreturn]] void ThrowEngineError(uint16_t ErrorCode, const TLastError& Record);

// The routine that throws the silent abort; it must not return (ThrowEngineAbort
// throws the plain EKELVORAbort when it does). Installs Routine (nullptr: the
// default) and returns the routine it replaces.
using pRaiseEngineAbortRoutine = void (*)();
pRaiseEngineAbortRoutine SetRaiseEngineAbortRoutine(pRaiseEngineAbortRoutine Routine);
// Throws the silent abort through the installed routine.
[[noreturn]] void ThrowEngineAbort();

}  // namespace kelvor

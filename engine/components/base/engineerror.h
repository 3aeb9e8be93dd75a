// The engine exception as the component layer and everything above it see it,
// and the engine's silent abort as the form library's.
// EKELVOREngineError is at once the form library's database error (with the
// full text as its UTF-16 Message) and the engine's own exception (code, the
// operating-system and socket error numbers and the context names, copied
// from the engine's last-error record). The engine instance installs this
// layer's raise routine with the engine, so every engine error is thrown in
// this form wherever it is raised, deep in a cursor or in a statement, while
// the engine's own code still catches it as its exception and turns it back
// into its code.
#pragma once

#include <cstdint>

#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

class EKELVOREngineError : public platform::EDatabaseError, public kelvor::EKELVOREngineError {
 public:
  // Message: "KELVOR Engine Error # <code> <text>", the text of the code
  // filled from Record and cut to 254 characters, in UTF-16.
  EKELVOREngineError(uint16_t ErrorCode, const TLastError& Record);
  // From the last-error record of the process's engine as it stands.
  explicit EKELVOREngineError(uint16_t ErrorCode);

  // The UTF-16 text; the engine's 8-bit text stays reachable through the
  // engine exception.
  using platform::Exception::Message;
  const char* what() const noexcept override { return platform::Exception::what(); }
};

// The engine's silent abort (an error handler's "abort" answer) as the form
// library's silent EAbort, which ends an operation without a message.
class EKELVORAbort : public platform::EAbort, public kelvor::EKELVORAbort {
 public:
  const char* what() const noexcept override { return platform::Exception::what(); }
};

// Throws EKELVOREngineError for the code and the record: the raise routine
// the engine instance installs (SetRaiseEngineErrorRoutine).
[[noreturn]] void ThrowComponentEngineError(uint16_t ErrorCode, const TLastError& Record);

// Throws EKELVORAbort: the abort routine the engine instance installs.
[[noreturn]] void ThrowComponentAbort();

// Throws EKELVOREngineError for the code from the engine's last-error record.
[[noreturn]] void RaiseEngineError(uint16_t ErrorCode);

}  // namespace kelvor::components

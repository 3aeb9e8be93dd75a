// The component layer's forms of the engine exception and the silent abort.
#include "components/base/engineerror.h"

#include "foundation/engine/dataengine.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

EKELVOREngineError::EKELVOREngineError(uint16_t ErrorCode, const TLastError& Record)
    : platform::EDatabaseError(QString()), kelvor::EKELVOREngineError(ErrorCode, Record) {
  // Bases are built in the order the class names them, the database error first, so it starts with
  // an empty text. The engine's text can be converted and set only here, once both bases exist.
  SetMessage(platform::FromAnsi(kelvor::EKELVOREngineError::Message()));
}

EKELVOREngineError::EKELVOREngineError(uint16_t ErrorCode)
    : EKELVOREngineError(ErrorCode, GetDataEngine().LastError()) {}

void ThrowComponentEngineError(uint16_t ErrorCode, const TLastError& Record) {
  throw EKELVOREngineError(ErrorCode, Record);
}

void ThrowComponentAbort() { throw EKELVORAbort(); }

void RaiseEngineError(uint16_t ErrorCode) { throw EKELVOREngineError(ErrorCode); }

}  // namespace kelvor::components

// The last-error record and the error numbers pending for a thread's next raise.
#include "foundation/engine/errorrecord.h"

#include "foundation/engine/engineerror.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace {

// Error numbers waiting for the next raise of the same thread, so that one
// thread's noted failure never shows up in another thread's error.
thread_local int32_t tPendingOSError = 0;
thread_local int32_t tPendingSocketError = 0;

}  // namespace

int32_t NoteOSError() {
  tPendingOSError = LastOSError();
  return LastOSErrorCode();
}

uint16_t NoteWriteFailure() {
  const int32_t error = LastOSError();
  if (error == 0) return KELVOR_WRITEERR;
  const int32_t code = NoteOSError();
  return error == oserr::DiskFull ? KELVOR_WRITEERR : static_cast<uint16_t>(code);
}

void NoteSocketError(int32_t ErrorNumber) { tPendingSocketError = ErrorNumber; }

void TErrorRecord::Raise(uint16_t ErrorCode, const TErrorContext& Context) {
  TLastError record;
  record.ErrorNumber = ErrorCode;
  record.OSErrorNumber = tPendingOSError;
  record.SocketErrorNumber = tPendingSocketError;
  record.Context = Context;
  tPendingOSError = 0;
  tPendingSocketError = 0;
  {
    std::lock_guard<std::mutex> section(FSection);
    FRecord = record;
  }
  ThrowEngineError(ErrorCode, record);
}

TLastError TErrorRecord::Snapshot() const {
  std::lock_guard<std::mutex> section(FSection);
  return FRecord;
}

}  // namespace kelvor

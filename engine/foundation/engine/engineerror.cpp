// Building and throwing the engine exception from the last-error record.
#include "foundation/engine/engineerror.h"

#include <atomic>
#include <charconv>

namespace kelvor {

// Turns an error code and a last-error record into a thrown exception, and throws the silent
// abort, which carries no data. Each throw first calls a process-wide routine if one is installed,
// then falls back to the plain class. The exception keeps its own copies of the record's values.
EKELVOREngineError::EKELVOREngineError(uint16_t ErrorCode, const TLastError& Record)
    : FErrorCode(ErrorCode),
      FOSErrorCode(Record.OSErrorNumber),
      FSocketErrorCode(Record.SocketErrorNumber),
      FErrorRemoteName(Record.Context.RemoteName),
      FErrorUserName(Record.Context.UserName),
      FErrorDatabaseName(Record.Context.DatabaseName),
      FErrorTableName(Record.Context.TableName),
      FErrorFieldName(Record.Context.FieldName),
      FErrorIndexName(Record.Context.IndexName),
      FErrorMessage(Record.Context.Message),
      FErrorProcedureName(Record.Context.ProcedureName),
      FErrorEventName(Record.Context.EventName),
      FErrorLine(Record.Context.Line),
      FErrorColumn(Record.Context.Column) {
  // A 16-bit code has at most five digits (65535), so the conversion always fits; it writes no
  // terminator, hence the append up to result.ptr.
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, ErrorCode);
  FMessage = "KELVOR Engine Error # ";
  FMessage.append(digits, result.ptr);
  FMessage += ' ';
  FMessage += FormatErrorMessage(ErrorCode, Record);
}

namespace {

std::atomic<pRaiseEngineErrorRoutine> gRaiseRoutine{nullptr};
std::atomic<pRaiseEngineAbortRoutine> gAbortRoutine{nullptr};

}  // namespace

pRaiseEngineErrorRoutine SetRaiseEngineErrorRoutine(pRaiseEngineErrorRoutine Routine) {
  return gRaiseRoutine.exchange(Routine);
}

void ThrowEngineError(uint16_t ErrorCode, const TLastError& Record) {
  // Loaded once, so another thread installing nullptr can't slip between the test and the call.
  if (pRaiseEngineErrorRoutine routine = gRaiseRoutine.load()) routine(ErrorCode, Record);
  throw EKELVOREngineError(ErrorCode, Record);
}

pRaiseEngineAbortRoutine SetRaiseEngineAbortRoutine(pRaiseEngineAbortRoutine Routine) {
  return gAbortRoutine.exchange(Routine);
}

void ThrowEngineAbort() {
  if (pRaiseEngineAbortRoutine routine = gAbortRoutine.load()) routine();
  // Also reached if the routine returns, as leaving a [[noreturn]] function normally is undefined
  // behaviour.
  throw EKELVORAbort();
}

}  // namespace kelvor

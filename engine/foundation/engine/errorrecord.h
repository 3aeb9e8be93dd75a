// Where an engine failure is recorded on its way out: the last-error record
// behind the engine's one raise routine, and the operating-system and socket
// error numbers a thread notes for its next raise. The engine object owns one
// record (TDataEngine::RaiseError goes through it); the file layer notes OS
// errors here without knowing the engine object.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/engine/errors.h"

namespace kelvor {

// Notes the calling thread's last operating-system error for its next raise
// and returns the engine code for it (KELVOR_OSENOENT file not found, ... KELVOR_OSUNKNOWN other).
int32_t NoteOSError();
// The engine code a failed write or flush raises, the system's error (when
// the system gave one) noted for the raise: a full disk is KELVOR_WRITEERR
// carrying the system's "disk full" (KELVOR_TABLEFULL is the engine's own
// size limit, not the disk's), any other system error its engine code, and
// a count that fell short without one KELVOR_WRITEERR. Clear the thread's last error (SetLastOSError(0))
// before the transfer, so that an older error is not taken for its cause.
uint16_t NoteWriteFailure();
// Notes a socket error number for the calling thread's next raise.
void NoteSocketError(int32_t ErrorNumber);

// The last-error record and its section. Safe to use from any thread: a raise
// builds its record, stores it under the section, and builds its exception
// from its own copy outside the section, so the exception carries this
// raise's record even when other threads raise at the same time, and the
// raise routine (the host's code) runs without the section held.
class TErrorRecord {
 public:
  TErrorRecord() = default;
  TErrorRecord(const TErrorRecord&) = delete;
  TErrorRecord& operator=(const TErrorRecord&) = delete;

  // Replaces the record with the code, the calling thread's pending
  // operating-system and socket error numbers and the context, clears the
  // pending numbers, and throws EKELVOREngineError built from the record.
  [[noreturn]] void Raise(uint16_t ErrorCode, const TErrorContext& Context);

  // One consistent copy of the record.
  TLastError Snapshot() const;

 private:
  // Guards FRecord. Nothing is called under it.
  mutable std::mutex FSection;
  TLastError FRecord;
};

}  // namespace kelvor

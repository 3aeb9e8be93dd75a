// Callback messages: while a request runs, the server may send messages whose
// result code is KELVOR_REMOTECALLBACK (11284) before the reply. The first
// parameter is the type (2 bytes), then the values of the type:
//
//   type  meaning                 values after the type                answer (request 780)     default
//   0     table password needed   none                                 1 byte: supplied         0
//   1     callback filter         record image, record number (4)      1 byte: accepted         0
//   2     progress                percent (2)                          one-way
//   3     progress with abort     percent (2), abort (1)               1 byte: abort            1
//   4     stepped progress        step text, percent (2)               one-way
//   5     log message             text                                 one-way
//   6     data lost               cause (1), context text, continue    continue (1),            continue 0
//                                 (1), stop asking (1)                 stop asking (1)
//   7     procedure progress      status text, percent (2), abort (1)  1 byte: abort            1
//   8     cached-update error     record image, old record image,      1 byte: action           0
//                                 record number (4), operation (1),
//                                 retrying (1, clients from 4.19), the
//                                 ten fields of an error reply
//
// The client answers with request 780 (REQUEST_CALLBACKRESPONSE) carrying the
// answer values. When no answer comes (time-out, closed connection, a bad
// message, a terminating server thread) the server takes the default answer.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

enum TCallbackType : uint16_t {
  ctPassword = 0,
  ctFilter = 1,
  ctProgress = 2,
  ctAbortProgress = 3,
  ctSteppedProgress = 4,
  ctLog = 5,
  ctDataLost = 6,
  ctProcedureProgress = 7,
  ctCachedUpdateError = 8,
};

// True for the types sent without waiting for an answer.
constexpr bool IsOneWayCallback(uint16_t Type) {
  return Type == ctProgress || Type == ctSteppedProgress || Type == ctLog;
}
constexpr bool IsKnownCallback(uint16_t Type) { return Type <= ctCachedUpdateError; }

// The values of one callback message; members a type does not carry stay as
// they are.
struct TCallbackMessage {
  uint16_t Type = ctPassword;
  std::vector<uint8_t> RecordImage;     // 1, 8
  std::vector<uint8_t> OldRecordImage;  // 8
  int32_t RecordNumber = 0;             // 1, 8
  uint16_t PercentDone = 0;             // 2, 3, 4, 7
  bool Abort = false;                   // 3, 7
  AnsiString Text;                      // 4 step, 5 log line, 6 context, 7 status
  uint8_t Cause = 0;                    // 6
  bool Continue = false;                // 6
  bool StopAsking = false;              // 6
  uint8_t Operation = 0;                // 8
  bool Retrying = false;                // 8
  TErrorContext Error;                  // 8
};

// The answer to a callback: Value is the one answer byte (for type 6 the
// continue flag), StopAsking the second byte of type 6.
struct TCallbackAnswer {
  uint8_t Value = 0;
  uint8_t StopAsking = 0;
  bool operator==(const TCallbackAnswer&) const = default;
};

TCallbackAnswer DefaultCallbackAnswer(uint16_t Type);

// Packs the type and the values into a message begun with
// KELVOR_REMOTECALLBACK. ClientVersion gates the retrying flag and the
// error position of type 8.
void PackCallback(TMessageWriter& Writer, const TCallbackMessage& Message, int64_t ClientVersion);
// Reads them back. An unknown type is KELVOR_UNCOMPRESS: nothing of it can be read.
TCallbackMessage UnpackCallback(TMessageReader& Reader, int64_t ClientVersion);

// The answer values of request 780 for a callback of the type.
void PackCallbackAnswer(TMessageWriter& Writer, uint16_t Type, const TCallbackAnswer& Answer);
TCallbackAnswer UnpackCallbackAnswer(TMessageReader& Reader, uint16_t Type);

}  // namespace kelvor

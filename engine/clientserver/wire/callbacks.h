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

#include "foundation/database/remotelink.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

// The types (TCallbackType) are the engine's remote link's.

// True for the types sent without waiting for an answer.
constexpr bool IsOneWayCallback(uint16_t Type) {
  return Type == ctProgress || Type == ctSteppedProgress || Type == ctLog;
}
constexpr bool IsKnownCallback(uint16_t Type) { return Type <= ctCachedUpdateError; }

// A message's values are a TRemoteCallback, its answer a
// TRemoteCallbackAnswer (the engine's remote session hands both to its
// requesters).

TRemoteCallbackAnswer DefaultCallbackAnswer(uint16_t Type);

// Packs the type and the values into a message begun with
// KELVOR_REMOTECALLBACK. ClientVersion gates the retrying flag and the
// error position of type 8.
void PackCallback(TMessageWriter& Writer, const TRemoteCallback& Message, int64_t ClientVersion);
// Reads them back. An unknown type is KELVOR_UNCOMPRESS: nothing of it can be read.
TRemoteCallback UnpackCallback(TMessageReader& Reader, int64_t ClientVersion);

// The answer values of request 780 for a callback of the type.
void PackCallbackAnswer(TMessageWriter& Writer, uint16_t Type, const TRemoteCallbackAnswer& Answer);
TRemoteCallbackAnswer UnpackCallbackAnswer(TMessageReader& Reader, uint16_t Type);

}  // namespace kelvor

// Error replies: how a failure on the server travels to the client and is
// raised there again with the same code and context.
//
// An error reply's result code is the engine error code, or
// KELVOR_REMOTEUNKNOWN (11279) for a failure that is not an engine error. Its
// parameters, in this order:
//   1 user name          5 index name          9 SQL line   (4 bytes; only to
//   2 database name      6 message            10 SQL column  clients from 4.09)
//   3 table name (without folder and data-file extension)
//   4 field name         7 procedure name
//                        8 scheduled event name
// For a failure that is not an engine error the message is its text and the
// other fields are empty. The reply to an unknown or refused request is
// KELVOR_REMOTEINVREQUEST with every field empty.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "foundation/engine/errors.h"
#include "clientserver/wire/messagereader.h"
#include "clientserver/wire/messagewriter.h"

namespace kelvor {

// A failure as an error reply carries it; the context's remote name does not
// travel.
struct TErrorReply {
  uint16_t ErrorCode = KELVOR_REMOTEUNKNOWN;
  TErrorContext Fields;
};

// The reply for a caught failure. DataExtension is the engine's data-file
// extension, dropped from the table name with the folder.
TErrorReply ErrorReplyOf(const std::exception& E, std::string_view DataExtension);
TErrorReply ErrorReplyOf(const std::exception_ptr& E, std::string_view DataExtension);

// A table name without its folder and without a trailing DataExtension (case
// ignored).
AnsiString BareTableName(std::string_view TableName, std::string_view DataExtension);

// The fields of an error reply (or of a cached-update error callback) for a
// peer of PeerVersion.
void PackErrorFields(TMessageWriter& Writer, const TErrorContext& Fields, int64_t PeerVersion);
// Reads them as a sender of SenderVersion wrote them (line and column 0 from
// senders before 4.09).
TErrorContext UnpackErrorFields(TMessageReader& Reader, int64_t SenderVersion);

// A whole error reply: begun with the code, the fields, finished.
void BuildErrorReply(TMessageWriter& Writer, const TErrorReply& Reply, int64_t PeerVersion,
                     const TFinishOptions& Options);
// The reply to an unknown, not permitted or unchecked request.
void BuildUnknownRequestReply(TMessageWriter& Writer, int64_t PeerVersion, const TFinishOptions& Options);

// On the client: when the opened reply's result code is not 0, reads its
// fields and raises the engine error with them and the server's location as
// the remote name.
void CheckForException(TMessageReader& Reader, int64_t ServerVersion, std::string_view RemoteLocation);

}  // namespace kelvor

// Engine versions exchanged with a peer, and the versions from which the
// content of a message changes: the one place both halves of the protocol
// (a remote session and the server) take them from. A version is a signed
// 64-bit fixed-point value scaled by 10000 (4.31 is 43100). A sender looks at
// the peer's version to decide what to send; a receiver at what it knows of
// the sender's version.
#pragma once

#include <cstdint>

namespace kelvor {

// The version this engine reports as client and as server, and the server's
// build number (sent to clients from 4.23).
inline constexpr int64_t KELVOR_ENGINE_VERSION = 43100;
inline constexpr int32_t KELVOR_SERVER_BUILD = 3;

// The peer versions from which a message carries something more or other,
// one gate per feature (features that came with one version share its number).
namespace wireversion {
// The prepare reply of a statement that is no query carries its table name.
inline constexpr int64_t PreparedTableName = 40100;
// The prepare reply carries the parameter count to peers above this one.
inline constexpr int64_t PrepareParamCountAbove = 40300;
// Peers up to this one use the older token numbering of expression trees.
inline constexpr int64_t OldTokenNumberingUpTo = 40500;
// The table list of START TRANSACTION, in the request that starts a
// transaction and in the execute reply of the statement.
inline constexpr int64_t TransactionTables = 40600;
// Activating a filter answers the filter's execution time.
inline constexpr int64_t FilterExecutionTime = 40600;
// Error replies with line and column.
inline constexpr int64_t ErrorPosition = 40900;
// The prepare request carries the SQL text's line and column offsets.
inline constexpr int64_t StatementOffsets = 40900;
// Users' connection limits in the administration requests.
inline constexpr int64_t UserMaxConnections = 40900;
// Adaptive compression (small parameter areas go plain or at level 1).
inline constexpr int64_t AdaptiveCompression = 41100;
// The filter requests drop their unused flag.
inline constexpr int64_t FilterFlagDropped = 41100;
// The execute request asks for the statement's plan, and its reply carries it.
inline constexpr int64_t StatementPlan = 41100;
// The table information carries the table password.
inline constexpr int64_t TablePassword = 41600;
// Keep-shared-tables-open on opening a database.
inline constexpr int64_t KeepTablesOpen = 41700;
// The stream transfers carry their mode and send-errors flags.
inline constexpr int64_t StreamModes = 41700;
// The cached-update error callback carries the retrying flag.
inline constexpr int64_t RetryingFlag = 41900;
// Clients send the request that deletes in-memory tables only to such servers.
inline constexpr int64_t DeleteMemoryTables = 42000;
// The connect reply carries the server build number.
inline constexpr int64_t BuildNumber = 42300;
// The live-result description carries the result database handle.
inline constexpr int64_t ResultDatabaseHandle = 42400;
// Adding an index carries the data-lost flag.
inline constexpr int64_t IndexDataLost = 42500;
}  // namespace wireversion

// True when a peer of Version sends or expects what came with version From.
constexpr bool PeerHas(int64_t Version, int64_t From) { return Version >= From; }

// A server accepts a client whose version has the whole part 4 (4.00 to 4.9999).
constexpr bool IsAcceptedClientVersion(int64_t Version) { return Version >= 40000 && Version <= 49999; }

}  // namespace kelvor

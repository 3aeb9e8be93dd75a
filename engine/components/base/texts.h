// The component layer's own messages: English, as the form library's database
// errors carry them. "%s" marks where FormatText puts an argument.
#pragma once

namespace kelvor::components {

// --- The engine instance and the engine component ------------------------------
inline constexpr const char* SEngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* SEngineNotActive = "Cannot perform this operation when the engine is not active";
inline constexpr const char* SEmptyFileExtension = "A table file extension cannot be empty";

// --- Sessions --------------------------------------------------------------------
inline constexpr const char* SInvalidSessionName = "Session name '%s' is not valid";
inline constexpr const char* SSessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SDuplicateSessionName = "Session name '%s' already exists";
inline constexpr const char* SSessionNameMissing = "Session name is missing";
inline constexpr const char* SSessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* SAutoSessionActive = "Cannot perform this operation on the active auto-session";
inline constexpr const char* SAutoSessionExclusive = "The active auto-session can be the only active session";
inline constexpr const char* SAutoSessionExists = "This auto-session already exists";
inline constexpr const char* SServerRemoteSession = "Cannot activate a remote session with the server engine";

// --- Databases -------------------------------------------------------------------
inline constexpr const char* SDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* SDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* SDatabaseNameMissing = "Database name is missing";
inline constexpr const char* SInvalidDatabaseName = "Database name '%s' is not valid";
inline constexpr const char* SDuplicateDatabaseName = "Database name '%s' already exists";
inline constexpr const char* STransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* SNoTransaction = "Database '%s' has no active transaction";

// --- Field and index definitions ----------------------------------------------------
inline constexpr const char* SOnlyOnePrimaryIndex = "Only one primary index allowed per table";
// Takes index name, actual count and limit, in that order. With ByName, 20 and 16 it ends
// "'ByName' (20), an index holds at most 16"; swapping the two numbers would still format but say
// the opposite.
inline constexpr const char* STooManyIndexFields = "Too many fields in index '%s' (%s), an index holds at most %s";

// --- Parameters ------------------------------------------------------------------------
inline constexpr const char* STooManyParams = "Too many parameters (%s), a statement takes at most %s";
// The size needed comes first and the limit second, both in bytes.
inline constexpr const char* SParamBlockTooLarge =
    "The parameter values take %s bytes, more than the %s bytes a statement takes";
inline constexpr const char* SInvalidParamData = "The stored parameter data is damaged";

// --- Custom SQL functions ----------------------------------------------------------
inline constexpr const char* SFunctionNotFound = "Function '%s' not found";
inline constexpr const char* SNoFunctionResultType = "No function result type for function '%s'";
inline constexpr const char* SFunctionParamTypeMissing = "Function parameter data type missing for function '%s'";
// Concerns the number of functions as a whole, so it names none and takes two counts, unlike the
// next text, whose first argument is the function's name.
inline constexpr const char* STooManyFunctions = "Too many custom functions (%s), the engine holds at most %s";
inline constexpr const char* STooManyFunctionParams =
    "Too many parameters for function '%s' (%s), a function takes at most %s";

}  // namespace kelvor::components

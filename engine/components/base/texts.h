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

// --- Custom SQL functions ----------------------------------------------------------
inline constexpr const char* SFunctionNotFound = "Function '%s' not found";
inline constexpr const char* SNoFunctionResultType = "No function result type for function '%s'";
inline constexpr const char* SFunctionParamTypeMissing = "Function parameter data type missing for function '%s'";
inline constexpr const char* STooManyFunctions = "Too many custom functions (%s), the engine holds at most %s";
inline constexpr const char* STooManyFunctionParams =
    "Too many parameters for function '%s' (%s), a function takes at most %s";

}  // namespace kelvor::components

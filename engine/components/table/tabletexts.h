// The table component's own messages: English, as the form library's
// database errors of the engine datasets carry them.
#pragma once

namespace kelvor::components {

inline constexpr const char* SMissingTableName = "Missing table name";
inline constexpr const char* SIncompatibleTables = "Source and destination tables are incompatible";
inline constexpr const char* SCircularDataLink = "Circular data links are not allowed";
inline constexpr const char* SNoIndexFields = "No fields defined for the current index";

}  // namespace kelvor::components

// The query component's own messages: English, as the form library's
// database errors carry them.
#pragma once

namespace kelvor::components {

inline constexpr const char* SNoSQLStatement = "No SQL statement available";
inline constexpr const char* SCircularDataLink = "Circular data links are not allowed";

}  // namespace kelvor::components

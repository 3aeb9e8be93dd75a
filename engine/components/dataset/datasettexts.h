// The dataset layer's own messages: English, as the form library's database
// errors of the engine datasets carry them. "%s" marks where FormatText puts
// an argument.
#pragma once

namespace kelvor::components {

inline constexpr const char* SHandleError = "Error creating table handle";
inline constexpr const char* SNotEditingTable = "Table is not in edit or insert mode";
inline constexpr const char* SNotIndexField = "Field '%s' is not in the current index";
inline constexpr const char* SFieldCannotBeModified = "Field '%s' cannot be modified";
inline constexpr const char* SFieldIndexOutOfRange = "Field index out of range";
inline constexpr const char* SIndexFieldAccess = "Cannot access index field '%s'";
inline constexpr const char* SNoFieldsForLocate = "No fields specified for locate";
inline constexpr const char* STooManyLocateFields = "Too many fields for locate";
inline constexpr const char* SBlobLocateField = "Blob field '%s' not allowed in locate or lookup";
// The form library's own text for an object of the wrong class.
inline constexpr const char* SInvalidClassCast = "Ungültige Typumwandlung";

}  // namespace kelvor::components

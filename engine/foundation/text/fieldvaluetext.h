// Whether a field's default, minimum or maximum text fits the field's type.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor {

// dataType is a field type code (fieldtypes.h). Texts are read in the engine's
// fixed formats; date, time and timestamp fields also take CURRENT_DATE,
// CURRENT_TIME and CURRENT_TIMESTAMP (any letter case) as they apply. Strings,
// bytes, the empty text and unknown type codes always fit; BLOBs never do.
bool ValidFieldValue(std::string_view ValueText, uint16_t DataType);

}  // namespace kelvor

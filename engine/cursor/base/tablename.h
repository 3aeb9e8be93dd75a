// The table name a cursor keeps: what callers hand in may carry a folder and
// the data-file extension; the cursor keeps the bare name, at most 60
// characters.
#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

inline constexpr size_t kMaxCursorTableNameLength = 60;

// The part after the last "/", "\" or ":", without a trailing DataExtension
// (compared without regard to case), cut to its first 60 characters.
AnsiString NormaliseTableName(std::string_view Name, std::string_view DataExtension);

}  // namespace kelvor

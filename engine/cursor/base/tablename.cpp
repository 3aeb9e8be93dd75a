// Table names as a cursor keeps them.
#include "cursor/base/tablename.h"

#include "foundation/text/stringroutines.h"

namespace kelvor {

AnsiString NormaliseTableName(std::string_view Name, std::string_view DataExtension) {
  AnsiString bare = ExtractBareFileName(Name, DataExtension);
  if (bare.size() > kMaxCursorTableNameLength) bare.resize(kMaxCursorTableNameLength);
  return bare;
}

}  // namespace kelvor

// The data header of a table nobody has open in this database: read straight
// from its data file (opened shared and read under the file's section), so a
// closed cursor can still answer its header values. An encrypted table also
// needs the session password that opens it.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

// Reads the 512-byte header of TableName's data file in Database. ProperName
// names the table in errors. A missing file raises the file error; a version
// above 6 or a foreign signature KELVOR_BADSIGNATURE; the older versions 0 to 5 KELVOR_OLDVERSION (the
// upgrade presents them). For an encrypted table Password becomes the text of
// the session password whose key turns the stored digest into its own
// digest, the session's password callback being asked while none fits; none
// at all raises KELVOR_NOTSUFFTABLERIGHTS. Otherwise Password is empty.
void ReadClosedDataHeader(TDataDirectory& Database, const AnsiString& TableName, const AnsiString& ProperName,
                          TDataHeader& Header, AnsiString& Password);

}  // namespace kelvor

// The data header of a closed table of an older version (0 to 5), read from
// its data file and presented in the current layout, so that a table can be
// looked at before it is upgraded.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

// False, Header untouched, when TableName's data file is of the current or
// a later version (the caller reads it as such). Otherwise Header is the
// old header as PresentOldDataHeader gives it and Password is empty: the
// older format scrambles the password and description of an enciphered
// table in a way not known here, so such a table's description is given
// empty. A missing file raises the file error; a file too short for the old
// header KELVOR_HEADERCORRUPT.
bool ReadOldClosedDataHeader(TDataDirectory& Database, const AnsiString& TableName, const AnsiString& ProperName,
                             TDataHeader& Header, AnsiString& Password);

}  // namespace kelvor

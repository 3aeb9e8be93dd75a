// The update objects the engine datasets take: the form library's, so that
// its SQL update object (one statement per kind of change) can be attached
// through a dataset's UpdateObject property. A database dataset runs that
// object's statements when a provider applies changes through it.
#pragma once

#include "platform/data/db/updateobject.h"

namespace kelvor::components {

using TKELVORDataSetUpdateObject = platform::TDataSetUpdateObject;

}  // namespace kelvor::components

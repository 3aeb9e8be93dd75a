// The provider interface's helpers shared by the engine datasets: the
// parameters of an update statement filled from a provider's delta.
#pragma once

#include "platform/data/db/dataset.h"
#include "platform/data/db/params.h"

namespace kelvor::components {

class TKELVORParams;

// A parameter named "OLD_<field>" (case ignored) takes the field's old value;
// any other the new value of the field of its name, or its old value when
// no new value was given. Parameters without a field are left as they are.
void FillParamsFromDelta(platform::TDataSet& Delta, platform::TParams& Params);
// The same for the engine's parameters, which also take the field's type (a
// NULL value must still reach the engine typed) and count as bound.
void FillParamsFromDelta(platform::TDataSet& Delta, TKELVORParams& Params);

}  // namespace kelvor::components

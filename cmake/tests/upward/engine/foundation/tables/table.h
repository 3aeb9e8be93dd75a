// A table unit that includes downwards, as it should.
#pragma once
#include "foundation/base/value.h"

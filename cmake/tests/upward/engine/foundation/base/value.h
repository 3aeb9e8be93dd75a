// Deliberately wrong: a base unit that includes a table unit.
#pragma once
#include "foundation/tables/table.h"

// Rights on server databases and procedures as sets, and their 32-bit masks
// as the engine and the server keep them: bit n holds the right of ordinal n
// (drRead bit 0 .. drRestore bit 10; prExecute bit 0).
#pragma once

#include <cstdint>

#include "foundation/database/datasession.h"
#include "platform/data/core/enumset.h"

namespace kelvor::components {

using TDatabaseRights = platform::TEnumSet<TDatabaseRight>;

enum TProcedureRight : uint8_t { prExecute = 0 };
using TProcedureRights = platform::TEnumSet<TProcedureRight>;

// Bits of rights that do not exist are ignored both ways.
TDatabaseRights DatabaseRightsFromMask(uint32_t Mask);
uint32_t DatabaseRightsToMask(TDatabaseRights Rights);
TProcedureRights ProcedureRightsFromMask(uint32_t Mask);
uint32_t ProcedureRightsToMask(TProcedureRights Rights);

}  // namespace kelvor::components

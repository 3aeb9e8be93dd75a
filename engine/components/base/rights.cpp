// Rights sets and masks.
#include "components/base/rights.h"

namespace kelvor::components {

namespace {

// Looks at the lowest Count bits only: for databases 0x801 gives just drRead, as bit 11 is no
// right.
template <class TRight, int Count>
platform::TEnumSet<TRight> FromMask(uint32_t Mask) {
  platform::TEnumSet<TRight> rights;
  for (int bit = 0; bit < Count; ++bit)
    if ((Mask & (1u << bit)) != 0) rights.Include(static_cast<TRight>(bit));
  return rights;
}

// The reverse of FromMask: drRead with drRestore gives 1 + 1024 = 1025.
template <class TRight, int Count>
uint32_t ToMask(platform::TEnumSet<TRight> Rights) {
  uint32_t mask = 0;
  for (int bit = 0; bit < Count; ++bit)
    if (Rights.Contains(static_cast<TRight>(bit))) mask |= 1u << bit;
  return mask;
}

// The last ordinal plus one, here 10 + 1 = 11. A right added behind drRestore is dropped in both
// directions until this names the new last one.
constexpr int kDatabaseRightCount = drRestore + 1;
constexpr int kProcedureRightCount = prExecute + 1;

}  // namespace

TDatabaseRights DatabaseRightsFromMask(uint32_t Mask) { return FromMask<TDatabaseRight, kDatabaseRightCount>(Mask); }
uint32_t DatabaseRightsToMask(TDatabaseRights Rights) { return ToMask<TDatabaseRight, kDatabaseRightCount>(Rights); }
TProcedureRights ProcedureRightsFromMask(uint32_t Mask) {
  return FromMask<TProcedureRight, kProcedureRightCount>(Mask);
}
uint32_t ProcedureRightsToMask(TProcedureRights Rights) {
  return ToMask<TProcedureRight, kProcedureRightCount>(Rights);
}

}  // namespace kelvor::components

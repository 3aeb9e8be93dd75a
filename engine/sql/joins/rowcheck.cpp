// Row-by-row checks of a run's conditions (see rowcheck.h).
#include "sql/joins/rowcheck.h"

#include "sql/joins/sourcerows.h"

namespace kelvor {

bool TRowCheck::Holds(TDataQuery& Query, TExpFieldSource& Fields, TSubSelectService* SubSelects) {
  if (FPrepared == nullptr) {
    if (FWalks < kWalksBeforePrepare) {
      ++FWalks;
      return ConditionHolds(Query, *FCondition, Fields, SubSelects);
    }
    TEvaluationContext context;
    context.FieldSource = &Fields;
    context.SubSelects = SubSelects;
    context.LocaleID = static_cast<uint32_t>(Query.Parsed.LocaleID);
    FPrepared = std::make_unique<TCompiledExpression>(*FCondition, context);
  }
  // The record handed on is what the tree walk hands the field source.
  return FPrepared->Matches(&Query);
}

}  // namespace kelvor

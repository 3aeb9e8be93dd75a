// A condition the join reader checks on row after row of one run (a scan
// condition placed on a table, a join's scan condition): evaluated by the
// general tree walk for its first rows, then through its prepared form
// (compiledexpr.h), which gives the same answers and raises the same
// errors at a fraction of the cost; a condition checked on a few rows
// alone is not worth preparing.
#pragma once

#include <cstdint>
#include <memory>

#include "expressions/compiledexpr.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TRowCheck {
 public:
  explicit TRowCheck(TExpToken& Condition) : FCondition(&Condition) {}

  TExpToken& Condition() const { return *FCondition; }
  // The condition holds for the current rows, read through Fields (the
  // same field source and sub-select service on every call).
  bool Holds(TDataQuery& Query, TExpFieldSource& Fields, TSubSelectService* SubSelects);

 private:
  static constexpr uint32_t kWalksBeforePrepare = 8;

  TExpToken* FCondition;
  uint32_t FWalks = 0;
  std::unique_ptr<TCompiledExpression> FPrepared;
};

}  // namespace kelvor

// IN (SELECT c ...) and NOT IN (SELECT c ...) while a query runs: the
// sub-query ran first; for each outer row its result is filtered to the
// rows whose c equals the outer operand's value now (a filter c = value,
// built at the first outer row and refreshed with the next rows' values),
// and the evaluator tests whether any row is left.
#pragma once

#include <vector>

#include "cursor/filters/filter.h"
#include "expressions/evaluate.h"
#include "sql/joins/plantext.h"
#include "sql/joins/sourcerows.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TSubSelects final : public TSubSelectService {
 public:
  // Query: the outer query, whose current rows give the operands' values.
  TSubSelects(TDataQuery& Query, TPlanSink* Plan) : FQuery(Query), FPlan(Plan) {}

  void BuildSubSelectFilter(void* SubQuery, TExpToken& Node) override;
  int64_t SubSelectRecordCount(void* SubQuery) override;

 private:
  struct TSubSelectFilter {
    TDataQuery* SubQuery;
    TFilterHandle Handle;
  };

  TDataQuery& FQuery;
  TPlanSink* FPlan;
  TSourceRowFields FFields;
  std::vector<TSubSelectFilter> FFilters;
};

}  // namespace kelvor

// The values of column references while a query reads its source tables:
// each column node bound to a source table (its data source) reads that
// table's current row. Join filters take the outer rows' values through it,
// and the conditions checked row by row read the joined row through it.
#pragma once

#include <vector>

#include "expressions/evaluate.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TSourceRowFields final : public TExpFieldSource {
 public:
  // A column without a source table reads as NULL; a column of a table
  // standing at its end (an outer join's target without a match) reads its
  // cleared row, NULL too. A BLOB value is read whole.
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override;

 private:
  std::vector<uint8_t> FBlobValue;  // the last BLOB value read
};

// Evaluates a condition for the current rows and answers whether it holds
// (the first 16-bit word of a boolean result is not 0).
bool ConditionHolds(TDataQuery& Query, TExpToken& Condition, TExpFieldSource& Fields,
                    TSubSelectService* SubSelects = nullptr);

}  // namespace kelvor

// The checks preparation runs on the column lists of a statement: the select
// list (star expansion, the column limit, types and sizes, names, the rules
// of aggregates, IN sub-selects and merge partners), the ORDER BY, GROUP BY
// and DISTINCT lists, and the columns and values of INSERT and UPDATE. Each
// binds names and fills in the numbers and types of the query's items, and
// raises at the first violation through the statement's type checker (engine
// error KELVOR_SQLPARSE with the position of the offending expression).
#pragma once

#include "sql/model/columnbinding.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TExpressionVerifier;

class TColumnChecks {
 public:
  explicit TColumnChecks(TDataQuery& Query);

  // The select list of a SELECT whose source tables are open.
  void VerifySelectList();
  void VerifyOrderBy();
  void VerifyGroupBy();
  void VerifyDistinct();
  // The target columns of INSERT ("*" allowed: every column) or UPDATE.
  void VerifyUpdateColumns(bool StarAllowed);
  // The values against their columns: INSERT ... VALUES without columns,
  // UPDATE over the source tables.
  void VerifyUpdateValues();
  // The values of INSERT ... SELECT: one per visible result column of the
  // SELECT, its expression when that result is live, else a reference to
  // its result column.
  void BuildInsertSelectValues();

 private:
  // Replaces each "*" column by the columns it stands for.
  void ExpandStars();
  std::unique_ptr<TResultField> NewTableColumn(TSourceTable& Table, uint16_t FieldNumber,
                                               const TExpToken& Star);
  void TypeColumn(TResultField& Column);
  void NameColumn(TResultField& Column, uint16_t Position);
  // The source table and field (Number) a plain column's tree was bound to
  // when it was typed, or nullptr when it must be looked for.
  TSourceTable* BoundColumnTable(const TResultField& Column, uint16_t& Number) const;
  void CheckMergePartners();
  template <class TItem>
  void VerifyOrderingList(std::vector<std::unique_ptr<TItem>>& Items, const char* Clause);
  size_t VisibleColumnCount(const TDataQuery& Query) const;
  // Verifies Tree with the source-column binder, unknown types allowed.
  void VerifyWithSourceColumns(TExpToken& Tree);

  TDataQuery& FQuery;
  TExpressionVerifier& FVerifier;
};

// Aggregate calls inside an expression become references to the result
// columns that hold their values (their ResultNum), their arguments freed.
void ReplaceAggregateReferences(TExpToken& Expression);

}  // namespace kelvor

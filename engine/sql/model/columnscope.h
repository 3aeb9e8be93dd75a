// TColumnScope: what a source table and its joins need of the query that
// owns them: the statement's database, where a table named without a folder
// lives, and the source table a column reference reads. The query is the
// one scope there is; the interface keeps the table and join units from
// depending on the query model that owns them.
#pragma once

namespace kelvor {

class TDataDirectory;
class TExpToken;
class TSourceTable;

class TColumnScope {
 public:
  virtual TDataDirectory& DataDirectory() const = 0;
  // The source table a bound column reference reads; nullptr when none.
  virtual TSourceTable* ColumnSourceTable(const TExpToken& Field) const = 0;

 protected:
  ~TColumnScope() = default;
};

}  // namespace kelvor

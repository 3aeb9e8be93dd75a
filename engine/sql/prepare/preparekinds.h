// The preparation of each statement kind: one routine per kind, called by
// TDataQuery::PrepareQuery after the query's sub-queries and merge partners
// are prepared. Each leaves the query ready to run or raises (parse and type
// errors KELVOR_SQLPARSE through the statement's type checker; what the cursors and
// databases raise unchanged); what it opened stays with the query model,
// which releases it.
#pragma once

namespace kelvor {

class TDataQuery;

// SELECT: source tables opened and bound, the live or canned result decided
// and the result table defined.
void PrepareSelect(TDataQuery& Query);
// INSERT, UPDATE, DELETE: the target table opened and the columns, values
// and conditions checked.
void PrepareInsert(TDataQuery& Query);
void PrepareUpdate(TDataQuery& Query);
void PrepareDelete(TDataQuery& Query);
// CREATE TABLE, ALTER TABLE and CREATE INDEX: the target table defined and
// the field and index definitions built from the column and index clauses.
void PrepareCreateTable(TDataQuery& Query);
void PrepareAlterTable(TDataQuery& Query);
void PrepareCreateIndex(TDataQuery& Query);

}  // namespace kelvor

// TDataQuery: the query model of one parsed SQL statement. Its state comes in
// three phases, each a type of its own: what the parser builds from the
// statement's text (Parsed), what preparation decides (Prepared: the result's
// shape, the indexes chosen, the conditions left for row-by-row checks, the
// definitions of a result or created table) and what a run keeps (Run: the
// result cursor, the conditions of one run, rows and time). One query belongs
// to one statement; the IN sub-selects, the SELECT of an INSERT and the UNION,
// INTERSECT and EXCEPT partners are further queries owned by the query that
// contains them and sharing the statement's expression parser and type checker.
//
// Ownership: a query owns its sub-queries and merge partners and, through its
// phases, its source tables, join clauses, every item list with the
// expression trees the items hold, its own expression trees, the definitions
// built for a result or created table and its result cursor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/charset.h"
#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "sql/model/columnscope.h"
#include "sql/model/parsedquery.h"
#include "sql/model/preparedplan.h"
#include "sql/model/queryitems.h"
#include "sql/model/querytypes.h"
#include "sql/model/queryrun.h"
#include "sql/model/sourcetable.h"
#include "sql/model/statementcontext.h"

namespace kelvor {

class TDataCursor;
class TDataDirectory;
class TDataSession;
struct TCreateTableRequest;

class TDataQuery final : public TColumnScope {
 public:
  // Longest column lists: the result table holds 1023 columns (hidden ones
  // included); its primary index holds the ORDER BY columns and the record
  // identifier, the grouping index the GROUP BY columns and, without an ORDER
  // BY, the record identifier too.
  static constexpr int32_t kMaxResultColumns = TPreparedPlan::kMaxResultColumns;
  static constexpr int32_t kMaxOrderByColumns = kMaxKeyFields - 1;
  static constexpr int32_t kMaxGroupByColumns = kMaxKeyFields - 1;
  // Deepest nesting of IN sub-selects; deeper text is refused while parsing.
  static constexpr int32_t kMaxQueryNesting = 64;

  // An empty query with the defaults of the table options and transfers.
  explicit TDataQuery(TStatementContext& Owner);
  ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // ---- Parsing -----------------------------------------------------------------------

  // Parses one statement from the statement's expression parser, starting at
  // its current token. CallingQuery is nullptr for the statement's own query,
  // else the enclosing query (sub-select, SELECT of an INSERT, merge
  // partner), which becomes the parent. Does nothing on an open query.
  // Errors are engine error KELVOR_SQLPARSE with the position of the offending token.
  void ParseQuery(TDataQuery* CallingQuery);

  // Prepares the parsed query for execution: every sub-query, then every
  // merge partner, then the query itself by its kind.
  void PrepareQuery();
  // Prepares the query itself by its kind (PrepareQuery's last step).
  void PrepareOwnKind();
  // Runs the prepared query: ResultSet receives the result cursor of a
  // SELECT, nullptr for every other kind. False when the user stopped it through
  // the abort-progress callback. Times the run (ExecutionTime).
  bool ExecuteQuery(TDataCursor*& ResultSet);
  // Copies the result (the result cursor, or the source table's own cursor
  // for a result in place) with its indexes into NewTableName of another
  // database (empty: the result's; "Memory"; else a folder; on a server a
  // database name, needing the create right and, to replace a table, the
  // drop right); the statement's progress callback follows the copy.
  void SaveResultToTable(const AnsiString& NewDataDirectoryName, const AnsiString& NewTableName, bool SendProgress);

  // Ownership of the new query passes to this one.
  void AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery);
  void AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery);

  // ---- Context ----------------------------------------------------------------------

  TStatementContext& QueryStatement() const { return *FQueryStatement; }
  TDataQuery* ParentQuery() const { return FParentQuery; }
  void SetParentQuery(TDataQuery* Value) { FParentQuery = Value; }
  TDataDirectory& DataDirectory() const override;
  TDataSession& DataSession() const;
  bool GeneratePlan() const;
  uint16_t ProgressPercent() const;
  // The first source table; nullptr when there is none.
  TSourceTable* MasterSourceTable() const { return Parsed.SourceTables.empty() ? nullptr : Parsed.SourceTables.front().get(); }
  // How deep this query lies in IN sub-selects (0 for a query that is none).
  int32_t NestingLevel() const;

  // Raises the run-time error KELVOR_SQLEXEC "SQL execution error - <message>" naming
  // the statement's database.
  [[noreturn]] void ExecuteError(const AnsiString& ErrorMessage) const;
  // Asks the session's rights hook for the right the statement kind needs on
  // Database (none for the transaction statements); raises when it is missing.
  void CheckStatementRights(TDataDirectory& Database) const;

  // ---- Name lookups ------------------------------------------------------------------

  // The source table a column reference names. With an alias: the table of
  // that alias (case ignored); for the name "*", or an empty name when
  // AllowEmpty, that table without a column number; otherwise only when it
  // has the column. Without an alias: "*" (or an allowed empty name) gives the
  // first source table, any other name the first table that has the column.
  // FieldNumber receives the column's physical number (0 when none). Nil when
  // no table fits.
  TSourceTable* FindColumnTable(const AnsiString& Alias, const AnsiString& FieldName, uint16_t& FieldNumber,
                                bool AllowEmpty) const;
  // The source table of that alias; with an empty alias the first one; nullptr when none.
  TSourceTable* FindTableByAlias(const AnsiString& Alias) const;
  // The result column a name refers to. With an alias: the first column of
  // that alias and source column name; without: the first whose source
  // column name or whose result name matches. Aggregate columns are matched
  // by source name only when AllowAggregates. Nil when none.
  TResultField* FindResultColumn(bool AllowAggregates, const AnsiString& Name, const AnsiString& Alias) const;

  // The source table a bound column reference reads (its data source when
  // that is one of this query's tables), else the table its alias and name
  // find; nullptr when none.
  TSourceTable* ColumnSourceTable(const TExpToken& Field) const override;

  // ---- Conditions moved between clauses ---------------------------------------------

  // Each ANDs Condition into its tree (the old one on the left): the WHERE
  // condition, the conditions checked on every candidate row, and those
  // placed for one run only (HasTempScanExpressions).
  void AddWhereCondition(TExpTokenPtr Condition);
  void AddScanCondition(TExpTokenPtr Condition);
  void AddTempScanCondition(TExpTokenPtr Condition);

  // ---- Result column names -----------------------------------------------------------

  // The name of a result column: the explicit (AS) name cut to its last 60
  // characters, else a name made from the calculation and the source column
  // (ColumnText; empty for an expression); then made unique among the
  // columns before ResultField and against "RecordID" and "RecordHash" by
  // "_1", "_2", ... (all compared without case).
  AnsiString MakeResultName(const AnsiString& ColumnText, const AnsiString& ExplicitName,
                            const TResultField& ResultField, TResultCalculation CalculationType) const;

  // ---- Aggregates ----------------------------------------------------------------------

  // Folds Value into Accumulator, both value buffers of the result column's
  // type DataType (the caller skips NULL values and prepares the value for
  // its calculation): SUM, RUNSUM and AVG add (dates, integers and times in
  // 32 bits, floats and timestamps as floats, BCD in four decimals brought
  // back to Decimals places, largeints in 64 bits); MIN and MAX keep the
  // smaller or greater (strings in the query's locale order); STDDEV adds
  // floats (the squares); COUNT adds 1. A NULL accumulator takes the value.
  // Any other calculation and type leaves the accumulator as it is.
  void AccumulateAggregate(TResultCalculation CalculationType, uint8_t DataType, bool AccumulatorIsNull,
                           uint8_t* Accumulator, const uint8_t* Value, uint8_t Decimals) const;

  // ---- Result table ------------------------------------------------------------------

  // Makes the result cursor (as DefineResultTable) and creates the canned
  // result's table through it, exclusive, a result set without triggers, temporary
  // unless it is an INTO table (which it replaces), and leaves it open: one
  // column per result column at its number, then the hidden columns of AVG
  // ("Sys__Avg__Count" + n), STDDEV ("Sys__StdDev__Count" + n,
  // "Sys__StdDev__Sum" + n) and INTERSECT ("Sys__Intersect__Mark" + n), whose
  // numbers the result columns' CountNum and SumNum receive; the primary
  // index in ORDER BY order, else grouping order, else the first table's
  // primary key as far as the result shows it, always ending in the record
  // identifier; a "GroupBy" index for grouped and a "Distinct" index (the
  // record hash) for distinct results. An enciphered result's password is
  // known to the session for the creation only. A temporary result in the
  // in-memory database may instead take up the table an earlier statement
  // left there, with the cursor it kept open on it renewed as a new one
  // (see TDataDirectory::KeepResultTable, TDataCursor::RenewKeptTable).
  void MakeResultTable();
  // The definitions MakeResultTable makes: columns in number order, and
  // index slots with the number of secondary indexes returned (slots past
  // that number are left as they were).
  void BuildResultFieldDefinitions(std::vector<TFieldDefinition>& Definitions);
  uint8_t BuildResultIndexDefinitions(std::array<TIndexDefinition, kIndexSlotCount>& Definitions) const;
  // A live result's columns shown on the first source table's own cursor:
  // plain columns as the table holds them, under their result names and
  // numbers (the record identifier keeps its number), expression columns
  // computed from their trees.
  void MapLiveResultFields();

  // ---- The phases ------------------------------------------------------------------

  // What the parser built, what preparation decided, what the last run keeps.
  TParsedQuery Parsed;
  TPreparedPlan Prepared;
  TQueryRun Run;

  // ---- The query tree and the caller's wishes ----------------------------------------

  std::vector<std::unique_ptr<TDataQuery>> SubQueries;    // in parse order
  std::vector<std::unique_ptr<TDataQuery>> MergeQueries;  // in parse order
  // The caller's wish for a live result (cleared by INTO; every other kind
  // than SELECT wants one) and the most result rows it takes (-1 no limit).
  bool WantLiveResult = false;
  int32_t MaxNumOfRows = -1;

  // The result cursor of a SELECT, or the cursor of the table a definition
  // or maintenance statement works on (see TQueryRun).
  TDataCursor* ResultTable() const { return Run.ResultTable(); }
  // Makes the target cursor (closed) in place of the old one. A SELECT
  // without INTO gets a table of a free name in the session's in-memory
  // database, whose files move to the system's temporary folder once they
  // grow large (its errors name it "query (<name>)"); any other name is the
  // table ResultTableName names, in its database (see LocateTable). On a server the
  // right the statement kind needs is checked on that database; SELECT INTO
  // needs the create right, and the drop right when the table exists. The
  // database stays in use until the result table is released.
  void DefineResultTable();

 private:
  // Where DefineResultTable puts the target: the table's name and the name
  // its errors give ("query (<name>)" for a canned result; else empty).
  struct TResultTarget {
    AnsiString TableName;
    AnsiString ErrorTableName;
  };
  // DefineResultTable up to the cursor: the old target released, the
  // target's database opened (Run.ResultDataDirectory) and rights checked.
  TResultTarget LocateResultTable();
  std::unique_ptr<TDataCursor> NewResultCursor(const TResultTarget& Target) const;
  // The request the result table is made from.
  TCreateTableRequest ResultTableRequest();
  // The options of a SELECT's result cursor.
  void SetResultCursorOptions(TDataCursor& Cursor) const;
  // The kept table (and cursor) for Target taken up as the result; false
  // when there is none to take.
  bool TakeKeptResultTable(const TResultTarget& Target, const TCreateTableRequest& Request);
  void CreateResultTable(TCreateTableRequest& Request, bool Keepable);

  TStatementContext* FQueryStatement;
  TDataQuery* FParentQuery = nullptr;
};

// The query a source table belongs to: every source table's scope is the
// query that made it.
inline TDataQuery& OwningQuery(const TSourceTable& Table) { return static_cast<TDataQuery&>(Table.Owner()); }

}  // namespace kelvor

// TParsedQuery: what the parser builds from one statement's text: the
// statement kind, its clauses as item lists and expression trees, and the
// options written in the text. Preparation reads it and rewrites the trees
// it owns in place (the WHERE split, the join order of the source tables,
// the hidden aggregate columns joining the select list); what preparation
// decides beyond that lives in TPreparedPlan, what a run keeps in TQueryRun.
//
// Ownership: the item lists own their items with the expression trees they
// hold, the source tables own their joins.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/charset.h"
#include "foundation/base/codepage.h"
#include "sql/model/queryitems.h"
#include "sql/model/querytypes.h"
#include "sql/model/sourcetable.h"

namespace kelvor {

struct TParsedQuery {
  // ---- The statement ------------------------------------------------------------------
  uint8_t QueryType = qtNone;
  AnsiString StatementText;         // from the first keyword to the end, as parsed
  TSubSelectType SubSelectType = stNone;
  TMergeType MergeType = mtNone;    // how this query merges into its parent
  bool UsingParentheses = false;    // the SELECT began with "("

  // ---- SELECT ------------------------------------------------------------------------
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;        // FROM order; the first is the master
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;  // text order
  std::vector<std::unique_ptr<TResultField>> ResultFields;        // select list
  // Hidden columns of the aggregates used inside select-list expressions,
  // made while parsing; the select-list check appends them to ResultFields.
  std::vector<std::unique_ptr<TResultField>> HiddenResultFields;
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;
  TExpTokenPtr WhereExpressionTokens;
  TExpTokenPtr HavingExpressionTokens;
  bool SelectAllColumns = false;    // the select list is a single "*"
  bool IdentityOnly = false;        // SELECT @@IDENTITY
  bool DistinctResult = false;
  bool HasAggregateCalcs = false;
  bool HasAvgs = false;
  bool HasStdDevs = false;
  bool HasRunSums = false;
  bool HasExpressions = false;
  bool JoinedResult = false;        // more than one source table
  bool NoJoinOptimizations = false; // NOJOINOPTIMIZE
  bool JoinOptimizeCosts = false;   // JOINOPTIMIZECOSTS
  bool OrderedResult = false;
  bool AutoOrderedResult = false;   // ORDER BY 1 added for a sub-select
  bool OrderByCaseInsensitive = false;  // ORDER BY ... NOCASE
  bool GroupedResult = false;
  int32_t TopRows = -1;             // TOP n, -1 none

  // ---- INSERT and UPDATE ---------------------------------------------------------------
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;  // INSERT columns, UPDATE targets
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;

  // ---- Definition and maintenance statements ----------------------------------------------

  // Target table of SELECT INTO, or the table a definition or maintenance
  // statement works on; RENAME's new name; the index of OPTIMIZE ... ON and
  // DROP INDEX.
  AnsiString ResultTableName;
  AnsiString NewResultTableName;
  AnsiString ResultIndexName;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> CreateTextIndex;  // TEXT INDEX (...)
  bool OnlyIfExists = false;        // IF EXISTS
  bool OnlyIfNotExists = false;     // IF NOT EXISTS
  bool ForceIndexRebuild = false;   // REPAIR ... FORCEINDEXREBUILD
  // ALTER TABLE changes the table's structure: LAST AUTOINC sets it while
  // parsing, preparation for column and index changes.
  bool StructureAltered = false;

  // EXPORT and IMPORT.
  bool ResultExclusive = false;
  AnsiString ResultFile;
  char Delimiter = ',';
  bool Headers = false;
  std::vector<AnsiString> Fields;  // COLUMNS list
  AnsiString DateFormat = "yyyy-mm-dd";
  AnsiString TimeFormat = "hh:mm:ss.zzz ampm";
  char DecSeparator = '.';

  // Properties of a result or created table (SELECT options, CREATE and ALTER
  // TABLE options). The Set flags record that the statement gave one.
  bool Encrypted = false;
  AnsiString EncryptionPassword;  // a secret: never written to a plan or a log
  int32_t LocaleID = 0;           // 0 the default locale
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  AnsiString Description;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  int32_t LastAutoInc = -1;
  bool NoBackups = false;  // NOBACKUP
  bool EncryptedSet = false;
  bool LocaleIDSet = false;
  bool IndexPageSizeSet = false;
  bool BlobBlockSizeSet = false;
  bool DescriptionSet = false;
  bool UserMajorVersionSet = false;
  bool UserMinorVersionSet = false;
  std::vector<AnsiString> StopWords;  // TEXT INDEX ... STOP WORDS
  bool StopWordsSet = false;
  TCharSet SpaceChars;
  bool SpaceCharsSet = false;
  TCharSet IncludeChars;
  bool IncludeCharsSet = false;

  // ---- Transactions and data changes ------------------------------------------------------
  // COMMIT INTERVAL n and FLUSH of data changes.
  int32_t CommitInterval = 0;
  bool CommitFlush = false;
  bool CommitIntervalSet = false;
  // START TRANSACTION WITH: the tables; none given: every table.
  std::optional<std::vector<AnsiString>> TransactionTables;
};

}  // namespace kelvor

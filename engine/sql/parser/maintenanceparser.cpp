// The statements on a whole table (EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE,
// DROP TABLE, RENAME, DROP INDEX), the delimited-text transfers EXPORT and
// IMPORT, and the transaction statements.
#include "sql/parser/queryparser.h"

namespace kelvor {

// EMPTY | VERIFY | UPGRADE | DROP TABLE [IF EXISTS] table
// OPTIMIZE TABLE [IF EXISTS] table [ON index] [NOBACKUP]
// REPAIR TABLE [IF EXISTS] table [FORCEINDEXREBUILD]
// RENAME TABLE [IF EXISTS] table TO table
void TQueryParser::ParseTableStatement() {
  FQuery.Parsed.OnlyIfExists = ParseIfExists();
  FQuery.Parsed.ResultTableName = ParseTableName();
  switch (FQuery.Parsed.QueryType) {
    case qtOptimizeTable:
      FQuery.Parsed.ResultIndexName.clear();
      if (SkipSymbol("ON")) {
        if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("index name");
        FQuery.Parsed.ResultIndexName = FParser.TokenAsString();
        FParser.NextToken();
      }
      if (SkipSymbol("NOBACKUP")) FQuery.Parsed.NoBackups = true;
      break;
    case qtRepairTable:
      if (SkipSymbol("FORCEINDEXREBUILD")) FQuery.Parsed.ForceIndexRebuild = true;
      break;
    case qtRenameTable:
      RequireSymbol("TO");
      FQuery.Parsed.NewResultTableName = ParseTableName();
      break;
    default:
      break;
  }
  ParseEndOfStatement();
}

// DROP INDEX [IF EXISTS] table [. index]: without an index name the name stays empty.
void TQueryParser::ParseDropIndex() {
  FQuery.Parsed.OnlyIfExists = ParseIfExists();
  FQuery.Parsed.ResultTableName = ParseTableName();
  if (FParser.SkipToken('.')) {
    if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("index name");
    FQuery.Parsed.ResultIndexName = FParser.TokenAsString();
    FParser.NextToken();
  }
  ParseEndOfStatement();
}

// EXPORT TABLE [IF EXISTS] table [EXCLUSIVE] TO file transfer-options
// IMPORT TABLE [IF EXISTS] table [EXCLUSIVE] FROM file transfer-options
void TQueryParser::ParseTransfer() {
  FQuery.Parsed.OnlyIfExists = ParseIfExists();
  FQuery.Parsed.ResultTableName = ParseTableName();
  if (SkipSymbol("EXCLUSIVE")) FQuery.Parsed.ResultExclusive = true;
  RequireSymbol(FQuery.Parsed.QueryType == qtExportTable ? "TO" : "FROM");
  // A path is written as a bracketed or double-quoted name.
  if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("file name");
  FQuery.Parsed.ResultFile = FParser.TokenAsString();
  FParser.NextToken();
  ParseTransferOptions();
  ParseEndOfStatement();
}

// [DELIMITER s] [WITH HEADERS] [COLUMNS (column {, column})] [DATE 'format']
// [TIME 'format'] [DECIMAL s], each in this order; s is a constant string of
// which the first character counts.
void TQueryParser::ParseTransferOptions() {
  auto firstCharacter = [this] {
    const int32_t line = FParser.CurLine();
    const int32_t column = FParser.CurColumn();
    const AnsiString found = FParser.TokenLiteralString();
    const AnsiString text = ParseConstantString();
    if (text.empty()) ExpectedAt(line, column, found, "String");
    return text.front();
  };
  if (SkipSymbol("DELIMITER")) FQuery.Parsed.Delimiter = firstCharacter();
  if (SkipSymbol("WITH")) {
    RequireSymbol("HEADERS");
    FQuery.Parsed.Headers = true;
  }
  if (SkipSymbol("COLUMNS")) {
    FParser.ErrorIfNotSkipToken('(');
    do {
      if (!FParser.TokenIsSymbol()) FParser.ExpectedExpressionError("column name");
      FQuery.Parsed.Fields.push_back(FParser.TokenAsString());
      FParser.NextToken();
    } while (FParser.SkipToken(','));
    FParser.ErrorIfNotSkipToken(')');
  }
  if (SkipSymbol("DATE")) {
    if (!FParser.TokenIsString()) FParser.ExpectedExpressionError("date format string");
    FQuery.Parsed.DateFormat = FParser.TokenAsString();
    FParser.NextToken();
  }
  if (SkipSymbol("TIME")) {
    if (!FParser.TokenIsString()) FParser.ExpectedExpressionError("time format string");
    FQuery.Parsed.TimeFormat = FParser.TokenAsString();
    FParser.NextToken();
  }
  if (SkipSymbol("DECIMAL")) FQuery.Parsed.DecSeparator = firstCharacter();
}

// START TRANSACTION [WITH table {, table}]: without WITH every table takes part.
void TQueryParser::ParseStartTransaction() {
  if (SkipSymbol("WITH")) {
    FQuery.Parsed.TransactionTables.emplace();
    do {
      FQuery.Parsed.TransactionTables->push_back(ParseTableName());
    } while (FParser.SkipToken(','));
  }
  ParseEndOfStatement();
}

// ROLLBACK [WORK]
void TQueryParser::ParseRollback() {
  SkipSymbol("WORK");
  ParseEndOfStatement();
}

// COMMIT [WORK] [FLUSH]
void TQueryParser::ParseCommit() {
  SkipSymbol("WORK");
  if (SkipSymbol("FLUSH")) FQuery.Parsed.CommitFlush = true;
  ParseEndOfStatement();
}

}  // namespace kelvor

// TQueryParser: turns the text of one SQL statement into the query model. It
// reads tokens from the statement's expression parser, which also parses
// every expression inside the statement and raises the syntax errors, and
// uses the statement's type checker for the checks made while parsing (column
// references, data types, integer positions, duplicate tables, aggregates).
//
// Keywords are not reserved: each is compared with the current identifier,
// case ignored. A "symbol" is an identifier, a bracketed or a double-quoted
// name. Every error is engine error KELVOR_SQLPARSE with the statement's database, an
// error context naming the statement ("UPDATE SQL statement") and the line
// and column of the offending token.
//
// One parser object parses one query; nested queries (IN sub-selects, the
// SELECT of an INSERT, merge partners) get their own through ParseQuery.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "expressions/exprparser.h"
#include "foundation/base/codepage.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TExpressionVerifier;

// A keyword and the value it stands for.
struct TKeywordValue {
  std::string_view Word;
  uint8_t Value;
};

class TQueryParser {
 public:
  TQueryParser(TDataQuery& Query, TExpressionParser& Parser, TExpressionVerifier& Verifier);
  TQueryParser(const TQueryParser&) = delete;
  TQueryParser& operator=(const TQueryParser&) = delete;

  // Parses one statement from the current token into the query; CallingQuery
  // is the enclosing query of a nested one (nullptr for the statement's own).
  void Parse(TDataQuery* CallingQuery);

 private:
  // Words that end an implicit table alias.
  using TWordList = std::span<const std::string_view>;

  // ---- Statement level (queryparser.cpp) ---------------------------------------------
  void ParseStatement();
  // The kind named by the second keyword (the current token) after
  // FirstWord, else the expected-item error; TableKind for the TABLE statements.
  uint8_t DecideKind(std::string_view FirstWord, uint8_t TableKind);
  void SetErrorContext(const AnsiString& Words);
  // A ";" is read; the end of the text is accepted; else "end of statement".
  void ParseEndOfStatement();
  // A symbol, or two joined by "\" (a database and a table), else "table name".
  AnsiString ParseTableName();
  // TOP, LOCALE, ENCRYPTED WITH, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS, each
  // optional, in this order.
  void ParseSelectOptions();
  void ParseLocale();
  void ParseEncryption();
  void ParseJoinOptimizeOptions();
  void ParseCommitClause();
  // IF EXISTS / IF NOT EXISTS, when IF stands here.
  bool ParseIfExists();
  bool ParseIfNotExists();
  // The current token must be an integer literal of at most Max, else the
  // expected-item error naming Expected; it is read.
  int32_t ParseInteger(std::string_view Expected = "Integer", int32_t Max = INT32_MAX);
  // A single column reference, checked to be one; Options may allow a table qualifier.
  TExpTokenPtr ParseColumnReference(TParseOptions Options);
  // A column reference into an item: its name (and table qualifier, where
  // the item has one), its text and its tree.
  template <class TItem>
  void ParseNamedColumn(TItem& Item, TParseOptions Options);
  // A value expression of INSERT or UPDATE appended to the query's values.
  void ParseUpdateValue(TParseOptions Options);
  // One of the keywords of Choices: its value; else the expected-item error.
  uint8_t ParseKeywordChoice(std::span<const TKeywordValue> Choices, std::string_view Expected);
  // An expression without columns, evaluated now; it must give a string.
  AnsiString ParseConstantString();
  // The same for an expression already parsed (type-checked in place).
  AnsiString EvaluateConstantString(TExpToken& Value);
  // Reads the current token when it is the keyword Word.
  bool SkipSymbol(std::string_view Word);
  // Requires the keyword Word (the expected-item error naming it) and reads it.
  void RequireSymbol(std::string_view Word);
  bool CheckSymbolIn(TWordList Words) const;
  // Raises "Expected <Expected> but instead found <Found>" at a position
  // already read past (through the type checker, with the statement's context).
  [[noreturn]] void ExpectedAt(int32_t Line, int32_t Column, const AnsiString& Found, std::string_view Expected);

  // ---- SELECT (selectparser.cpp) ---------------------------------------------------------
  void ParseSelect();
  void ParseSelectList();
  // A list that has grown past Limit items is refused at the item that
  // passed it (Item), as soon as it is read: the rest of the text is not.
  // What names the list in the message ("columns", "ORDER BY columns").
  void CheckListLength(size_t Count, size_t Limit, const TExpToken* Item, std::string_view What);
  void ParseSelectItem();
  // The FROM list of SELECT, DELETE and UPDATE. UpdateTable is the UPDATE's
  // source table (its first reference must name it), nullptr otherwise.
  void ParseFromList(TWordList AliasStops, TSourceTable* UpdateTable, const AnsiString& UpdateTableName);
  // A new source table at the current token, named by ParseTableName (the
  // name as written into GivenName when asked).
  TSourceTable& AddSourceTable(AnsiString* GivenName = nullptr);
  void ParseJoins(int32_t& OpenParentheses);
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  // A GROUP BY or ORDER BY entry: a column reference, or an integer giving a
  // select-list position.
  template <class TItem>
  std::unique_ptr<TItem> ParseColumnOrPosition();
  void ParseMerges();

  // ---- Data changes (changeparser.cpp) ------------------------------------------------------
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  // An optional alias after a table: AS symbol, or a symbol none of Stops
  // (empty when none stands here).
  AnsiString ParseTableAlias(TWordList Stops);

  // ---- Definitions (definitionparser.cpp) -----------------------------------------------------
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseCreateIndex();
  // Column name and type (required, or optional for REDEFINE) into Field.
  void ParseColumnDefinition(TCreateField& Field, bool TypeRequired);
  // Reads a data type into Field when one stands here; false when none.
  bool ParseColumnType(TCreateField& Field, bool TypeRequired);
  void ParseColumnAttributes(TCreateField& Field);
  AnsiString ParseAttributeValue(std::string_view Expected);
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY index-columns [index-options]
  void ParsePrimaryKey(TCreateIndex& Index);
  void ParseIndexColumns(TCreateIndex& Index);
  void ParseIndexOptions(TCreateIndex& Index);
  void ParseTableOptions();
  TCreateIndex& NewCreateIndex();
  // A table of more columns or an index of more fields than a table holds
  // is refused as soon as the list passes Limit, with the error preparation
  // gives (ErrorCode: KELVOR_FLDLIMIT, KELVOR_INDEXLIMIT) naming the table:
  // the rest of the text is not read.
  void CheckDefinitionLimit(size_t Count, size_t Limit, uint16_t ErrorCode);

  // ---- Maintenance, transfers, transactions (maintenanceparser.cpp) ----------------------------
  void ParseTableStatement();  // EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, DROP TABLE, RENAME
  void ParseDropIndex();
  void ParseTransfer();        // EXPORT, IMPORT
  void ParseTransferOptions();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();

  // ---- Checks made while parsing (parserchecks.cpp) -------------------------------------------
  // Another source table of the query with that alias (case ignored):
  // "Duplicate table or table correlation name <name>" at Table's position.
  void CheckDuplicateTableName(const AnsiString& Name, const TSourceTable& Table);
  // Registers every aggregate of a select-list expression as a hidden result
  // column and links the aggregate node to it; a column outside every
  // aggregate is refused.
  void AddHiddenAggregates(TExpToken& Expression);
  // The calculation of an aggregate column (its ExpressionTokens the aggregate call).
  void SetCalculationType(TResultField& Column, const AnsiString& Literal);

  TDataQuery& FQuery;
  TExpressionParser& FParser;
  TExpressionVerifier& FVerifier;
  bool FEnded = false;  // the statement ended through the end-of-statement rule
  // CREATE UNIQUE / CREATE NOCASE read before INDEX.
  bool FUniqueIndex = false;
  bool FNoCaseIndex = false;
};

template <class TItem>
void TQueryParser::ParseNamedColumn(TItem& Item, TParseOptions Options) {
  FParser.MarkExpression();
  TExpTokenPtr column = ParseColumnReference(Options);
  if constexpr (requires { Item.AliasName; }) Item.AliasName = column->SourceAlias;
  Item.FieldName = column->FieldName;
  Item.ExpressionLiteral = FParser.ExpressionAsString();
  Item.ExpressionTokens = std::move(column);
}

}  // namespace kelvor
